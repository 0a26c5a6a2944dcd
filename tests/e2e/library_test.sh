#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libquor-xm as its users get it: cmake --install puts the libraries, the header, the manual
# pages, the pkg-config files and the CMake package in a prefix, all at the library's own
# version (the header's QXM_VERSION_*), none of them needing SDL to link; both libraries export
# the header's names and nothing else, the shared one each at the node of the version that
# brought it (QXM_1.0, QXM_1.1); every function of the
# header has its manual page by its own name; and the examples, each built from a clean folder
# with pkg-config and with find_package, against the shared and the static library, as
# examples/Makefile and docs/library.md say, render what quor-xm render does, byte for byte, for
# the built-in song and the test modules, and mix.c mixes its three songs at 48000 Hz in float
# as its lone renders add up.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
skip_sanitized "$sanitized" "a sanitized library is not one to install"
d=$QUOR_TMP

install_library "$build"
rel=${libdir#"$p"/}
for f in include/quor-xm.h share/man/man3/libquor-xm.3 "$rel/libquor-xm.a" "$rel/pkgconfig/quor-xm.pc" "$rel/pkgconfig/quor-xm-static.pc" \
  "$rel/cmake/QuorXm/QuorXmConfig.cmake" "$rel/cmake/QuorXm/QuorXmConfigVersion.cmake"; do
  [ -f "$p/$f" ] || fail "not installed: $f"
done
grep -oE 'QXM_API [^(]*\bqxm_[a-z_]+\(' "$root/include/quor-xm.h" | grep -oE 'qxm_[a-z_]+\($' | tr -d '(' | sort >"$d/api"
[ "$(wc -l <"$d/api")" -gt 30 ] || fail "the header's functions were not found"

echo "-- version $qxm_version: the file, the soname, pkg-config, CMake, qxm_version"
real=$(readlink -f "$libdir/libquor-xm.so")
[ "$real" = "$libdir/libquor-xm.so.$qxm_version" ] || fail "libquor-xm.so is $real, not libquor-xm.so.$qxm_version"
[ "$(readlink -f "$libdir/libquor-xm.so.$qxm_major")" = "$real" ] || fail "libquor-xm.so.$qxm_major is not $real"
[ "$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')" = "libquor-xm.so.$qxm_major" ] ||
  fail "soname: $(objdump -p "$real" | grep SONAME)"
pc() { env -u PKG_CONFIG_PATH PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config "$@"; }
for module in quor-xm quor-xm-static; do
  [ "$(pc --modversion $module)" = "$qxm_version" ] || fail "$module.pc: version $(pc --modversion $module)"
done
grep -qx "set(PACKAGE_VERSION \"$qxm_version\")" "$libdir/cmake/QuorXm/QuorXmConfigVersion.cmake" ||
  fail "the CMake package's version: $(grep 'PACKAGE_VERSION ' "$libdir/cmake/QuorXm/QuorXmConfigVersion.cmake")"
# find_package takes the same major version and refuses another.
mkdir -p "$d/fp"
cat >"$d/fp/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(fp C)
find_package(QuorXm \${WANT} REQUIRED)
message(STATUS "QuorXm \${QuorXm_VERSION}")
CMAKE
cmake -S "$d/fp" -B "$d/fp/b" -DCMAKE_PREFIX_PATH="$p" -DWANT="$qxm_major" >"$d/fp.log" 2>&1 &&
  grep -q -- "-- QuorXm $qxm_version\$" "$d/fp.log" || { cat "$d/fp.log"; fail "find_package(QuorXm $qxm_major)"; }
rm -rf "$d/fp/b"
cmake -S "$d/fp" -B "$d/fp/b" -DCMAKE_PREFIX_PATH="$p" -DWANT=$((qxm_major + 1)) >"$d/fp.log" 2>&1 &&
  fail "find_package(QuorXm $((qxm_major + 1))) found $qxm_version"

echo "-- no SDL to link: the library's needs, pkg-config's, the archive's names"
needed=$(objdump -p "$real" | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')
[[ "$needed" != *SDL* ]] || fail "libquor-xm.so.$qxm_major needs $needed"
! ldd "$real" | grep -q libSDL2 || fail "ldd libquor-xm.so.$qxm_major: $(ldd "$real" | grep SDL)"
for module in quor-xm quor-xm-static; do
  [ -z "$(pc --print-requires $module)$(pc --print-requires-private $module)" ] ||
    fail "$module.pc requires $(pc --print-requires $module) $(pc --print-requires-private $module)"
  libs="$(pc --libs $module) $(pc --static --libs $module)"
  [[ "$libs" != *SDL* ]] || fail "$module.pc links $libs"
done
! nm -u "$libdir/libquor-xm.a" | grep -q ' SDL_' || fail "libquor-xm.a calls SDL: $(nm -u "$libdir/libquor-xm.a" | grep -m 3 ' SDL_')"

echo "-- exported names: the header's functions, no more, from both libraries; each at its version"
nm -D --defined-only "$real" | awk '$2 != "A" { print $3 }' | sort >"$d/versioned"
api_versions "$d/api" | diff - "$d/versioned" >"$d/diff" ||
  { cat "$d/diff"; fail "libquor-xm.so exports other names, or at other versions (> above)"; }
[ "$(nm -D --defined-only "$real" | awk '$2 == "A" { print $3 }' | tr '\n' ' ')" = "QXM_1.0 QXM_1.1 " ] ||
  fail "version nodes: $(nm -D --defined-only "$real" | awk '$2 == "A"')"
# Strong names; the weak ones left are instances of the C++ runtime's inline code, which the
# final link shares with the program's own.
nm -g --defined-only "$libdir/libquor-xm.a" | awk 'NF == 3 && $2 ~ /^[A-TX-Z]$/ { print $3 }' | sort >"$d/static"
diff "$d/api" "$d/static" >"$d/diff" || { cat "$d/diff"; fail "libquor-xm.a defines other global names (> above)"; }

echo "-- the manual: a page under every function's name, lint-clean"
man3=$p/share/man/man3
mandoc -T lint -W warning "$man3"/* >"$d/lint" 2>&1 || { cat "$d/lint"; fail "mandoc lint"; }
[ ! -s "$d/lint" ] || { cat "$d/lint"; fail "mandoc lint said something"; }
pages=0
for f in $(cat "$d/api"); do
  [ -e "$man3/$f.3" ] || fail "no manual page $f(3)"
  if [ -L "$man3/$f.3" ]; then
    target=$(readlink "$man3/$f.3")
    [[ "$target" =~ ^qxm_[a-z_]+\.3$ ]] && [ -f "$man3/$target" ] && [ ! -L "$man3/$target" ] ||
      fail "$f.3 leads to $target, not to a page beside it"
  else
    pages=$((pages + 1))
  fi
  page=$(readlink -f "$man3/$f.3")
  # Named in the page's NAME section and given in its synopsis.
  sed -n '/^\.Sh NAME$/,/^\.Nd /p' "$page" | grep -q "^\.Nm $f\( ,\)\?$" || fail "$(basename "$page") does not name $f"
  grep -q "^\.Fn $f " "$page" || fail "$(basename "$page")'s synopsis lacks $f"
  # As man finds it under the prefix, and as man -l shows it.
  found=$(MANPATH="$p/share/man" man -w "$f" 2>/dev/null)
  [ "$(readlink -f "$found")" = "$page" ] || fail "man -w $f: $found"
  MANWIDTH=200 man -l "$man3/$f.3" 2>/dev/null | grep -q "$f(" || fail "man -l $f.3 does not show $f"
done
[ $pages -ge 10 ] || fail "only $pages pages behind the $(wc -l <"$d/api") functions"
# The overview names every page, and every page there is links back to it.
for page in "$man3"/qxm_*.3; do
  [ -L "$page" ] && continue
  name=$(basename "$page" .3)
  grep -q "^\.Xr $name 3" "$man3/libquor-xm.3" || fail "libquor-xm(3) does not point to $name(3)"
  grep -q "^\.Xr libquor-xm 3" "$page" || fail "$name(3) does not point to libquor-xm(3)"
done

echo "-- the header alone, as C99 and as C++"
cat >"$d/h.c" <<'C'
#include <quor-xm.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  qxm_player* player = qxm_create(NULL);
  qxm_info info;
  int ok;
  info.size = sizeof info;
  ok = player != NULL && qxm_get_info(player, &info) == QXM_NO_SONG;
  qxm_destroy(player);
  puts(qxm_version());
  return ok ? 0 : 1;
}
C
cc -std=c99 -pedantic -Wall -Wextra -Werror -I"$p/include" -c "$d/h.c" -o "$d/h.o" || fail "the header as C99"
cp "$d/h.c" "$d/h.cpp"
c++ -std=c++11 -pedantic -Wall -Wextra -Werror -I"$p/include" "$d/h.cpp" -L"$libdir" -lquor-xm -o "$d/h" ||
  fail "the header as C++"
got=$(LD_LIBRARY_PATH=$libdir "$d/h") || fail "a C++ caller"
[ "$got" = "$qxm_version" ] || fail "qxm_version() is $got, the header's $qxm_version"
# A C++ caller of the static library whose own code instantiates what the player's does: the
# link shares those instances, and the program's globals may have the player's names. Linked
# with nothing but the threads library: no SDL.
cat >"$d/s.cpp" <<'CPP'
#include <quor-xm.h>
#include <string>
#include <vector>
int player = 1, mixer = 2;
int main() {
  std::string s = std::string("a") + qxm_version();
  std::vector<int> v(3);
  qxm_player* q = qxm_create(nullptr);
  const bool refused = q != nullptr && qxm_load_file(q, "/nonexistent") == QXM_ERROR;
  qxm_destroy(q);
  return refused && s.size() > 1 && v.size() == 3 && player + mixer == 3 ? 0 : 1;
}
CPP
for opt in -O0 -O2; do
  c++ $opt -std=c++17 -I"$p/include" "$d/s.cpp" -o "$d/s" "$libdir/libquor-xm.a" -lpthread >"$d/s.log" 2>&1 ||
    { cat "$d/s.log"; fail "a C++ caller of the static library ($opt)"; }
  "$d/s" || fail "a C++ caller of the static library ($opt) runs"
done
! ldd "$d/s" | grep -q libSDL2 || fail "a caller of the static library needs SDL"

echo "-- the examples, from clean folders, and the commands docs/library.md gives"
# built NAME KIND DIR COMMAND...: examples/ copied into $d/NAME and built there by COMMAND, run
# with no PKG_CONFIG_PATH but what it gives itself; DIR/render must need libquor-xm.so once
# when KIND is shared, never when it is static, and SDL never.
built() {
  local name=$1 kind=$2 exe=$d/$1/$3
  shift 3
  cp -r "$root/examples" "$d/$name"
  (cd "$d/$name" && env -u PKG_CONFIG_PATH "$@") >"$d/$name.log" 2>&1 || { cat "$d/$name.log"; fail "$name: $*"; }
  local needs
  needs=$(ldd "$exe/render" | grep -c libquor-xm)
  { [ "$kind" = shared ] && [ "$needs" -eq 1 ]; } || { [ "$kind" = static ] && [ "$needs" -eq 0 ]; } ||
    fail "$name: render needs libquor-xm.so $needs times"
  ! ldd "$exe/render" | grep -q libSDL2 || fail "$name: render needs SDL"
  echo "$exe" >>"$d/builds"
}
# As examples/Makefile says: make [STATIC=1] [PREFIX=P]; and with PKG_CONFIG_PATH given to make,
# which make's own $(shell) does not pass on by itself.
built make-shared shared . make PREFIX="$p"
built make-static static . make STATIC=1 PREFIX="$p"
built make-path shared . make PKG_CONFIG_PATH="$libdir/pkgconfig"
built cmake-shared shared build sh -c "cmake -S . -B build -DCMAKE_PREFIX_PATH='$p' && cmake --build build"
built cmake-static static build sh -c "cmake -S . -B build -DCMAKE_PREFIX_PATH='$p' -DQXM_STATIC=ON && cmake --build build"
# The examples' own builds have mix too; the page's build render.c alone.
cp "$d/builds" "$d/mix_builds"
# The page's commands as written, for its prefix P and this machine's multiarch folder.
multiarch=$(cc -print-multiarch)
as_here() { sed "s|=P/|=$p/|g; s|x86_64-linux-gnu|$multiarch|g"; }
setting=$(doc_commands "$root/docs/library.md" '^export PKG_CONFIG_PATH=' | as_here)
[ -n "$setting" ] && [ "$(wc -l <<<"$setting")" -eq 1 ] || fail "docs/library.md: not one PKG_CONFIG_PATH setting: $setting"
mapfile -t links < <(doc_commands "$root/docs/library.md" '^cc app\.c ' | as_here)
[ ${#links[@]} -eq 2 ] || fail "docs/library.md: ${#links[@]} pkg-config commands, expected 2"
for link in "${links[@]}"; do
  kind=shared
  [[ "$link" != *quor-xm-static* ]] || kind=static
  built "doc-$kind" $kind . bash -c "cp render.c app.c && $setting && $link && mv a.out render"
done

"$bin/quor-xm-modules" "$d/modules" >/dev/null || fail "quor-xm-modules"
cp "$root/assets/song.xm" "$d/modules/builtin.xm"
# Raw PCM of quor-xm render: the WAVE file's data.
rendered() {
  local wav=$d/r.wav
  "$bin/quor-xm" render "$@" -o "$wav" 2>"$d/r.err" || return 1
  [ "$(dd if="$wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "unexpected WAVE layout"
  tail -c +45 "$wav"
}
checked=0
for m in "$d"/modules/*.xm; do
  name=$(basename "$m")
  if ! rendered "$m" --blocks 60 >"$d/want60"; then
    # A module quor-xm refuses, every build of render refuses for the same reason.
    why=$(sed 's/^quor-xm: [^:]*: //' "$d/r.err")
    while read -r exe; do
      LD_LIBRARY_PATH=$libdir "$exe/render" "$m" >/dev/null 2>"$d/err" && fail "$exe: render took $name"
      [ "$(sed 's/^render: [^:]*: //' "$d/err")" = "$why" ] || fail "$exe: $name: $(cat "$d/err"), not $why"
    done <"$d/builds"
    continue
  fi
  # One pass, except of the song whose pass is an hour long.
  [ "$name" = pass_hour.xm ] || rendered "$m" >"$d/want" || fail "quor-xm render $name"
  while read -r exe; do
    run() { LD_LIBRARY_PATH=$libdir "$exe/render" "$m" "$@"; }
    run 61440 | cmp -s - "$d/want60" || fail "$exe: $name, 60 blocks, is not quor-xm render's"
    # A count that ends inside a block: the start of the same bytes.
    run 12345 | cmp -s - <(head -c $((12345 * 4)) "$d/want60") || fail "$exe: $name, 12345 frames"
    if [ "$name" != pass_hour.xm ]; then
      run >"$d/got" || fail "$exe: render $name"
      # quor-xm renders one pass in whole blocks; the library ends it at its last frame.
      size=$(stat -c %s "$d/got")
      want_size=$(stat -c %s "$d/want")
      [ "$size" -gt $((want_size - 4096)) ] && [ "$size" -le "$want_size" ] ||
        fail "$exe: $name: one pass of $size bytes, quor-xm's $want_size"
      cmp -s "$d/got" <(head -c "$size" "$d/want") || fail "$exe: $name, one pass"
    fi
  done <"$d/builds"
  checked=$((checked + 1))
done
[ $checked -ge 15 ] || fail "only $checked modules rendered"
echo "   $checked modules, $(wc -l <"$d/builds") builds each, byte for byte"
# A program that only pulls never loads SDL, though the machine has it.
LD_DEBUG=libs LD_LIBRARY_PATH=$libdir "$d/make-shared/render" "$d/modules/drums.xm" 4410 2>"$d/ld.log" >/dev/null ||
  fail "render drums.xm"
grep -q 'libquor-xm.so' "$d/ld.log" || fail "LD_DEBUG shows no libraries loaded"
! grep -q 'libSDL2' "$d/ld.log" || fail "render loaded SDL: $(grep -m 1 libSDL2 "$d/ld.log")"

echo "-- mix.c: the built-in song with drums.xm from 2 s and tone.xm from 6 s, 48000 Hz float"
# The lone renders: the music by quor-xm render, looping, past the mix's 16.5 s; each jingle's
# one pass, to its last frame, by the library at the same rate and form.
cc -O2 -std=c99 -Wall -Wextra -Werror "$root/tests/e2e/mix_check.c" -o "$d/mix_check" -lm || fail "mix_check.c"
cc -O2 -std=c99 -Wall -Wextra -Werror -I"$p/include" "$root/tests/e2e/qxm_render_as.c" -o "$d/render_as" \
  -L"$libdir" -lquor-xm || fail "qxm_render_as.c"
rendered "$d/modules/builtin.xm" --rate 48000 --format f32 --seconds 17 >"$d/music.f32" || fail "quor-xm render --rate 48000"
for j in drums tone; do
  LD_LIBRARY_PATH=$libdir "$d/render_as" "$d/modules/$j.xm" 48000 f32 2 >"$d/$j.f32" || fail "qxm_render_as $j.xm"
done
while read -r exe; do
  LD_LIBRARY_PATH=$libdir "$exe/mix" "$d/modules/builtin.xm" "$d/modules/drums.xm" "$d/modules/tone.xm" 16.5 \
    >"$d/mix.f32" 2>"$d/mix.err" || { cat "$d/mix.err"; fail "$exe/mix"; }
  "$d/mix_check" "$d/mix.f32" "$d/music.f32" "$d/drums.f32" "$d/tone.f32" 792000 >"$d/mix.out" ||
    fail "$exe/mix: $(cat "$d/mix.out")"
done <"$d/mix_builds"
echo "   $(wc -l <"$d/mix_builds") builds: $(cat "$d/mix.out")"
LD_LIBRARY_PATH=$libdir "$d/make-shared/mix" "$d/modules/builtin.xm" "$d/modules/drums.xm" "$d/modules/none.xm" \
  >/dev/null 2>"$d/mix.err" && fail "mix took a missing jingle"
grep -q '^mix: .*none.xm: ' "$d/mix.err" || fail "mix on a missing jingle: $(cat "$d/mix.err")"
echo ok
