#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# MOD modules made in code against the peers, run as black boxes: libopenmpt in-process
# (quor_mod_peers: envelopes of the mix and of each channel alone, the pass's length, held
# pitches), openmpt123 --info and xmp for the pass's length of every module quor-xm-modules
# writes. Skipped (status 77) when the peers or libopenmpt's headers are missing.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
for tool in openmpt123 xmp; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
[ -x "$bin/quor_mod_peers" ] || { echo "SKIP: built without libopenmpt's headers (libopenmpt-dev)"; exit 77; }
"$bin/quor_mod_peers" >"$QUOR_TMP/peers.txt" || fail "the player and libopenmpt disagree: $(grep FAIL "$QUOR_TMP/peers.txt")"
grep -c '^ok' "$QUOR_TMP/peers.txt" | grep -qv '^0$' || fail "quor_mod_peers compared nothing"

d=$QUOR_TMP/modules
"$bin/quor-xm-modules" "$d" || fail "quor-xm-modules failed"
ours_s() { "$bin/quor-xm" info "$1" | sed -n 's/^duration: *\([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
openmpt_s() {
  openmpt123 --info "$1" 2>&1 | sed -n 's/^Duration\.*: *//p' | awk -F: '{s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s}'
}
# xmp gives whole seconds: within a second, or 1 % of longer passes.
xmp_s() { xmp --load-only "$1" 2>&1 | sed -n 's/^Duration *: *\([0-9]*\)min\([0-9]*\)s.*/\1 \2/p' | awk '{print $1 * 60 + $2}'; }
within() { awk -v a="$1" -v b="$2" -v slack="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; m = 0.01 * b; if (m < slack) m = slack; exit !(a > 0 && b > 0 && d <= m) }'; }
n=0
for f in "$d"/*.mod; do
  ours=$(ours_s "$f") peer=$(openmpt_s "$f")
  within "$ours" "$peer" 0 || fail "$(basename "$f"): quor-xm says $ours s, openmpt123 says ${peer:-nothing}"
  peer=$(xmp_s "$f")
  within "$ours" "$peer" 1 || fail "$(basename "$f"): quor-xm says $ours s, xmp says ${peer:-nothing}"
  n=$((n + 1))
done
[ $n -gt 0 ] || fail "quor-xm-modules wrote no .mod file"
echo ok
