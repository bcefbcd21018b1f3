#!/usr/bin/env bash
# Installs what is needed, builds the program optimised and starts it.
# Arguments are passed to the program: NZB files to open (handed to the
# running program when one is already running), --no-auto-update, or
# --version.  Ctrl-C (or SIGTERM) quits in order.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
# The web pages' sandbox cannot run for root, and the program refuses to
# start as root unless told to run without it.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "run.sh: running as root, so web pages run without their sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)." >&2
fi
exec "$build/varnholt" "$@"
