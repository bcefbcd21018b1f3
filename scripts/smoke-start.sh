#!/usr/bin/env bash
# Starts the program as a new user would, with an empty profile of its own
# (HOME and XDG folders in a temporary folder) on the offscreen platform:
# waits for its first window to be drawn, lets it run for ten seconds, then
# sends SIGTERM and expects it to quit in order with status 0 and without a
# sanitizer report.
#
#   bash scripts/smoke-start.sh PROGRAM
set -uo pipefail
program="$1"
root=$(mktemp -d /tmp/varnholt-start-XXXXXX)
trap 'rm -rf "$root"' EXIT
for folder in home config data cache state runtime; do
  mkdir -p "$root/$folder"
  chmod 700 "$root/$folder"
done

env_args=(
  HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
  XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime"
  QT_QPA_PLATFORM=offscreen VARNHOLT_STARTUP_TIMING=1
  QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
)
[ "$(id -u)" -eq 0 ] && env_args+=(QTWEBENGINE_DISABLE_SANDBOX=1)

env -u DISPLAY -u WAYLAND_DISPLAY "${env_args[@]}" "$program" --no-auto-update \
  >"$root/stdout" 2>"$root/stderr" &
pid=$!

fail() {
  echo "smoke-start: $*" >&2
  echo "--- stdout" >&2; cat "$root/stdout" >&2
  echo "--- stderr" >&2; cat "$root/stderr" >&2
  kill -KILL "$pid" 2>/dev/null
  exit 1
}

# The first frame: a generous limit, since a sanitizer build starts slowly
# on a loaded machine; this is a safety net, not a measure.
for _ in $(seq 1 600); do
  grep -q "first frame after" "$root/stderr" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
  sleep 0.5
done
grep -q "first frame after" "$root/stderr" || fail "no window was drawn"

sleep 10
kill -0 "$pid" 2>/dev/null || fail "the program ended by itself while idle"
kill -TERM "$pid"
status=""
for _ in $(seq 1 240); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  sleep 0.5
done
[ -n "$status" ] || fail "the program did not quit on SIGTERM"
[ "$status" -eq 0 ] || fail "the program quit with status $status"
if grep -qE "Sanitizer|runtime error:" "$root/stderr"; then
  fail "the sanitizers reported a fault"
fi
[ -d "$root/data/Varnholt" ] || fail "no data folder was made"
echo "smoke-start: window shown, ran 10 s idle, quit in order on SIGTERM ($(grep -o 'first frame after [0-9.]* s' "$root/stderr"))"
