// Reading the endpoint of a service's port out of its WSDL, for GetQMWServices in WSDL mode.
#include "connection/WebServiceWsdl.h"

#include "connection/WebServiceTransport.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace lumivera::webservice {
namespace {

[[noreturn]] void refuse(const QString &AReason) {
    throw EWebServiceException(
        QStringLiteral("WSDL do serviço do fornecedor recusado: %1").arg(AReason).toStdString());
}

} // namespace

QString endpointFromWsdl(const QByteArray &AWsdl, const QString &AService, const QString &APort) {
    static const QString wsdlNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
    static const QString soapNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
    QXmlStreamReader xml(AWsdl);
    bool inService = false;
    bool inPort = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A WSDL needs no DTD; refusing it keeps entity expansion out of the picture.
        if (token == QXmlStreamReader::DTD)
            refuse(QStringLiteral("o documento traz uma DTD"));
        const auto name = xml.name();
        const auto ns = xml.namespaceUri();
        if (token == QXmlStreamReader::EndElement) {
            if (ns == wsdlNs && name == u"service")
                inService = false;
            else if (ns == wsdlNs && name == u"port")
                inPort = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (ns == wsdlNs && name == u"service")
            inService = attributes.value(QLatin1String("name")) == AService;
        else if (ns == wsdlNs && name == u"port")
            inPort = inService && attributes.value(QLatin1String("name")) == APort;
        else if (inPort && ns == soapNs && name == u"address") {
            const QString location = attributes.value(QLatin1String("location")).toString();
            // The key and the audit log never travel in the clear, whatever the WSDL says.
            if (QUrl(location).scheme() != u"https")
                refuse(QStringLiteral("o endereço %1 não é HTTPS").arg(location));
            return location;
        }
    }
    if (xml.hasError())
        refuse(xml.errorString());
    refuse(QStringLiteral("não descreve o serviço %1, porta %2").arg(AService, APort));
}

} // namespace lumivera::webservice
