#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library on Windows: examples/render.c cross-built against the mingw-w64 build's quor-xm.dll
# (through its import library), and tests/library/same_names.c, whose own globals and functions
# have the player's names, against the static archive, run under Wine and write the bytes the
# Linux quor-xm render does, for the built-in song and the test modules; so does
# tests/e2e/qxm_render_as.c, through the DLL and the archive, at 48000 Hz in float, and in mono
# 16-bit at 22050 Hz; the DLL exports the header's names only and needs nothing but system DLLs,
# and the archive defines no other global name but the COMDAT instances a program may share with
# it, and exports nothing from a program.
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
grep -oE 'QXM_API [^(]*\bqxm_[a-z_]+\(' "$root/include/quor-xm.h" | grep -oE 'qxm_[a-z_]+\($' | tr -d '(' | sort >"$d/api"
diff "$d/api" "$d/exported" >"$d/diff" || { cat "$d/diff"; fail "quor-xm.dll exports other names (> above)"; }
dlls=$("$objdump" -p "$p/bin/quor-xm.dll" | awk '/DLL Name:/ { print tolower($3) }' | sort | tr '\n' ' ')
[ "$dlls" = "kernel32.dll msvcrt.dll winmm.dll " ] || fail "quor-xm.dll needs $dlls"
# The archive's external names outside COMDAT (link-once) sections, whose numbers objdump -h
# counts from 0 and objdump -t from 1.
archive=$p/lib/libquor-xm-static.a
"$objdump" -h "$archive" | awk '/^ *[0-9]+ / { n = $1 + 1; getline; if (/LINK_ONCE/) print n }' >"$d/comdat"
"$objdump" -t "$archive" | sed -nE 's/^\[ *[0-9]+\]\(sec +([0-9]+)\).*\(scl +2\) \(nx [0-9]+\) 0x[0-9a-f]+ (.+)$/\1 \2/p' |
  awk 'NR == FNR { comdat[$1]; next } $1 != 0 && !($1 in comdat) { print $2 }' "$d/comdat" - | sort >"$d/static"
diff "$d/api" "$d/static" >"$d/diff" || { cat "$d/diff"; fail "libquor-xm-static.a defines other global names (> above)"; }
# A COMDAT pointer .refptr.NAME left global is shared with the program's own: NAME must be no
# name of the library's.
nm=$(command -v x86_64-w64-mingw32-nm || echo nm)
"$nm" -g --defined-only "$archive" | awk '$3 ~ /^\.refptr\./ { print substr($3, 9) }' | sort >"$d/refptr"
"$nm" -u "$archive" | awk '{ print $2 }' | sort -u >"$d/undefined"
shared=$(comm -23 "$d/refptr" "$d/undefined" | tr '\n' ' ')
[ -z "$shared" ] || fail "libquor-xm-static.a shares its pointers to $shared"

run=$d/run
mkdir -p "$run"
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -I"$p/include" "$root/examples/render.c" -o "$run/render.exe" \
  -L"$p/lib" -lquor-xm || fail "render.c against the DLL"
{
  x86_64-w64-mingw32-gcc-posix -O2 -std=c99 -Wall -Wextra -Werror -DQXM_STATIC -I"$p/include" \
    -c "$root/tests/library/same_names.c" -o "$d/same_names_c.o" &&
    x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -Werror -c "$root/tests/library/same_names.cpp" -o "$d/same_names_cpp.o" &&
    x86_64-w64-mingw32-g++-posix -static "$d/same_names_c.o" "$d/same_names_cpp.o" "$archive" -lwinmm -o "$run/same_names.exe"
} >"$d/same_names.log" 2>&1 || { cat "$d/same_names.log"; fail "same_names against the static archive"; }
# The other forms, through the DLL and through the archive.
{
  x86_64-w64-mingw32-gcc-posix -O2 -std=c99 -Wall -Wextra -Werror -I"$p/include" "$root/tests/e2e/qxm_render_as.c" \
    -o "$run/render_as.exe" -L"$p/lib" -lquor-xm &&
    x86_64-w64-mingw32-gcc-posix -O2 -std=c99 -Wall -Wextra -Werror -DQXM_STATIC -I"$p/include" \
      -c "$root/tests/e2e/qxm_render_as.c" -o "$d/render_as_static.o" &&
    x86_64-w64-mingw32-g++-posix -static "$d/render_as_static.o" "$archive" -lwinmm -o "$run/render_as_static.exe"
} >"$d/render_as.log" 2>&1 || { cat "$d/render_as.log"; fail "qxm_render_as.c against the DLL and the archive"; }
x86_64-w64-mingw32-objdump -p "$run/render_as.exe" | grep -qi 'DLL Name: quor-xm.dll' || fail "render_as.exe does not use quor-xm.dll"
x86_64-w64-mingw32-objdump -p "$run/render_as_static.exe" | grep -qi 'quor-xm.dll' && fail "render_as_static.exe uses quor-xm.dll"
# The archive carries no DLL exports: a program that links it exports nothing of the library's.
x86_64-w64-mingw32-objdump -p "$run/same_names.exe" | grep -q "qxm_" &&
  fail "same_names.exe exports the library's names: $(x86_64-w64-mingw32-objdump -p "$run/same_names.exe" | grep qxm_ | head -n 3)"
cp "$p/bin/quor-xm.dll" "$run/"
"$bin/quor-xm-modules" "$run" >/dev/null || fail "quor-xm-modules"
cp "$root/assets/song.xm" "$run/builtin.xm"
checked=0
for m in builtin.xm song4.xm song8.xm song32.xm drums.xm tone_amiga.xm pass_loop.xm; do
  "$bin/quor-xm" render "$run/$m" -o "$d/want.wav" --blocks 200 || fail "quor-xm render $m"
  for exe in render.exe same_names.exe; do
    (cd "$run" && env -u DISPLAY "$wine" "$exe" "$m" 204800 >"$d/got.raw") || fail "$exe $m"
    tail -c +45 "$d/want.wav" | cmp -s - "$d/got.raw" || fail "$exe $m: not quor-xm render's bytes"
  done
  # quor-xm render's header is 44 bytes in each form.
  for form in "48000 f32 2" "22050 s16 1"; do
    set -- $form
    mono=""
    [ "$3" = 1 ] && mono=--mono
    "$bin/quor-xm" render "$run/$m" -o "$d/want.wav" --blocks 200 --rate "$1" --format "$2" $mono || fail "quor-xm render $m at $form"
    [ "$(dd if="$d/want.wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "unexpected WAVE layout"
    for exe in render_as.exe render_as_static.exe; do
      (cd "$run" && env -u DISPLAY "$wine" "$exe" "$m" "$1" "$2" "$3" 204800 >"$d/got.raw") || fail "$exe $m $form"
      tail -c +45 "$d/want.wav" | cmp -s - "$d/got.raw" || fail "$exe $m at $form: not quor-xm render's bytes"
    done
  done
  checked=$((checked + 1))
done
(cd "$run" && env -u DISPLAY "$wine" render.exe bad_huge.xm >/dev/null 2>"$d/err") && fail "render.exe took bad_huge.xm"
grep -q '^render: bad_huge.xm: ' "$d/err" || fail "render.exe on bad_huge.xm: $(cat "$d/err")"
echo "   $checked modules, 200 blocks each, through the DLL and the static archive, at 44100 Hz, 48000 Hz in float and 22050 Hz in mono, byte for byte"
echo ok
