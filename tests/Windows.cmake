# What only a Windows build has: the Win32 back end driven directly in the unit tests,
# the program fed through pipe modes that only Windows has, and the executable's headers.
target_sources(unit_tests PRIVATE OsWin32Test.cpp)
# A socket is among the standard handles they try.
target_link_libraries(unit_tests PRIVATE ws2_32)

eratosthenes_target_suite(pipe_harness e2e TIMEOUT 180
  SOURCES PipeHarness.cpp
  ARGUMENTS $<TARGET_FILE:eratosthenes>
  ENVIRONMENT LC_ALL=ja_JP.UTF-8)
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
