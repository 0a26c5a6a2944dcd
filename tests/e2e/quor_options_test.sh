#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor --help and --version answer and end with status 0 without a display; any other argument
# is ignored and the intro starts as always (here: no display, status 255 and the one line that
# says so). run.sh adds where to look when no display is named, answers --help, and says in one
# line that a port for --web is taken.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)

env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quor" --help >"$QUOR_TMP/out" 2>"$QUOR_TMP/err" || fail "quor --help: status $?"
head -n 1 "$QUOR_TMP/out" | grep -qx 'usage: quor' || fail "quor --help: $(head -n 2 "$QUOR_TMP/out")"
grep -q -- '--version' "$QUOR_TMP/out" || fail "quor --help does not name --version"
# The fps line counts the frames composed in each second, whatever the display shows of them.
grep -q 'number of frames composed' "$QUOR_TMP/out" || fail "quor --help: the fps line is not said to count frames composed"
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quor" --version >"$QUOR_TMP/out" || fail "quor --version: status $?"
grep -qx 'quor [0-9][0-9.]*' "$QUOR_TMP/out" || fail "quor --version: $(cat "$QUOR_TMP/out")"
for args in "--bogus" "-h" "song.xm --help"; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quor" $args >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"; rc=$?
  [ $rc -eq 255 ] || fail "quor $args: status $rc, expected 255 (no display)"
  [ ! -s "$QUOR_TMP/out" ] || fail "quor $args printed: $(head -c 200 "$QUOR_TMP/out")"
  [ "$(cat "$QUOR_TMP/err")" = "quor: cannot open the display at 640x480: no display found" ] ||
    fail "quor $args without a display said: $(cat "$QUOR_TMP/err")"
done
# An answer that cannot be written is one message and status 1, as the tools give it.
for opt in --help --version; do
  env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quor" $opt >/dev/full 2>"$QUOR_TMP/err"; rc=$?
  [ $rc -eq 1 ] && [ "$(cat "$QUOR_TMP/err")" = "quor: standard output: cannot write: No space left on device" ] ||
    fail "quor $opt >/dev/full: status $rc, said: $(cat "$QUOR_TMP/err")"
done

# run.sh --help is its usage, and nothing is built or started; an unknown argument is a usage
# error; --web on a port another program listens on is one line with the reason, status 1,
# before anything is built.
env -u DISPLAY -u WAYLAND_DISPLAY "$root/run.sh" --help >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 0 ] && [ ! -s "$QUOR_TMP/err" ] && head -n 1 "$QUOR_TMP/out" | grep -q '^usage: ./run.sh ' &&
  grep -qF -- './run.sh --web [PORT]' "$QUOR_TMP/out" || fail "run.sh --help: status $rc, $(head -n 3 "$QUOR_TMP/out" "$QUOR_TMP/err")"
for args in "--bogus" "--web 8000 9000" "--web 65536" "--web x"; do
  # shellcheck disable=SC2086
  "$root/run.sh" $args >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"; rc=$?
  [ $rc -eq 2 ] && [ ! -s "$QUOR_TMP/out" ] && grep -q '^run.sh: ' "$QUOR_TMP/err" ||
    fail "run.sh $args: status $rc, $(cat "$QUOR_TMP/out" "$QUOR_TMP/err")"
done
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(300)' >"$QUOR_TMP/port" &
QUOR_PIDS+=($!)
wait_for 10 test -s "$QUOR_TMP/port" || fail "no port to hold"
port=$(cat "$QUOR_TMP/port")
"$root/run.sh" --web "$port" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 1 ] && [ ! -s "$QUOR_TMP/out" ] &&
  [ "$(cat "$QUOR_TMP/err")" = "run.sh: cannot serve on 127.0.0.1:$port: Address already in use (give another port: ./run.sh --web PORT)" ] ||
  fail "run.sh --web on a port in use: status $rc, $(head -n 5 "$QUOR_TMP/out" "$QUOR_TMP/err")"

# run.sh builds the release preset before it starts the intro: only where that build is this one.
if [ -n "$sanitized" ] || [ "$(cd "$bin" && pwd)" != "$root/build/bin" ]; then
  echo "run.sh: skipped (not the release build)"
  echo ok
  exit 0
fi
env -u DISPLAY -u WAYLAND_DISPLAY "$root/run.sh" >/dev/null 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 255 ] || fail "run.sh without a display: status $rc"
grep -qx 'quor: cannot open the display at 640x480: no display found' "$QUOR_TMP/err" &&
  grep -qx 'run.sh: no DISPLAY is set: run it in a graphical session' "$QUOR_TMP/err" ||
  fail "run.sh without a display: $(cat "$QUOR_TMP/err")"
# A display that is named but cannot be reached: the intro's own line is all there is to say.
DISPLAY=:9999 "$root/run.sh" >/dev/null 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 255 ] || fail "run.sh with a dead display: status $rc"
[ "$(cat "$QUOR_TMP/err")" = "quor: cannot open the display at 640x480: no display found" ] ||
  fail "run.sh with a dead display: $(cat "$QUOR_TMP/err")"
echo ok
