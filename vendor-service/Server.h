// The stand-in's HTTPS listener: many connections at once, each with a deadline for its whole request.
#pragma once

#include "Crypto.h"
#include "Store.h"

#include <stdexcept>
#include <string>

namespace lumivera::vendor {

struct ServerOptions {
    std::string address = "127.0.0.1"; // loopback only
    int port = 0;                      // 0: a free port, announced on standard output
    std::string certFile;              // PEM certificate chain
    std::string keyFile;               // PEM private key
    std::string host = "localhost";    // the name clients use; must be in the certificate
    int timeoutSeconds = 5; // for a request to arrive, TLS handshake included, and again for the reply
    int workers = 256;      // connections served at once
    int maxPerAddress = 64; // connections at once from one client address
    int hashIterations = kDefaultIterations; // of the hashes set-technician makes; what an unknown user costs
};

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Listens, prints "listening on https://HOST:PORT/lumivera/webservices/QMWServices.jws" once ready and
// serves until the process is ended.
[[noreturn]] void serve(Store &store, const ServerOptions &options);

} // namespace lumivera::vendor
