#!/usr/bin/env bash
# Builds the benchmark programs in an optimised build and runs them.
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF -DVARNHOLT_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
