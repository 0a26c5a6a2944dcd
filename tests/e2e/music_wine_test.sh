#!/usr/bin/env bash
# The Windows build's music under Wine, in a fresh Wine prefix: the song linked in as a raw-data
# resource loads and renders as the built-in copy does.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor_music_resource_tests.exe

echo "-- the song as a raw-data resource"
env -u DISPLAY "$wine" "$win/quor_music_resource_tests.exe" >"$QUOR_TMP/resource.log" 2>&1 ||
  { cat "$QUOR_TMP/resource.log"; fail "resource source"; }
grep -E '^\[ +(OK|FAILED) +\]' "$QUOR_TMP/resource.log" | sed 's/^/   /'
echo ok
