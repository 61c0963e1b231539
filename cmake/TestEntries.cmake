# Run by CTest when it reads a build tree's tests: lists a GoogleTest
# executable's tests (again only when the executable is newer than the list)
# and registers them, each under its own name "Fixture.Test" by default.
#
# With FW_TEST_ENTRIES=fixture in the environment, a suite that allows it is
# registered one entry per fixture instead, "Fixture.*", running that fixture's
# tests in one process. Most tests take a few milliseconds; starting a process,
# loading its libraries and opening a display connection for each cost far more
# than the tests themselves, most of all under the sanitizers. A regular
# expression for "Fixture\." selects the same tests either way; the output of a
# failed entry names each failed test, and the last test it started where one
# crashed.
#
# Set by fw_add_test_suite: EXECUTABLE, WORKING_DIR, LIST_FILE, PROPERTIES (for
# every entry), BATCHABLE (whether the suite may run one process a fixture),
# FIRST, FIRST_ALONE, FIRST_COST, FIRST_PROCESSORS and FIRST_ENVIRONMENT (tests that start
# before all others, those of them a small machine runs one at a time, their cost, the processors
# each claims, what it adds to the environment; they carry the label "first", and "alone").
cmake_policy(VERSION 3.25)
if(NOT EXISTS "${EXECUTABLE}")
  get_filename_component(name "${EXECUTABLE}" NAME)
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
  return()
endif()
if(NOT EXISTS "${LIST_FILE}" OR NOT "${LIST_FILE}" IS_NEWER_THAN "${EXECUTABLE}")
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    add_test(${EXECUTABLE}_LISTING_FAILED ${EXECUTABLE}_LISTING_FAILED)
    message(WARNING "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
    return()
  endif()
  file(WRITE "${LIST_FILE}" "${listing}")
endif()
file(STRINGS "${LIST_FILE}" lines)

set(per_fixture OFF)
if(BATCHABLE AND "$ENV{FW_TEST_ENTRIES}" STREQUAL "fixture")
  set(per_fixture ON)
endif()

# The listing gives "Fixture." at the start of a line, then "  Test" lines;
# parameterised and typed tests carry a "  # ..." comment after their name.
set(fixture "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^  (.+)$")
    set(test "${fixture}${CMAKE_MATCH_1}")
    if(per_fixture)
      continue()
    endif()
    add_test("${test}" "${EXECUTABLE}" "--gtest_filter=${test}" --gtest_also_run_disabled_tests)
    set_tests_properties("${test}" PROPERTIES WORKING_DIRECTORY "${WORKING_DIR}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${PROPERTIES})
    foreach(first IN LISTS FIRST)
      if(test MATCHES "^${first}")
        set_tests_properties("${test}" PROPERTIES COST ${FIRST_COST} PROCESSORS ${FIRST_PROCESSORS})
        set(labels first)
        foreach(alone IN LISTS FIRST_ALONE)
          if(test MATCHES "^${alone}")
            set(labels first alone)
          endif()
        endforeach()
        # CTest adds an ENVIRONMENT given again to the one the entry has (the
        # source folder from PROPERTIES stays): `ctest --show-only=json-v1`
        # lists both.
        set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${FIRST_ENVIRONMENT}" LABELS "${labels}")
      endif()
    endforeach()
  elseif(line MATCHES "^([^ ].*\\.)$")
    set(fixture "${CMAKE_MATCH_1}")
    if(per_fixture)
      # A skipped test among others leaves the entry passed, and is listed
      # in its output; failures are never taken for skips.
      add_test("${fixture}*" "${EXECUTABLE}" "--gtest_filter=${fixture}*" --gtest_also_run_disabled_tests)
      set_tests_properties("${fixture}*" PROPERTIES WORKING_DIRECTORY "${WORKING_DIR}" ${PROPERTIES})
    endif()
  endif()
endforeach()
