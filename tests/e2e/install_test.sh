#!/usr/bin/env bash
# cmake --install puts the three programs and their manual pages where a Debian system keeps
# them, and nothing else; the pages pass mandoc's lint and name every option the programs'
# --help names; cpack makes a .deb whose dependencies come from the binaries.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
p=$QUOR_TMP/prefix

cmake --install "$build" --prefix "$p" >"$QUOR_TMP/install.log" || { cat "$QUOR_TMP/install.log"; fail "cmake --install"; }
want="bin/quor bin/quor-frames bin/quor-xm share/man/man1/quor-frames.1 share/man/man1/quor-xm.1 share/man/man6/quor.6"
# The library's files are library_test.sh's to check.
library_files='(^|/)(include/quor-xm\.h|lib/.*(quor-xm|QuorXm).*|share/man/man3/libquor-xm\.3)$'
got=$(cd "$p" && find . -type f | sed 's|^\./||' | grep -Ev "$library_files" | sort | tr '\n' ' ')
[ "$got" = "$want " ] || fail "installed: $got"
for prog in quor quor-frames quor-xm; do
  [ -x "$p/bin/$prog" ] || fail "bin/$prog is not executable"
  env -u DISPLAY "$p/bin/$prog" --version | grep -qx "$prog [0-9][0-9.]*" || fail "installed $prog --version"
done

# One source each, lint-clean, and every option of --help in the page.
mandoc -T lint -W warning "$p"/share/man/man*/* >"$QUOR_TMP/lint" 2>&1 || { cat "$QUOR_TMP/lint"; fail "mandoc lint"; }
[ ! -s "$QUOR_TMP/lint" ] || { cat "$QUOR_TMP/lint"; fail "mandoc lint said something"; }
for page in man6/quor.6 man1/quor-frames.1 man1/quor-xm.1; do
  prog=$(basename "${page%.*}")
  mandoc -T ascii "$p/share/man/$page" | sed "s/.\x08//g" >"$QUOR_TMP/page"
  for opt in $(env -u DISPLAY "$p/bin/$prog" --help | grep -oE '(^|[ [|])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u); do
    grep -qF -- "$opt" "$QUOR_TMP/page" || fail "$page does not mention $opt"
  done
done
cmp -s "$p/share/man/man1/quor-xm.1" "$root/docs/man/quor-xm.1" || fail "quor-xm.1 is not its source"

# The package: built from this build into a folder of its own, inspected, not installed.
if [ -n "$sanitized" ]; then
  echo "cpack: skipped (a package is made of the release build)"
  echo ok
  exit 0
fi
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$QUOR_TMP/pkg" >"$QUOR_TMP/cpack.log" 2>&1 ||
  { cat "$QUOR_TMP/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$QUOR_TMP"/pkg/quor_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no quor_*.deb: $(ls "$QUOR_TMP/pkg")"
[ "$(dpkg-deb -f "$deb" Package)" = quor ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
names=", $(sed 's/ ([^)]*)//g' <<<"$depends"),"
for lib in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  [[ "$names" == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | grep -Ev "$library_files" | sort | tr '\n' ' ')
[ "$contents" = "./usr/bin/quor ./usr/bin/quor-frames ./usr/bin/quor-xm ./usr/share/man/man1/quor-frames.1 ./usr/share/man/man1/quor-xm.1 ./usr/share/man/man6/quor.6 " ] ||
  fail "package holds: $contents"
echo ok
