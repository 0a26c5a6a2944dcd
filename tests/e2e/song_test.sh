#!/usr/bin/env bash
# The built-in song: the composer writes assets/song.xm again byte for byte, and two other XM
# players load it with the counts it is meant to have.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
song="$(cd "$(dirname "$0")/../.." && pwd)/assets/song.xm"

"$bin/quor-compose" "$QUOR_TMP/song.xm" || fail "quor-compose failed"
cmp "$QUOR_TMP/song.xm" "$song" || fail "quor-compose does not reproduce assets/song.xm"
[ ! -e "$QUOR_TMP/song.xm.part" ] || fail "temporary file left behind"

info=$(openmpt123 --info "$song" 2>&1) || fail "openmpt123 cannot load the song: $info"
for want in 'Channels...: 8' 'Orders.....: 16' 'Patterns...: 15' 'Instruments: 6' 'Samples....: 6' \
  'Type.......: xm'; do
  grep -qF "$want" <<<"$info" || fail "openmpt123 --info lacks '$want': $info"
done
# It plays 2:50 before the jump back to the third order position.
grep -q 'Duration...: 02:5' <<<"$info" || fail "unexpected duration: $info"

info=$(xmp --load-only -v "$song" 2>&1) || fail "xmp cannot load the song: $info"
# xmp counts one blank pattern beyond those stored in every XM it loads.
for want in 'Channels     : 8 ' 'Module length: 16 patterns' 'Patterns     : 16' 'Instruments  : 6' \
  'Samples      : 6'; do
  grep -qF "$want" <<<"$info" || fail "xmp lacks '$want': $info"
done

"$bin/quor-compose" 2>/dev/null; [ $? -eq 2 ] || fail "no argument is not a usage error"
"$bin/quor-compose" "$QUOR_TMP/missing/song.xm" 2>"$QUOR_TMP/err"; [ $? -eq 1 ] || fail "bad path not an error"
grep -q '^quor-compose: ' "$QUOR_TMP/err" || fail "error message not prefixed"
echo ok
