#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's Debian packages, at the library's own version (the header's QXM_VERSION_*):
# cpack --config BUILD/CPackLibraryConfig.cmake -G DEB makes libquor-xm1 (the shared library,
# with its shlibs and an ldconfig trigger, needing no SDL) and libquor-xm-dev (what building
# against it needs, the manual pages under every function's name), which lintian accepts; as
# root, apt installs both, render.c builds with the system's pkg-config and renders quor-xm
# render's bytes, man finds every function's page, and apt removes them leaving nothing behind.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
build=$(cd "$bin/.." && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
skip_sanitized "$sanitized" "a package is made of the release build"
d=$QUOR_TMP
cpack --config "$build/CPackLibraryConfig.cmake" -G DEB -B "$d/pkg" >"$d/cpack.log" 2>&1 ||
  { cat "$d/cpack.log"; fail "cpack the library"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$qxm_version-1
runtime=$d/pkg/libquor-xm${qxm_major}_${version}_$arch.deb
dev=$d/pkg/libquor-xm-dev_${version}_$arch.deb
[ -f "$runtime" ] && [ -f "$dev" ] || fail "packages made: $(ls "$d/pkg")"

rt=libquor-xm$qxm_major
grep -oE 'QXM_API [^(]*\bqxm_[a-z_]+\(' "$root/include/quor-xm.h" | grep -oE 'qxm_[a-z_]+\($' | tr -d '(' >"$d/api"
[ "$(wc -l <"$d/api")" -gt 30 ] || fail "the header's functions were not found"

files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort | tr '\n' ' '; }
lib=./usr/lib/$multiarch
want="$lib/libquor-xm.so.$qxm_major $lib/libquor-xm.so.$qxm_version ./usr/share/doc/$rt/changelog.Debian.gz ./usr/share/doc/$rt/copyright ./usr/share/lintian/overrides/$rt "
[ "$(files "$runtime")" = "$want" ] || fail "$rt holds: $(files "$runtime")"
pages=$( (echo libquor-xm; cat "$d/api") | sed 's|^|./usr/share/man/man3/|; s|$|.3.gz|')
want=$(LC_ALL=C sort <<<"./usr/include/quor-xm.h
$lib/cmake/QuorXm/QuorXmConfig.cmake
$lib/cmake/QuorXm/QuorXmConfigVersion.cmake
$lib/cmake/QuorXm/QuorXmTargets-release.cmake
$lib/cmake/QuorXm/QuorXmTargets.cmake
$lib/libquor-xm.a
$lib/libquor-xm.so
$lib/pkgconfig/quor-xm-static.pc
$lib/pkgconfig/quor-xm.pc
./usr/share/doc/libquor-xm-dev/changelog.Debian.gz
./usr/share/doc/libquor-xm-dev/copyright
./usr/share/lintian/overrides/libquor-xm-dev
$pages" | tr '\n' ' ')
[ "$(files "$dev")" = "$want" ] || fail "libquor-xm-dev holds: $(files "$dev")"
# Each page once; its family's other names links to it beside it.
dpkg-deb -c "$dev" | awk '$6 ~ /man3\/qxm_/ && $1 ~ /^l/ { print $8 }' | sort -u >"$d/targets"
[ "$(wc -l <"$d/targets")" -ge 8 ] || fail "the family pages linked to: $(cat "$d/targets")"
while read -r target; do
  [[ "$target" =~ ^qxm_[a-z_]+\.3\.gz$ ]] || fail "a page's link leads to $target"
  dpkg-deb -c "$dev" | awk -v t="./usr/share/man/man3/$target" '$6 == t && $1 ~ /^-/' | grep -q . ||
    fail "a link leads to $target, which is no page of the package"
done <"$d/targets"
[ "$(dpkg-deb -f "$runtime" Section)" = libs ] || fail "$rt Section: $(dpkg-deb -f "$runtime" Section)"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "libquor-xm-dev Section: $(dpkg-deb -f "$dev" Section)"
[ "$(dpkg-deb -f "$dev" Depends)" = "$rt (= $version)" ] || fail "libquor-xm-dev Depends: $(dpkg-deb -f "$dev" Depends)"
# The shared library needs the C and C++ runtimes, and SDL only once it plays through the device.
depends=$(dpkg-deb -f "$runtime" Depends)
[[ ", $depends," == *", libc6 "* ]] && [[ ", $depends," == *", libstdc++6 "* ]] && [[ "$depends" != *sdl* ]] ||
  fail "$rt Depends: $depends"
[ "$(dpkg-deb -f "$runtime" Recommends)" = libsdl2-2.0-0 ] || fail "$rt Recommends: $(dpkg-deb -f "$runtime" Recommends)"
dpkg-deb -e "$runtime" "$d/control"
[ "$(cat "$d/control/shlibs")" = "libquor-xm $qxm_major $rt (>= $version)" ] || fail "shlibs: $(cat "$d/control/shlibs")"
[ "$(cat "$d/control/triggers")" = "activate-noawait ldconfig" ] || fail "triggers: $(cat "$d/control/triggers")"
[ ! -e "$d/control/postinst" ] && [ ! -e "$d/control/postrm" ] || fail "$rt has maintainer scripts"
# Every function at the version that brought it (QXM_1.1 is 1.1.0), and each version node.
want=$(printf 'libquor-xm.so.%s %s #MINVER#\n* Build-Depends-Package: libquor-xm-dev\n' "$qxm_major" "$rt"
  (printf 'QXM_1.0@QXM_1.0\nQXM_1.1@QXM_1.1\n'; api_versions "$d/api" @) | LC_ALL=C sort |
    sed 's/^\(.*QXM_\([0-9]*\)\.\([0-9]*\)\)$/ \1 \2.\3.0/')
[ "$(cat "$d/control/symbols")" = "$want" ] || { diff <(echo "$want") "$d/control/symbols"; fail "symbols (> above)"; }

lintian --fail-on error,warning "$runtime" "$dev" >"$d/lintian" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q '^[EW]: ' "$d/lintian"; then
  cat "$d/lintian"
  fail "lintian (status $status)"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "apt install: skipped (needs root)"
  echo ok
  exit 0
fi
for p in $rt libquor-xm-dev; do
  before=$(dpkg-query -W -f='${Status}' $p 2>/dev/null)
  if [ -n "$before" ] && [[ "$before" != *" not-installed" ]]; then
    echo "apt install: skipped ($p is here already: $before; this would replace it)"
    echo ok
    exit 0
  fi
done
exec 9>/run/lock/quor-install-test.lock
flock -w 600 9 || fail "another install test holds /run/lock/quor-install-test.lock"
repo=$(mktemp -d /tmp/quor-deb.XXXXXX)
chmod 755 "$repo"
cp "$runtime" "$dev" "$repo/"
chmod 644 "$repo"/*.deb
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y --no-install-recommends "$@"
}
trap 'apt_get remove libquor-xm-dev $rt >/dev/null 2>&1; rm -rf "$repo"; cleanup' EXIT
apt_get install "$repo/$(basename "$runtime")" "$repo/$(basename "$dev")" >"$d/apt-install" 2>&1 ||
  { cat "$d/apt-install"; fail "apt install"; }
installed=$(dpkg -L $rt libquor-xm-dev | while read -r f; do [ -d "$f" ] || echo "$f"; done)
grep -iE '^(W|E):|warning|error' "$d/apt-install" >"$d/apt-said"

# A caller as on any Debian system: the system's pkg-config and loader, nothing set.
works=1
"$bin/quor-xm" render "$root/assets/song.xm" -o "$d/want.wav" --blocks 100 || fail "quor-xm render"
for module in quor-xm quor-xm-static; do
  cc "$root/examples/render.c" -o "$d/render" $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs $module) >>"$d/cc.log" 2>&1 || works=0
  [ $works -eq 0 ] || "$d/render" "$root/assets/song.xm" 102400 | cmp -s - <(tail -c +45 "$d/want.wav") || works=0
  [ $works -eq 0 ] || [ "$(ldd "$d/render" | grep -c libquor-xm)" -eq $([ $module = quor-xm ] && echo 1 || echo 0) ] ||
    { echo "$module: render needs libquor-xm.so $(ldd "$d/render" | grep -c libquor-xm) times" >>"$d/cc.log"; works=0; }
done
# A package of a program built against it depends on it at the version its names came with.
mkdir -p "$d/app/debian"
printf 'Source: app\n\nPackage: app\nArchitecture: any\n' >"$d/app/debian/control"
cc "$root/examples/render.c" -o "$d/app/render" $(env -u PKG_CONFIG_PATH pkg-config --cflags --libs quor-xm) >>"$d/cc.log" 2>&1 &&
  (cd "$d/app" && dpkg-shlibdeps -O render 2>>"$d/cc.log") >"$d/shlibdeps" || works=0
grep -q "^shlibs:Depends=.*\b$rt (>= 1\.0\.0)" "$d/shlibdeps" ||
  { echo "dpkg-shlibdeps of render: $(cat "$d/shlibdeps")" >>"$d/cc.log"; works=0; }
# man finds each function's page where the system keeps them.
for f in libquor-xm $(cat "$d/api"); do
  page=$(env -u MANPATH man -w "$f" 2>/dev/null)
  [ -e "/usr/share/man/man3/$f.3.gz" ] && [ "$(readlink -f "$page")" = "$(readlink -f "/usr/share/man/man3/$f.3.gz")" ] &&
    MANWIDTH=200 man "$f" 2>/dev/null | grep -q "$f" ||
    { echo "man $f: ${page:-no page}" >>"$d/cc.log"; works=0; }
done

apt_get remove libquor-xm-dev $rt >"$d/apt-remove" 2>&1
status=$?
trap 'rm -rf "$repo"; cleanup' EXIT
grep -iE '^(W|E):|warning|error' "$d/apt-remove" >>"$d/apt-said"
[ ! -s "$d/apt-said" ] || { cat "$d/apt-install" "$d/apt-remove"; fail "apt complained: $(head -n 3 "$d/apt-said")"; }
[ $status -eq 0 ] || { cat "$d/apt-remove"; fail "apt remove (status $status)"; }
[ $works -eq 1 ] || { cat "$d/cc.log"; fail "render.c and man against the installed packages"; }
left=$(for f in $installed; do [ ! -e "$f" ] && [ ! -L "$f" ] || echo "$f"; done)
[ -z "$left" ] || fail "left behind by apt remove: $left"
echo ok
