#!/usr/bin/env bash
# quor-frames writes whole 640x480 PNGs, the same bytes on every run.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"

for run in a b; do
  mkdir -p "$QUOR_TMP/$run"
  "$bin/quor-frames" --frames 1-3 --out "$QUOR_TMP/$run" || fail "quor-frames failed"
done
for f in 1 2 3; do
  name=$(printf 'frame_%05d.png' $f)
  [ "$(identify -format '%w %h' "$QUOR_TMP/a/$name")" = "640 480" ] || fail "$name is not 640x480"
  cmp -s "$QUOR_TMP/a/$name" "$QUOR_TMP/b/$name" || fail "$name differs between runs"
done
[ "$(ls "$QUOR_TMP/a" | wc -l)" -eq 3 ] || fail "expected exactly three files"

# Raw frames: 640 x 480 x 4 bytes each, equal to the PNG's pixels.
"$bin/quor-frames" --frames 2-3 --raw >"$QUOR_TMP/raw" || fail "--raw failed"
[ "$(stat -c %s "$QUOR_TMP/raw")" -eq $((2 * 640 * 480 * 4)) ] || fail "raw output has the wrong size"
head -c $((640 * 480 * 4)) "$QUOR_TMP/raw" >"$QUOR_TMP/raw2"
convert -size 640x480 -depth 8 "bgra:$QUOR_TMP/raw2" -alpha off "rgb:$QUOR_TMP/raw2.rgb"
convert "$QUOR_TMP/a/frame_00002.png" -depth 8 "rgb:$QUOR_TMP/png2.rgb"
cmp -s "$QUOR_TMP/raw2.rgb" "$QUOR_TMP/png2.rgb" || fail "raw frame 2 differs from its PNG"

# Usage errors exit 2 and write nothing; a directory that is not there is an error.
"$bin/quor-frames" --frames 0 --out "$QUOR_TMP/a" 2>/dev/null; [ $? -eq 2 ] || fail "--frames 0 accepted"
"$bin/quor-frames" --frames 3-1 --raw >/dev/null 2>&1; [ $? -eq 2 ] || fail "--frames 3-1 accepted"
"$bin/quor-frames" --frames 1 --out "$QUOR_TMP/missing" 2>"$QUOR_TMP/err"; [ $? -eq 1 ] || fail "missing dir not an error"
grep -q '^quor-frames: ' "$QUOR_TMP/err" || fail "error message not prefixed"
# A FIFO as the splash's file is written as it is, never renamed over.
mkfifo "$QUOR_TMP/splash.fifo"
cat "$QUOR_TMP/splash.fifo" >"$QUOR_TMP/from_fifo.png" &
reader=$!
QUOR_PIDS+=($reader)
"$bin/quor-frames" --splash 4 --out "$QUOR_TMP/splash.fifo" || fail "--splash into a FIFO failed"
[ -p "$QUOR_TMP/splash.fifo" ] || fail "the FIFO was replaced"
wait $reader
[ "$(identify -format '%w %h' "$QUOR_TMP/from_fifo.png")" = "640 480" ] || fail "the FIFO's reader got no 640x480 PNG"
echo ok
