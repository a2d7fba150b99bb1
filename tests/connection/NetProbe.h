// Loopback probes for the vendor web-service tests: raw HTTPS requests to the stand-in, a listener
// that never answers, and a port that nothing listens on.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <openssl/ssl.h>
#include <thread>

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

// A TLS service on 127.0.0.1 that completes the handshake, reads the request and never answers.
class MuteTlsService {
public:
    MuteTlsService(const QString &certFile, const QString &keyFile);
    ~MuteTlsService();
    MuteTlsService(const MuteTlsService &) = delete;
    MuteTlsService &operator=(const MuteTlsService &) = delete;
    int port() const { return port_; }

private:
    void run();
    int fd_ = -1;
    int port_ = 0;
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx_;
    std::thread thread_;
};

// A plain TCP connection to 127.0.0.1:port that sends nothing until destroyed.
class IdleConnection {
public:
    explicit IdleConnection(int port);
    ~IdleConnection();
    IdleConnection(const IdleConnection &) = delete;
    IdleConnection &operator=(const IdleConnection &) = delete;

private:
    int fd_ = -1;
};

// A loopback port that was free a moment ago and that nothing listens on.
int closedPort();

} // namespace lumivera::test
