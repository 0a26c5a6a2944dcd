#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The CPU time of quor-xm play's main thread (keys, the position record, the screen) while it
# plays the 32-channel test song on a terminal in tmux (150 x 40 unless told), against the same
# with --quiet in the same run: the main thread's time on a processor from /proc (the scheduler's
# count) between the 2nd and the 18th second, as a share of one core. The sound goes to SDL's
# disk driver at a real device's pace.
# Usage: bench/screen_cpu.sh BUILD_BIN [WIDTH HEIGHT]
set -euo pipefail
bin=$1
width=${2:-150}
height=${3:-40}
d=$(mktemp -d)
server="quor-screen-cpu-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$d"' EXIT
"$bin/quor-xm-modules" "$d" >/dev/null
printf 'echo $$ >"%s/pid.$1"\nshift\nexec "$@"\n' "$d" >"$d/run.sh"
# main_ns PID: the main thread's time on a processor in nanoseconds (the scheduler's own count,
# finer than the clock ticks of stat).
main_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
n=0
for mode in screen quiet; do
  n=$((n + 1))
  extra=""
  [ $mode = quiet ] && extra=--quiet
  tmux -L "$server" -f /dev/null new-session -d -s "s$n" -x "$width" -y "$height" \
    "bash $d/run.sh $mode env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null $bin/quor-xm play $d/song32.xm --loop --seconds 20 $extra; sleep 30"
done
sleep 2
a_screen=$(main_ns "$(cat "$d/pid.screen")") a_quiet=$(main_ns "$(cat "$d/pid.quiet")")
sleep 16
b_screen=$(main_ns "$(cat "$d/pid.screen")") b_quiet=$(main_ns "$(cat "$d/pid.quiet")")
awk -v s=$((b_screen - a_screen)) -v q=$((b_quiet - a_quiet)) 'BEGIN {
  printf "main thread over 16 s: screen %.3f %% of a core, --quiet %.3f %%, the screen %.3f %%\n",
    s / 1e9 / 16 * 100, q / 1e9 / 16 * 100, (s - q) / 1e9 / 16 * 100 }'
