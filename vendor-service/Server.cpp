// The stand-in's HTTPS listener: many connections at once, each with a deadline for its whole request.
#include "Server.h"

#include "Log.h"
#include "Pool.h"
#include "VendorService.h"
#include "platform/BrokenPipe.h"
#include "soap/WebServiceDeadline.h"
#include "soap/WebServiceGuard.h"

#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>

namespace lumivera::vendor {
namespace {

using lumivera::webservice::Clock;

// The largest audit content the program sends is a journal of grid edits; 8 MiB of XML leaves room for
// several megabytes of it after escaping, and bounds what one request can make the service hold.
constexpr ULONG64 kMaxRequestBytes = 8 * 1024 * 1024;

bool isLoopback(const std::string &address) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string describe(struct soap *soap) {
    char text[1024] = {};
    soap_sprint_fault(soap, text, sizeof text);
    return text;
}

// The numeric address of the peer of a connected socket.
std::string peerAddress(SOAP_SOCKET socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[INET6_ADDRSTRLEN] = {};
    if (getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    const void *raw =
        address.ss_family == AF_INET6
            ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_addr)
            : static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(&address)->sin_addr);
    return inet_ntop(address.ss_family, raw, text, sizeof text) ? text : "";
}

// How many connections each client address holds open; a ticket counts one while it lives.
class PeerCounts {
public:
    explicit PeerCounts(int limit)
        : limit_(limit) {}
    // A ticket for one more connection from the address, or nullptr when it already holds the limit.
    std::shared_ptr<void> admit(const std::string &address) {
        std::lock_guard lock(mutex_);
        int &count = counts_[address];
        if (count >= limit_)
            return nullptr;
        ++count;
        // Any non-null pointer: what counts is the deleter, which gives the connection back.
        return std::shared_ptr<void>(this, [this, address](void *) { release(address); });
    }

private:
    void release(const std::string &address) {
        std::lock_guard lock(mutex_);
        if (--counts_[address] == 0)
            counts_.erase(address);
    }
    const int limit_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// The HTTP GET hook: the WSDL at "?wsdl", nothing else.
int serveWsdl(struct soap *soap) {
    if (std::string_view(soap->path) != std::string(kServicePath) + "?wsdl")
        return 404;
    const std::string &wsdl = static_cast<const VendorService *>(soap->user)->wsdl();
    soap->http_content = "text/xml; charset=utf-8";
    if (soap_response(soap, SOAP_FILE) || soap_send_raw(soap, wsdl.data(), wsdl.size()) ||
        soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

int boundPort(SOAP_SOCKET socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw ServerError("cannot read the listening port");
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
}

void setUpTls(struct soap *soap, const ServerOptions &options) {
    soap_ssl_init();
    if (soap_ssl_server_context(soap, SOAP_SSL_DEFAULT | SOAP_TLSv1_2 | SOAP_TLSv1_3, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr))
        throw ServerError("TLS set-up failed: " + describe(soap));
    // gSOAP wants key and certificate in one file; the options keep them apart, as openssl makes them.
    if (SSL_CTX_use_certificate_chain_file(soap->ctx, options.certFile.c_str()) != 1)
        throw ServerError("cannot load the certificate " + options.certFile);
    if (SSL_CTX_use_PrivateKey_file(soap->ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(soap->ctx) != 1)
        throw ServerError("cannot load the private key " + options.keyFile);
}

// One connection on a worker: handshake, request and reply, all by the deadline.
void handle(VendorService &connection, Clock::time_point deadline) {
    struct soap *soap = connection.soap;
    lumivera::webservice::Exchange exchange(soap, deadline);
    exchange.attach(soap->socket);
    if (connection.ssl_accept() != SOAP_OK || connection.serve() != SOAP_OK)
        logLine(std::string(exchange.expired() ? "request cut at its deadline: " : "request failed: ") +
                describe(soap));
    connection.destroy();
    soap_closesock(soap);
}

} // namespace

void serve(Store &store, const ServerOptions &options) {
    if (!isLoopback(options.address))
        throw ServerError("the stand-in listens on loopback addresses only, not " + options.address);
    // A client that hangs up mid-reply must end that request, not the service.
    lumivera::platform::ignoreBrokenPipe();

    VendorService listener(store, options.hashIterations, std::chrono::seconds(options.timeoutSeconds));
    struct soap *soap = listener.soap;
    soap->user = &listener; // the WSDL, for every copy
    soap->fget = serveWsdl;
    soap->bind_flags = SO_REUSEADDR;
    // Each wait is bounded by the whole request's deadline, which the exchange enforces.
    soap->accept_timeout = 0;
    soap->recv_timeout = options.timeoutSeconds;
    soap->send_timeout = options.timeoutSeconds;
    lumivera::webservice::screenMessages(soap, kMaxRequestBytes);
    setUpTls(soap, options);
    lumivera::webservice::watchSockets(soap);

    if (!soap_valid_socket(listener.bind(options.address.c_str(), options.port, 128)))
        throw ServerError("cannot listen on " + options.address + ": " + describe(soap));
    const int port = boundPort(soap->master);
    listener.publishAt(options.host, port);
    std::cout << "listening on https://" << options.host << ':' << port << kServicePath << std::endl;

    WorkerPool pool(options.workers, static_cast<std::size_t>(options.workers));
    PeerCounts peers(options.maxPerAddress);
    const auto limit = std::chrono::seconds(options.timeoutSeconds);
    for (;;) {
        if (!soap_valid_socket(listener.accept())) {
            // Out of descriptors, most likely: give the workers a moment to close some.
            logLine("accept failed: " + describe(soap));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const auto deadline = Clock::now() + limit;
        const std::string address = peerAddress(soap->socket);
        auto ticket = peers.admit(address);
        if (!ticket) {
            logLine("connection refused: too many at once from " + address);
            soap_closesock(soap);
            continue;
        }
        auto connection = std::make_shared<VendorService>(listener);
        soap->socket = SOAP_INVALID_SOCKET; // the copy owns it now
        if (!pool.submit([connection, ticket, deadline] { handle(*connection, deadline); })) {
            logLine("connection refused: every worker is busy");
            soap_closesock(connection->soap);
        }
    }
}

} // namespace lumivera::vendor
