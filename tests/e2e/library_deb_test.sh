#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library's Debian packages: BUILD/CPackLibraryConfig.cmake makes libquor-xm0 (the shared
# library, with its shlibs and an ldconfig trigger) and libquor-xm-dev (what building against it
# needs), which lintian accepts; as root, apt installs both, render.c builds with the system's
# pkg-config and renders quor-xm render's bytes, and apt removes them leaving nothing behind.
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
version=$(sed -n 's/^project(quor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-1
runtime=$d/pkg/libquor-xm0_${version}_$arch.deb
dev=$d/pkg/libquor-xm-dev_${version}_$arch.deb
[ -f "$runtime" ] && [ -f "$dev" ] || fail "packages made: $(ls "$d/pkg")"

files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort | tr '\n' ' '; }
lib=./usr/lib/$multiarch
want="$lib/libquor-xm.so.0 $lib/libquor-xm.so.${version%-1} ./usr/share/doc/libquor-xm0/changelog.Debian.gz ./usr/share/doc/libquor-xm0/copyright ./usr/share/lintian/overrides/libquor-xm0 "
[ "$(files "$runtime")" = "$want" ] || fail "libquor-xm0 holds: $(files "$runtime")"
want="./usr/include/quor-xm.h $lib/cmake/QuorXm/QuorXmConfig.cmake $lib/cmake/QuorXm/QuorXmConfigVersion.cmake $lib/cmake/QuorXm/QuorXmTargets-release.cmake $lib/cmake/QuorXm/QuorXmTargets.cmake $lib/libquor-xm.a $lib/libquor-xm.so $lib/pkgconfig/quor-xm-static.pc $lib/pkgconfig/quor-xm.pc ./usr/share/doc/libquor-xm-dev/changelog.Debian.gz ./usr/share/doc/libquor-xm-dev/copyright ./usr/share/lintian/overrides/libquor-xm-dev ./usr/share/man/man3/libquor-xm.3.gz "
[ "$(files "$dev")" = "$want" ] || fail "libquor-xm-dev holds: $(files "$dev")"
[ "$(dpkg-deb -f "$runtime" Section)" = libs ] || fail "libquor-xm0 Section: $(dpkg-deb -f "$runtime" Section)"
[ "$(dpkg-deb -f "$dev" Section)" = libdevel ] || fail "libquor-xm-dev Section: $(dpkg-deb -f "$dev" Section)"
[[ ", $(dpkg-deb -f "$dev" Depends)," == *", libquor-xm0 (= $version),"* ]] ||
  fail "libquor-xm-dev Depends: $(dpkg-deb -f "$dev" Depends)"
[[ ", $(dpkg-deb -f "$runtime" Depends)," == *", libsdl2-2.0-0 "* ]] ||
  fail "libquor-xm0 Depends: $(dpkg-deb -f "$runtime" Depends)"
dpkg-deb -e "$runtime" "$d/control"
[ "$(cat "$d/control/shlibs")" = "libquor-xm 0 libquor-xm0 (>= $version)" ] || fail "shlibs: $(cat "$d/control/shlibs")"
[ "$(cat "$d/control/triggers")" = "activate-noawait ldconfig" ] || fail "triggers: $(cat "$d/control/triggers")"
[ ! -e "$d/control/postinst" ] && [ ! -e "$d/control/postrm" ] || fail "libquor-xm0 has maintainer scripts"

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
for p in libquor-xm0 libquor-xm-dev; do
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
trap 'apt_get remove libquor-xm-dev libquor-xm0 >/dev/null 2>&1; rm -rf "$repo"; cleanup' EXIT
apt_get install "$repo/$(basename "$runtime")" "$repo/$(basename "$dev")" >"$d/apt-install" 2>&1 ||
  { cat "$d/apt-install"; fail "apt install"; }
installed=$(dpkg -L libquor-xm0 libquor-xm-dev | while read -r f; do [ -d "$f" ] || echo "$f"; done)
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

apt_get remove libquor-xm-dev libquor-xm0 >"$d/apt-remove" 2>&1
status=$?
trap 'rm -rf "$repo"; cleanup' EXIT
grep -iE '^(W|E):|warning|error' "$d/apt-remove" >>"$d/apt-said"
[ ! -s "$d/apt-said" ] || { cat "$d/apt-install" "$d/apt-remove"; fail "apt complained: $(head -n 3 "$d/apt-said")"; }
[ $status -eq 0 ] || { cat "$d/apt-remove"; fail "apt remove (status $status)"; }
[ $works -eq 1 ] || { cat "$d/cc.log"; fail "render.c against the installed packages"; }
left=$(for f in $installed; do [ ! -e "$f" ] && [ ! -L "$f" ] || echo "$f"; done)
[ -z "$left" ] || fail "left behind by apt remove: $left"
echo ok
