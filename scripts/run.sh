#!/usr/bin/env bash
# Installs what is needed, builds the program optimised and starts it.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec "$build/varnholt" "$@"
