// Loopback probes for the vendor web-service tests: raw HTTPS requests to the stand-in, a listener
// that never answers, and a port that nothing listens on.
#include "NetProbe.h"

#include <QList>
#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivera::test {
namespace {

struct CtxFree {
    void operator()(SSL_CTX *c) const noexcept { SSL_CTX_free(c); }
};
// BIO_new_ssl_connect() returns a chain, the TLS layer on top of the connect layer, so the whole
// chain has to be freed, not just its head.
struct BioFree {
    void operator()(BIO *b) const noexcept { BIO_free_all(b); }
};

// Port 0 asks the kernel to pick a free port at bind time; the address and port are stored in
// network byte order.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A TCP socket bound to 127.0.0.1 on a free port; returns the descriptor, sets port.
int boundSocket(int &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    // getsockname() overwrites the requested port 0 with the one the kernel assigned, which is
    // then converted back to host order for the caller.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback socket");
    }
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

// Sends the raw request bytes unchanged and reads until the peer closes or the read fails.
// Content-Length is not consulted, so a connection that is kept alive keeps this call waiting.
// Setup and handshake failures throw.
HttpReply httpsExchange(const QString &host, const QString &port, const QString &caFile,
                        const QByteArray &request) {
    std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), caFile.toLocal8Bit().constData(), nullptr) != 1)
        throw std::runtime_error("cannot set up the TLS client");
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    std::unique_ptr<BIO, BioFree> bio(BIO_new_ssl_connect(ctx.get()));
    SSL *ssl = nullptr;
    // The SSL object stays owned by the BIO chain; this pointer is only borrowed to configure it
    // before the handshake.
    BIO_get_ssl(bio.get(), &ssl);
    const QByteArray hostName = host.toUtf8();
    // Chain verification alone would accept any certificate issued under caFile; this also ties it
    // to the host name.
    SSL_set1_host(ssl, hostName.constData());
    BIO_set_conn_hostname(bio.get(), (host + QLatin1Char(':') + port).toUtf8().constData());
    if (BIO_do_connect(bio.get()) <= 0 || BIO_do_handshake(bio.get()) <= 0)
        throw std::runtime_error("TLS connection to the stand-in failed");

    for (qsizetype sent = 0; sent < request.size();) {
        const int n =
            BIO_write(bio.get(), request.constData() + sent, static_cast<int>(request.size() - sent));
        // A failed write ends only the sending, so a reply the server gave before reading the
        // whole request can still be collected.
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray response;
    char buffer[16384];
    for (int n; (n = BIO_read(bio.get(), buffer, sizeof buffer)) > 0;)
        response.append(buffer, n);

    HttpReply reply;
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    // "HTTP/1.1 200 OK" splits into three parts and part 1 gives status 200. Anything without a
    // status line and a complete header block leaves the reply at its defaults.
    if (headerEnd >= 0 && statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/")) {
        reply.status = statusLine[1].toInt();
        reply.body = response.mid(headerEnd + 4);
    }
    return reply;
}

// extraHeaders is inserted just before the blank line, so each header in it must end with CRLF, as
// in "Connection: close\r\n". Content-Length counts the bytes of body.
QByteArray httpPost(const QString &path, const QByteArray &body, const QByteArray &extraHeaders) {
    return "POST " + path.toUtf8() +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml; charset=utf-8\r\n" +
           "SOAPAction: \"\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "\r\n" + body;
}

// Clients can connect because the kernel completes TCP handshakes for the backlog, but nothing
// here calls accept(), so they never receive a byte.
SilentListener::SilentListener() {
    fd_ = boundSocket(port_);
    if (::listen(fd_, 8) != 0) {
        ::close(fd_);
        throw std::runtime_error("listen() failed");
    }
}

SilentListener::~SilentListener() {
    ::close(fd_);
}

FakeTlsService::FakeTlsService(const QString &certFile, const QString &keyFile, const QByteArray &reply,
                               int byteIntervalMs)
    : reply_(reply)
    , byteIntervalMs_(byteIntervalMs)
    , ctx_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_.get(), certFile.toLocal8Bit().constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_.get(), keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("cannot set up the fake TLS service");
    fd_ = boundSocket(port_);
    if (::listen(fd_, 8) != 0) {
        ::close(fd_);
        throw std::runtime_error("listen() failed");
    }
    // Started last, because run() uses the context and the listening socket at once, and a throw
    // before this point leaves no thread to join.
    thread_ = std::thread([this] { run(); });
}

// Serves one connection after the other until the listening socket is shut down.
void FakeTlsService::run() {
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(ctx_.get()), SSL_free);
        SSL_set_fd(ssl.get(), client);
        // A client that fails the handshake is simply closed, and the loop goes on to the next
        // one.
        if (SSL_accept(ssl.get()) == 1)
            answer(ssl.get());
        ::close(client);
    }
}

void FakeTlsService::answer(SSL *ssl) {
    QByteArray request;
    char buffer[4096];
    // With a reply set, reading stops at the end of the headers. With an empty reply the first
    // condition is always true, so the client is read but left unanswered until it closes, a read
    // fails or stopping_ is seen.
    for (int n; (reply_.isEmpty() || !request.contains("\r\n\r\n")) && !stopping_ &&
                (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;)
        request.append(buffer, n);
    if (byteIntervalMs_ == 0) {
        SSL_write(ssl, reply_.constData(), static_cast<int>(reply_.size()));
        return;
    }
    // Sends one byte per TLS record with a pause after each: 20 bytes at 100 ms take about 2
    // seconds. stopping_ is checked before each byte so that shutdown need not wait for the whole
    // reply.
    for (qsizetype i = 0; i < reply_.size() && !stopping_; ++i) {
        if (SSL_write(ssl, reply_.constData() + i, 1) <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(byteIntervalMs_));
    }
}

FakeTlsService::~FakeTlsService() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR); // wakes the accept()
    // The descriptor is closed only after the join, so the thread cannot call accept() on a number
    // that has been reused.
    thread_.join();
    ::close(fd_);
}

namespace {

// A TCP connection to 127.0.0.1:port from the loopback address source.
int connectFrom(int port, const char *source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from = loopback(0);
    ::inet_pton(AF_INET, source, &from.sin_addr);
    const sockaddr_in to = loopback(port);
    // Binding before connecting fixes the source address the server sees, while port 0 leaves the
    // source port to the kernel.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect to the stand-in");
    }
    return fd;
}

} // namespace

IdleConnection::IdleConnection(int port, const char *source)
    : fd_(connectFrom(port, source)) {}

IdleConnection::~IdleConnection() {
    ::close(fd_);
}

// True only for an orderly close with no unread data: poll() reports the socket readable and
// recv() returns 0. A timeout, pending data or a reset gives false. MSG_PEEK leaves any data in
// place, so the check can be repeated.
bool IdleConnection::closedWithin(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, ms) == 1 && ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
}

struct TricklingClients::Connection {
    int fd = -1;
    std::unique_ptr<SSL, void (*)(SSL *)> ssl{nullptr, SSL_free};
    qsizetype sent = 0;
    bool cut = false;
    // SSL_set_fd() does not hand over ownership of the socket, so SSL_free() would leave it open.
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }
};

TricklingClients::TricklingClients(int port, const QString &caFile, int count,
                                   const std::vector<const char *> &sources, int intervalMs)
    : ctx_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free) {
    if (!ctx_ || SSL_CTX_load_verify_locations(ctx_.get(), caFile.toLocal8Bit().constData(), nullptr) != 1)
        throw std::runtime_error("cannot set up the trickling clients");
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Connection>();
        // Sources are used in rotation: five connections over two sources take 0, 1, 0, 1, 0. The
        // list must not be empty when count is above zero.
        c->fd = connectFrom(port, sources[static_cast<std::size_t>(i) % sources.size()]);
        c->ssl.reset(SSL_new(ctx_.get()));
        SSL_set_fd(c->ssl.get(), c->fd);
        if (SSL_connect(c->ssl.get()) != 1)
            throw std::runtime_error("a trickling client's handshake failed");
        connections_.push_back(std::move(c));
    }
    thread_ = std::thread([this, intervalMs] { run(intervalMs); });
}

void TricklingClients::run(int intervalMs) {
    // The headers announce a 4096-byte body, so the request stays incomplete for more than 4096
    // rounds, over 40 seconds at 10 ms each.
    const QByteArray request = httpPost("/lumivera/webservices/QMWServices.jws", QByteArray(4096, ' '));
    while (!stopping_) {
        // Each round sends at most one byte per connection. Fully sent connections stay open but
        // are skipped, and a cut one is skipped too, so cut_ counts it once.
        for (auto &c : connections_) {
            if (c->cut || c->sent >= request.size())
                continue;
            if (SSL_write(c->ssl.get(), request.constData() + c->sent, 1) == 1) {
                ++c->sent;
            } else {
                c->cut = true;
                ++cut_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

TricklingClients::~TricklingClients() {
    stopping_ = true;
    // The thread uses connections_ and the context, so it must end before the members are
    // destroyed; a sleeping round first finishes its interval.
    thread_.join();
}

// The kernel picks a free port, and closing the socket without ever listening on it leaves nothing
// there to accept a connection.
int closedPort() {
    int port = 0;
    ::close(boundSocket(port));
    return port;
}

} // namespace lumivera::test
