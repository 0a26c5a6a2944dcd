#!/usr/bin/env bash
# The Windows build's platform services under Wine, in a fresh Wine prefix: the clock with its
# tick-count fallback and the frame-rate lines through the standard output handle; the song
# linked in as a raw-data resource, which loads and renders as the built-in copy does.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor_platform_win32_tests.exe quor_music_resource_tests.exe

# run_windows_test NAME PROGRAM: a GoogleTest program of the Windows build, without a display.
run_windows_test() {
  echo "-- $1"
  env -u DISPLAY "$wine" "$win/$2" >"$QUOR_TMP/$2.log" 2>&1 || { cat "$QUOR_TMP/$2.log"; fail "$1"; }
  grep -E '^\[ +(OK|FAILED) +\]' "$QUOR_TMP/$2.log" | sed 's/^/   /'
}

run_windows_test "clock and standard output" quor_platform_win32_tests.exe
run_windows_test "the song as a raw-data resource" quor_music_resource_tests.exe
echo ok
