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
# The web views run Chromium, whose sandbox refuses to start as root; the
# program itself refuses root unless told that the sandbox is off.
if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: running as root, so the web views' sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)." >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec "$build/varnholt" "$@"
