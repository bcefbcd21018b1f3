#!/usr/bin/env bash
# Installs what is needed, builds the program optimised and starts it.
# Arguments are passed to the program: NZB files to open (handed to the
# running program when one is already running), --no-auto-update, or
# --version.  Ctrl-C (or SIGTERM) quits in order.
#
# CI builds this very configuration (scripts/test.sh calls this script with
# --version), so what fails to build for a new user fails CI first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
# Sources are compiled in batches (a unity build), as in CI, which also
# makes the first build several times faster.  No debug information: a
# debugger build is the tests' one.
options=(-DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF -DVARNHOLT_UNITY=ON)
if command -v ccache >/dev/null && [ -z "${VARNHOLT_NO_CCACHE:-}" ]; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
else
  options+=(-UCMAKE_CXX_COMPILER_LAUNCHER -UCMAKE_C_COMPILER_LAUNCHER)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
# The web views run Chromium, whose sandbox refuses to start as root; the
# program itself refuses root unless told that the sandbox is off.
if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: running as root, so the web views' sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)." >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build/varnholt" "$@"
