#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libquor-xm as its users get it: cmake --install puts the libraries, the header, the manual
# page, quor-xm.pc and the CMake package in a prefix; both libraries export the header's names
# and nothing else; and the examples, each built from a clean folder with pkg-config and with
# find_package, against the shared and the static library, as examples/Makefile and
# docs/library.md say, render what quor-xm render does, byte for byte, for the built-in song
# and the test modules.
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
real=$(readlink -f "$libdir/libquor-xm.so")
[ "$(basename "$real")" = "libquor-xm.so.$(sed -n 's/^project(quor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] ||
  fail "libquor-xm.so is $real"
[ "$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')" = libquor-xm.so.0 ] || fail "soname: $(objdump -p "$real" | grep SONAME)"
mandoc -T lint -W warning "$p/share/man/man3/libquor-xm.3" >"$d/lint" 2>&1 || { cat "$d/lint"; fail "mandoc lint"; }
[ ! -s "$d/lint" ] || { cat "$d/lint"; fail "mandoc lint said something"; }

echo "-- exported names: the header's functions, no more, from both libraries"
grep -oE 'QXM_API [^(]*\bqxm_[a-z_]+\(' "$root/include/quor-xm.h" | grep -oE 'qxm_[a-z_]+' | sort >"$d/api"
[ "$(wc -l <"$d/api")" -gt 10 ] || fail "the header's functions were not found"
nm -D --defined-only "$real" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort >"$d/shared"
diff "$d/api" "$d/shared" >"$d/diff" || { cat "$d/diff"; fail "libquor-xm.so exports other names (> above)"; }
# Strong names; the weak ones left are instances of the C++ runtime's inline code, which the
# final link shares with the program's own.
nm -g --defined-only "$libdir/libquor-xm.a" | awk 'NF == 3 && $2 ~ /^[A-TX-Z]$/ { print $3 }' | sort >"$d/static"
diff "$d/api" "$d/static" >"$d/diff" || { cat "$d/diff"; fail "libquor-xm.a defines other global names (> above)"; }
for page in $(cat "$d/api"); do
  grep -q "^\.Nm $page" "$p/share/man/man3/libquor-xm.3" || fail "libquor-xm(3) does not name $page"
done

echo "-- the header alone, as C99 and as C++"
printf '#include <quor-xm.h>\nint main(void) { qxm_info i; return qxm_get_info(&i) == QXM_NO_SONG ? 0 : 1; }\n' >"$d/h.c"
cc -std=c99 -pedantic -Wall -Wextra -Werror -I"$p/include" -c "$d/h.c" -o "$d/h.o" || fail "the header as C99"
cp "$d/h.c" "$d/h.cpp"
c++ -std=c++11 -pedantic -Wall -Wextra -Werror -I"$p/include" "$d/h.cpp" -L"$libdir" -lquor-xm -o "$d/h" ||
  fail "the header as C++"
LD_LIBRARY_PATH=$libdir "$d/h" || fail "a C++ caller"
# A C++ caller of the static library whose own code instantiates what the player's does: the
# link shares those instances, and the program's globals may have the player's names.
cat >"$d/s.cpp" <<'CPP'
#include <quor-xm.h>
#include <string>
#include <vector>
int player = 1, mixer = 2;
int main() {
  std::string s = std::string("a") + qxm_version();
  std::vector<int> v(3);
  return qxm_load_file("/nonexistent") == QXM_ERROR && s.size() > 1 && v.size() == 3 && player + mixer == 3 ? 0 : 1;
}
CPP
for opt in -O0 -O2; do
  c++ $opt -std=c++17 -I"$p/include" "$d/s.cpp" -o "$d/s" "$libdir/libquor-xm.a" -lSDL2 -lpthread >"$d/s.log" 2>&1 ||
    { cat "$d/s.log"; fail "a C++ caller of the static library ($opt)"; }
  "$d/s" || fail "a C++ caller of the static library ($opt) runs"
done

echo "-- the examples, from clean folders, and the commands docs/library.md gives"
# built NAME KIND DIR COMMAND...: examples/ copied into $d/NAME and built there by COMMAND, run
# with no PKG_CONFIG_PATH but what it gives itself; DIR/render must need libquor-xm.so once
# when KIND is shared, never when it is static.
built() {
  local name=$1 kind=$2 exe=$d/$1/$3
  shift 3
  cp -r "$root/examples" "$d/$name"
  (cd "$d/$name" && env -u PKG_CONFIG_PATH "$@") >"$d/$name.log" 2>&1 || { cat "$d/$name.log"; fail "$name: $*"; }
  local needs
  needs=$(ldd "$exe/render" | grep -c libquor-xm)
  { [ "$kind" = shared ] && [ "$needs" -eq 1 ]; } || { [ "$kind" = static ] && [ "$needs" -eq 0 ]; } ||
    fail "$name: render needs libquor-xm.so $needs times"
  echo "$exe" >>"$d/builds"
}
# As examples/Makefile says: make [STATIC=1] [PREFIX=P]; and with PKG_CONFIG_PATH given to make,
# which make's own $(shell) does not pass on by itself.
built make-shared shared . make PREFIX="$p"
built make-static static . make STATIC=1 PREFIX="$p"
built make-path shared . make PKG_CONFIG_PATH="$libdir/pkgconfig"
built cmake-shared shared build sh -c "cmake -S . -B build -DCMAKE_PREFIX_PATH='$p' && cmake --build build"
built cmake-static static build sh -c "cmake -S . -B build -DCMAKE_PREFIX_PATH='$p' -DQXM_STATIC=ON && cmake --build build"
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
echo ok
