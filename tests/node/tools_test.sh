#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tools as Node programs against the native ones: the same bytes on standard output, the
# same files, the same messages and exit statuses.
# Usage: tools_test.sh WEB_BIN NATIVE_BIN [FRAMES]   (FRAMES: a long run of --raw frames instead)
set -uo pipefail
web=$(cd "$1" && pwd)
native=$(cd "$2" 2>/dev/null && pwd || echo "$2")
. "$(dirname "$0")/../e2e/lib.sh"
src=$(cd "$(dirname "$0")/../.." && pwd)

if [ ! -x "$native/quor-frames" ] || [ ! -x "$native/quor-xm" ] || [ ! -x "$native/quor-xm-modules" ]; then
  [ "${QUOR_REQUIRE_NATIVE:-0}" = 1 ] && fail "no native tools in $native"
  echo "no native tools in $native to compare with"
  exit 77
fi
command -v node >/dev/null || fail "node is not on PATH"
frames_js=(node "$web/quor-frames.js")
xm_js=(node "$web/quor-xm.js")

# A long run: every frame of 1..FRAMES, streamed through a digest on both sides at once.
if [ $# -ge 3 ]; then
  "$native/quor-frames" --frames "1-$3" --raw | sha256sum >"$QUOR_TMP/native.sum" &
  QUOR_PIDS+=($!)
  "${frames_js[@]}" --frames "1-$3" --raw | sha256sum >"$QUOR_TMP/web.sum" || fail "quor-frames.js failed"
  wait "${QUOR_PIDS[0]}"
  cmp -s "$QUOR_TMP/native.sum" "$QUOR_TMP/web.sum" || fail "frames 1-$3 differ"
  echo "frames 1-$3: ok"
  exit 0
fi

# same WHAT -- ARGS...: both tools with the same arguments (run in the same scratch directory)
# write the same standard output and error and end with the same status.
same() {
  local tool=$1 what=$2
  shift 3
  local n w
  case $tool in
    frames) n=("$native/quor-frames") w=("${frames_js[@]}") ;;
    xm) n=("$native/quor-xm") w=("${xm_js[@]}") ;;
  esac
  (cd "$QUOR_TMP/run" && "${n[@]}" "$@" >"$QUOR_TMP/n.out" 2>"$QUOR_TMP/n.err")
  local nrc=$?
  (cd "$QUOR_TMP/run" && "${w[@]}" "$@" >"$QUOR_TMP/w.out" 2>"$QUOR_TMP/w.err")
  local wrc=$?
  [ "$nrc" -eq "$wrc" ] || fail "$what: exit status $wrc, native $nrc"
  cmp -s "$QUOR_TMP/n.out" "$QUOR_TMP/w.out" || fail "$what: standard output differs"
  cmp -s "$QUOR_TMP/n.err" "$QUOR_TMP/w.err" || fail "$what: standard error differs: $(head -c 300 "$QUOR_TMP/w.err")"
}
mkdir -p "$QUOR_TMP/run" "$QUOR_TMP/mods"
"$native/quor-xm-modules" "$QUOR_TMP/mods" || fail "quor-xm-modules failed"
cp "$src/assets/song.xm" "$QUOR_TMP/mods/builtin.xm"

# quor-frames: raw frames (binary on a pipe), texts, help and every kind of refusal.
same frames "frames 1-300" -- --frames 1-300 --raw
same frames "frames 601-610" -- --frames 601-610 --raw
same frames "frame 3000" -- --frames 3000 --raw
same frames "texts" -- --print-texts
same frames "help" -- --help
same frames "version" -- --version
same frames "nothing to do" --
same frames "frame 0" -- --frames 0 --raw
same frames "backwards range" -- --frames 3-1 --raw
same frames "both outputs" -- --frames 1 --raw --out .
same frames "unknown option" -- --fast
same frames "splash 4 raw" -- --splash 4 --raw
same xm "render to standard output" -- render ../mods/builtin.xm -o - --blocks 40
same frames "splash out of range" -- --splash 8 --out s.png
same frames "splash, missing directory" -- --splash 2 --out missing/s.png
same frames "frames, missing directory" -- --frames 1 --out missing
rm -rf "$QUOR_TMP/run/missing"

# PNG files: the same names and pixels (Node's zlib packs them into other bytes).
pixels() { convert "$1" -depth 8 rgb:- | sha256sum; }
mkdir -p "$QUOR_TMP/n" "$QUOR_TMP/w"
"$native/quor-frames" --frames 1-3 --out "$QUOR_TMP/n" || fail "native --out failed"
"${frames_js[@]}" --frames 1-3 --out "$QUOR_TMP/w" || fail "quor-frames.js --out failed"
[ "$(ls "$QUOR_TMP/n")" = "$(ls "$QUOR_TMP/w")" ] || fail "--out wrote other files: $(ls "$QUOR_TMP/w")"
for f in "$QUOR_TMP"/n/*; do
  [ "$(pixels "$f")" = "$(pixels "$QUOR_TMP/w/${f##*/}")" ] || fail "${f##*/}: other pixels"
  # The mode a plain create gives, under the same umask.
  [ "$(stat -c %a "$f")" = "$(stat -c %a "$QUOR_TMP/w/${f##*/}")" ] ||
    fail "${f##*/}: mode $(stat -c %a "$QUOR_TMP/w/${f##*/}"), the native tool's $(stat -c %a "$f")"
done
for t in 0 0.999 1.5 3.04 5.5 5.96 6.5 7.99; do
  "$native/quor-frames" --splash $t --out "$QUOR_TMP/n.png" || fail "native --splash $t failed"
  "${frames_js[@]}" --splash $t --out "$QUOR_TMP/w.png" || fail "quor-frames.js --splash $t failed"
  [ "$(pixels "$QUOR_TMP/n.png")" = "$(pixels "$QUOR_TMP/w.png")" ] || fail "splash at $t s: other pixels"
done

# A FIFO as the splash's file: written as it is, the same pixels reach its reader.
mkfifo "$QUOR_TMP/splash.fifo"
for side in n w; do
  cat "$QUOR_TMP/splash.fifo" >"$QUOR_TMP/splash_fifo.$side.png" &
  reader=$!
  QUOR_PIDS+=($reader)
  if [ $side = n ]; then "$native/quor-frames" --splash 4 --out "$QUOR_TMP/splash.fifo"
  else "${frames_js[@]}" --splash 4 --out "$QUOR_TMP/splash.fifo"; fi || fail "--splash into a FIFO ($side) failed"
  [ -p "$QUOR_TMP/splash.fifo" ] || fail "--splash ($side) replaced the FIFO"
  wait $reader
done
[ "$(pixels "$QUOR_TMP/splash_fifo.n.png")" = "$(pixels "$QUOR_TMP/splash_fifo.w.png")" ] || fail "splash through a FIFO: other pixels"

# quor-xm: renders of the built-in song and of songs of 4 to 32 channels, written to files and
# compared byte for byte; info and refusals as text.
render_same() {
  local what=$1
  shift
  (cd "$QUOR_TMP/run" && "$native/quor-xm" render "$@" -o n.wav 2>"$QUOR_TMP/n.err") || fail "$what: native render failed"
  (cd "$QUOR_TMP/run" && "${xm_js[@]}" render "$@" -o w.wav 2>"$QUOR_TMP/w.err") || fail "$what: quor-xm.js render failed"
  cmp -s "$QUOR_TMP/run/n.wav" "$QUOR_TMP/run/w.wav" || fail "$what: the WAVE files differ"
  # Standard error is a file, not a terminal: no progress bar on either side.
  cmp -s "$QUOR_TMP/n.err" "$QUOR_TMP/w.err" || fail "$what: standard error differs: $(head -c 300 "$QUOR_TMP/w.err")"
}
render_same "built-in song, one pass" ../mods/builtin.xm --seconds 171
render_same "built-in song at volume 33" ../mods/builtin.xm --volume 33 --blocks 300
for m in song4 song8 song16 song32 drums tone tone_amiga; do
  render_same "$m" "../mods/$m.xm"
  same xm "info $m" -- info "../mods/$m.xm"
done
for m in bad_17_samples bad_adpcm_16bit bad_huge; do
  same xm "render $m" -- render "../mods/$m.xm" -o bad.wav
  same xm "info $m" -- info "../mods/$m.xm"
done
[ -z "$(ls "$QUOR_TMP/run" | grep -v '^[nw]\.wav$')" ] || fail "files left behind: $(ls "$QUOR_TMP/run")"
# A FIFO as the output: written as it is, the same bytes reach its reader.
for side in n w; do
  mkfifo "$QUOR_TMP/out.fifo"
  cat "$QUOR_TMP/out.fifo" >"$QUOR_TMP/fifo.$side" &
  reader=$!
  QUOR_PIDS+=($reader)
  if [ $side = n ]; then "$native/quor-xm" render "$QUOR_TMP/mods/song4.xm" -o "$QUOR_TMP/out.fifo" --blocks 50
  else "${xm_js[@]}" render "$QUOR_TMP/mods/song4.xm" -o "$QUOR_TMP/out.fifo" --blocks 50; fi || fail "render into a FIFO ($side) failed"
  [ -p "$QUOR_TMP/out.fifo" ] || fail "render ($side) replaced the FIFO"
  wait $reader
  rm "$QUOR_TMP/out.fifo"
done
cmp -s "$QUOR_TMP/fifo.n" "$QUOR_TMP/fifo.w" || fail "render into a FIFO: other bytes"
same xm "missing file" -- info no-such.xm
same xm "not a module" -- render ../mods/../n.png -o x.wav
same xm "missing directory" -- render ../mods/song4.xm -o missing/x.wav
same xm "blocks and seconds" -- render ../mods/song4.xm -o x.wav --blocks 2 --seconds 1
same xm "bad volume" -- render ../mods/song4.xm -o x.wav --volume 65
same xm "unknown command" -- mix ../mods/song4.xm
same xm "help" -- --help
same xm "version" -- --version

# No sound device under Node: play says so.
"${xm_js[@]}" play "$QUOR_TMP/mods/song4.xm" --seconds 1 >/dev/null 2>"$QUOR_TMP/play.err"
[ $? -eq 1 ] || fail "play under Node did not end with status 1"
grep -q 'no sound device' "$QUOR_TMP/play.err" || fail "play under Node: $(cat "$QUOR_TMP/play.err")"
echo ok
