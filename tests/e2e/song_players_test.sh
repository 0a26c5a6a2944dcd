#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two other XM players load the built-in song and count the channels, patterns and instruments
# that quor-xm counts, and time one pass of it and of modules with jumps, breaks, loops, speed,
# tempo and delay changes as quor-xm does, within 1 %. Skipped (status 77) when Debian's openmpt123 or xmp is missing; test.sh
# installs both.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
song="$(cd "$(dirname "$0")/../.." && pwd)/assets/song.xm"

missing=()
for tool in openmpt123 xmp; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: ${missing[*]} not installed (apt-get install ${missing[*]}; test.sh does this)"
  exit 77
fi

ours=$("$bin/quor-xm" info "$song") || fail "quor-xm info failed: $ours"
count() { sed -n "s/^$1: *\([0-9]*\)\( orders\)\{0,1\}\$/\1/p" <<<"$ours"; }
channels=$(count channels) patterns=$(count patterns) instruments=$(count instruments)
length=$(count 'song length')
[ "$channels/$patterns/$instruments/$length" = 8/15/6/16 ] ||
  fail "quor-xm counts $channels channels, $patterns patterns, $instruments instruments, length $length"

info=$(openmpt123 --info "$song" 2>&1) || fail "openmpt123 cannot load the song: $info"
for want in "Channels...: $channels" "Orders.....: $length" "Patterns...: $patterns" \
  "Instruments: $instruments" "Samples....: $instruments"; do
  grep -qxF "$want" <<<"$info" || fail "openmpt123 --info lacks '$want': $info"
done
grep -q '^Type.......: xm ' <<<"$info" || fail "openmpt123 does not take it for an XM: $info"
# 16 x 128 rows of 4 ticks at 120 BPM: 2:50.5 before the jump back to the third order position.
grep -q '^Duration...: 02:5' <<<"$info" || fail "unexpected duration: $info"

info=$(xmp --load-only -v "$song" 2>&1) || fail "xmp cannot load the song: $info"
# xmp counts one blank pattern beyond those stored in every XM it loads (seen on modules of 1, 3,
# 5 and 15 stored patterns alike).
for want in "Channels     : $channels " "Module length: $length patterns" "Patterns     : $((patterns + 1))" \
  "Instruments  : $instruments" "Samples      : $instruments"; do
  grep -qF "$want" <<<"$info" || fail "xmp lacks '$want': $info"
done

# Durations. Ours: M:SS.s; openmpt123: [H:]MM:SS.mmm; xmp: XminYs, whole seconds, which is why
# every module compared lasts a minute or more.
ours_s() { "$bin/quor-xm" info "$1" | sed -n 's/^duration: *\([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
openmpt_s() {
  openmpt123 --info "$1" 2>&1 | sed -n 's/^Duration\.*: *//p' | awk -F: '{s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s}'
}
xmp_s() { xmp --load-only "$1" 2>&1 | sed -n 's/^Duration *: *\([0-9]*\)min\([0-9]*\)s.*/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a > 0 && b > 0 && d <= 0.01 * b) }'; }
check_duration() {
  local file=$1 peers=$2 ours peer p
  ours=$(ours_s "$file")
  [ -n "$ours" ] || fail "$file: quor-xm gives no duration"
  for p in $peers; do
    peer=$("${p}_s" "$file")
    within "$ours" "$peer" || fail "$(basename "$file"): quor-xm says $ours s, $p says ${peer:-nothing}"
  done
}
check_duration "$song" "openmpt xmp"
d=$QUOR_TMP
"$bin/quor-xm-modules" "$d" || fail "quor-xm-modules failed"
for m in plain break jump_back speed tempo delay; do check_duration "$d/pass_$m.xm" "openmpt xmp"; done
# openmpt123 adds the orders a forward jump skips, and plays the loop one time fewer (the replay
# plays E6y's rows y + 1 times in all); xmp agrees with the replay.
for m in jump_forward loop; do check_duration "$d/pass_$m.xm" xmp; done
echo ok
