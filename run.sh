#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release preset and starts the intro. Escape ends it.
#   ./run.sh --web [PORT]   builds the web preset and serves build-web/site/ on 127.0.0.1 only
set -euo pipefail
usage="usage: ./run.sh                build the intro and start it; Escape ends it
       ./run.sh --web [PORT]   build the web version and serve it on 127.0.0.1:PORT only
                               (default 8000); Ctrl-C stops
       ./run.sh --help         show this text
The Debian packages a build needs are installed first (as root), or the command that installs
them is shown."
case "${1:-}" in
  --help | -h) echo "$usage"; exit 0 ;;
  '' | --web) ;;
  *) echo "run.sh: unknown argument '$1'"$'\n'"Try './run.sh --help'." >&2; exit 2 ;;
esac
[ "${1:-}" = --web ] && [ $# -gt 2 ] && { echo "run.sh: --web takes one port, not '${*:2}'"$'\n'"Try './run.sh --help'." >&2; exit 2; }
[ "${1:-}" != --web ] && [ $# -gt 1 ] && { echo "run.sh: unknown argument '$2'"$'\n'"Try './run.sh --help'." >&2; exit 2; }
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
# port_free PORT: whether the server can listen on 127.0.0.1:PORT (as it does, reusing an address
# a closed connection still holds); if not, says why in one line and ends with status 1.
port_free() {
  local why
  why=$(python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
    s.listen()
except OSError as e:
    print(e.strerror)
    sys.exit(1)' "$1") && return 0
  echo "run.sh: cannot serve on 127.0.0.1:$1: $why (give another port: ./run.sh --web PORT)" >&2
  exit 1
}
if [ "${1:-}" = "--web" ]; then
  port=${2:-8000}
  case "$port" in
    ''|*[!0-9]*|0*) echo "run.sh: --web wants a port number from 1 to 65535, not '$port'" >&2; exit 2 ;;
  esac
  [ "${#port}" -le 5 ] && [ "$port" -le 65535 ] ||
    { echo "run.sh: --web wants a port number from 1 to 65535, not '$port'" >&2; exit 2; }
  # Before a build of minutes, and again after it, since another program may have taken it since.
  if command -v python3 >/dev/null; then port_free "$port"; fi
  quor_need_packages "${QUOR_WEB_PACKAGES[@]}"
  configure web
  cmake --build --preset web -j "$(nproc)" --target quor-site
  port_free "$port"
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
