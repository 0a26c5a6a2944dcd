#!/usr/bin/env bash
# The Windows build's platform services under Wine, in a fresh Wine prefix: the clock with its
# tick-count fallback and the frame-rate lines through the standard output handle; the song
# linked in as a raw-data resource, which loads and renders as the built-in copy does; the waveOut
# device: none at all, so the song stays silent, then an ALSA file plugin as Wine's default
# device, whose captured stream is the song as quor-xm renders it, block for block.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor_platform_win32_tests.exe quor_music_resource_tests.exe quor_wave_win32_tests.exe

# run_windows_test NAME PROGRAM [ARGUMENTS]: a GoogleTest program of the Windows build, without a
# display.
run_windows_test() {
  local name=$1 program=$2
  shift 2
  echo "-- $name"
  env -u DISPLAY "$wine" "$win/$program" "$@" >"$QUOR_TMP/$program.log" 2>&1 ||
    { cat "$QUOR_TMP/$program.log"; fail "$name"; }
  grep -E '^\[ +(OK|FAILED) +\]' "$QUOR_TMP/$program.log" | sed 's/^/   /'
}

# sound_to FILE: Wine's default sound device becomes one that writes the raw stream to FILE
# (ALSA reads the home's .asoundrc; a new Wine server looks for devices again). The null device
# takes samples as fast as they come, and Wine would play at about four times the real rate,
# beyond what a 5 ms refill poll keeps up with on a busy machine; the stream goes through a sink
# that takes it at 176400 bytes a second.
sound_to() {
  wine_stop
  cat >"$HOME/.asoundrc" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "|$bin/quor_paced_sink $1 176400"
  format "raw"
}
ALSA
}

run_windows_test "clock and standard output" quor_platform_win32_tests.exe
run_windows_test "the song as a raw-data resource" quor_music_resource_tests.exe

# No sound card and no sound server here: waveOutOpen fails.
QUOR_SOUND=none run_windows_test "no sound device" quor_wave_win32_tests.exe
sound_to "$QUOR_TMP/ring.raw"
QUOR_SOUND=file run_windows_test "the looping header" quor_wave_win32_tests.exe --gtest_filter='*Looping*'
sound_to "$QUOR_TMP/song.raw"
QUOR_SOUND=file run_windows_test "the song from its resource" quor_wave_win32_tests.exe --gtest_filter='*Resource*'

echo "-- the captured song against quor-xm render"
captured=$(stat -c %s "$QUOR_TMP/song.raw" 2>/dev/null || echo 0)
"$bin/quor-xm" render "$(dirname "$0")/../../assets/song.xm" -o "$QUOR_TMP/song.wav" \
  --blocks $((captured / 4096 + 1)) || fail "quor-xm render"
[ "$(dd if="$QUOR_TMP/song.wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "unexpected WAVE layout"
tail -c +45 "$QUOR_TMP/song.wav" >"$QUOR_TMP/rendered.raw"
# The stream equals the song from its first byte; once the song is stopped Wine may pad the
# device's last period with silence, and nothing else may follow.
same=$captured
if ! cmp -s -n "$captured" "$QUOR_TMP/song.raw" "$QUOR_TMP/rendered.raw"; then
  at=$(cmp -n "$captured" "$QUOR_TMP/song.raw" "$QUOR_TMP/rendered.raw" | awk '{ print $5 }' | tr -d ,)
  same=$(((at - 1) / 4 * 4))
  rest=$(tail -c +$((same + 1)) "$QUOR_TMP/song.raw" | tr -d '\0' | wc -c)
  [ "$rest" -eq 0 ] ||
    fail "the captured stream differs from the rendered song in block $((same / 4096)) of $((captured / 4096))"
fi
# Past the 16 prefilled blocks every one was rendered by the audio thread; at the device's pace
# 1.5 s of playing is about 65 blocks.
[ $((same / 4096)) -ge 48 ] || fail "only $same bytes of the song reached the device"
echo "   $((same / 4096)) whole blocks and $((same % 4096)) bytes equal the rendered song; then $((captured - same)) bytes of silence"
echo ok
