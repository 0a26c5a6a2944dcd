#!/usr/bin/env bash
# Builds the release preset and starts the intro. Escape ends it.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
quor_need_packages "${QUOR_BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec ./build/bin/quor
