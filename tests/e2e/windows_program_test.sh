#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor.exe as a program file: 64-bit, GUI subsystem, needing only system DLLs (KERNEL32, USER32,
# WINMM, the C runtime's msvcrt, GDI32 at most), each Win32 operation of the presenter, the player
# and the clock taken from its DLL; DirectDraw not imported but loaded by name when it runs; at
# most 544 KiB.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
windows_programs quor.exe
objdump=$(command -v x86_64-w64-mingw32-objdump) || fail "no x86_64-w64-mingw32-objdump"
exe=$win/quor.exe

"$objdump" -p "$exe" >"$QUOR_TMP/headers" || fail "objdump cannot read $exe"
grep -q 'file format pei-x86-64' "$QUOR_TMP/headers" || fail "not an x86-64 program"
grep -Eq '^Magic[[:space:]]+020b' "$QUOR_TMP/headers" || fail "not a PE32+ program"
grep -Eq '^Subsystem[[:space:]]+00000002' "$QUOR_TMP/headers" || fail "not a GUI-subsystem program"

# "DLL function" for every import.
awk '/DLL Name:/ { dll = toupper($3); next } dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }' \
  "$QUOR_TMP/headers" >"$QUOR_TMP/imports"
dlls=$(cut -d' ' -f1 "$QUOR_TMP/imports" | sort -u | tr '\n' ' ')
echo "   imports from: $dlls"
for dll in $dlls; do
  case $dll in
    KERNEL32.DLL | USER32.DLL | WINMM.DLL | MSVCRT.DLL | GDI32.DLL) ;;
    *) fail "imports from $dll" ;;
  esac
done

while read -r dll functions; do
  for f in $functions; do
    grep -qx "$dll $f" "$QUOR_TMP/imports" || fail "$f is not imported from $dll"
  done
done <<'TABLE'
KERNEL32.DLL LoadLibraryA GetProcAddress FreeLibrary Sleep ExitProcess CreateThread SetThreadPriority WaitForSingleObject CloseHandle QueryPerformanceFrequency QueryPerformanceCounter GetTickCount GetStdHandle WriteFile FindResourceA SizeofResource LoadResource
USER32.DLL RegisterClassA CreateWindowExA ShowWindow PeekMessageA TranslateMessage DispatchMessageA DefWindowProcA SetCursor SystemParametersInfoA DestroyWindow
WINMM.DLL waveOutOpen waveOutPrepareHeader waveOutWrite waveOutGetPosition waveOutPause waveOutRestart waveOutReset waveOutUnprepareHeader waveOutClose
TABLE

# DirectDraw by name at run time only.
strings -n 8 "$exe" >"$QUOR_TMP/strings"
grep -qx 'ddraw.dll' "$QUOR_TMP/strings" || fail "no ddraw.dll in the program"
grep -qx 'DirectDrawCreate' "$QUOR_TMP/strings" || fail "no DirectDrawCreate in the program"

size=$(stat -c %s "$exe")
echo "   quor.exe: $size bytes ($((size / 1024)) KiB)"
[ "$size" -le $((544 * 1024)) ] || fail "quor.exe is over 544 KiB"
echo ok
