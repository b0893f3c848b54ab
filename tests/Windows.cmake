# What only a Windows build has: the Win32 back end driven directly in the unit tests,
# the program fed through pipe modes and devices that only Windows has, and the
# executable's headers.
target_sources(unit_tests PRIVATE OsWin32Test.cpp)
# A socket is among the standard handles they try.
target_link_libraries(unit_tests PRIVATE ws2_32)

# Its serial case reads COM9, which tests/serial-port maps in the tests' Wine prefix, once
# Wine is up, to a terminal of its own.
add_test(NAME serial_port_start
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/serial-port start ${wine_prefix})
add_test(NAME serial_port_stop
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/serial-port stop ${wine_prefix})
set_tests_properties(serial_port_start PROPERTIES FIXTURES_SETUP serial_port
                     FIXTURES_REQUIRED wine TIMEOUT 60)
set_tests_properties(serial_port_stop PROPERTIES FIXTURES_CLEANUP serial_port TIMEOUT 60)
block()
  list(APPEND target_fixtures serial_port)
  eratosthenes_target_suite(pipe_harness e2e TIMEOUT 180
    SOURCES PipeHarness.cpp
    ARGUMENTS $<TARGET_FILE:eratosthenes>
    ENVIRONMENT LC_ALL=ja_JP.UTF-8)
endblock()
# Its entry point is wmain, for the program's path in UTF-16.
target_link_options(pipe_harness PRIVATE -municode)

# The PE header's security flags and the version resource, as the toolchain wrote them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pe_flags HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
  set(pe_magic "PE32+")
else()
  set(pe_flags DYNAMIC_BASE NX_COMPAT)
  set(pe_magic "PE32")
endif()
add_test(NAME pe_headers
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${CMAKE_RC_COMPILER}
                 -DEXE=$<TARGET_FILE:eratosthenes> -DMAGIC=${pe_magic} "-DFLAGS=${pe_flags}"
                 -DVERSION=${PROJECT_VERSION} "-DDESCRIPTION=${PROJECT_DESCRIPTION}"
                 "-DCOPYRIGHT=${ERATOSTHENES_COPYRIGHT}" -P ${CMAKE_CURRENT_SOURCE_DIR}/CheckPe.cmake)
set_tests_properties(pe_headers PROPERTIES TIMEOUT 60)
