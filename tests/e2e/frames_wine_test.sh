#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The same picture from both builds: frames 1 to 200 of the Windows quor-frames under Wine equal
# the Linux build's, but for pixels that a rounding tie of the two C runtimes' sines may change
# (at most 16 in a frame). Reports how many differ.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor-frames.exe

frames=200
frame_bytes=$((640 * 480 * 4))
"$bin/quor-frames" --frames 1-$frames --raw >"$QUOR_TMP/linux.raw" || fail "quor-frames"
env -u DISPLAY "$wine" "$win/quor-frames.exe" --frames 1-$frames --raw >"$QUOR_TMP/windows.raw" ||
  fail "quor-frames.exe"
[ "$(stat -c %s "$QUOR_TMP/windows.raw")" -eq $((frames * frame_bytes)) ] ||
  fail "quor-frames.exe wrote $(stat -c %s "$QUOR_TMP/windows.raw") bytes, expected $((frames * frame_bytes))"

# Differing pixels per frame, from the differing bytes (cmp counts from 1, in order).
cmp -l "$QUOR_TMP/linux.raw" "$QUOR_TMP/windows.raw" | head -n 1000000 |
  awk -v fb=$frame_bytes 'BEGIN { last = -1 } { o = $1 - 1; p = int(o / 4); if (p != last) { n[int(o / fb) + 1]++; last = p } }
    END { for (f in n) print f, n[f] }' | sort -n >"$QUOR_TMP/diff"
total=$(awk '{ t += $2 } END { print t + 0 }' "$QUOR_TMP/diff")
worst=$(awk 'BEGIN { w = 0 } $2 > w { w = $2 } END { print w }' "$QUOR_TMP/diff")
echo "   $total pixels differ in frames 1..$frames ($(wc -l <"$QUOR_TMP/diff") frames touched, at most $worst in one)"
[ "$worst" -le 16 ] || { head "$QUOR_TMP/diff"; fail "a frame differs in $worst pixels"; }
echo ok
