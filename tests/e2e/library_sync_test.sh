#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sync through the library, on SDL's disk sound driver (a device that plays in real time and
# writes what it plays to a file): the rows examples/play.c prints as heard are every row of one
# pass, in order, each at the frame that starts it by the module's known row lengths (the
# event's frame, to the millisecond play.c prints); and examples/sync.c, in a window under an X
# server of its own, sees each note of the channel it is given, at the frame of its row.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
skip_sanitized "$sanitized" "a sanitized library is not one to install"
d=$QUOR_TMP
install_library "$build"
export LD_LIBRARY_PATH=$libdir
cp -r "$root/examples" "$d/ex"
env -u PKG_CONFIG_PATH make -C "$d/ex" PREFIX="$p" play sync >"$d/make.log" 2>&1 || { cat "$d/make.log"; fail "make play sync"; }
"$bin/quor-xm-modules" "$d/m" >/dev/null || fail "quor-xm-modules"
disk() { env -u SDL_DISKAUDIODELAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/$1" "${@:2}"; }

# check_rows OUT ROW_FRAMES ORDERS ROWS: OUT's row lines are orders x rows rows in order, row n
# at song frame n x ROW_FRAMES, which play.c prints as seconds to three places.
check_rows() {
  awk -v rf="$2" -v orders="$3" -v rows="$4" '
    NR == 1 { next }
    NF >= 4 {
      want_order = int(n / rows); want_row = n % rows
      if ($2 != want_order || $4 != want_row) { printf "row %d: order %s row %s, expected %d %d\n", n, $2, $4, want_order, want_row; bad = 1; exit }
      want = sprintf("%.3f", n * rf / 44100)
      if ($1 != want) { printf "row %d at %s s, expected %s (frame %d)\n", n, $1, want, n * rf; bad = 1; exit }
      n++
    }
    END { if (!bad && n != orders * rows) { printf "%d rows, expected %d\n", n, orders * rows; bad = 1 } exit bad }' "$1"
}
echo "-- play.c: drums (4410-frame rows, 2 orders) and tone (5292-frame rows, 5 orders), at their rows' frames"
disk drums.raw timeout 30 "$d/ex/play" "$d/m/drums.xm" >"$d/drums.out" 2>"$d/drums.err" || { cat "$d/drums.err"; fail "play drums.xm"; }
check_rows "$d/drums.out" 4410 2 16 || { head -n 40 "$d/drums.out"; fail "play.c's rows of drums.xm"; }
grep -q '^  *0.* 0   0   0  1:C-4' "$d/drums.out" || fail "play.c: no kick on the first row: $(sed -n 2p "$d/drums.out")"
disk tone.raw timeout 30 "$d/ex/play" "$d/m/tone.xm" >"$d/tone.out" 2>"$d/tone.err" || { cat "$d/tone.err"; fail "play tone.xm"; }
check_rows "$d/tone.out" 5292 5 16 || { head -n 40 "$d/tone.out"; fail "play.c's rows of tone.xm"; }
# What the device played is the song.
"$bin/quor-xm" render "$d/m/drums.xm" -o "$d/drums.wav" --seconds 5 || fail "quor-xm render"
"$bin/quor_pcm_match" "$d/drums.raw" "$d/drums.wav" 3 || fail "what play.c played"

# (SIGINT is ignored in a job a script starts in the background, so SIGTERM stands for both.)
echo "-- play.c: SIGTERM ends a program that plays: the library takes no signal of the program's"
for sig in TERM; do
  disk signal.raw "$d/ex/play" "$d/m/tone.xm" >"$d/signal.out" 2>&1 &
  pid=$!
  # Playing: its first row is printed.
  wait_for 10 grep -q '^ *0\.000 ' "$d/signal.out" || { kill -KILL $pid; fail "play.c did not start"; }
  kill -$sig $pid
  wait_for 5 eval '! kill -0 $pid 2>/dev/null' || { kill -KILL $pid; fail "SIG$sig did not end play.c"; }
  wait $pid
  rc=$?
  [ $rc -eq $((128 + $(kill -l $sig))) ] || fail "play.c after SIG$sig: status $rc"
done

echo "-- sync.c: the kick channel of drums.xm, in a window"
start_xvfb 640x480x24
disk sync.raw "$d/ex/sync" "$d/m/drums.xm" 1 >"$d/sync.out" 2>"$d/sync.err" &
pid=$!
QUOR_PIDS+=($pid)
wait_for 20 grep -q . "$d/sync.out" || fail "sync.c saw no note: $(cat "$d/sync.err")"
sleep 3.5  # past one pass
window=$(xdotool search --name '^sync$' | head -n 1)
[ -n "$window" ] || fail "sync.c has no window"
xdotool key --window "$window" Escape
expect_exit $pid 20 0 "sync.c after Escape"
# The kicks of the first pass: rows 0 4 8 10 12 and 16 later, 4410 frames apart, each at the
# frame of its row, which sync.c prints as milliseconds to one place.
got=$(head -n 10 "$d/sync.out" | awk '{ print $1 }' | tr '\n' ' ')
awk -v got="$got" 'BEGIN {
  split("0 4 8 10 12 16 20 24 26 28", rows, " "); n = split(got, t, " ")
  if (n != 10) { print n " kicks, expected 10"; exit 1 }
  for (k = 1; k <= 10; k++) {
    want = sprintf("%.1f", rows[k] * 4410 * 1000 / 44100)
    if (t[k] != want) { printf "kick %d at %s ms, expected %s\n", k, t[k], want; bad = 1 }
  }
  exit bad }' || fail "sync.c's notes: $(tr '\n' ' ' <"$d/sync.out")"
[ "$(head -n 10 "$d/sync.out" | awk '$2 != 49' | wc -l)" -eq 0 ] || fail "sync.c saw other notes: $(tr '\n' ' ' <"$d/sync.out")"
echo ok
