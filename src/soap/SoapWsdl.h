// The WSDL of the QMWServices service, as soapcpp2 generated it from QMWServices.gsoap.h.
#pragma once

#include <string_view>

namespace lumivera {

// The document's text; its soap:address is the generic location written in QMWServices.gsoap.h.
std::string_view qmwServicesWsdl();

} // namespace lumivera
