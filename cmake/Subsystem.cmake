# One static library per subsystem folder under src/. Sources are gathered from
# the folder so adding a file needs no edit here.
function(fw_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.c)
  if(sources)
    add_library(fw_${name} STATIC ${sources})
    target_include_directories(fw_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(fw_${name} PUBLIC ${ARG_DEPENDS})
    # Sources compile in batches of sixteen per translation unit: the shared
    # headers (the standard library, the JSON library) are parsed, and their
    # templates instantiated and optimised, once a batch rather than once a
    # file. Sixteen costs a sixth less CPU than eight and still gives a 2-core
    # machine two batches to work on at a time; a precompiled header of the same
    # headers saved nothing on top with GCC. Names local to a file must
    # therefore differ from those of the library's other files.
    set_target_properties(fw_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  else()
    add_library(fw_${name} INTERFACE)
    target_include_directories(fw_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(fw_${name} INTERFACE ${ARG_DEPENDS})
  endif()
  add_library(fw::${name} ALIAS fw_${name})
endfunction()

# One GoogleTest executable per tests/<name> folder, registered with CTest
# (cmake/TestEntries.cmake: one entry a test, or one a fixture).
# COST: CTest starts the tests of higher cost first; a suite of long tests that
# starts last would hold the whole run up at its end.
# FIRST: regular expressions for tests that start before all others (the
# suite's longest), at twice its COST.
# FIRST_PROCESSORS: the processors each FIRST test claims of the run's slots
# (CTest caps a claim at the run's -j): a test that runs the player in a
# window of its own claims what the player's renderer draws with, so that a
# run of -j 2 runs one such test at a time, and a large one several. The
# player's software renderer is given as many threads. FIRST tests carry the
# label "first".
# FIRST_ALONE: regular expressions for FIRST tests that a small machine runs
# one at a time (label "alone"); test.sh runs the other FIRST tests of a
# machine of under four processors two at a time.
# PROCESS_PER_TEST: the suite's tests each run in a process of their own even
# when the run asks for one process a fixture (tests that hold a slot for
# minutes are better spread over the run's slots one by one).
function(fw_add_test_suite name)
  cmake_parse_arguments(ARG "PROCESS_PER_TEST" "COST;FIRST_PROCESSORS" "DEPENDS;FIRST;FIRST_ALONE" ${ARGN})
  if(NOT ARG_FIRST_PROCESSORS)
    set(ARG_FIRST_PROCESSORS 1)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  # Test files compile in batches of eight per translation unit, like the
  # libraries: each file's own code is small beside the GoogleTest, JSON and
  # engine headers it includes, which a batch parses once. This cuts the CPU of
  # building the tests to a third. Names local to a test file must therefore
  # differ from those of the suite's other files; shared constants and helpers
  # live in the suite's fixture headers.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A test's own code is set-up and assertions around calls into the
  # libraries, which stay optimised like the player's. Built without the
  # optimiser's costlier passes (GCC's -Og, clang's -O0), the test files take
  # half the time (GCC) and two thirds (clang, sanitized) to compile, and the
  # suites run as fast.
  target_compile_options(test_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Og> $<$<CXX_COMPILER_ID:Clang>:-O0>)
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where the player and its sample film are built, for tests that run them.
  target_compile_definitions(test_${name} PRIVATE FW_BIN_DIR="${FW_BIN_DIR}")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} fw_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_PROCESS_PER_TEST)
    set(batchable OFF)
  else()
    set(batchable ON)
  endif()
  math(EXPR first_cost "${ARG_COST} * 2")
  set(include_file ${CMAKE_BINARY_DIR}/tests/test_${name}_entries.cmake)
  file(CONFIGURE OUTPUT ${include_file} CONTENT [=[
set(EXECUTABLE [==[@CMAKE_BINARY_DIR@/tests/test_@name@]==])
set(WORKING_DIR [==[@CMAKE_BINARY_DIR@/tests]==])
set(LIST_FILE [==[@CMAKE_BINARY_DIR@/tests/test_@name@_list.txt]==])
set(PROPERTIES [==[ENVIRONMENT;FW_SOURCE_DIR=@CMAKE_SOURCE_DIR@;COST;@ARG_COST@]==])
set(BATCHABLE @batchable@)
set(FIRST [==[@ARG_FIRST@]==])
set(FIRST_COST @first_cost@)
set(FIRST_ALONE [==[@ARG_FIRST_ALONE@]==])
set(FIRST_PROCESSORS @ARG_FIRST_PROCESSORS@)
set(FIRST_ENVIRONMENT [==[LP_NUM_THREADS=@ARG_FIRST_PROCESSORS@]==])
include([==[@CMAKE_SOURCE_DIR@/cmake/TestEntries.cmake]==])
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
