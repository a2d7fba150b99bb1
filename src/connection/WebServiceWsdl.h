// Reading the endpoint of a service's port out of its WSDL, for GetQMWServices in WSDL mode.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumivera::webservice {

// The soap:address location of AService's port APort; throws EWebServiceException when the document
// is not well-formed, carries a DTD, lacks that port, or gives an address that is not HTTPS.
QString endpointFromWsdl(const QByteArray &AWsdl, const QString &AService, const QString &APort);

} // namespace lumivera::webservice
