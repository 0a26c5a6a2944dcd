#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (clang with ASan and UBSan) and runs each for SECONDS (default 60),
# side by side, starting from the seed modules, the kept findings and whatever corpus earlier
# runs left in build-fuzz/fuzz/TARGET.
# Exits non-zero when a fuzzer finds a crash, a leak, a timeout, an out-of-memory input or two
# results that disagree; the input is then in build-fuzz/fuzz/TARGET/crashes/.
#
# Usage: tests/fuzz/smoke.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true

# QUOR_CONFIGURE_FLAGS: more configure options (test.sh's -DQUOR_WERROR=ON).
cmake --preset fuzz ${QUOR_CONFIGURE_FLAGS:-} >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=build-fuzz/fuzz
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
build-fuzz/bin/quor-xm-modules "$work/seeds" --seeds
cp tests/fuzz/regressions/* "$work/seeds/" 2>/dev/null || true

targets=(xm_fuzz mod_fuzz s3m_fuzz it_fuzz xm_levels_fuzz xm_songs_fuzz)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/crashes"
  build-fuzz/bin/quor_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target/crashes/" -print_final_stats=1 "$@" "$work/$target/corpus" "$work/seeds" \
    >"$work/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!pids[@]}"; do
  if ! wait "${pids[$k]}"; then status=1; fi
done
for target in "${targets[@]}"; do
  echo "== $target"
  grep -E "^(stat::number_of_executed_units|SUMMARY|quor fuzz)|Done [0-9]+ runs" "$work/$target.log" || true
done
if [[ $status != 0 ]]; then
  echo "a fuzz target failed; see $work/TARGET.log and $work/TARGET/crashes/" >&2
fi
exit $status
