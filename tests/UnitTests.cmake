# The unit tests drive the program's units and its run-time layer directly. They are
# built for the target and run where the program runs; under an emulator, where none of
# the target's shared libraries are, they are linked as the program is.
add_executable(unit_tests CheckedTest.cpp ConsoleTest.cpp PrimeTableTest.cpp ReportTest.cpp
                          SieveTest.cpp SystemTest.cpp)
target_include_directories(unit_tests PRIVATE common)
target_link_libraries(unit_tests PRIVATE primes rtl_internals GTest::gtest GTest::gtest_main)
eratosthenes_warnings(unit_tests)
if(ERATOSTHENES_STATIC AND CMAKE_CROSSCOMPILING)
  target_link_options(unit_tests PRIVATE -static)
endif()
set_target_properties(unit_tests PROPERTIES CROSSCOMPILING_EMULATOR "${target_emulator}")

# Wine, QEMU and the sanitizers are slow to start, hence the generous limit.
eratosthenes_suite_tests(unit $<TARGET_FILE:unit_tests> TIMEOUT 60
  LIST_WITH ${target_listing}
  RUN_WITH $<TARGET_PROPERTY:unit_tests,CROSSCOMPILING_EMULATOR>
  ENVIRONMENT LC_ALL=C
  FIXTURES ${target_fixtures})
