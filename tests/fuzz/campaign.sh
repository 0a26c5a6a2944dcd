#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long fuzzing campaign over every target at once, in libFuzzer's fork mode, with its
# corpus, findings and logs in DIR (outside the repository). Each target gets JOBS processes
# (default 2) for SECONDS (default 3600); the seeds are the modules quor-xm-modules makes, the
# built-in song and, for the two-song target, each seed followed by the next. Findings land in
# DIR/artifacts/TARGET/; a finding does not stop the run.
#
# Usage: tests/fuzz/campaign.sh DIR [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(realpath -m "${1:?usage: campaign.sh DIR [SECONDS] [JOBS]}")
seconds=${2:-3600}
jobs=${3:-2}
targets=(xm_fuzz mod_fuzz s3m_fuzz it_fuzz xm_levels_fuzz xm_songs_fuzz)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 4

mkdir -p "$dir/bin" "$dir/seeds" "$dir/pairs" "$dir/logs"
# Copies: a rebuild while the campaign runs must not change the programs under it.
for t in "${targets[@]}"; do cp "build-fuzz/bin/quor_$t" "$dir/bin/"; done
build-fuzz/bin/quor-xm-modules "$dir/seeds" --seeds
cp assets/song.xm "$dir/seeds/builtin_song.xm"
seeds=("$dir"/seeds/*.xm)
for k in "${!seeds[@]}"; do
  next=${seeds[$(((k + 1) % ${#seeds[@]}))]}
  cat "${seeds[$k]}" "$next" >"$dir/pairs/pair_$k.xm"
done

for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  extra=()
  [[ $t == xm_songs_fuzz ]] && extra=("$dir/pairs")
  date -u +%FT%TZ >"$dir/logs/$t.start"
  (
    cd "$dir"
    "bin/quor_$t" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=20 \
      -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix="$dir/artifacts/$t/" \
      -print_final_stats=1 "corpus/$t" seeds "${extra[@]}" >"logs/$t.log" 2>&1
    date -u +%FT%TZ >"logs/$t.end"
  ) &
done
wait
