#!/usr/bin/env bash
# Installs what is needed; checks that the includes follow the folder order
# (docs/layers.md); builds every target with the sanitizers on and runs
# every test (the acceptance suite of the whole program included);
# starts the program as a user would, offscreen, and quits it; builds the
# threaded suites with ThreadSanitizer and runs them; and builds the
# optimised program exactly as scripts/run.sh does.  Exits non-zero when
# anything fails.  The log ends with one line per stage and its wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
stage_started=0
stage_name=""
begin_stage() {
  stage_name="$1"
  stage_started=$(date +%s)
  echo "== $stage_name"
}
end_stage() {
  stages+=("$(printf '%-34s %5d s' "$stage_name" "$(($(date +%s) - stage_started))")")
  stage_name=""
}
print_stages() {
  local status=$?
  [ -n "$stage_name" ] && stages+=("$(printf '%-34s %5d s  (failed)' "$stage_name" "$(($(date +%s) - stage_started))")")
  echo
  echo "Stages:"
  for line in "${stages[@]}"; do
    echo "  $line"
  done
  echo "  $(printf '%-34s %5d s' total "$(($(date +%s) - run_started))")"
  exit "$status"
}
run_started=$(date +%s)
trap print_stages EXIT

begin_stage "install packages"
bash scripts/install-deps.sh
end_stage

# The include order of the folders (docs/layers.md): cheap, so it runs
# before anything is built.
begin_stage "layer order of includes"
python3 scripts/check-layers.py
end_stage

jobs=$(nproc)
# Line tables are all a sanitizer report needs for its stack traces, and
# they build and link much faster than full debug information.  A compiler
# cache, when installed, makes a second run on the same machine quick
# (VARNHOLT_NO_CCACHE=1 turns it off, to measure a cold build).
common=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
# Both builds start from nothing on a CI machine: compiling the sources in
# batches (a unity build) parses the shared headers far fewer times.
common+=(-DVARNHOLT_UNITY=ON)
if command -v ccache >/dev/null && [ -z "${VARNHOLT_NO_CCACHE:-}" ]; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
else
  common+=(-UCMAKE_CXX_COMPILER_LAUNCHER -UCMAKE_C_COMPILER_LAUNCHER)
fi

# What a new user builds first: the README's run command, optimised, with
# its own build folder.  It only builds and prints the version here.
begin_stage "build program (scripts/run.sh)"
bash scripts/run.sh --version
end_stage

build=build/test
begin_stage "build (ASan/UBSan)"
cmake -S . -B "$build" -G Ninja "${common[@]}" \
  -DVARNHOLT_SANITIZE=ON \
  -DVARNHOLT_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
end_stage

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# Many tests wait on servers and on the program's own threads rather than
# compute, so twice as many run at once as there are cores.
begin_stage "tests (ASan/UBSan)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$((jobs * 2))"
end_stage

begin_stage "program start and quit (ASan/UBSan)"
bash scripts/smoke-start.sh "$build/varnholt"
end_stage

# The threaded suites (stress tests and the suites that start threads) under
# ThreadSanitizer, in a build of their own.
tsan=build/tsan
begin_stage "build (TSan, threaded suites)"
cmake -S . -B "$tsan" -G Ninja "${common[@]}" \
  -DVARNHOLT_TSAN=ON \
  -DVARNHOLT_TESTS=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target threaded_tests
end_stage

begin_stage "tests (TSan)"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp}"
ctest --test-dir "$tsan" --output-on-failure --no-tests=error -L threads -j "$jobs"
end_stage
