#!/usr/bin/env bash
# The logo's generator reproduces assets/logo.png byte for byte, and quor-frames writes the splash
# pictures: black before the fade begins, the logo capped at 125 two seconds in.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
assets=$(cd "$(dirname "$0")/../../assets" && pwd)

"$bin/quor-logo" "$QUOR_TMP/logo.png" || fail "quor-logo failed"
cmp -s "$QUOR_TMP/logo.png" "$assets/logo.png" || fail "quor-logo does not reproduce assets/logo.png"
[ "$(identify -format '%w %h %[type]' "$assets/logo.png")" = "640 325 Palette" ] ||
  fail "assets/logo.png is not a 640x325 indexed image"

"$bin/quor-frames" --splash 0.5 --out "$QUOR_TMP/s05.png" || fail "--splash 0.5 failed"
"$bin/quor-frames" --splash 2 --out "$QUOR_TMP/s2.png" || fail "--splash 2 failed"
[ "$(identify -format '%w %h' "$QUOR_TMP/s2.png")" = "640 480" ] || fail "splash picture is not 640x480"
[ "$(convert "$QUOR_TMP/s05.png" -format '%[max]' info:)" = "0" ] || fail "splash at 0.5 s is not black"
# 125 of 255 in 16-bit quantum terms: 125 * 257.
[ "$(convert "$QUOR_TMP/s2.png" -format '%[max]' info:)" = "32125" ] || fail "splash at 2 s is not capped at 125"
"$bin/quor-frames" --splash 8 --out "$QUOR_TMP/s8.png" 2>/dev/null; [ $? -eq 2 ] || fail "--splash 8 accepted"
[ ! -e "$QUOR_TMP/s8.png" ] || fail "--splash 8 wrote a file"
echo ok
