#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The logo's generator reproduces assets/logo.png byte for byte, and quor-frames writes the splash
# pictures: black before the fade begins, capped at 125 two seconds in and at 188 at 6.5 s, column 0
# always black.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
assets=$(cd "$(dirname "$0")/../../assets" && pwd)

"$bin/quor-logo" "$QUOR_TMP/logo.png" || fail "quor-logo failed"
cmp -s "$QUOR_TMP/logo.png" "$assets/logo.png" || fail "quor-logo does not reproduce assets/logo.png"
[ "$(identify -format '%w %h %[type]' "$assets/logo.png")" = "640 325 Palette" ] ||
  fail "assets/logo.png is not a 640x325 indexed image"
# The header itself: bit depth 8, colour type 3 (palette), no interlace.
[ "$(od -An -tu1 -j24 -N5 "$assets/logo.png" | tr -s ' ')" = " 8 3 0 0 0" ] ||
  fail "assets/logo.png is not an 8-bit indexed PNG"

# The cap at 0.5, 2 and 6.5 seconds is 0, 125 and 188 (187.5 to even); column 0 stays black.
for case in 0.5:0 2:125 6.5:188; do
  t=${case%:*} cap=${case#*:}
  "$bin/quor-frames" --splash "$t" --out "$QUOR_TMP/s$t.png" || fail "--splash $t failed"
  [ "$(identify -format '%w %h' "$QUOR_TMP/s$t.png")" = "640 480" ] || fail "splash picture is not 640x480"
  # In 16-bit quantum terms: cap * 257.
  [ "$(convert "$QUOR_TMP/s$t.png" -format '%[max]' info:)" = "$((cap * 257))" ] ||
    fail "splash at $t s is not capped at $cap"
  [ "$(convert "$QUOR_TMP/s$t.png" -crop 1x480+0+0 -format '%[max]' info:)" = "0" ] ||
    fail "column 0 of the splash at $t s is not black"
done
"$bin/quor-frames" --splash 8 --out "$QUOR_TMP/s8.png" 2>/dev/null; [ $? -eq 2 ] || fail "--splash 8 accepted"
[ ! -e "$QUOR_TMP/s8.png" ] || fail "--splash 8 wrote a file"
echo ok
