# Tests of the vendor web-service client and of the stand-in vendor service, all against the stand-in
# of the "vendor" fixture over verified HTTPS.
find_package(OpenSSL REQUIRED)
lumivera_add_test(tst_webservices SOURCES tst_webservices.cpp LIBS lumivera_connection FIXTURES vendor)
lumivera_add_test(tst_webservices_tls SOURCES tst_webservices_tls.cpp NetProbe.cpp LIBS lumivera_connection OpenSSL::SSL
                  FIXTURES vendor)
lumivera_add_test(tst_vendorservice SOURCES tst_vendorservice.cpp NetProbe.cpp LIBS lumivera_connection OpenSSL::SSL
                  FIXTURES vendor)
lumivera_add_test(tst_webservices_wait SOURCES tst_webservices_wait.cpp NetProbe.cpp LIBS lumivera_connection
                  OpenSSL::SSL FIXTURES vendor)
