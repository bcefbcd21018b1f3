#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with Clang (the libraries
# instrumented with -fsanitize=fuzzer-no-link,address,undefined, in
# build/fuzz) and runs each one for a while, from a seed corpus written
# here and fuzz/corpus/<target>/.  Prints per target the executions, the
# executions a second (of the run's time, and of the processor time it
# took, which holds on a loaded machine) and the findings (crash files in
# build/fuzz/findings, or FUZZ_WORK/findings).
# The programs that write files work in a folder on /dev/shm when the
# machine has one (a TMPDIR set by the caller wins).
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#   FUZZ_RUNS=N scripts/fuzz.sh            # a number of runs instead of a time
#   FUZZ_JOBS=2 scripts/fuzz.sh 120        # compile jobs (default 2)
#   FUZZ_PARALLEL=2 scripts/fuzz.sh 600    # targets fuzzed at a time (default 1)
#   FUZZ_WORK=/tmp/f scripts/fuzz.sh       # corpus, findings and logs there (default build/fuzz)
#   FUZZ_TIMEOUT=60 scripts/fuzz.sh        # seconds a run may take before it counts as a hang
#                                          # (default 20; a run at low priority on a loaded
#                                          # machine can wait longer than that for the processor)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-2}

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
     >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y clang libclang-rt-14-dev llvm
fi

build=build/fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f $build/build.ninja ]; then
  cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVARNHOLT_FUZZ=ON -DVARNHOLT_TESTS=OFF -DVARNHOLT_UNITY=ON "${launcher[@]}"
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
CCACHE_BASEDIR="$root" ninja -C $build -j"$jobs" "${targets[@]}"

# Seeds: the small files of fuzz/corpus/<target>/ and a few made here.
seed() {  # target name text
  mkdir -p "$build/seeds/$1"
  printf '%b' "$3" > "$build/seeds/$1/$2"
}
seed fuzz_encoded_words plain 'Plain subject line'
seed fuzz_encoded_words words '=?ISO-8859-1?Q?Caf=E9?= =?UTF-8?B?w6lj?= and =?koi8-r?b?8NLJ18XU?='
seed fuzz_encoded_words broken '=?utf-8?q?a=?= =??B??= =?x?Q?_?=\xff\xfe'
seed fuzz_html_sanitizer page '<html><body onload="x()"><p style="color:red">Hi <a href="https://example.com/">link</a> <a href="javascript:alert(1)">j</a><img src="cid:part1@x"><img src="http://example.com/t.gif"><script>alert(1)</script></p></body></html>'
seed fuzz_html_sanitizer tricky '<a href="jav&#x09;ascript:x">a</a><div style="background:url(x)">b</div><svg><script>1</script></svg><table><tr><td>c</table></b></i><iframe src=x>'
seed fuzz_replies news '\x10200 news.example.com ready\r\n'
seed fuzz_replies overview '\x90101\tSubject\tFrom\r\n102\tcontinued\r\n\tmore\r\n.\r\n'
seed fuzz_replies bad '\x05+20 x\r\n99999999999999999999 y\r\n250-mail.example.com\r\n'
seed fuzz_nzb small '<?xml version="1.0"?>\n<nzb xmlns="http://www.newzbin.com/DTD/2003/nzb">\n<head><meta type="title">Show</meta><meta type="password">pw</meta></head>\n<file poster="a@b" date="1700000000" subject="&quot;x.rar&quot; yEnc (1/2)">\n<groups><group>alt.binaries.test</group></groups>\n<segments><segment bytes="100" number="1">p1@x</segment><segment bytes="100" number="2">p2@x</segment></segments>\n</file></nzb>\n'
seed fuzz_lsar json '{"lsarFormatVersion":2,"lsarContents":[{"XADFileName":"a/b.txt","XADFileSize":10},{"XADFileName":"lnk","XADIsLink":1,"XADLinkDestination":"a"},{"XADFileName":"d","XADIsDirectory":1}],"lsarError":0}'
seed fuzz_lsar long '\x01archive.rar: RAR\n  a/b.txt\n    Name: a/b.txt\n    Size: 10\n  lnk\n    Name: lnk\n    Link destination: a\n'
seed fuzz_body_parser yenc '\x01\x07From: p@x\r\nSubject: "f.bin" yEnc (1/1)\r\nMessage-ID: <1@x>\r\n\r\n=ybegin line=128 size=3 name=f.bin\r\nabc\r\n=yend size=3\r\n'
seed fuzz_body_parser mime '\x02\x2aFrom: p@x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="b"\r\n\r\n--b\r\nContent-Type: application/octet-stream; name="../../x.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n--b\r\nContent-Type: text/plain\r\n\r\nbegin 644 u.txt\r\n#86)C\r\n`\r\nend\r\n--b--\r\n'
seed fuzz_overview lines '\x03101\t=?UTF-8?B?w6k=?= "f.rar" yEnc (1/2)\tP <p@x>\tMon, 14 Dec 2026 10:00:00 +0000\t<a1@x>\t\t2000\t20\tXref: h alt.fuzz:101\r\n102\tS (2/2)\tP <p@x>\tbad date\t<a2@x>\t<a1@x>\t-5\t\t\r\n.\r\n\x00101 Mon, 14 Dec 2026 10:00:00 +0000\r\n102 x\r\n.\r\n'
seed fuzz_list_files set '\x01'"0000002A\t0\t0006\t0021\t00000015\t00000000\t00000001\t00000002\t00000003\t00000004\t00000000\t1\t0\t1\tSaved\tSaved things\t"
seed fuzz_list_files articles '\x00'"3\n00000002\t00000002\n02\t00\t0000\n00000001\t00000010\t00000001\t0000\t0\t3\t\n00000002\t00000010\t00000002\t0001\t0\t3\t/tmp/a.bin\t\n"

work=${FUZZ_WORK:-$build}
mkdir -p "$work/findings" "$work/runs"
# One target's run; its figures go to runs/<target>.summary.
run_target() {
  local target=$1
  local corpus=$work/corpus/$target
  mkdir -p "$corpus" "$work/findings/$target"
  local dirs=("$corpus")
  [ -d "$build/seeds/$target" ] && dirs+=("$build/seeds/$target")
  [ -d "fuzz/corpus/$target" ] && dirs+=("fuzz/corpus/$target")
  local limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  local log=$work/runs/$target.log
  local status=0
  local started=$SECONDS
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$target" "${limit[@]}" -max_len=65536 -timeout="${FUZZ_TIMEOUT:-20}" -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$target/" "${dirs[@]}" > "$log" 2>&1 || status=$?
  local runs rate found
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  # Crashes, leaks, time-outs and memory overruns are findings; a slow unit
  # (a run that took over 10 s, which a starved process on a loaded machine
  # also reports) is counted apart.
  found=$(find "$work/findings/$target" -type f ! -name 'slow-unit-*' | wc -l)
  local slow
  slow=$(find "$work/findings/$target" -type f -name 'slow-unit-*' | wc -l)
  # The processor seconds the run took (its user and system time).
  local cpu
  times > "$log.times"
  cpu=$(tail -n 1 "$log.times" | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%.0f", t }')
  local cpurate="?"
  [ -n "$runs" ] && [ "${cpu:-0}" -gt 0 ] && cpurate=$((runs / cpu))
  echo "== $target done (status $status)"
  [ $status -ne 0 ] && tail -n 30 "$log"
  printf '%-22s %12s runs %8s exec/s %6s s %8s exec/cpu-s %6s cpu-s  %s finding(s), %s slow unit(s)%s\n' "$target" \
    "${runs:-?}" "${rate:-?}" "$((SECONDS - started))" "$cpurate" "${cpu:-?}" "$found" "$slow" \
    "$([ $status -ne 0 ] && echo ' (stopped on one)')" > "$work/runs/$target.summary"
}

# FUZZ_PARALLEL targets run at a time (default 1).
parallel=${FUZZ_PARALLEL:-1}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  echo "== $target"
  run_target "$target" &
  running=$((running + 1))
done
wait || true
echo
echo "Fuzzing summary (${seconds} s a target${FUZZ_RUNS:+, $FUZZ_RUNS runs}):"
for target in "${targets[@]}"; do
  echo "  $(cat "$work/runs/$target.summary")"
done
