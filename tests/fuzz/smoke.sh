#!/usr/bin/env bash
# Builds the XM fuzz target (clang with ASan and UBSan) and runs it for SECONDS (default 60),
# starting from the seed modules and whatever corpus earlier runs left in build-fuzz/fuzz.
# Exits non-zero when the fuzzer finds a crash, a leak, a timeout or an out-of-memory input; the
# input is then in build-fuzz/fuzz/crashes/.
#
# Usage: tests/fuzz/smoke.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=build-fuzz/fuzz
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus" "$work/crashes"
build-fuzz/bin/quor-xm-modules "$work/seeds" --seeds

build-fuzz/bin/quor_xm_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/crashes/" -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
