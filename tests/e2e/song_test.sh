#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The built-in song: the composer writes assets/song.xm again byte for byte.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
song="$(cd "$(dirname "$0")/../.." && pwd)/assets/song.xm"

"$bin/quor-compose" "$QUOR_TMP/song.xm" || fail "quor-compose failed"
cmp "$QUOR_TMP/song.xm" "$song" || fail "quor-compose does not reproduce assets/song.xm"
[ ! -e "$QUOR_TMP/song.xm.part" ] || fail "temporary file left behind"

"$bin/quor-compose" 2>/dev/null; [ $? -eq 2 ] || fail "no argument is not a usage error"
"$bin/quor-compose" "$QUOR_TMP/missing/song.xm" 2>"$QUOR_TMP/err"; [ $? -eq 1 ] || fail "bad path not an error"
grep -q '^quor-compose: ' "$QUOR_TMP/err" || fail "error message not prefixed"
echo ok
