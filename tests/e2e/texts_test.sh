#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-frames --print-texts prints the three scroll texts exactly as the assets spell them:
# the ring's and the mesh's upper-cased, the scroller's as written, one per line.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
assets="$(dirname "$0")/../../assets"

"$bin/quor-frames" --print-texts >"$QUOR_TMP/texts" || fail "--print-texts failed"
[ "$(wc -l <"$QUOR_TMP/texts")" -eq 3 ] || fail "expected three lines"

# The pieces between the | marks of the asset files, joined.
pieces() { grep '^|' "$assets/$1_text.txt" | sed 's/^|//; s/|$//' | tr -d '\n'; }
{
  pieces cylinder | tr a-z A-Z; echo
  pieces mesh | tr a-z A-Z; echo
  pieces scroller; echo
} >"$QUOR_TMP/expected"
cmp -s "$QUOR_TMP/texts" "$QUOR_TMP/expected" || fail "printed texts differ from the assets"

lengths=$(awk '{ printf "%d ", length($0) }' "$QUOR_TMP/texts")
[ "$lengths" = "1249 997 2105 " ] || fail "text lengths are $lengths"
LC_ALL=C grep -q '[^ -_]' <(head -2 "$QUOR_TMP/texts") && fail "a character outside 32..95 in the upper-cased texts"
LC_ALL=C grep -q '[a-z]' <(sed -n 3p "$QUOR_TMP/texts") || fail "the scroller's text lost its lower case"

"$bin/quor-frames" --print-texts --frames 1 >/dev/null 2>&1; [ $? -eq 2 ] || fail "--print-texts with --frames accepted"
echo ok
