# Run by CTest: one test per case of a GoogleTest suite that gtest_discover_tests cannot
# list (tests/CMakeLists.txt says which), named PREFIX.Suite.Case. Given suite (the
# executable), suite_prefix, suite_list_with and suite_run_with (what comes before the
# suite to list it and to run a case), suite_arguments, suite_environment,
# suite_fixtures, suite_timeout, and cmake (CMake's own command). The listing is kept
# beside the suite and made again only when the suite is rebuilt: under Wine it takes
# seconds.
set(listing_file "${suite}.cases")
unset(failure)
if(NOT EXISTS "${suite}")
  set(failure "${suite} is not built")
elseif(NOT EXISTS "${listing_file}" OR "${suite}" IS_NEWER_THAN "${listing_file}")
  execute_process(COMMAND ${suite_list_with} "${suite}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE listed
                  TIMEOUT 300)
  if(listed EQUAL 0)
    file(WRITE "${listing_file}" "${listing}")
  else()
    set(failure "${suite_list_with} ${suite} --gtest_list_tests: ${listed}\n${errors}")
  endif()
else()
  file(READ "${listing_file}" listing)
endif()

if(DEFINED failure)
  # A test that fails and says why, rather than none at all.
  add_test("${suite_prefix}.NotListed" "${cmake}" -E echo "${failure}")
  set_tests_properties("${suite_prefix}.NotListed" PROPERTIES WILL_FAIL TRUE)
else()
  # A Windows suite's lines end in CR LF.
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)")
      set(group "${CMAKE_MATCH_1}") # "Suite." or "Prefix/Suite."
    elseif(line MATCHES "^  ([^ #]+)")
      set(case "${group}${CMAKE_MATCH_1}")
      set(test "${suite_prefix}.${case}")
      add_test("${test}" ${suite_run_with} "${suite}" "--gtest_filter=${case}" ${suite_arguments})
      set_tests_properties("${test}" PROPERTIES TIMEOUT ${suite_timeout}
                           SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      if(suite_environment)
        set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${suite_environment}")
      endif()
      if(suite_fixtures)
        set_tests_properties("${test}" PROPERTIES FIXTURES_REQUIRED "${suite_fixtures}")
      endif()
    endif()
  endforeach()
endif()
