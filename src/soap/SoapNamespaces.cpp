// The XML namespace table that every gSOAP context of the proxy and of the stand-in service uses.
#include "QMWServicesService.nsmap"
