#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install puts the three programs, their manual pages, the desktop entry, its icons and
# the copyright file where a Debian system keeps them, and nothing else; the pages pass mandoc's
# lint and name every option the programs' --help names; cpack makes a .deb whose dependencies
# come from the binaries and in which lintian finds nothing wrong; as root, apt installs it and
# removes it again without a word of complaint or a file left behind.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
p=$QUOR_TMP/prefix

cmake --install "$build" --prefix "$p" >"$QUOR_TMP/install.log" || { cat "$QUOR_TMP/install.log"; fail "cmake --install"; }
icon_sizes="16 32 48 64 128"
icons=$(for s in $icon_sizes; do echo "share/icons/hicolor/${s}x$s/apps/quor.png"; done)
want=$(sort <<<"bin/quor-frames
bin/quor-xm
games/quor
share/applications/quor.desktop
share/doc/quor/copyright
$icons
share/man/man1/quor-frames.1
share/man/man1/quor-xm.1
share/man/man6/quor.6" | tr '\n' ' ')
# The library's files are library_test.sh's to check.
library_files='(^|/)(include/quor-xm\.h|lib/.*(quor-xm|QuorXm).*|share/man/man3/(libquor-xm|qxm_[a-z_]+)\.3)$'
got=$(cd "$p" && find . -type f | sed 's|^\./||' | grep -Ev "$library_files" | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "installed: $got"
for prog in games/quor bin/quor-frames bin/quor-xm; do
  [ -x "$p/$prog" ] || fail "$prog is not executable"
  env -u DISPLAY "$p/$prog" --version | grep -qx "${prog#*/} [0-9][0-9.]*" || fail "installed $prog --version"
done

# Each icon a PNG of its folder's size, made from the logo: not one flat colour.
for s in $icon_sizes; do
  icon=$p/share/icons/hicolor/${s}x$s/apps/quor.png
  file -b "$icon" | grep -q "^PNG image data, $s x $s," || fail "icon ${s}x$s: $(file -b "$icon")"
  spread=$(identify -format '%[fx:standard_deviation]' "$icon")
  awk -v d="$spread" 'BEGIN { exit !(d > 0.05) }' || fail "icon ${s}x$s is nearly flat (deviation $spread)"
done
# The menu entry starts the installed game and names the installed icon.
entry=$p/share/applications/quor.desktop
for line in "Type=Application" "Exec=quor" "Icon=quor" "Terminal=false"; do
  grep -qx "$line" "$entry" || fail "quor.desktop lacks $line"
done
grep -q '^Categories=.*Game;' "$entry" || fail "quor.desktop is not in the games menu"
head -n 1 "$p/share/doc/quor/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

# One source each, lint-clean, and every option of --help in the page.
mandoc -T lint -W warning "$p"/share/man/man*/* >"$QUOR_TMP/lint" 2>&1 || { cat "$QUOR_TMP/lint"; fail "mandoc lint"; }
[ ! -s "$QUOR_TMP/lint" ] || { cat "$QUOR_TMP/lint"; fail "mandoc lint said something"; }
for page in man6/quor.6:games/quor man1/quor-frames.1:bin/quor-frames man1/quor-xm.1:bin/quor-xm; do
  prog=${page#*:}
  page=${page%:*}
  mandoc -T ascii "$p/share/man/$page" | sed "s/.\x08//g" >"$QUOR_TMP/page"
  for opt in $(env -u DISPLAY "$p/$prog" --help | grep -oE '(^|[ [|])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u); do
    grep -qF -- "$opt" "$QUOR_TMP/page" || fail "$page does not mention $opt"
  done
done
cmp -s "$p/share/man/man1/quor-xm.1" "$root/docs/man/quor-xm.1" || fail "quor-xm.1 is not its source"

# The package: built from this build into a folder of its own and inspected.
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
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "Section: $(dpkg-deb -f "$deb" Section)"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
want=$(sort <<<"usr/bin/quor-frames
usr/bin/quor-xm
usr/games/quor
usr/share/applications/quor.desktop
usr/share/doc/quor/changelog.Debian.gz
usr/share/doc/quor/copyright
$(sed 's|^|usr/|' <<<"$icons")
usr/share/lintian/overrides/quor
usr/share/man/man1/quor-frames.1.gz
usr/share/man/man1/quor-xm.1.gz
usr/share/man/man6/quor.6.gz" | sed 's|^|./|' | tr '\n' ' ')
[ "$contents" = "$want" ] || fail "package holds: $contents"

# The changelog is this package's: its newest entry carries the package's version.
x=$QUOR_TMP/deb
dpkg-deb -x "$deb" "$x"
zcat "$x/usr/share/doc/quor/changelog.Debian.gz" >"$QUOR_TMP/changelog" || fail "changelog.Debian.gz is not gzip data"
version=$(dpkg-parsechangelog -l "$QUOR_TMP/changelog" -S Version) || fail "dpkg-parsechangelog: $(cat "$QUOR_TMP/changelog")"
[ "$version" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the changelog's version $version, the package's $(dpkg-deb -f "$deb" Version)"
# The pages as the package holds them are the pages installed.
for page in man6/quor.6 man1/quor-frames.1 man1/quor-xm.1; do
  zcat "$x/usr/share/man/$page.gz" | cmp -s - "$p/share/man/$page" || fail "the package's $page.gz is not the page"
done

# lintian: no error and no warning (what is meant is overridden in the package, with the reason).
lintian --fail-on error,warning "$deb" >"$QUOR_TMP/lintian" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q '^[EW]: ' "$QUOR_TMP/lintian"; then
  cat "$QUOR_TMP/lintian"
  fail "lintian (status $status)"
fi

# apt install and remove, on this machine itself: only as root, never over a quor already here.
if [ "$(id -u)" -ne 0 ]; then
  echo "apt install: skipped (needs root)"
  echo ok
  exit 0
fi
before=$(dpkg-query -W -f='${Status}' quor 2>/dev/null)
if [ -n "$before" ] && [[ "$before" != *" not-installed" ]]; then
  echo "apt install: skipped (a quor package is here already: $before; this would replace it)"
  echo ok
  exit 0
fi
# One package test at a time on a machine (several builds may run theirs at once); apt waits
# for dpkg's own lock.
exec 9>/run/lock/quor-install-test.lock
flock -w 600 9 || fail "another install test holds /run/lock/quor-install-test.lock"
# apt reads the file as its unprivileged user.
repo=$(mktemp -d /tmp/quor-deb.XXXXXX)
chmod 755 "$repo"
cp "$deb" "$repo/"
chmod 644 "$repo/$(basename "$deb")"
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y --no-install-recommends "$@"
}
# Whatever happens from here on, the machine is left without the package.
trap 'apt_get remove quor >/dev/null 2>&1; cleanup' EXIT
apt_get install "$repo/$(basename "$deb")" >"$QUOR_TMP/apt-install" 2>&1
status=$?
rm -rf "$repo"
installed=$(dpkg-query -W -f='${Status}' quor 2>/dev/null)
if [ $status -ne 0 ] || [ "$installed" != "install ok installed" ]; then
  cat "$QUOR_TMP/apt-install"
  fail "apt install (status $status, $installed)"
fi
files=$(dpkg -L quor | while read -r f; do [ -d "$f" ] || echo "$f"; done)
grep -iE '^(W|E):|warning|error' "$QUOR_TMP/apt-install" >"$QUOR_TMP/apt-said"
works=1
[ "$(env -u DISPLAY /usr/games/quor --version)" = "quor $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ] || works=0
env -u DISPLAY /usr/bin/quor-xm --version | grep -qx "quor-xm [0-9.]*" || works=0
apt_get remove quor >"$QUOR_TMP/apt-remove" 2>&1
status=$?
trap cleanup EXIT
grep -iE '^(W|E):|warning|error' "$QUOR_TMP/apt-remove" >>"$QUOR_TMP/apt-said"
[ ! -s "$QUOR_TMP/apt-said" ] || { cat "$QUOR_TMP/apt-install" "$QUOR_TMP/apt-remove"; fail "apt complained: $(head -n 3 "$QUOR_TMP/apt-said")"; }
[ $status -eq 0 ] || { cat "$QUOR_TMP/apt-remove"; fail "apt remove (status $status)"; }
[ $works -eq 1 ] || fail "the installed programs do not run from /usr/games and /usr/bin"
[ -z "$(dpkg-query -W -f='${Status}' quor 2>/dev/null | grep -v not-installed)" ] ||
  fail "after apt remove: $(dpkg-query -W -f='${Status}' quor)"
left=$(for f in $files; do [ ! -e "$f" ] || echo "$f"; done)
[ -z "$left" ] || fail "left behind by apt remove: $left"
echo ok
