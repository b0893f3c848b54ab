# The Windows-only tests, under Wine: the Win32 back end driven directly in the unit
# tests, and the program fed through pipe modes that only Windows has.
target_sources(unit_tests PRIVATE OsWin32Test.cpp)

eratosthenes_test(pipe_harness
  PREFIX e2e TIMEOUT ${end_to_end_timeout}
  SOURCES PipeHarness.cpp
  ARGS $<TARGET_FILE:eratosthenes>
  ENVIRONMENT LC_ALL=ja_JP.UTF-8
  FIXTURES wine)
target_link_options(pipe_harness PRIVATE -municode)
