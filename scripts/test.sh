#!/usr/bin/env bash
# Installs what is needed, builds every target with the sanitizers on and
# runs every test; then builds the threaded suites with ThreadSanitizer and
# runs them.  Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# Line tables are all a sanitizer report needs for its stack traces, and
# they build and link much faster than full debug information.  A compiler
# cache, when installed, makes a second run on the same machine quick.
common=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
# Both builds start from nothing on a CI machine: compiling the sources in
# batches (a unity build) parses the shared headers far fewer times.
common+=(-DVARNHOLT_UNITY=ON)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
build=build/test
cmake -S . -B "$build" -G Ninja "${common[@]}" \
  -DVARNHOLT_SANITIZE=ON \
  -DVARNHOLT_TESTS=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"

# The threaded suites (stress tests and the suites that start threads) under
# ThreadSanitizer, in a build of their own.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja "${common[@]}" \
  -DVARNHOLT_TSAN=ON \
  -DVARNHOLT_TESTS=ON
cmake --build "$tsan" -j "$jobs" --target threaded_tests
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}"
ctest --test-dir "$tsan" --output-on-failure --no-tests=error -L threads -j "$jobs"
