# Run by CTest: one test per case of the host's end-to-end suite, for a cross build.
# Given suite, suite_arguments, suite_environment, suite_fixtures and suite_timeout.
execute_process(COMMAND "${suite}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed ERROR_QUIET)
if(NOT listed EQUAL 0)
  # A test that fails and says why, rather than none at all.
  add_test(e2e.NotListed "${suite}" --gtest_list_tests)
  return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)")
    set(group "${CMAKE_MATCH_1}") # "Suite." or "Prefix/Suite."
  elseif(line MATCHES "^  ([^ #]+)")
    set(case "${group}${CMAKE_MATCH_1}")
    add_test("e2e.${case}" "${suite}" "--gtest_filter=${case}" ${suite_arguments})
    set_tests_properties("e2e.${case}" PROPERTIES TIMEOUT ${suite_timeout}
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(suite_environment)
      set_tests_properties("e2e.${case}" PROPERTIES ENVIRONMENT "${suite_environment}")
    endif()
    if(suite_fixtures)
      set_tests_properties("e2e.${case}" PROPERTIES FIXTURES_REQUIRED "${suite_fixtures}")
    endif()
  endif()
endforeach()
