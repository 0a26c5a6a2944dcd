#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build under Wine, in a fresh Wine prefix: on X servers of 24 and 16 bits the
# DirectDraw screen takes its mode and converter (on the 16-bit one both with Wine's emulated
# deeper modes and with the server's own mode alone), quor.exe writes frame-rate lines after the
# splash, its picture on the screen is the headless one, its sound is the song as quor-xm
# renders it, and Escape or a close request ends it with status 0; with no X server at all it
# ends with status 255 and shows nothing.
# $1 is the Linux build's bin directory (quor-frames comes from there).
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/wine.sh"
wine_setup quor.exe quor_display_win32_tests.exe

run_exe() {
  "$wine" "$win/quor.exe" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err" &
  quor_pid=$!
  QUOR_PIDS+=($quor_pid)
}

# The sink ends when the program that wrote to it has gone.
sink_done() {
  local f args
  for f in /proc/[0-9]*/cmdline; do
    mapfile -d '' args <"$f" 2>/dev/null || continue
    [[ "${args[0]:-}" == */quor_paced_sink && "${args[1]:-}" == "$QUOR_TMP/quor.raw" ]] && return 1
  done
  return 0
}

line_count() { grep -c $'\r$' "$QUOR_TMP/out" 2>/dev/null || true; }
frames_counted() {
  local sum=0 line
  while IFS= read -r line; do sum=$((sum + ${line%$'\r'})); done <"$QUOR_TMP/out"
  echo $sum
}

# rows_of FILE.rgb Y: the row Y (640 RGB pixels) of a 640-wide image in raw RGB.
row_of() { dd if="$1" bs=1920 skip="$2" count=1 status=none; }

# The screenshot's border rows 30 and 450 are those of a headless frame numbered first..last.
# On a 16-bit screen only the top 5, 6 and 5 bits of the channels are compared.
check_picture() {
  local shot=$1 first=$2 last=$3 depth=$4
  local quantise=()
  [ "$depth" -eq 16 ] && quantise=(-channel R -evaluate And 248 -channel G -evaluate And 252
    -channel B -evaluate And 248 +channel)
  convert "$shot" -depth 8 "${quantise[@]}" "rgb:$QUOR_TMP/shot.rgb" || fail "cannot read the screenshot"
  [ "$(stat -c %s "$QUOR_TMP/shot.rgb")" -eq $((640 * 480 * 3)) ] || fail "the screenshot is not 640x480"
  # Not black: a picture reached the screen at all.
  local mean
  mean=$(convert "$shot" -colorspace Gray -format '%[fx:int(mean*1000)]' info:)
  [ "$mean" -gt 0 ] || fail "the screen is black"

  local count=$((last - first + 1))
  "$bin/quor-frames" --frames "$first-$last" --raw >"$QUOR_TMP/frames.raw" || fail "quor-frames"
  # Rows 30 and 450 of every headless frame, one after the other.
  : >"$QUOR_TMP/rows.bgra"
  local i
  for ((i = 0; i < count; i++)); do
    dd if="$QUOR_TMP/frames.raw" bs=2560 skip=$((i * 480 + 30)) count=1 status=none >>"$QUOR_TMP/rows.bgra"
    dd if="$QUOR_TMP/frames.raw" bs=2560 skip=$((i * 480 + 450)) count=1 status=none >>"$QUOR_TMP/rows.bgra"
  done
  convert -size 640x$((2 * count)) -depth 8 "bgra:$QUOR_TMP/rows.bgra" -alpha off "${quantise[@]}" \
    "rgb:$QUOR_TMP/rows.rgb" || fail "cannot convert the headless rows"
  row_of "$QUOR_TMP/shot.rgb" 30 >"$QUOR_TMP/shot30"
  row_of "$QUOR_TMP/shot.rgb" 450 >"$QUOR_TMP/shot450"
  local match30="" match450=""
  for ((i = 0; i < count; i++)); do
    row_of "$QUOR_TMP/rows.rgb" $((2 * i)) | cmp -s - "$QUOR_TMP/shot30" && match30=$((first + i))
    row_of "$QUOR_TMP/rows.rgb" $((2 * i + 1)) | cmp -s - "$QUOR_TMP/shot450" && match450=$((first + i))
  done
  [ -n "$match30" ] || fail "row 30 on the screen is none of headless frames $first..$last"
  [ -n "$match450" ] || fail "row 450 on the screen is none of headless frames $first..$last"
  echo "   screen rows 30 and 450 are those of headless frames $match30 and $match450"
}

# wine_xrandr Y|N: whether Wine's X11 driver asks XRandR for the display's modes. With it (the
# default) Wine 8 lists every mode also at 8 and 16 bits and at 24 or 32 and converts what is
# drawn for the X server: on a 16-bit server 32 bits are refused and 24 granted. Without it Wine
# offers only the X server's own mode, as a display with nothing else on offer would.
wine_xrandr() {
  env -u DISPLAY "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d "$1" /f \
    >"$QUOR_TMP/reg.log" 2>&1 || { cat "$QUOR_TMP/reg.log"; fail "cannot set UseXRandR"; }
  wine_stop
}

# X server depth, Wine's use of XRandR, the mode the presenter takes, how the intro is ended
# (Escape, or the window manager's close request, which reaches the window as WM_CLOSE).
for config in "24 Y 32 Escape" "16 Y 24 close" "16 N 16 Escape"; do
  read -r depth xrandr mode ending <<<"$config"
  start_xvfb 640x480x$depth
  wine_xrandr "$xrandr"

  echo "-- $depth-bit X server, UseXRandR=$xrandr: the DirectDraw screen takes $mode bits"
  QUOR_EXPECT_BITS=$mode "$wine" "$win/quor_display_win32_tests.exe" >"$QUOR_TMP/display.log" 2>&1 ||
    { cat "$QUOR_TMP/display.log"; fail "display test on the $depth-bit X server, UseXRandR=$xrandr"; }
  grep -E '^(desktop|mode|rates) ' "$QUOR_TMP/display.log" | sed 's/^/   /'
  gtest_passed "$QUOR_TMP/display.log" "display test on the $depth-bit X server, UseXRandR=$xrandr"
  wine_stop

  echo "-- $depth-bit X server, UseXRandR=$xrandr: quor.exe, frame-rate lines, the picture, $ending"
  # On the first X server the sound goes to a file; on the others there is no sound device and
  # the intro runs silent.
  if [ "$depth$xrandr" = 24Y ]; then wine_sound_to "$QUOR_TMP/quor.raw"; else wine_sound_to; fi
  started=$(date +%s%N)
  run_exe
  wait_for 60 lines_at_least "$QUOR_TMP/out" 1 || fail "no frame-rate line: $(od -c "$QUOR_TMP/err" | head)"
  # The lines start with the frame loop, after the eight seconds of the splash.
  first_ms=$((($(date +%s%N) - started) / 1000000))
  [ $first_ms -ge 8000 ] || fail "the first frame-rate line came $first_ms ms after the start, before the splash ended"
  wait_for 10 lines_at_least "$QUOR_TMP/out" 2 || fail "fewer than two frame-rate lines: $(od -c "$QUOR_TMP/out" | head)"
  # The screenshot right after a line, then the line after it bounds the frame on the screen.
  before=$(line_count)
  wait_for 5 lines_at_least "$QUOR_TMP/out" $((before + 1)) || fail "the frame-rate lines stopped"
  counted=$(frames_counted)
  import -window root "$QUOR_TMP/shot.png" || fail "screenshot"
  wait_for 5 lines_at_least "$QUOR_TMP/out" $((before + 2)) || fail "the frame-rate lines stopped"
  upto=$(frames_counted)
  echo "   first line after $first_ms ms; $(line_count) frame-rate lines: $(tr -d '\r' <"$QUOR_TMP/out" | tr '\n' ' ')"
  # Wine's flips come back at once: the frame clock alone keeps the pace.
  fps_lines_check "$QUOR_TMP/out" 55 65
  # Frames still in the flip chain may be older than the count by the chain's length.
  check_picture "$QUOR_TMP/shot.png" $((counted > 3 ? counted - 3 : 1)) $((upto + 1)) $depth
  window=$(xdotool search --name '^Quor$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window named Quor"
  if [ "$ending" = Escape ]; then
    xdotool key --window "$window" Escape 2>/dev/null || fail "xdotool could not send Escape"
  else
    "$bin/quor_x_close" Quor || fail "could not send the close request"
  fi
  expect_exit "$quor_pid" 5 0 quor.exe
  if [ -f "$HOME/.asoundrc" ]; then
    wait_for 10 sink_done || fail "the sound sink did not finish"
    # The song from memory, from the start of the splash to the end: more than the splash's
    # eight seconds, 345 blocks.
    sound_is_the_song "$QUOR_TMP/quor.raw" 345
  fi
  wine_stop
  # This X server goes before the next one starts.
  for p in "${QUOR_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${QUOR_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  QUOR_PIDS=()
done

echo "-- no X server: status 255, nothing shown"
timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$wine" "$win/quor.exe" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"
rc=$?
[ "$rc" -ne 124 ] || fail "quor.exe still running after 60 s without an X server"
[ "$rc" -eq 255 ] || fail "exit status $rc without an X server, expected 255"
[ ! -s "$QUOR_TMP/out" ] || fail "wrote to standard output without an X server: $(head -c 200 "$QUOR_TMP/out")"
echo "ok"
