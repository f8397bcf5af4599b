# Runs inside ctest: lists the suites of one GoogleTest executable and adds one
# test per suite. Inputs: KERFA_SUITES_TARGET, KERFA_SUITES_EXECUTABLE,
# KERFA_SUITES_WORKING_DIRECTORY.

if(NOT EXISTS "${KERFA_SUITES_EXECUTABLE}")
  # Reported as a failing entry rather than silently running nothing.
  add_test("${KERFA_SUITES_TARGET}_NOT_BUILT" "${KERFA_SUITES_TARGET}_NOT_BUILT")
  return()
endif()

# The listing is kept beside the executable and taken again only when the
# executable is rebuilt: starting every test program just to list it cost
# ctest a quarter of a minute on each run.
set(listing_cache "${KERFA_SUITES_EXECUTABLE}.tests")
if(EXISTS "${listing_cache}" AND NOT "${KERFA_SUITES_EXECUTABLE}" IS_NEWER_THAN "${listing_cache}")
  file(READ "${listing_cache}" listing)
else()
  execute_process(COMMAND "${KERFA_SUITES_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${KERFA_SUITES_WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listing_rc
    TIMEOUT 120)
  if(NOT listing_rc EQUAL 0)
    string(REPLACE "\n" "\n    " listing_error "${listing_error}")
    message(WARNING "${KERFA_SUITES_TARGET}: listing its tests failed (${listing_rc}):\n    ${listing_error}")
    add_test("${KERFA_SUITES_TARGET}_LIST_FAILED" "${KERFA_SUITES_TARGET}_LIST_FAILED")
    return()
  endif()
  file(WRITE "${listing_cache}" "${listing}")
endif()

# Suite lines start in column one and end with '.', optionally followed by a
# "# TypeParam = ..." comment; test lines are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
# With KERFA_SUITES_PER_TEST, every test gets an entry of its own, so long
# tests of one suite (whole program runs) run side by side.
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT KERFA_SUITES_PER_TEST)
      set(name "${KERFA_SUITES_TARGET}.${suite}")
      add_test("${name}" "${KERFA_SUITES_EXECUTABLE}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${KERFA_SUITES_WORKING_DIRECTORY}")
    endif()
  elseif(KERFA_SUITES_PER_TEST AND suite AND line MATCHES "^  ([^ #]+)")
    set(name "${KERFA_SUITES_TARGET}.${suite}.${CMAKE_MATCH_1}")
    add_test("${name}" "${KERFA_SUITES_EXECUTABLE}" "--gtest_filter=${suite}.${CMAKE_MATCH_1}")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${KERFA_SUITES_WORKING_DIRECTORY}")
  endif()
endforeach()
