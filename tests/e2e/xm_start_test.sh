#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-xm render and play --start T: what they write and play from T is byte for byte the tail of
# the render from the song's start, from T's block on (T in seconds, rounded down to whole blocks
# of 1024 frames), at the start, inside a loop, across jumps and breaks, at the pass's last block
# and past the pass; the default length is the rest of the pass, or one pass past its end.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
xm="$bin/quor-xm"
d=$QUOR_TMP
song="$(cd "$(dirname "$0")/../.." && pwd)/assets/song.xm"
"$bin/quor-xm-modules" "$d" >/dev/null || fail "quor-xm-modules failed"
bytes_of() { stat -c %s "$1"; }
# The block that T seconds falls in.
block_of() { awk -v t="$1" 'BEGIN { printf "%d", t * 44100 / 1024 }'; }
# Seconds that lie inside block B, a quarter of the way in (or the part given: at three quarters
# a start rounded to the nearest block, not down, is a block late).
seconds_of() { awk -v b="$1" -v part="${2:-0.25}" 'BEGIN { printf "%.6f", (b + part) * 1024 / 44100 }'; }

for module in "$song" "$d/song8.xm" "$d/pass_loop.xm" "$d/pass_break.xm" "$d/pass_jump_back.xm" "$d/drums.xm"; do
  name=$(basename "$module")
  "$xm" render "$module" -o "$d/pass.wav" || fail "$name: render of one pass failed"
  pass=$((($(bytes_of "$d/pass.wav") - 44) / 4096))
  # Two passes and a bit, from the start: the reference.
  "$xm" render "$module" -o "$d/full.wav" --blocks $((2 * pass + 50)) || fail "$name: full render failed"
  for block in 0 1 $((pass / 3)) $((pass / 2 + 7)) $((pass - 1)) $((pass + 11)) $((2 * pass + 3)); do
    for part in 0.25 0.75; do
      t=$(seconds_of $block $part)
      [ "$(block_of "$t")" -eq $block ] || fail "$name: $t s is not in block $block"
      "$xm" render "$module" -o "$d/tail.wav" --start "$t" --blocks 40 || fail "$name: render --start $t failed"
      [ "$(bytes_of "$d/tail.wav")" -eq $((44 + 40 * 4096)) ] || fail "$name: --start $t --blocks 40 is not 40 blocks"
      cmp -s <(tail -c +$((45 + block * 4096)) "$d/full.wav" | head -c $((40 * 4096))) <(tail -c +45 "$d/tail.wav") ||
        fail "$name: render --start $t (block $block) is not the full render's tail"
    done
  done
  # The default length: to the end of the pass, or one pass from a start past it.
  "$xm" render "$module" -o "$d/rest.wav" --start "$(seconds_of $((pass / 2)))" || fail "$name: default length failed"
  [ "$(bytes_of "$d/rest.wav")" -eq $((44 + (pass - pass / 2) * 4096)) ] || fail "$name: the rest of the pass is not $((pass - pass / 2)) blocks"
  cmp -s <(tail -c +$((45 + pass / 2 * 4096)) "$d/pass.wav") <(tail -c +45 "$d/rest.wav") || fail "$name: the rest of the pass differs"
  "$xm" render "$module" -o "$d/past.wav" --start "$(seconds_of $((pass + 5)))" || fail "$name: past the pass failed"
  [ "$(bytes_of "$d/past.wav")" -eq $((44 + pass * 4096)) ] || fail "$name: past the pass is not one pass long"
  cmp -s <(tail -c +$((45 + (pass + 5) * 4096)) "$d/full.wav" | head -c $((pass * 4096))) <(tail -c +45 "$d/past.wav") ||
    fail "$name: the pass from past the end differs"
done

# --seconds counts from the start time; the volume applies as from the start.
"$xm" render "$d/song8.xm" -o "$d/full.wav" --seconds 10 --volume 40 || fail "render at volume 40 failed"
"$xm" render "$d/song8.xm" -o "$d/tail.wav" --start 4 --seconds 2 --volume 40 || fail "render --start 4 --seconds 2 failed"
[ "$(bytes_of "$d/tail.wav")" -eq $((44 + 87 * 4096)) ] || fail "2 s from 4 s are not 87 blocks"
cmp -s <(tail -c +$((45 + 172 * 4096)) "$d/full.wav" | head -c $((87 * 4096))) <(tail -c +45 "$d/tail.wav") ||
  fail "render --start 4 at volume 40 differs"
"$xm" render "$d/song8.xm" -o "$d/zero.wav" --start 0 --seconds 10 --volume 40 || fail "--start 0 failed"
cmp -s "$d/zero.wav" "$d/full.wav" || fail "--start 0 is not the render from the start"

# The time as the screen shows it, M:SS.s, is the same time in seconds: the same block, even
# three quarters of the way into it.
t=$(seconds_of 3000 0.75)
minutes=$(awk -v t="$t" 'BEGIN { m = int(t / 60); printf "%d:%09.6f", m, t - 60 * m }')
"$xm" render "$d/song8.xm" -o "$d/sec.wav" --start "$t" --blocks 5 || fail "render --start $t"
"$xm" render "$d/song8.xm" -o "$d/min.wav" --start "$minutes" --blocks 5 || fail "render --start $minutes"
cmp -s "$d/sec.wav" "$d/min.wav" || fail "--start $minutes is not --start $t"
for pair in 0:04=4 0:04.0=4 1:15.5=75.5 0:00=0 00:59.9=59.9 10:00=600; do
  "$xm" render "$d/song8.xm" -o "$d/min.wav" --start "${pair%=*}" --blocks 2 || fail "render --start ${pair%=*}"
  "$xm" render "$d/song8.xm" -o "$d/sec.wav" --start "${pair#*=}" --blocks 2 || fail "render --start ${pair#*=}"
  cmp -s "$d/sec.wav" "$d/min.wav" || fail "--start ${pair%=*} is not --start ${pair#*=}"
done

# Usage errors: status 2, nothing written. No sign: -0 is refused as every negative time is.
for start in -1 -0 +1 x 1s 1e2 24001 "" 400:01 1:60 1:5 :30 1: 1:2:03 " 1" 0x10 inf; do
  "$xm" render "$d/song8.xm" -o "$d/bad.wav" --start "$start" >/dev/null 2>"$d/err"
  [ $? -eq 2 ] || fail "--start '$start' is not a usage error"
  grep -q '^quor-xm: --start wants' "$d/err" || fail "--start '$start': $(cat "$d/err")"
done
[ ! -e "$d/bad.wav" ] || fail "a usage error wrote a file"
"$xm" info "$d/song8.xm" --start 1 >/dev/null 2>&1
[ $? -eq 2 ] || fail "info takes no --start"
"$xm" --help | grep -q -- '--start T' || fail "--help does not tell of --start"

# play --start through SDL's disk driver, which writes what the device plays, in real time.
"$xm" render "$d/song8.xm" -o "$d/from5.wav" --start 5 --seconds 8 || fail "render --start 5 failed"
env -u SDL_DISKAUDIODELAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/play.raw" \
  "$xm" play "$d/song8.xm" --start 5 --seconds 3 </dev/null >/dev/null 2>"$d/play.err" &
play_pid=$!
QUOR_PIDS+=($play_pid)
expect_exit $play_pid 60 0 "quor-xm play --start 5 --seconds 3"
"$bin/quor_pcm_match" "$d/play.raw" "$d/from5.wav" 2 || fail "play --start 5 is not the render from 5 s"
echo "PASS"
