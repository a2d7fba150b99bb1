# Fixture "vendor": the stand-in vendor service over HTTPS with its own throw-away CA and one technician
# per permission level; tests read DIR/vendor.env through tests/support/VendorEnv.h.
# Few hash iterations: the tests log in hundreds of times and would otherwise spend most of their time
# hashing.
add_test(NAME fixture.vendor.start
         COMMAND ${CMAKE_COMMAND} -E env PGLUMIVERA_VENDOR_ITERATIONS=1000
                 ${CMAKE_SOURCE_DIR}/scripts/vendor-service start ${LUMIVERA_TEST_RUN_DIR}/vendor
                 $<TARGET_FILE:lumivera-vendor-service>)
add_test(NAME fixture.vendor.stop
         COMMAND ${CMAKE_SOURCE_DIR}/scripts/vendor-service stop ${LUMIVERA_TEST_RUN_DIR}/vendor)
set_tests_properties(fixture.vendor.start PROPERTIES FIXTURES_SETUP vendor FIXTURES_REQUIRED rundir
                                                     DEPENDS fixture.rundir.start)
set_tests_properties(fixture.vendor.stop PROPERTIES FIXTURES_CLEANUP vendor FIXTURES_REQUIRED rundir)
