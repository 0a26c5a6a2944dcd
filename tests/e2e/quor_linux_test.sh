#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The intro on X servers of 24 and 16 bits: the splash's logo on the screen, frame-rate lines of
# 60, Escape and a close request ending it with status 0, no cursor and the
# screen saver held off while it runs, the picture scaled on a larger screen, and no display at
# all, or one of 8 bits, ending it with status 255 and one line that says what failed.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"

splash=9  # the logo's eight seconds, and a little start-up
# Sanitizer builds run the frames several times slower; only the release build is held to the
# frame clock's 60.
if [ -n "$sanitized" ]; then lo=1 hi=1000; else lo=57 hi=63; fi

run_quor() {
  "$bin/quor" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err" &
  quor_pid=$!
  QUOR_PIDS+=($quor_pid)
}

check_lines() {
  wait_for $((splash + 7)) lines_at_least "$QUOR_TMP/out" 4 || fail "fewer than four frame-rate lines: $(od -c "$QUOR_TMP/out" | head)"
  echo "   lines: $(tr -d '\r' <"$QUOR_TMP/out" | tr '\n' ' ')"
  fps_lines_check "$QUOR_TMP/out" $lo $hi
}

for depth in 24 16; do
  start_xvfb 640x480x$depth
  echo "-- $depth-bit screen: the screen's own converter"
  QUOR_EXPECT_BITS=$depth SDL_VIDEODRIVER=x11 "$bin/quor_display_sdl_tests" >"$QUOR_TMP/sdl.log" 2>&1 ||
    { cat "$QUOR_TMP/sdl.log"; fail "display test on the $depth-bit screen"; }

  echo "-- $depth-bit screen: frame-rate lines, then Escape"
  run_quor
  if [ $depth -eq 24 ]; then
    # While the splash holds the whole logo (about 3 to 6 s into it) the screen shows exactly what
    # quor-frames draws for that moment.
    "$bin/quor-frames" --splash 4 --out "$QUOR_TMP/hold.png" || fail "quor-frames --splash 4 failed"
    convert "$QUOR_TMP/hold.png" -depth 8 "rgb:$QUOR_TMP/hold.rgb"
    held() {
      import -window root -depth 8 "rgb:$QUOR_TMP/shot.rgb" 2>/dev/null && cmp -s "$QUOR_TMP/shot.rgb" "$QUOR_TMP/hold.rgb"
    }
    wait_for $((splash + 3)) held || fail "the splash never showed the logo as quor-frames --splash 4 draws it"
  fi
  check_lines
  window=$(xdotool search --name '^Quor$' | head -n 1)
  [ -n "$window" ] || fail "no window named Quor"
  class=$(xprop -id "$window" WM_CLASS)
  [ "$class" = 'WM_CLASS(STRING) = "Quor", "Quor"' ] || fail "window class: $class"
  xdotool key --window "$window" Escape
  expect_exit "$quor_pid" 1 0 quor

  echo "-- $depth-bit screen: a close request"
  run_quor
  wait_for $((splash + 3)) lines_at_least "$QUOR_TMP/out" 1 || fail "no frame-rate line before the close request"
  "$bin/quor_x_close" Quor || fail "could not send the close request"
  expect_exit "$quor_pid" 1 0 quor
done

echo "-- no cursor over the window; the screen saver held off while quor runs, back once it has ended"
start_xvfb 640x480x24
run_quor
quor_window() { xdotool search --name '^Quor$' | head -n 1; }
has_window() { [ -n "$(quor_window)" ]; }
wait_for 20 has_window || fail "no window named Quor"
window=$(quor_window)
sleep 2  # the rest of display_open
[ "$("$bin/quor_x_cursor")" = hidden ] || fail "the cursor shows over the window"
# No input comes in, so a saver that is not held off starts a second after this.
"$bin/quor_x_saver" set 1 || fail "cannot set the screen saver"
sleep 3
[ "$("$bin/quor_x_saver" state)" = off ] || fail "screen saver $("$bin/quor_x_saver" state) while quor runs"
xdotool key --window "$window" Escape
expect_exit "$quor_pid" 1 0 quor
sleep 3
[ "$("$bin/quor_x_saver" state)" = on ] || fail "screen saver $("$bin/quor_x_saver" state) after quor ended"

echo "-- a larger screen without a 640x480 mode: scaled by 2, centred on black"
start_xvfb 1280x1024x24
run_quor
wait_for $((splash + 3)) lines_at_least "$QUOR_TMP/out" 1 || fail "no frame-rate line on the larger screen"
import -window root "$QUOR_TMP/shot.png" || fail "no screenshot"
for band in 1280x32+0+0 1280x32+0+992; do
  [ "$(convert "$QUOR_TMP/shot.png" -crop $band -format '%[max]' info:)" = 0 ] || fail "band $band is not black"
done
convert "$QUOR_TMP/shot.png" -crop 1280x960+0+32 +repage "$QUOR_TMP/picture.png"
[ "$(convert "$QUOR_TMP/picture.png" -format '%[fx:mean>0.01]' info:)" = 1 ] || fail "the picture is black"
# Nearest neighbour by a whole factor: every 2x2 block is one pixel of the frame.
convert "$QUOR_TMP/picture.png" -sample 50% -sample 200% "$QUOR_TMP/blocks.png"
differ=$(compare -metric AE "$QUOR_TMP/picture.png" "$QUOR_TMP/blocks.png" null: 2>&1)
[ "$differ" = 0 ] || fail "$differ pixels differ from their 2x2 block"
xdotool key --window "$(xdotool search --name '^Quor$' | head -n 1)" Escape
expect_exit "$quor_pid" 1 0 quor

echo "-- no display"
start=$SECONDS
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$bin/quor" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"
rc=$?
[ "$rc" -eq 255 ] || fail "exit status $rc without a display, expected 255"
[ $((SECONDS - start)) -le 2 ] || fail "took $((SECONDS - start)) s to give up"
[ ! -s "$QUOR_TMP/out" ] || fail "printed to standard output without a display"
[ "$(cat "$QUOR_TMP/err")" = "quor: cannot open the display at 640x480: no display found" ] ||
  fail "without a display it said: $(cat "$QUOR_TMP/err")"

echo "-- an 8-bit display: no surface the intro can draw on"
start_xvfb 640x480x8
"$bin/quor" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"
rc=$?
[ "$rc" -eq 255 ] || fail "exit status $rc on an 8-bit display, expected 255"
[ "$(cat "$QUOR_TMP/err")" = "quor: cannot open the display at 640x480: the display gave no surface to draw on" ] ||
  fail "on an 8-bit display it said: $(cat "$QUOR_TMP/err")"
echo "ok"
