# What runs a cross build's executables, the program and its unit tests: the emulator
# its toolchain file names (QEMU, Wine), looked for only here, so that a build without
# tests needs none. It becomes those targets' CROSSCOMPILING_EMULATOR; under Wine the
# tests list their suites with target_listing and need the fixtures in target_fixtures,
# and a suite of the host's that starts the program runs each case under target_session.
set(target_emulator "")
set(target_fixtures "")
set(target_session "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  # Debian keeps wine64 out of PATH, in Wine's own folder.
  find_program(ERATOSTHENES_EMULATOR NAMES ${emulator} PATHS /usr/lib/wine REQUIRED)
  set(target_emulator ${ERATOSTHENES_EMULATOR})
endif()
# The program itself starts under the bare emulator: under Wine, inside a case that
# target_session runs, so that the process the case starts is the program's own.
set(program_emulator ${target_emulator})

if(WIN32)
  # Wine, in a prefix of the build's own, is brought up once around all the tests by
  # wine-session, in whose cases every Wine process runs. Listing a suite comes before
  # the tests, and so before their session: it takes one of its own.
  set(wine_session ${CMAKE_CURRENT_SOURCE_DIR}/wine-session)
  set(wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
  set(target_emulator ${wine_session} run ${wine_prefix} ${ERATOSTHENES_EMULATOR})
  set(target_session ${wine_session} run ${wine_prefix})
  set(target_listing ${wine_session} list ${wine_prefix} ${ERATOSTHENES_EMULATOR})
  set(target_fixtures wine)
  add_test(NAME wine_start
           COMMAND ${wine_session} start ${wine_prefix} $<TARGET_FILE:eratosthenes>)
  add_test(NAME wine_stop COMMAND ${wine_session} stop ${wine_prefix})
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
  # What the session's processes run with: no address randomization (ADDR_NO_RANDOMIZE,
  # 0x40000), or a Wine start in a few thousand fails before the program runs. Skipped
  # where the system refuses it.
  add_test(NAME wine_session_layout_is_fixed
           COMMAND ${wine_session} run ${wine_prefix} sh -c
                   "setarch -R true 2>/dev/null || exit 77; [ $((0x$(cat /proc/self/personality) & 0x40000)) -ne 0 ]")
  set_tests_properties(wine_session_layout_is_fixed PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
endif()

set_target_properties(eratosthenes PROPERTIES CROSSCOMPILING_EMULATOR "${program_emulator}")
