# Checks of what the build made, read from outside.

# What a distribution's checker says of the binary it would ship. Control-flow
# protection is left out: the marking is the AND over every object linked, and Debian
# 12's glibc start files (crt1.o, crti.o) carry none, so no binary linked there has it.
# Fortification is left out too: the checker looks for __*_chk calls, and the program
# makes none, since every copy and read of ours either has a size the compiler proves or
# goes into a buffer whose size it cannot know. The probe below shows instead that the
# build's _FORTIFY_SOURCE reaches what it compiles.
find_program(HARDENING_CHECK hardening-check)
if(ERATOSTHENES_PIE AND ERATOSTHENES_HARDEN AND HARDENING_CHECK)
  add_test(NAME hardening COMMAND ${HARDENING_CHECK} --nocfprotection --nofortify
                                  $<TARGET_FILE:eratosthenes>)
  set_tests_properties(hardening PROPERTIES TIMEOUT 60)
endif()
if(ERATOSTHENES_HARDEN AND NOT WIN32 AND CMAKE_NM)
  add_library(fortify_probe OBJECT FortifyProbe.cpp)
  add_test(NAME fortify
           COMMAND sh -c "${CMAKE_NM} -u \"$0\" | grep -q __memcpy_chk"
                   $<TARGET_OBJECTS:fortify_probe>)
  set_tests_properties(fortify PROPERTIES TIMEOUT 60)
endif()

# Our own objects carry the marking of control-flow protection: CET on x86, BTI and
# pointer authentication on ARM. hardening-check cannot see it past the start files.
if(ERATOSTHENES_HAVE_CF_PROTECTION)
  set(cf_marking "x86 feature: IBT, SHSTK")
elseif(ERATOSTHENES_HAVE_BRANCH_PROTECTION)
  set(cf_marking "AArch64 feature: BTI, PAC")
endif()
if(ERATOSTHENES_HARDEN AND cf_marking AND NOT WIN32 AND CMAKE_READELF)
  add_test(NAME cf_protection
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-cf-marking ${CMAKE_READELF} ${cf_marking}
                   $<TARGET_OBJECTS:rtl> $<TARGET_OBJECTS:primes> $<TARGET_OBJECTS:eratosthenes>
           COMMAND_EXPAND_LISTS)
  set_tests_properties(cf_protection PROPERTIES TIMEOUT 60)
endif()

# The manual page, held to mandoc's warnings and errors, once: by the native builds.
find_program(MANDOC mandoc)
if(MANDOC AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME manual COMMAND ${MANDOC} -T lint -W warning
                               ${PROJECT_SOURCE_DIR}/docs/eratosthenes.1)
  set_tests_properties(manual PROPERTIES TIMEOUT 60)
endif()
