// The stand-in's HTTPS listener: one request at a time, every socket wait bounded.
#include "Server.h"

#include "VendorService.h"
#include "platform/BrokenPipe.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <iostream>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <string_view>
#include <strings.h>
#include <sys/socket.h>

namespace lumivera::vendor {
namespace {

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

// What the hooks of the listening context share (through soap->user).
struct Hooks {
    const VendorService *service = nullptr;
    int (*parseHeader)(struct soap *, const char *, const char *) = nullptr; // gSOAP's own
    std::string tail; // the last bytes of the request read so far, for a marker split across reads
};

Hooks &hooks(struct soap *soap) {
    return *static_cast<Hooks *>(soap->user);
}

// The HTTP GET hook: the WSDL at "?wsdl", nothing else.
int serveWsdl(struct soap *soap) {
    if (std::string_view(soap->path) != std::string(kServicePath) + "?wsdl")
        return 404;
    const std::string &wsdl = hooks(soap).service->wsdl();
    soap->http_content = "text/xml; charset=utf-8";
    if (soap_response(soap, SOAP_FILE) || soap_send_raw(soap, wsdl.data(), wsdl.size()) ||
        soap_end_send(soap))
        return soap_closesock(soap);
    return SOAP_OK;
}

// A body announced as too large is refused before it is read, so that the refusal reaches the sender
// (gSOAP's own limit only drops the connection half-way). Compressed bodies are refused: the program
// never sends one, and inflating would hide the body from the checks below.
int checkHeader(struct soap *soap, const char *key, const char *value) {
    if (strcasecmp(key, "Content-Length") == 0 && std::strtoull(value, nullptr, 10) > kMaxRequestBytes)
        return 413;
    if (strcasecmp(key, "Content-Encoding") == 0 && strcasecmp(value, "identity") != 0)
        return 415;
    return hooks(soap).parseHeader(soap, key, value);
}

// gSOAP skips a DTD and leaves its entities unexpanded, which is safe but silent; a request that
// carries one is refused instead, so that the sender learns it.
int refuseDtd(struct soap *soap, const char *data, std::size_t length) {
    std::string &tail = hooks(soap).tail;
    tail.append(data, length);
    if (tail.find("<!DOCTYPE") != std::string::npos || tail.find("<!ENTITY") != std::string::npos)
        return soap_sender_fault(soap, "DTDs e entidades não são aceitas", nullptr);
    tail.erase(0, tail.size() > 8 ? tail.size() - 8 : 0);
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

} // namespace

void serve(Store &store, const ServerOptions &options) {
    if (!isLoopback(options.address))
        throw ServerError("the stand-in listens on loopback addresses only, not " + options.address);
    // A client that hangs up mid-reply must end that request, not the service.
    lumivera::platform::ignoreBrokenPipe();

    VendorService service(store);
    struct soap *soap = service.soap;
    Hooks requestHooks{&service, soap->fparsehdr, {}};
    soap->user = &requestHooks;
    soap->fget = serveWsdl;
    soap->fparsehdr = checkHeader;
    soap->fpreparerecv = refuseDtd;
    soap->bind_flags = SO_REUSEADDR;
    soap->recv_timeout = options.timeoutSeconds;
    soap->send_timeout = options.timeoutSeconds;
    soap->transfer_timeout = 3 * options.timeoutSeconds;
    soap->recv_maxlength = kMaxRequestBytes;
    setUpTls(soap, options);

    if (!soap_valid_socket(service.bind(options.address.c_str(), options.port, 16)))
        throw ServerError("cannot listen on " + options.address + ": " + describe(soap));
    const int port = boundPort(soap->master);
    service.publishAt(options.host, port);
    std::cout << "listening on https://" << options.host << ':' << port << kServicePath << std::endl;

    for (;;) {
        if (!soap_valid_socket(service.accept())) {
            std::clog << "accept failed: " << describe(soap) << std::endl;
            continue;
        }
        requestHooks.tail.clear();
        if (service.ssl_accept() != SOAP_OK || service.serve() != SOAP_OK)
            std::clog << "request failed: " << describe(soap) << std::endl;
        service.destroy();
    }
}

} // namespace lumivera::vendor
