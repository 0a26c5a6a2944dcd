#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every preset the tests need and runs every test. Works on a fresh Debian 12 machine
# (run as root there so the packages can be installed).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
quor_need_arch arm64
quor_need_packages "${QUOR_BUILD_PACKAGES[@]}" "${QUOR_WEB_PACKAGES[@]}" "${QUOR_WEB_TEST_PACKAGES[@]}" \
  "${QUOR_AARCH64_PACKAGES[@]}" \
  xvfb xserver-xorg-core xserver-xorg-video-dummy xauth xdotool imagemagick x11-utils libx11-dev libxss-dev libxfixes-dev xmp openmpt123 libopenmpt-dev \
  g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev ffmpeg mandoc dpkg-dev file lintian tmux
jobs=$(nproc)
# Every preset builds without a warning.
export QUOR_CONFIGURE_FLAGS="-DQUOR_WERROR=ON"

step() { printf '\n== %s\n' "$*"; }

# The windows build (mingw-w64) is run under Wine by the release tests; the aarch64 build runs
# under qemu-user.
for preset in release asan tsan windows aarch64; do
  step "$preset build"
  cmake --preset "$preset" $QUOR_CONFIGURE_FLAGS >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
export QUOR_REQUIRE_WINDOWS=1

step "tests (release)"
ctest --preset release -j "$jobs"

step "tests (asan)"
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  ctest --preset asan -j "$jobs"

step "tests (tsan: the player's threads)"
ctest --preset tsan -j "$jobs"

step "tests (aarch64 under qemu-user)"
ctest --preset aarch64 -j "$jobs"

# The WebAssembly build: the unit tests and the tools under Node, compared with the release
# build's tools, and the site in headless Chromium.
step "web build"
cmake --preset web $QUOR_CONFIGURE_FLAGS >/dev/null
cmake --build --preset web -j "$jobs"
step "tests (web)"
QUOR_REQUIRE_NATIVE=1 ctest --preset web -j "$jobs"

# The XM fuzz target (clang, ASan and UBSan) on the seed modules for a minute.
step "fuzz smoke (60 s)"
tests/fuzz/smoke.sh 60

step "all tests passed"
