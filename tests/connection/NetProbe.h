// Loopback probes for the vendor web-service tests: raw HTTPS requests to the stand-in, peers that
// never answer, answer a byte at a time or answer what a test gives, clients that trickle, and a port
// that nothing listens on.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <openssl/ssl.h>
#include <thread>
#include <vector>

namespace lumivera::test {

struct HttpReply {
    int status = 0; // 0 when the connection ended before a status line
    QByteArray body;
};

// Sends the bytes as they are over verified TLS to host:port (trusting caFile) and reads until the
// service closes the connection. A write the service cut short is not an error: the reply is what counts.
HttpReply httpsExchange(const QString &host, const QString &port, const QString &caFile,
                        const QByteArray &request);

// A POST of the body to path, with the extra header lines (each ending in "\r\n").
QByteArray httpPost(const QString &path, const QByteArray &body, const QByteArray &extraHeaders = {});

// A socket on 127.0.0.1 that listens but never accepts: the kernel completes connections to it,
// and then nothing is ever said.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A TLS service on 127.0.0.1 that completes the handshake and reads the request up to its blank line;
// then it sends reply, whole or one byte every byteIntervalMs, and hangs up. An empty reply: it never
// answers at all.
class FakeTlsService {
public:
    FakeTlsService(const QString &certFile, const QString &keyFile, const QByteArray &reply = {},
                   int byteIntervalMs = 0);
    ~FakeTlsService();
    FakeTlsService(const FakeTlsService &) = delete;
    FakeTlsService &operator=(const FakeTlsService &) = delete;
    int port() const { return port_; }

private:
    void run();
    void answer(SSL *ssl);
    int fd_ = -1;
    int port_ = 0;
    QByteArray reply_;
    int byteIntervalMs_;
    std::atomic<bool> stopping_ = false;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx_;
    std::thread thread_;
};

// A plain TCP connection to 127.0.0.1:port from the loopback address source that sends nothing until
// destroyed: to a TLS service, a handshake that stalls.
class IdleConnection {
public:
    explicit IdleConnection(int port, const char *source = "127.0.0.1");
    ~IdleConnection();
    IdleConnection(const IdleConnection &) = delete;
    IdleConnection &operator=(const IdleConnection &) = delete;
    // True when the peer closes the connection within ms milliseconds.
    bool closedWithin(int ms) const;

private:
    int fd_ = -1;
};

// count TLS connections to 127.0.0.1:port, from the loopback addresses given in turn, that each send a
// request one byte every intervalMs from one thread, until destroyed. The connections are made, the
// handshakes done, before the constructor returns.
class TricklingClients {
public:
    TricklingClients(int port, const QString &caFile, int count, const std::vector<const char *> &sources,
                     int intervalMs);
    ~TricklingClients();
    TricklingClients(const TricklingClients &) = delete;
    TricklingClients &operator=(const TricklingClients &) = delete;
    // How many of them the service has hung up on so far.
    int cut() const { return cut_; }

private:
    struct Connection;
    void run(int intervalMs);
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> cut_ = 0;
    std::thread thread_;
};

// A loopback port that was free a moment ago and that nothing listens on.
int closedPort();

} // namespace lumivera::test
