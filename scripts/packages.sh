# SPDX-License-Identifier: MIT
# Sourced by run.sh and test.sh: makes sure the Debian packages named are installed.
# As root they are installed with apt-get; otherwise the exact command is printed and we stop.
quor_need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Quor needs these Debian packages. Install them with:"
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
}

# What building the intro alone needs (./run.sh): SDL2 for the screen and the sound, libpng for
# the logo the build embeds.
QUOR_INTRO_PACKAGES=(cmake make g++ pkg-config libsdl2-dev libpng-dev)
# What building the tools, the tests and the benchmarks adds.
QUOR_BUILD_PACKAGES=("${QUOR_INTRO_PACKAGES[@]}" libgtest-dev libbenchmark-dev)

# What building the web preset and serving its site needs (./run.sh --web).
QUOR_WEB_PACKAGES=(cmake make emscripten python3)
# What the site's tests drive: Debian's Chromium, headless.
QUOR_WEB_TEST_PACKAGES=(chromium)

# What the aarch64 cross build needs, and qemu-user to run its programs here. The :arm64
# packages come from the arm64 architecture of a multiarch system (quor_need_arch arm64 first).
QUOR_AARCH64_PACKAGES=(crossbuild-essential-arm64 qemu-user libsdl2-dev:arm64 libpng-dev:arm64)

# quor_need_arch ARCH: dpkg takes ARCH's packages too; as root it is added (the package lists are
# fetched again when the packages are installed), otherwise the command is printed and we stop.
quor_need_arch() {
  [ "$(dpkg --print-architecture)" = "$1" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Adding the $1 architecture to dpkg"
    dpkg --add-architecture "$1"
  else
    echo "Quor's $1 cross build needs dpkg to take $1 packages. Add the architecture with:"
    echo "  sudo dpkg --add-architecture $1 && sudo apt-get update"
    exit 1
  fi
}
