# Helpers that turn the folder layout into targets: every .cpp under a
# library's folders belongs to it, every .cpp under a test folder belongs to
# that folder's test program.  New files need no edit here.

# The standard headers nearly every file includes, precompiled once per
# target: parsing them again for each of several hundred files is a large
# part of a clean build (CI builds from a clean checkout twice).
set(VARNHOLT_COMMON_HEADERS
  <algorithm> <atomic> <cstddef> <cstdint> <cstdio> <cstring> <filesystem>
  <functional> <memory> <mutex> <optional> <string> <string_view> <vector>)

function(varnholt_precompile name)
  if(VARNHOLT_PCH)
    target_precompile_headers(${name} PRIVATE ${VARNHOLT_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# The Qt headers most files of the windows and their tests include,
# precompiled for those targets: parsing them costs a few seconds a batch.
set(VARNHOLT_QT_HEADERS
  <QApplication> <QComboBox> <QLabel> <QLineEdit> <QMenu> <QPainter> <QPointer>
  <QPushButton> <QString> <QVBoxLayout> <QWidget>)

# varnholt_precompile_qt([TESTS] target...): TESTS adds Qt's test header.
function(varnholt_precompile_qt)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(headers ${VARNHOLT_QT_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <QTest>)
  endif()
  if(VARNHOLT_PCH)
    foreach(name ${ARG_UNPARSED_ARGUMENTS})
      target_precompile_headers(${name} PRIVATE ${headers})
    endforeach()
  endif()
endfunction()

# Unity builds (CI): a target's sources are compiled a group at a time,
# which parses the shared headers once per group instead of once per file;
# a clean build takes a fraction of the time.  cmake/UnityGroups.py forms
# the groups when the build is configured, keeping apart files whose
# file-local names are the same; a file it leaves out compiles on its own.
if(VARNHOLT_UNITY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/UnityGroups.py ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE groups OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" groups "${groups}")
  foreach(entry ${groups})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 group)
    list(GET entry 1 file)
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${group})
  endforeach()
endif()

function(varnholt_unity name)
  if(VARNHOLT_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A batch includes each source into one generated file, so GCC takes a
    # source's own unnamed namespace for one from a header and warns about
    # every test fixture in it; the warning is right only for real headers.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(varnholt_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  # Folders inside DIRS that make a library of their own.
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  # The entry points of the program and of its tools are not part of any
  # library.
  list(FILTER sources EXCLUDE REGEX "/src/(app|postprocess/unrar)/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    varnholt_precompile(${name})
    varnholt_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Compile settings every piece of test code shares: the test programs and
# the support code several of them link.
function(varnholt_test_code name libs)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gmock)
  varnholt_precompile(${name} <gtest/gtest.h> <gmock/gmock.h>)
  varnholt_unity(${name})
  target_compile_definitions(${name} PRIVATE
    VARNHOLT_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    VARNHOLT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(VARNHOLT_SANITIZE)
    # The code under test (the libraries) carries both sanitizers; the
    # tests' own code carries AddressSanitizer only.  The undefined-
    # behaviour checks nearly double the time to compile the tests'
    # macro-heavy code, and what they would find there is the tests' own.
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Support code that several test programs share, compiled once: its
# objects are linked into each program that names it among its LIBS (an
# object library, so that what registers itself when the program starts,
# such as a test environment, is always linked).
function(varnholt_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  varnholt_test_code(${name} "${ARG_LIBS}")
endfunction()

# A test program from its sources, registered with CTest; extra arguments
# are test properties (LABELS ...).  The sanitizer runtimes spend about a
# second setting up each process, more than most tests take, so tests run a
# few to a process.
function(varnholt_test_program name sources libs)
  add_executable(${name} ${sources})
  varnholt_test_code(${name} "${libs}")
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  if(VARNHOLT_SANITIZE)
    # A position-dependent program needs none of the millions of relative
    # relocations the sanitizers' metadata brings, and starts faster.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  varnholt_suite_tests(${name} ${ARGN})
endfunction()

# Registers the program's tests with CTest, whole suites put together up
# to PER_PROCESS tests (24 unless given) to a test ("program:Suite+K:N",
# K the number of further suites in it).  They are listed when ctest runs (by
# cmake/ListSuiteTests.cmake), so a new test needs no configure step.
# Extra arguments are test properties.
# ENVIRONMENT, last, is followed by the tests' VARIABLE=value entries.
function(varnholt_suite_tests name)
  cmake_parse_arguments(ARG "" "PER_PROCESS" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_PER_PROCESS)
    set(ARG_PER_PROCESS 24)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(program [==[$<TARGET_FILE:${name}>]==])
set(program_name [==[${name}]==])
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(extra_properties [==[${ARG_UNPARSED_ARGUMENTS}]==])
set(environment [==[${ARG_ENVIRONMENT}]==])
set(tests_per_process ${ARG_PER_PROCESS})
include([==[${CMAKE_SOURCE_DIR}/cmake/ListSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# A test program of every .cpp under DIRS.  INCLUDE (regular expressions
# on the full path) keeps only the files that match one of them, EXCLUDE
# then drops those that match one of its own; PROPERTIES are further test
# properties and ENVIRONMENT entries (VARIABLE=value) are set for the
# program's tests only.
function(varnholt_test_suite name)
  cmake_parse_arguments(ARG "" "PER_PROCESS" "DIRS;LIBS;INCLUDE;EXCLUDE;PROPERTIES;ENVIRONMENT" ${ARGN})
  set(sources "")
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(ARG_INCLUDE)
    list(JOIN ARG_INCLUDE "|" any)
    list(FILTER sources INCLUDE REGEX "${any}")
  endif()
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(properties "")
  if(ARG_PER_PROCESS)
    list(APPEND properties PER_PROCESS ${ARG_PER_PROCESS})
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  varnholt_test_program(${name} "${sources}" "${ARG_LIBS}" ${properties})
endfunction()

# One test program from a list of files (relative to the source folder or
# absolute), its tests labelled "threads": the ThreadSanitizer build.
function(varnholt_threaded_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(sources "")
  foreach(src ${ARG_SOURCES})
    if(IS_ABSOLUTE ${src})
      list(APPEND sources ${src})
    else()
      list(APPEND sources ${CMAKE_SOURCE_DIR}/${src})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  if(VARNHOLT_UNITY)
    # Its files come from several folders' test programs: batched among
    # themselves, not in the groups of those programs, most of whose files
    # this build leaves out.
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/UnityGroups.py ${CMAKE_SOURCE_DIR}
              --only ${name} ${sources}
      OUTPUT_VARIABLE groups OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" groups "${groups}")
    foreach(entry ${groups})
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 group)
      list(GET entry 1 file)
      set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${group})
    endforeach()
  endif()
  varnholt_test_program(${name} "${sources}" "${ARG_LIBS}" LABELS threads)
endfunction()
