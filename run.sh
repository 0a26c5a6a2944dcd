#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release preset and starts the intro. Escape ends it.
#   ./run.sh --web [PORT]   builds the web preset and serves build-web/site/ on 127.0.0.1 only
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
# Builds only what it runs: a build folder made here leaves the tools, tests and benchmarks out
# (./test.sh turns them on again); one that exists keeps what it has.
configure() {
  local dir=build
  [ "$1" = web ] && dir=build-web
  [ -f "$dir/CMakeCache.txt" ] && return 0
  cmake --preset "$1" -DQUOR_TOOLS=OFF -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF >/dev/null
}
if [ "${1:-}" = "--web" ]; then
  port=${2:-8000}
  case "$port" in
    ''|*[!0-9]*) echo "run.sh: --web wants a port number, not '$port'" >&2; exit 2 ;;
  esac
  quor_need_packages "${QUOR_WEB_PACKAGES[@]}"
  configure web
  cmake --build --preset web -j "$(nproc)" --target quor-site
  echo "Quor in the browser: http://127.0.0.1:$port/ (the player: http://127.0.0.1:$port/player.html)"
  echo "Serving build-web/site/ on the loopback address only; Ctrl-C stops."
  exec python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
fi
quor_need_packages "${QUOR_INTRO_PACKAGES[@]}"
configure release
cmake --build --preset release -j "$(nproc)" --target quor
status=0
./build/bin/quor || status=$?
# The intro says what failed (status 255); the script adds where to look when no display is named.
if [ "$status" -eq 255 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no DISPLAY is set: run it in a graphical session" >&2
fi
exit "$status"
