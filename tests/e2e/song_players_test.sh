#!/usr/bin/env bash
# Two other XM players load the built-in song and count the channels, patterns and instruments
# that quor-xm counts. Skipped (status 77) when Debian's openmpt123 or xmp is missing; test.sh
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
count() { sed -n "s/^$1: *\([0-9]*\)\$/\1/p" <<<"$ours"; }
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
echo ok
