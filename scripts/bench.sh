#!/usr/bin/env bash
# Builds the benchmark programs in an optimised build and runs them.
# Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Baselines the benchmarks compare against: the python3-sabyenc yEnc
# decoder (driven as a black box from bench/sabyenc_driver.py) and
# libdeflate's CRC-32 (the other candidate for the engine's CRC).
bench_packages=(python3-sabyenc libdeflate0)
bench_missing=()
for p in "${bench_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    bench_missing+=("$p")
  fi
done
if [ ${#bench_missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${bench_missing[@]}"
fi

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF -DVARNHOLT_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
