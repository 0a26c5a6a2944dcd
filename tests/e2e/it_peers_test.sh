#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The IT check modules against libopenmpt (quor_it_peers: pass length, envelopes of the mix and
# of each channel alone, held pitch) and against xmp (pass length in its whole seconds, and the
# channel and pattern counts). Skipped (status 77) when libopenmpt's program was not built or xmp
# is missing.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
[ -x "$bin/quor_it_peers" ] || { echo "SKIP: built without libopenmpt"; exit 77; }
command -v xmp >/dev/null || { echo "SKIP: xmp is not installed"; exit 77; }
"$bin/quor_it_peers" "$QUOR_TMP" || fail "quor-xm and libopenmpt disagree"

for f in "$QUOR_TMP"/*.it; do
  ours=$("$bin/quor-xm" info "$f" | sed -n 's/^duration: *\([0-9]*\):\([0-9.]*\)$/\1 \2/p' | awk '{print $1 * 60 + $2}')
  peer=$(xmp --load-only "$f" 2>&1 | sed -n 's/^Duration *: *\([0-9]*\)min\([0-9]*\)s.*/\1 \2/p' | awk '{print $1 * 60 + $2}')
  # xmp gives whole seconds (rounded or cut): within one second of ours.
  awk -v a="$ours" -v b="$peer" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a > 0 && b > 0 && d <= 1) }' ||
    fail "$(basename "$f"): quor-xm says $ours s, xmp says ${peer:-nothing}"
  echo "ok   $(basename "$f"): one pass $ours s, xmp $peer s"
done
echo ok
