#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-frames writes whole 640x480 PNGs, the same bytes on every run, into a folder it makes;
# raw frames go to a file or a pipe, never a terminal; bad arguments keep their messages.
set -uo pipefail
bin=$1
sanitized=${2:-}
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
# The splash raw is one frame's bytes, the same pixels as its PNG, at a moment the logo shows.
for t in 1.5 4; do
  "$bin/quor-frames" --splash $t --raw >"$QUOR_TMP/splash.raw" || fail "--splash $t --raw failed"
  [ "$(stat -c %s "$QUOR_TMP/splash.raw")" -eq $((640 * 480 * 4)) ] || fail "raw splash at $t s has the wrong size"
  "$bin/quor-frames" --splash $t --out "$QUOR_TMP/splash.png" || fail "--splash $t --out failed"
  convert -size 640x480 -depth 8 "bgra:$QUOR_TMP/splash.raw" -alpha off "rgb:$QUOR_TMP/splash_raw.rgb"
  convert "$QUOR_TMP/splash.png" -depth 8 "rgb:$QUOR_TMP/splash_png.rgb"
  cmp -s "$QUOR_TMP/splash_raw.rgb" "$QUOR_TMP/splash_png.rgb" || fail "raw splash at $t s differs from its PNG"
  [ "$(tr -d '\0' <"$QUOR_TMP/splash.raw" | head -c 1 | wc -c)" -eq 1 ] || fail "raw splash at $t s is all black"
  # The fourth byte of every pixel is 0, as in a raw frame.
  [ -z "$(od -An -v -tx1 -w4 "$QUOR_TMP/splash.raw" | awk '$4 != "00"' | head -n 1)" ] ||
    fail "raw splash at $t s has a pixel whose fourth byte is not 0"
done

# Usage errors exit 2 with their message and one line that points to --help, and write nothing.
usage_case() {
  local want=$1
  shift
  "$bin/quor-frames" "$@" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err"
  local rc=$?
  [ $rc -eq 2 ] || fail "quor-frames $*: status $rc, expected 2"
  [ "$(cat "$QUOR_TMP/err")" = "quor-frames: $want"$'\n'"Try 'quor-frames --help'." ] ||
    fail "quor-frames $*: $(cat "$QUOR_TMP/err")"
  [ ! -s "$QUOR_TMP/out" ] || fail "quor-frames $*: wrote to standard output"
}
frames_limit="--frames wants A or A-B with 1 <= A <= B <= 999999999"
usage_case "$frames_limit" --frames 0 --out "$QUOR_TMP/a"
usage_case "$frames_limit" --frames 3-1 --raw
usage_case "$frames_limit" --frames 2147483647 --raw
usage_case "$frames_limit" --frames 1-1000000000 --raw
usage_case "$frames_limit" --frames 1- --raw
usage_case "unknown argument --second" --video "$QUOR_TMP/v.mkv" --second 5
usage_case "--frames needs a value" --frames
usage_case "unknown argument --bogus" --bogus
usage_case "unknown argument stray" stray
usage_case "nothing to do"
usage_case "give exactly one of --out DIR and --raw" --frames 1 --raw --out "$QUOR_TMP/a"
usage_case "--print-texts takes no other option" --print-texts --raw
usage_case "--splash T wants --out FILE.png or --raw and nothing else" --splash 1
usage_case "--splash T wants --out FILE.png or --raw and nothing else" --splash 1 --raw --out "$QUOR_TMP/s.png"
usage_case "--splash wants seconds T with 0 <= T < 8" --splash 8 --raw
usage_case "--splash wants seconds T with 0 <= T < 8" --splash 8 --out "$QUOR_TMP/s.png"
usage_case "--video wants a file name ending in .mkv or .mp4" --video "$QUOR_TMP/v.avi"
usage_case "--video FILE takes only --seconds S" --video "$QUOR_TMP/v.mkv" --raw
usage_case "--seconds wants a number of seconds above 0 and at most 24000" --video "$QUOR_TMP/v.mkv" --seconds 0
usage_case "--seconds goes with --video" --frames 1 --raw --seconds 2
# The splash is a PNG file: a name of another picture format is refused, not given PNG bytes.
usage_case "--out $QUOR_TMP/s.jpg: --splash writes PNG files only, not .jpg" --splash 1 --out "$QUOR_TMP/s.jpg"
usage_case "--out $QUOR_TMP/s.WebP: --splash writes PNG files only, not .WebP" --splash 1 --out "$QUOR_TMP/s.WebP"
[ ! -e "$QUOR_TMP/s.png" ] && [ ! -e "$QUOR_TMP/v.mkv" ] && [ ! -e "$QUOR_TMP/s.jpg" ] && [ ! -e "$QUOR_TMP/s.WebP" ] ||
  fail "a usage error left a file"
for opt in --help --version; do
  "$bin/quor-frames" $opt >"$QUOR_TMP/out" || fail "$opt: status $?"
done
grep -q '^quor-frames [0-9]' "$QUOR_TMP/out" || fail "--version: $(cat "$QUOR_TMP/out")"
# Standard output that cannot be written: one message naming it, status 1, whatever wrote it.
for args in --help --version --print-texts "--frames 1 --raw"; do
  # shellcheck disable=SC2086
  "$bin/quor-frames" $args >/dev/full 2>"$QUOR_TMP/err"; rc=$?
  [ $rc -eq 1 ] && [ "$(cat "$QUOR_TMP/err")" = "quor-frames: standard output: cannot write: No space left on device" ] ||
    fail "quor-frames $args >/dev/full: status $rc, $(cat "$QUOR_TMP/err")"
done

# --out makes its folder, as an output file is made, but not the folders above it (as quor-xm
# render, sox and ffmpeg make none); a file in the way is an error that names it.
"$bin/quor-frames" --frames 2 --out "$QUOR_TMP/new" || fail "--out into a new folder"
cmp -s "$QUOR_TMP/new/frame_00002.png" "$QUOR_TMP/a/frame_00002.png" || fail "frame 2 into a new folder differs"
"$bin/quor-frames" --frames 2 --out "$QUOR_TMP/none/sub/dir" 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$QUOR_TMP/err")" = "quor-frames: $QUOR_TMP/none/sub/dir: cannot create: No such file or directory" ] ||
  fail "--out under missing folders: status $rc, $(cat "$QUOR_TMP/err")"
[ ! -e "$QUOR_TMP/none" ] || fail "--out made the folders above its own"
: >"$QUOR_TMP/plain"
"$bin/quor-frames" --frames 1 --out "$QUOR_TMP/plain/dir" 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 1 ] || fail "--out under a plain file: status $rc"
grep -q "^quor-frames: $QUOR_TMP/plain/dir: cannot create: " "$QUOR_TMP/err" || fail "--out under a plain file: $(cat "$QUOR_TMP/err")"

# An interrupt or a termination ends the run with the signal's status and takes away what it
# made: a folder it made goes whole; in one that was there, only the frames it added go (a
# user's file stays, and so does a frame that replaced an older file, complete). Started with
# SIGINT at its default, which a script's background job would otherwise ignore.
interrupt_run() {
  local sig=$1 status=$2 dir=$3
  env --default-signal=INT "$bin/quor-frames" --frames 1-99999 --out "$dir" 2>"$QUOR_TMP/err" &
  local pid=$!
  QUOR_PIDS+=($pid)
  wait_for 60 test -e "$dir/frame_00003.png" || fail "SIG$sig: no frames written"
  kill -"$sig" $pid
  expect_exit $pid 20 "$status" "quor-frames --out ended by SIG$sig"
  [ ! -s "$QUOR_TMP/err" ] || fail "SIG$sig: $(cat "$QUOR_TMP/err")"
}
interrupt_run INT 130 "$QUOR_TMP/int"
[ ! -e "$QUOR_TMP/int" ] || fail "an interrupted run left $(ls "$QUOR_TMP/int" | head -n 3 | tr '\n' ' ')"
mkdir "$QUOR_TMP/kept"
echo mine >"$QUOR_TMP/kept/notes.txt"
echo old >"$QUOR_TMP/kept/frame_00002.png"
interrupt_run TERM 143 "$QUOR_TMP/kept"
[ "$(ls -A "$QUOR_TMP/kept" | tr '\n' ' ')" = "frame_00002.png notes.txt " ] ||
  fail "a terminated run left $(ls -A "$QUOR_TMP/kept" | head -n 5 | tr '\n' ' ')"
[ "$(cat "$QUOR_TMP/kept/notes.txt")" = mine ] || fail "a terminated run changed a file of the user's"
cmp -s "$QUOR_TMP/kept/frame_00002.png" "$QUOR_TMP/a/frame_00002.png" || fail "the replaced frame 2 is not whole"

# A file the user may not write is refused, as the shell's > refuses it (as another user than
# root, who may write anything).
shared_folder ro
echo old >"$QUOR_TMP/ro/locked.png"
chmod 444 "$QUOR_TMP/ro/locked.png"
as_user "$bin/quor-frames" --splash 4 --out "$QUOR_TMP/ro/locked.png" 2>"$QUOR_TMP/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$QUOR_TMP/err")" = "quor-frames: $QUOR_TMP/ro/locked.png: cannot create: Permission denied" ] ||
  fail "--splash --out a file the user may not write: status $rc, $(cat "$QUOR_TMP/err")"
[ "$(cat "$QUOR_TMP/ro/locked.png")" = old ] && [ "$(ls "$QUOR_TMP/ro")" = locked.png ] ||
  fail "--splash --out a file the user may not write: $(ls "$QUOR_TMP/ro")"

# On a terminal: raw frames are refused (status 1, nothing written); a long run draws its bar.
on_tty() { script -qec "$(printf '%q ' "$@")" /dev/null; }
on_tty sh -c "\"\$0\" --frames 1 --raw; echo status \$?" "$bin/quor-frames" >"$QUOR_TMP/tty" </dev/null
grep -q '^quor-frames: will not write raw frames to a terminal' "$QUOR_TMP/tty" && grep -q '^status 1' "$QUOR_TMP/tty" ||
  fail "raw frames to a terminal: $(head -c 200 "$QUOR_TMP/tty")"
[ "$(stat -c %s "$QUOR_TMP/tty")" -lt 4096 ] || fail "raw frames reached the terminal"
on_tty sh -c "\"\$0\" --splash 4 --raw; echo status \$?" "$bin/quor-frames" >"$QUOR_TMP/tty" </dev/null
grep -q '^quor-frames: will not write a raw picture to a terminal' "$QUOR_TMP/tty" && grep -q '^status 1' "$QUOR_TMP/tty" ||
  fail "raw splash to a terminal: $(head -c 200 "$QUOR_TMP/tty")"
[ "$(stat -c %s "$QUOR_TMP/tty")" -lt 4096 ] || fail "the raw splash reached the terminal"
on_tty sh -c "\"\$0\" --frames 1-60 --raw >/dev/null" "$bin/quor-frames" >"$QUOR_TMP/tty" </dev/null
grep -q '\[########################################\] 100%' "$QUOR_TMP/tty" || fail "no progress bar: $(head -c 200 "$QUOR_TMP/tty")"

# Frame numbers have five digits, or as many as the range's last frame needs, so that the names of
# one run sort in frame order (sort -V is not needed). A hundred thousand frames: release only.
if [ -z "$sanitized" ]; then
  "$bin/quor-frames" --frames 99999-100000 --out "$QUOR_TMP/wide" || fail "--frames 99999-100000"
  [ "$(ls "$QUOR_TMP/wide" | tr '\n' ' ')" = "frame_099999.png frame_100000.png " ] ||
    fail "frames 99999 and 100000 named $(ls "$QUOR_TMP/wide" | tr '\n' ' ')"
fi
echo ok
