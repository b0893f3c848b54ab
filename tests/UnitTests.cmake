# The unit tests drive the program's units and its run-time layer directly. Wine, QEMU
# and the sanitizers are slow to start, hence the generous limit.
eratosthenes_target_suite(unit_tests unit TIMEOUT 60
  SOURCES AlignedReadTest.cpp CheckedTest.cpp PrimeTableTest.cpp ReportTest.cpp SieveTest.cpp SystemTest.cpp
          TextInputTest.cpp TextOutputTest.cpp
  LIBRARIES primes rtl_internals GTest::gtest_main
  ENVIRONMENT LC_ALL=C)
