#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How fast quor-frames --video captures the intro: S seconds (default 60) into .mkv (FFV1, FLAC)
# and .mp4 (H.264, AAC), REPEATS runs of each taken in turn, so that the machine's drift touches
# both. Each row gives the median wall time, its ratio to the S seconds the video plays (the
# target for .mkv is at most 0.5) and the median CPU time of the whole capture, ffmpeg included;
# the last row is the floor of our own side: the same pictures composed and written to
# /dev/null as raw frames. The load average before and after says how busy the machine was.
#
# Usage: bench/video_speed.sh [--seconds S] [--repeats R] [--bin DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
repeats=3
bin=$root/build/bin
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --repeats) repeats=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "video_speed: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v ffmpeg >/dev/null || { echo "video_speed: ffmpeg is not installed" >&2; exit 1; }
[ -x "$bin/quor-frames" ] || { echo "video_speed: no $bin/quor-frames (build the release preset)" >&2; exit 1; }
# The files go to memory when there is room, so that the disk is not part of the figure.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/quor-video-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Frames after the splash that the capture composes (the splash's 480 pictures cost next to nothing).
frames=$(awk -v s="$seconds" 'BEGIN { n = s * 60 - 480; if (n < 1) n = 1; printf "%d", n }')

TIMEFORMAT='%R %U %S'
run() {  # run NAME COMMAND...: appends "wall cpu" to $work/NAME.times; a failed run ends the script
  local name=$1
  shift
  if ! { time "$@" >/dev/null 2>"$work/err"; } 2>"$work/time"; then
    echo "video_speed: $name capture failed:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time" >>"$work/$name.times"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors"
for ((r = 0; r < repeats; ++r)); do
  run mkv "$bin/quor-frames" --video "$work/v.mkv" --seconds "$seconds"
  run mp4 "$bin/quor-frames" --video "$work/v.mp4" --seconds "$seconds"
  run raw sh -c '"$0" --frames "1-$1" --raw >/dev/null' "$bin/quor-frames" "$frames"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %14s %10s\n' "capture of $seconds s" "wall s" "wall / $seconds s" "CPU s"
for name in mkv mp4 raw; do
  wall=$(cut -d' ' -f1 "$work/$name.times" | median)
  cpu=$(cut -d' ' -f2 "$work/$name.times" | median)
  case $name in
    mkv) what=".mkv (FFV1, FLAC)" ;;
    mp4) what=".mp4 (H.264, AAC)" ;;
    raw) what="raw frames to /dev/null (floor)" ;;
  esac
  printf '%-34s %10.2f %14.3f %10.2f\n' "$what" "$wall" "$(awk -v w="$wall" -v s="$seconds" 'BEGIN { print w / s }')" "$cpu"
done
