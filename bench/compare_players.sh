#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU time per second of audio of three XM players rendering the same modules to 44100 Hz 16-bit
# stereo WAVE files with linear interpolation: quor-xm render, xmp (libxmp) and openmpt123
# (libopenmpt), all run as black boxes, side by side in one run. Each figure is user + system CPU
# time per second of audio, the least of REPEATS runs; the ratios say how many times faster
# quor-xm is than each peer. The files are written to a memory file system when there is one, so
# that the disk is not part of the figure.
#
# Usage: bench/compare_players.sh [--seconds S] [--repeats R] [--bin DIR] [MODULE.xm...]
# It renders the songs of 4, 8, 16 and 32 channels made by quor-xm-modules, slides8.xm (8 channels
# whose gains move nearly every tick) and short4.xm (a short song rendered for 5 s, or S if less,
# where each run's fixed costs dominate; its figures are over 20 runs in a row), then the modules
# given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=600
repeats=5
bin=$root/build/bin
modules=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --repeats) repeats=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) modules+=("$1"); shift ;;
  esac
done
for tool in xmp openmpt123; do
  command -v $tool >/dev/null || { echo "compare_players: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin/quor-xm" ] || { echo "compare_players: no $bin/quor-xm (build the release preset)" >&2; exit 1; }

if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=$(mktemp -d -p /dev/shm); else tmp=$(mktemp -d); fi
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/made"
"$bin/quor-xm-modules" "$tmp/made"
modules=("$tmp/made/song4.xm" "$tmp/made/song8.xm" "$tmp/made/song16.xm" "$tmp/made/song32.xm" "$tmp/made/slides8.xm"
  "$tmp/made/short4.xm" ${modules[@]+"${modules[@]}"})
short=$(awk -v s="$seconds" 'BEGIN { print s < 5 ? s : 5 }')

# cpu_seconds RUNS COMMAND...: user + system CPU time of one run, the least costly of the
# repeats, from the shell's own count of its children's time (to the millisecond) over RUNS runs
# in a row, so that a run of a few milliseconds is counted finer than the shell counts.
cpu_seconds() {
  local runs=$1 best="" t
  shift
  for _ in $(seq "$repeats"); do
    if ! t=$( (for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1 || exit 1; done; times) | awk -v n="$runs" 'NR == 2 {
        split($1, u, /[ms]/); split($2, s, /[ms]/); print (60 * u[1] + u[2] + 60 * s[1] + s[2]) / n }'); then
      echo "compare_players: failed: $*" >&2
      exit 1
    fi
    [ -n "$t" ] || { echo "compare_players: failed: $*" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%-24s %12s %12s %12s %10s %10s %10s\n' module "quor-xm" xmp openmpt123 "vs xmp" "vs openmpt" "vs faster"
printf '%-24s %12s %12s %12s %10s %10s %10s\n' "" "ms CPU/s" "ms CPU/s" "ms CPU/s" "" "" ""
for m in "${modules[@]}"; do
  name=$(basename "$m")
  cp "$m" "$tmp/in.xm"
  length=$seconds
  runs=1
  if [ "$m" = "$tmp/made/short4.xm" ]; then length=$short; runs=20; fi
  q=$(cpu_seconds $runs "$bin/quor-xm" render "$tmp/in.xm" -o "$tmp/q.wav" --seconds "$length")
  x=$(cpu_seconds $runs xmp -q -l -t "$length" -f 44100 -b 16 -i linear -o "$tmp/x.wav" "$tmp/in.xm")
  o=$(cpu_seconds $runs openmpt123 --quiet --render --force --samplerate 44100 --no-float --filter 2 --dither 0 --repeat -1 \
    --end-time "$length" "$tmp/in.xm")
  awk -v n="$name" -v q="$q" -v x="$x" -v o="$o" -v s="$length" 'BEGIN {
    qq = q > 0 ? q : 0.001
    best = x < o ? x : o
    printf "%-24s %12.2f %12.2f %12.2f %9.2fx %9.2fx %9.2fx\n", n, 1000 * q / s, 1000 * x / s, 1000 * o / s, x / qq, o / qq, best / qq
  }'
done
