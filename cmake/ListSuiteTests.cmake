# Run by ctest (through the file varnholt_suite_tests writes): lists the
# tests of a GoogleTest program and adds one CTest test for every few tests
# of a suite.  Expects program, program_name, workdir, extra_properties and
# environment (the tests' VARIABLE=value entries; may be empty).

# Tests of one suite that share a process.  Enough to spread a process's
# start-up over several tests, few enough that one slow suite does not hold
# back the end of a parallel run.
set(tests_per_process 4)

if(NOT EXISTS "${program}")
  add_test("${program_name}_NOT_BUILT" "${program_name}_NOT_BUILT")
  return()
endif()
execute_process(COMMAND "${program}" --gtest_list_tests
  WORKING_DIRECTORY "${workdir}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  add_test("${program_name}_LIST_FAILED" "${program_name}_LIST_FAILED")
  return()
endif()

set(suite "")
set(batch "")
set(count 0)
set(index 0)

macro(add_batch)
  if(count GREATER 0)
    math(EXPR index "${index} + 1")
    set(test_name "${program_name}:${suite}:${index}")
    add_test("${test_name}" "${program}" "--gtest_filter=${batch}")
    set_tests_properties("${test_name}" PROPERTIES
      WORKING_DIRECTORY "${workdir}" TIMEOUT 600 ${extra_properties})
    if(NOT environment STREQUAL "")
      set_tests_properties("${test_name}" PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endif()
  set(batch "")
  set(count 0)
endmacro()

# Suite lines start in the first column and end in a dot (a typed or
# parameterized suite adds a comment); test lines are indented by two.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    add_batch()
    set(suite "${CMAKE_MATCH_1}")
    set(index 0)
  elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)")
    if(count GREATER 0)
      string(APPEND batch ":")
    endif()
    string(APPEND batch "${suite}.${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    if(count EQUAL tests_per_process)
      add_batch()
    endif()
  endif()
endforeach()
add_batch()
