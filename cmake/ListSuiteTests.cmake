# Run by ctest (through the file varnholt_suite_tests writes): lists the
# tests of a GoogleTest program and adds one CTest test for every few tests
# of a suite.  Expects program, program_name, workdir, extra_properties and
# environment (the tests' VARIABLE=value entries; may be empty).

# Tests that share a process (tests_per_process, set by the program's
# registration).  Each process costs a second or more of sanitizer and
# library start-up, more than most tests take, so whole suites are put
# together until a process holds about that many tests; a bigger suite is
# split into processes of that size.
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
set(suite_tests "")
set(suite_count 0)
set(batch "")
set(batch_name "")
set(batch_suites 0)
set(count 0)
set(index 0)

macro(add_batch)
  if(count GREATER 0)
    math(EXPR index "${index} + 1")
    if(batch_suites GREATER 1)
      math(EXPR others "${batch_suites} - 1")
      set(test_name "${program_name}:${batch_name}+${others}:${index}")
    else()
      set(test_name "${program_name}:${batch_name}:${index}")
    endif()
    # The time-out only catches a hung process: far above what the
    # longest batch takes on a heavily loaded machine.
    add_test("${test_name}" "${program}" "--gtest_filter=${batch}")
    set_tests_properties("${test_name}" PROPERTIES
      WORKING_DIRECTORY "${workdir}" TIMEOUT 3000 ${extra_properties})
    if(NOT environment STREQUAL "")
      set_tests_properties("${test_name}" PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endif()
  set(batch "")
  set(batch_name "")
  set(batch_suites 0)
  set(count 0)
endmacro()

# Adds the suite just listed: whole (as "Suite.*") to the open batch, or,
# when it is larger than a batch, in batches of its own by test name.  The
# suites named "...Equivalence" (randomized comparisons with a reference,
# the longest tests by far) run in batches of their own of a few tests, so
# that no process runs for long and the long ones spread over the cores.
macro(add_suite)
  if(suite_count GREATER 0)
    set(limit ${tests_per_process})
    set(own_batches FALSE)
    if(suite MATCHES "Equivalence$" AND limit GREATER 4)
      set(limit 4)
      set(own_batches TRUE)
    endif()
    math(EXPR together "${count} + ${suite_count}")
    if(own_batches OR together GREATER tests_per_process)
      add_batch()
    endif()
    if(own_batches OR suite_count GREATER tests_per_process)
      set(part "")
      set(part_count 0)
      foreach(test IN LISTS suite_tests)
        if(part_count GREATER 0)
          string(APPEND part ":")
        endif()
        string(APPEND part "${suite}.${test}")
        math(EXPR part_count "${part_count} + 1")
        if(part_count EQUAL limit)
          set(batch "${part}")
          set(batch_name "${suite}")
          set(batch_suites 1)
          set(count ${part_count})
          add_batch()
          set(part "")
          set(part_count 0)
        endif()
      endforeach()
      if(part_count GREATER 0)
        set(batch "${part}")
        set(batch_name "${suite}")
        set(batch_suites 1)
        set(count ${part_count})
        add_batch()
      endif()
    else()
      if(count GREATER 0)
        string(APPEND batch ":")
      else()
        set(batch_name "${suite}")
      endif()
      string(APPEND batch "${suite}.*")
      math(EXPR batch_suites "${batch_suites} + 1")
      math(EXPR count "${count} + ${suite_count}")
    endif()
  endif()
  set(suite_tests "")
  set(suite_count 0)
endmacro()

# Suite lines start in the first column and end in a dot (a typed or
# parameterized suite adds a comment); test lines are indented by two.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(next_suite "${CMAKE_MATCH_1}")   # add_suite matches too
    add_suite()
    set(suite "${next_suite}")
  elseif(NOT suite STREQUAL "" AND line MATCHES "^  ([^ ]+)")
    list(APPEND suite_tests "${CMAKE_MATCH_1}")
    math(EXPR suite_count "${suite_count} + 1")
  endif()
endforeach()
add_suite()
add_batch()
