#!/usr/bin/env bash
# Builds the release preset and starts the intro. Escape ends it.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
quor_need_packages "${QUOR_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
status=0
./build/bin/quor || status=$?
# The intro says nothing when it cannot open a display (status 255); the script says why.
if [ "$status" -eq 255 ]; then
  where=${DISPLAY:+the display $DISPLAY refused it}
  echo "run.sh: quor could not open a display: ${where:-no DISPLAY is set, run it in a graphical session}" >&2
fi
exit "$status"
