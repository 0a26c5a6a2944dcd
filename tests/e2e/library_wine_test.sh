#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library on Windows: examples/render.c cross-built against the mingw-w64 build's quor-xm.dll
# (through its import library) runs under Wine and writes the bytes the Linux quor-xm render
# does, for the built-in song and the test modules; the DLL exports the header's names only and
# needs nothing but system DLLs.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_setup quor-xm.dll
d=$QUOR_TMP
p=$d/win-prefix

cmake --install "$win/.." --prefix "$p" >"$d/install.log" || { cat "$d/install.log"; fail "cmake --install of the Windows build"; }
for f in bin/quor-xm.dll lib/libquor-xm.dll.a lib/libquor-xm-static.a include/quor-xm.h lib/pkgconfig/quor-xm.pc; do
  [ -f "$p/$f" ] || fail "the Windows build did not install $f"
done
objdump=$(command -v x86_64-w64-mingw32-objdump || echo objdump)
"$objdump" -p "$p/bin/quor-xm.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -oE 'qxm_[a-z_]+' | sort >"$d/exported"
grep -oE 'QXM_API [^(]*\bqxm_[a-z_]+\(' "$root/include/quor-xm.h" | grep -oE 'qxm_[a-z_]+' | sort >"$d/api"
diff "$d/api" "$d/exported" >"$d/diff" || { cat "$d/diff"; fail "quor-xm.dll exports other names (> above)"; }
dlls=$("$objdump" -p "$p/bin/quor-xm.dll" | awk '/DLL Name:/ { print tolower($3) }' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll winmm.dll " ] || fail "quor-xm.dll needs $dlls"

run=$d/run
mkdir -p "$run"
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -I"$p/include" "$root/examples/render.c" -o "$run/render.exe" \
  -L"$p/lib" -lquor-xm || fail "render.c against the DLL"
cp "$p/bin/quor-xm.dll" "$run/"
"$bin/quor-xm-modules" "$run" >/dev/null || fail "quor-xm-modules"
cp "$root/assets/song.xm" "$run/builtin.xm"
checked=0
for m in builtin.xm song4.xm song8.xm song32.xm drums.xm tone_amiga.xm pass_loop.xm; do
  "$bin/quor-xm" render "$run/$m" -o "$d/want.wav" --blocks 200 || fail "quor-xm render $m"
  (cd "$run" && env -u DISPLAY "$wine" render.exe "$m" 204800 >"$d/got.raw") || fail "render.exe $m"
  tail -c +45 "$d/want.wav" | cmp -s - "$d/got.raw" || fail "render.exe $m: not quor-xm render's bytes"
  checked=$((checked + 1))
done
(cd "$run" && env -u DISPLAY "$wine" render.exe bad_huge.xm >/dev/null 2>"$d/err") && fail "render.exe took bad_huge.xm"
grep -q '^render: bad_huge.xm: ' "$d/err" || fail "render.exe on bad_huge.xm: $(cat "$d/err")"
echo "   $checked modules, 200 blocks each, byte for byte"
echo ok
