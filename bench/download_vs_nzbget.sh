#!/bin/bash
# The program's download engine side by side with NZBGet (Debian's nzbget,
# run as a black box) against one NServ (NZBGet's test news server, with its
# disk cache) on loopback.  A data set of four files of random bytes
# (1,000 MB in all unless a size in MB is given) is served in 750,000-byte
# segments; NServ writes the NZB file.  Both downloaders fetch it in turn,
# alternating, at 8 and at 16 connections, PAIRS times each (3 unless set);
# every downloaded file is compared byte for byte with its original.  Printed
# per run: seconds, MB/s, CPU seconds per GB and peak RSS; then per
# connection count the ratios engine / NZBGet (min / median / max of the
# pairs).  Run it from the source folder after a Release build:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_BENCH=ON -DVARNHOLT_TESTS=OFF
#   ninja -C build/bench bench_nzb_download
#   bench/download_vs_nzbget.sh [SIZE_MB]
# Environment: PAIRS, CONNECTIONS ("8 16"), BENCH_WORK (the work folder,
# kept between runs so the data set is made once), BENCH_PROGRAM.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${1:-1000}
pairs=${PAIRS:-3}
connections=${CONNECTIONS:-"8 16"}
work=${BENCH_WORK:-${TMPDIR:-/tmp}/varnholt-dlbench}
program=${BENCH_PROGRAM:-$here/build/bench/bench_nzb_download}
segment=750000
files=4

[ -x "$program" ] || { echo "build $program first (see the head of this script)" >&2; exit 2; }
if [ ! -x /usr/bin/nzbget ]; then
  apt-get install -y nzbget >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y nzbget >/dev/null; }
fi
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

mkdir -p "$work"
work=$(cd "$work" && pwd)
data=$work/data
# The data set: made again only when its size changed.
file_bytes=$(( size_mb * 1000000 / files ))
if [ "$(cat "$work/data.size" 2>/dev/null)" != "$file_bytes" ]; then
  rm -rf "$data" "$work/cache"
  mkdir -p "$data/set"
  for i in $(seq "$files"); do
    head -c "$file_bytes" /dev/urandom > "$data/set/file$i.bin"
  done
  # (NServ may crash on its way out after the NZB file is written.)
  /usr/bin/nzbget --nserv -d "$data" -z "$segment" -q >/dev/null 2>&1 || true
  echo "$file_bytes" > "$work/data.size"
fi
nzb=$data/set.nzb
[ -f "$nzb" ] || { echo "NServ wrote no NZB file" >&2; exit 1; }
total_bytes=$(( file_bytes * files ))

free_port() {
  local p
  for _ in $(seq 50); do
    p=$(( 20000 + RANDOM % 30000 ))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}

port=$(free_port)
mkdir -p "$work/cache"
/usr/bin/nzbget --nserv -d "$data" -c "$work/cache" -b 127.0.0.1 -p "$port" -v 0 >"$work/nserv.log" 2>&1 &
nserv=$!
trap 'kill $nserv 2>/dev/null || true; wait $nserv 2>/dev/null || true' EXIT
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# NZBGet's configuration: Debian's own file with every folder in the work
# folder, this server, and no post-processing, history or duplicate check.
nzbget_conf=$work/nzbget.conf
sed -e "s|^MainDir=.*|MainDir=$work/nzbget|" /etc/nzbget.conf > "$nzbget_conf"

same_files() {  # folder: every file of the set is there with its bytes
  local i
  for i in $(seq "$files"); do
    cmp -s "$1/file$i.bin" "$data/set/file$i.bin" || return 1
  done
}

all_there() {  # folder: every file of the set has its full size
  local i s
  for i in $(seq "$files"); do
    s=$(stat -c %s "$1/file$i.bin" 2>/dev/null) || return 1
    [ "$s" = "$file_bytes" ] || return 1
  done
}

results=$work/results.tsv
: > "$results"
: > "$work/engine.start"

run_nzbget() {  # connections -> "wall cpu rss_kb ok"
  rm -rf "$work/nzbget"
  local control; control=$(free_port)
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -o "$work/nzbget.time" -f "%U %S %M" /usr/bin/nzbget -c "$nzbget_conf" \
      -o Server1.Host=127.0.0.1 -o Server1.Port="$port" -o Server1.Connections="$1" \
      -o Server1.Username= -o Server1.Password= -o OutputMode=log -o ParCheck=manual -o Unpack=no \
      -o DupeCheck=no -o WriteLog=none -o DiskSpace=0 -o ControlPort="$control" -o NzbLog=no \
      -o KeepHistory=0 "$nzb" >"$work/nzbget.out" 2>&1 &
  local pid=$!
  # Its time is until the files are whole in the destination folder (it
  # idles a little before it quits).
  while ! all_there "$work/nzbget/dst/set"; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  end=$(date +%s.%N)
  wait "$pid" || true
  local ok=0
  same_files "$work/nzbget/dst/set" && ok=1
  read -r user sys rss < "$work/nzbget.time"
  echo "$(echo "$end - $start" | bc -l) $(echo "$user + $sys" | bc -l) $rss $ok"
  rm -rf "$work/nzbget"
}

run_engine() {  # connections -> "wall cpu rss_kb ok"
  mkdir -p "$work/tmp"
  local line
  line=$(TMPDIR=$work/tmp QT_QPA_PLATFORM=offscreen "$program" "$nzb" "$port" "$1" "$data/set" 2>"$work/engine.err" |
         grep '^engine ') || true
  [ -n "$line" ] || { cat "$work/engine.err" >&2; echo "0 0 0 0"; return; }
  local wall cpu rss ok
  wall=$(sed -E 's/.*wall_s=([0-9.]+).*/\1/' <<<"$line")
  cpu=$(sed -E 's/.*cpu_s=([0-9.]+) .*/\1/' <<<"$line")
  rss=$(sed -E 's/.* rss_MB=([0-9.]+).*/\1/' <<<"$line")
  sed -E 's/.*rss_start_MB=([0-9.]+).*/\1/' <<<"$line" >> "$work/engine.start"
  ok=$(sed -E 's/.*ok=([01]).*/\1/' <<<"$line")
  echo "$wall $cpu $(echo "$rss * 1024" | bc -l | cut -d. -f1) $ok"
}

report() {  # who connections pair "wall cpu rss ok"
  local who=$1 conns=$2 pair=$3 wall cpu rss ok
  read -r wall cpu rss ok <<<"$4"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$who" "$conns" "$pair" "$wall" "$cpu" "$rss" "$ok" >> "$results"
  printf '%-7s %2s connections, pair %s: %6.2f s  %7.1f MB/s  %6.3f CPU s/GB  %6.1f MB peak RSS  %s\n' \
      "$who" "$conns" "$pair" "$wall" "$(echo "$total_bytes / 1000000 / $wall" | bc -l)" \
      "$(echo "$cpu / ($total_bytes / 1000000000)" | bc -l)" "$(echo "$rss / 1024" | bc -l)" \
      "$([ "$ok" = 1 ] && echo "bytes equal" || echo "FILES DIFFER OR MISSING")"
}

echo "data set: $files files of $file_bytes bytes ($(( total_bytes / 1000000 )) MB), segments of $segment bytes"
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg); CPUs allowed: $(taskset -pc $$ | sed 's/.*: //')"
# One unmeasured run fills NServ's cache of encoded articles.
run_nzbget 8 >/dev/null
failed=0
for conns in $connections; do
  for pair in $(seq "$pairs"); do
    # Alternate which of the two goes first.
    if (( pair % 2 )); then
      r=$(run_nzbget "$conns"); report nzbget "$conns" "$pair" "$r"
      r=$(run_engine "$conns"); report engine "$conns" "$pair" "$r"
    else
      r=$(run_engine "$conns"); report engine "$conns" "$pair" "$r"
      r=$(run_nzbget "$conns"); report nzbget "$conns" "$pair" "$r"
    fi
  done
done
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
# What each side holds before it downloads anything (libraries, start-up):
# NZBGet printing its version, the engine before it opens the NZB file.
nzbget_start=$(/usr/bin/time -f "%M" /usr/bin/nzbget -v 2>&1 >/dev/null | tail -1)
printf 'peak RSS at start: nzbget %.1f MB (nzbget -v), engine %.1f MB (before the NZB file is opened)\n' \
    "$(echo "$nzbget_start / 1024" | bc -l)" "$(sort -n "$work/engine.start" | tail -1)"
awk -F'\t' -v bytes="$total_bytes" '
  $7 != 1 { bad = 1 }
  { key = $2 SUBSEP $3; wall[$1, key] = $4; cpu[$1, key] = $5; rss[$1, key] = $6; conns[$2] = 1; pairsOf[$2, $3] = 1 }
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
  function med(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END {
    for (c in conns) {
      n = 0
      for (k in pairsOf) { split(k, p, SUBSEP); if (p[1] != c) continue
        key = c SUBSEP p[2]; n++
        t[n] = wall["nzbget", key] / wall["engine", key]
        u[n] = (cpu["engine", key]) / (cpu["nzbget", key])
        r[n] = rss["engine", key] / rss["nzbget", key] }
      sort(t, n); sort(u, n); sort(r, n)
      printf "ratio engine/nzbget at %s connections (%d pairs): throughput %.2f / %.2f / %.2f x (min / median / max), CPU per GB %.2f / %.2f / %.2f x, peak RSS %.2f / %.2f / %.2f x\n", c, n, t[1], med(t, n), t[n], u[1], med(u, n), u[n], r[1], med(r, n), r[n]
    }
    if (bad) { print "SOME RUN DID NOT END WITH EQUAL FILES"; exit 1 }
  }' "$results" || failed=1
exit $failed
