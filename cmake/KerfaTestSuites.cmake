# One CTest entry per GoogleTest suite (named <executable>.<Suite>) rather
# than one per test: each entry is a process start, and a process of a
# sanitizer build takes about as long to start as a whole suite takes to run.
# The suites are listed when ctest starts (like gtest_discover_tests in its
# PRE_TEST mode), so a rebuilt executable needs no new CMake run.
#
#   kerfa_add_test_suites(<target> WORKING_DIRECTORY <dir>)

set(_KERFA_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KerfaTestSuitesList.cmake")

function(kerfa_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PER_TEST" "WORKING_DIRECTORY" "")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KERFA_SUITES_TARGET [==[${target}]==])
set(KERFA_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(KERFA_SUITES_WORKING_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==])
set(KERFA_SUITES_PER_TEST ${arg_PER_TEST})
include([==[${_KERFA_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
