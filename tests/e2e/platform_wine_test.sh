#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build's platform services under Wine, in a fresh Wine prefix: the clock with its
# tick-count fallback and the frame-rate lines through the standard output handle; the song
# linked in as a raw-data resource, which loads and renders as the built-in copy does; the waveOut
# device: none at all, so the song stays silent, then an ALSA file plugin as Wine's default
# device, whose captured stream is the song as quor-xm renders it, block for block, and one that
# stops taking data, which the player notices and quor.exe outlives: its frames go on and Escape
# ends it with status 0.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor_platform_win32_tests.exe quor_music_resource_tests.exe quor_wave_win32_tests.exe quor.exe

# run_windows_test NAME PROGRAM [ARGUMENTS]: a GoogleTest program of the Windows build, without a
# display.
run_windows_test() {
  local name=$1 program=$2
  shift 2
  echo "-- $name"
  env -u DISPLAY "$wine" "$win/$program" "$@" >"$QUOR_TMP/$program.log" 2>&1 ||
    { cat "$QUOR_TMP/$program.log"; fail "$name"; }
  gtest_passed "$QUOR_TMP/$program.log" "$name"
}

run_windows_test "clock and standard output" quor_platform_win32_tests.exe
run_windows_test "the song as a raw-data resource" quor_music_resource_tests.exe

# No sound card and no sound server here: waveOutOpen fails.
QUOR_SOUND=none run_windows_test "no sound device" quor_wave_win32_tests.exe
wine_sound_to "$QUOR_TMP/ring.raw"
QUOR_SOUND=file run_windows_test "the looping ring" quor_wave_win32_tests.exe --gtest_filter='*Looping*'
wine_sound_to "$QUOR_TMP/song.raw"
QUOR_SOUND=file run_windows_test "the song from its resource" quor_wave_win32_tests.exe --gtest_filter='*Resource*'
# A device that takes one second of sound and then no more.
wine_sound_to "$QUOR_TMP/stall.raw" 176400
QUOR_SOUND=stall run_windows_test "a device that stalls" quor_wave_win32_tests.exe --gtest_filter='*Stall*'

echo "-- quor.exe on a device that takes two seconds of sound and then no more"
wine_sound_to "$QUOR_TMP/quor_stall.raw" $((2 * 176400))
start_xvfb 640x480x24
"$wine" "$win/quor.exe" >"$QUOR_TMP/quor.out" 2>"$QUOR_TMP/quor.err" &
quor_pid=$!
QUOR_PIDS+=("$quor_pid")
# The device stalls under the splash; the frame loop's lines come after it all the same.
wait_for 60 lines_at_least "$QUOR_TMP/quor.out" 3 || fail "quor.exe: fewer than three frame-rate lines"
[ "$(stat -c %s "$QUOR_TMP/quor_stall.raw")" -lt $((3 * 176400)) ] || fail "quor.exe: the device did not stall"
! grep -q $'^0\r$' "$QUOR_TMP/quor.out" || fail "quor.exe: a second without frames"
window=$(xdotool search --name '^Quor$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "quor.exe: no window named Quor"
xdotool key --window "$window" Escape 2>/dev/null || fail "xdotool could not send Escape"
expect_exit "$quor_pid" 10 0 "quor.exe on a stalled device, after Escape"
echo "   frame-rate lines: $(tr -d '\r' <"$QUOR_TMP/quor.out" | tr '\n' ' ')"
wine_stop

echo "-- the captured song against quor-xm render"
# Past the 16 prefilled blocks every one was rendered by the audio thread; at the device's pace
# 1.5 s of playing is about 65 blocks.
sound_is_the_song "$QUOR_TMP/song.raw" 48
echo ok
