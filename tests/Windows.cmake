# What only a Windows build has: the Win32 back end driven directly in the unit tests,
# the program fed through pipe modes that only Windows has, and the executable's headers.
target_sources(unit_tests PRIVATE OsWin32Test.cpp)

add_executable(pipe_harness PipeHarness.cpp)
target_include_directories(pipe_harness PRIVATE common)
target_link_libraries(pipe_harness PRIVATE GTest::gtest)
target_link_options(pipe_harness PRIVATE -municode)
eratosthenes_warnings(pipe_harness)
if(ERATOSTHENES_STATIC)
  target_link_options(pipe_harness PRIVATE -static)
endif()
set_target_properties(pipe_harness PROPERTIES CROSSCOMPILING_EMULATOR "${target_emulator}")
eratosthenes_suite_tests(e2e $<TARGET_FILE:pipe_harness> TIMEOUT 180
  LIST_WITH ${target_listing}
  RUN_WITH $<TARGET_PROPERTY:pipe_harness,CROSSCOMPILING_EMULATOR>
  ARGUMENTS $<TARGET_FILE:eratosthenes>
  ENVIRONMENT LC_ALL=ja_JP.UTF-8
  FIXTURES ${target_fixtures})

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
