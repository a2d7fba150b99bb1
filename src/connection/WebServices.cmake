# The vendor web service QMWServices. soapcpp2 turns QMWServices.gsoap.h into the proxy (used here) and
# the service skeleton (used by the stand-in in vendor-service/); the generated code lives only in the
# build tree and goes into lumivera_soap, which is compiled without our strict warnings.

find_program(LUMIVERA_SOAPCPP2 soapcpp2 REQUIRED)
pkg_check_modules(GSOAPSSL REQUIRED IMPORTED_TARGET GLOBAL gsoapssl++)
find_package(OpenSSL REQUIRED)

set(soap_dir ${CMAKE_CURRENT_BINARY_DIR}/soap)
set(soap_sources ${soap_dir}/soapC.cpp ${soap_dir}/soapQMWServicesServiceProxy.cpp
                 ${soap_dir}/soapQMWServicesServiceService.cpp)
set(soap_headers ${soap_dir}/soapH.h ${soap_dir}/soapStub.h ${soap_dir}/soapQMWServicesServiceProxy.h
                 ${soap_dir}/soapQMWServicesServiceService.h ${soap_dir}/QMWServicesService.nsmap)
add_custom_command(
  OUTPUT ${soap_sources} ${soap_headers} ${soap_dir}/QMWServicesService.wsdl
  BYPRODUCTS ${soap_dir}/ns.xsd
  COMMAND ${CMAKE_COMMAND} -E make_directory ${soap_dir}
  # -1 SOAP 1.1, -j proxy and service classes sharing one soap context, -x no sample messages,
  # -L no soapClientLib/soapServerLib.
  COMMAND ${LUMIVERA_SOAPCPP2} -1 -j -x -L -d ${soap_dir} ${CMAKE_CURRENT_SOURCE_DIR}/QMWServices.gsoap.h
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/QMWServices.gsoap.h
  COMMENT "soapcpp2: QMWServices proxy and service"
  VERBATIM)

# The WSDL that soapcpp2 writes, compiled in so that the stand-in can answer "?wsdl".
add_custom_command(
  OUTPUT ${soap_dir}/SoapWsdl.cpp
  COMMAND ${CMAKE_COMMAND} -DIN=${soap_dir}/QMWServicesService.wsdl -DOUT=${soap_dir}/SoapWsdl.cpp
          -P ${CMAKE_CURRENT_SOURCE_DIR}/EmbedWsdl.cmake
  DEPENDS ${soap_dir}/QMWServicesService.wsdl ${CMAKE_CURRENT_SOURCE_DIR}/EmbedWsdl.cmake
  COMMENT "Embedding the QMWServices WSDL"
  VERBATIM)

add_library(lumivera_soap STATIC ${soap_sources} ${soap_headers} ${soap_dir}/SoapWsdl.cpp SoapNamespaces.cpp)
target_include_directories(lumivera_soap SYSTEM PUBLIC ${soap_dir})
target_include_directories(lumivera_soap PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The flags of the gSOAP library build (WITH_OPENSSL, WITH_DOM, WITH_IPV6, ...) must match ours, since
# they change the layout of struct soap: take them from its pkg-config file.
target_link_libraries(lumivera_soap PUBLIC PkgConfig::GSOAPSSL OpenSSL::SSL OpenSSL::Crypto)
# libgsoapssl++ itself refers to the namespace table and to the generated (de)serialisers, which a
# program may not: make every program that links the generated code take SoapNamespaces.cpp's and
# soapC.cpp's objects out of the archive, whatever the order the linker meets them in.
target_link_options(lumivera_soap INTERFACE "LINKER:--undefined=namespaces" "LINKER:--undefined=soap_markelement")
# What both ends refuse before gSOAP reads a message, and the deadline of a whole exchange: our own code,
# compiled with our warnings, shared by the proxy and the stand-in.
add_library(lumivera_soapguard STATIC WebServiceGuard.cpp WebServiceDeadline.cpp)
lumivera_strict(lumivera_soapguard)
target_include_directories(lumivera_soapguard PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(lumivera_soapguard PUBLIC PkgConfig::GSOAPSSL OpenSSL::SSL)
target_link_libraries(lumivera_soap PUBLIC lumivera_soapguard)
# Service operations the stand-in does not override answer "no such method" instead of staying undefined.
target_compile_definitions(lumivera_soap PUBLIC WITH_DEFAULT_VIRTUAL)

target_sources(lumivera_connection PRIVATE WebServices.cpp WebServiceTransport.cpp WebServiceWsdl.cpp)
target_link_libraries(lumivera_connection PUBLIC lumivera_soap)
