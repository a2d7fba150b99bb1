// The transport of the vendor web-service calls: one gSOAP context with verified HTTPS, bounded waits
// and the words for what went wrong.
#include "connection/WebServiceTransport.h"

#include "platform/BrokenPipe.h"
#include "platform/Settings.h"

#include <QFile>
#include <mutex>
#include <stdsoap2.h>

namespace lumivera::webservice {
namespace {

constexpr int kDefaultConnectTimeout = 10;
constexpr int kDefaultSendTimeout = 30;
constexpr int kDefaultRecvTimeout = 30;
// Replies are a session key, "OK" or a WSDL of a few kilobytes; this bounds a runaway peer.
constexpr ULONG64 kMaxReplyBytes = 1024 * 1024;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        soap_ssl_init();
        // OpenSSL writes to the socket directly, so a service that hangs up in the middle of a
        // request would otherwise end the program instead of failing that call.
        platform::ignoreBrokenPipe();
    });
}

int seconds(const QSettings &ASettings, const QString &AKey, int ADefault) {
    bool ok = false;
    const int value = ASettings.value(AKey).toInt(&ok);
    return ok && value > 0 ? value : ADefault;
}

// gSOAP's texts can run over several lines (OpenSSL's error queue); a message is one.
QString text(const char *AText) {
    return AText ? QString::fromUtf8(AText)
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .join(QStringLiteral("; "))
                       .trimmed()
                 : QString();
}

// gSOAP has no error code for a time-out of its own, only these words.
bool timedOut(const QString &AReason) {
    return AReason.startsWith(QStringLiteral("Timeout")) || AReason.contains(QStringLiteral("timed out"));
}

} // namespace

Settings readSettings() {
    const QSettings &s = platform::settings();
    return {s.value(QStringLiteral("webservice/host"), QStringLiteral("localhost")).toString(),
            s.value(QStringLiteral("webservice/cafile")).toString(),
            seconds(s, QStringLiteral("webservice/connect_timeout"), kDefaultConnectTimeout),
            seconds(s, QStringLiteral("webservice/send_timeout"), kDefaultSendTimeout),
            seconds(s, QStringLiteral("webservice/recv_timeout"), kDefaultRecvTimeout)};
}

void Transport::Free::operator()(struct soap *ASoap) const noexcept {
    soap_destroy(ASoap);
    soap_end(ASoap);
    soap_free(ASoap);
}

Transport::Transport(Settings ASettings)
    : FSettings(std::move(ASettings)) {
    initialiseOnce();
    FSoap.reset(soap_new1(SOAP_C_UTFSTRING));
    if (!FSoap)
        throw std::bad_alloc();
    struct soap *s = FSoap.get();
    s->connect_timeout = FSettings.connectTimeout;
    s->send_timeout = FSettings.sendTimeout;
    s->recv_timeout = FSettings.recvTimeout;
    s->recv_maxlength = kMaxReplyBytes;
    // gSOAP's default authentication: the service's certificate must chain to a trusted CA and name
    // the host that was asked for. The context keeps the file name's pointer, hence the member.
    FCaFile = QFile::encodeName(FSettings.caFile).toStdString();
    if (soap_ssl_client_context(s, SOAP_SSL_DEFAULT | SOAP_TLSv1_2 | SOAP_TLSv1_3, nullptr, nullptr,
                                FCaFile.empty() ? nullptr : FCaFile.c_str(), nullptr, nullptr))
        throw EWebServiceException(
            QStringLiteral("Não foi possível preparar o HTTPS do serviço do fornecedor "
                           "(arquivo de CAs \"%1\"): %2 %3")
                .arg(FSettings.caFile, text(soap_fault_string(s)), text(soap_fault_detail(s)))
                .trimmed()
                .toStdString());
}

Transport::~Transport() = default;

std::string Transport::get(const std::string &AUrl) {
    struct soap *s = context();
    std::size_t length = 0;
    const char *body = nullptr;
    if (soap_GET(s, AUrl.c_str(), nullptr) || soap_begin_recv(s) ||
        !(body = soap_http_get_body(s, &length)) || soap_end_recv(s)) {
        EWebServiceException e = failure(AUrl);
        soap_closesock(s);
        reset();
        throw e;
    }
    std::string result(body, length);
    soap_closesock(s);
    reset();
    return result;
}

void Transport::reset() {
    soap_destroy(context());
    soap_end(context());
}

EWebServiceException Transport::failure(const std::string &AEndpoint) const {
    struct soap *s = context();
    soap_set_fault(s); // fills in the fault texts of errors that gSOAP raised without one
    const QString where = QString::fromStdString(AEndpoint);
    const QString reason = text(soap_fault_string(s));
    const QString detail = text(soap_fault_detail(s));
    const bool refused = s->error == SOAP_CLI_FAULT || s->error == SOAP_SVR_FAULT || s->error == SOAP_FAULT;
    if (!refused && timedOut(reason))
        return EWebServiceException(QStringLiteral("O serviço do fornecedor em %1 não respondeu a tempo "
                                                   "(limites: conexão %2 s, envio %3 s, resposta %4 s)")
                                        .arg(where)
                                        .arg(FSettings.connectTimeout)
                                        .arg(FSettings.sendTimeout)
                                        .arg(FSettings.recvTimeout)
                                        .toStdString());
    QString message =
        refused
            ? QStringLiteral("O serviço do fornecedor recusou a chamada: %1").arg(reason)
            : QStringLiteral("Falha na comunicação com o serviço do fornecedor em %1: %2").arg(where, reason);
    if (!detail.isEmpty())
        message += QStringLiteral(" (%1)").arg(detail);
    return EWebServiceException(message.toStdString());
}

} // namespace lumivera::webservice
