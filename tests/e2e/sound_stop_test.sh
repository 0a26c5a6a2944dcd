#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A sound device that stops taking data, made with SDL's disk driver writing into a pipe. A reader
# that goes away makes the driver's next write fail, which is how SDL loses a device (it disables
# it and posts SDL_AUDIODEVICEREMOVED, as for a headset pulled out); a reader that stops reading
# leaves the driver stuck in a write, so the device's position stands. Either way quor-xm play
# says so within 2 s and ends with status 1, and quor goes on presenting frames without sound
# and ends on Escape with status 0.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
xm="$bin/quor-xm"
d=$QUOR_TMP
"$bin/quor-xm-modules" "$d" >/dev/null || fail "quor-xm-modules failed"
module=$d/song8.xm
now_ms() { echo $(($(date +%s%N) / 1000000)); }
bytes_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
at_least_bytes() { [ "$(bytes_of "$1")" -ge "$2" ]; }
exists() { [ -e "$1" ]; }
# Two seconds of sound at the device's pace.
two_seconds=$((2 * 176400))
# A pipe holds 64 KiB that the driver may still write after its reader stopped: 0.37 s of sound.
pipe_ms=372

# leaving NAME: a pipe whose reader takes two seconds of sound and goes away, noting when in
# $d/NAME.left.
leaving() {
  mkfifo "$d/$1.fifo"
  (
    head -c $two_seconds "$d/$1.fifo" >/dev/null
    now_ms >"$d/$1.left"
  ) &
  QUOR_PIDS+=($!)
}
# stalling NAME: a pipe whose reader is stopped once two seconds of sound have come through
# (stall NAME), noting when in $d/NAME.left.
stalling() {
  mkfifo "$d/$1.fifo"
  cat "$d/$1.fifo" >"$d/$1.raw" &
  local pid=$!
  QUOR_PIDS+=("$pid")
  eval "$1_reader=$pid"
}
stall() {
  local reader=${1}_reader
  wait_for 60 at_least_bytes "$d/$1.raw" $two_seconds || fail "$1: no sound reached the device"
  kill -STOP "${!reader}"
  now_ms >"$d/$1.left"
}
# A stopped reader takes no signal but SIGKILL until it is continued.
unstall() {
  local reader=${1}_reader
  [ -z "${!reader:-}" ] || kill -CONT "${!reader}" 2>/dev/null
}
trap 'unstall quor_stuck; unstall xm_stuck; cleanup' EXIT
disk() { echo env -u SDL_DISKAUDIODELAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/$1.fifo"; }

# play NAME: quor-xm play into NAME's pipe, in the background; its status and the time it ended
# in $d/NAME.rc and $d/NAME.end.
play() {
  (
    # shellcheck disable=SC2046
    $(disk "$1") "$xm" play "$module" </dev/null >"$d/$1.out" 2>"$d/$1.err"
    echo $? >"$d/$1.rc"
    now_ms >"$d/$1.end"
  ) &
  QUOR_PIDS+=($!)
}
# played NAME ALLOWED_MS: quor-xm ended with status 1 and the message, at most ALLOWED_MS after
# its device stopped taking data.
played() {
  wait_for 30 exists "$d/$1.end" || fail "quor-xm play ($1): still running 30 s after its device stopped"
  local rc took
  rc=$(cat "$d/$1.rc") took=$(($(cat "$d/$1.end") - $(cat "$d/$1.left")))
  echo "   $1: ended $took ms after the device stopped taking data"
  [ "$rc" -eq 1 ] || fail "quor-xm play ($1): status $rc, not 1"
  [ "$(cat "$d/$1.err")" = "quor-xm: $module: the sound device stopped" ] ||
    fail "quor-xm play ($1): message '$(cat "$d/$1.err")'"
  [ ! -s "$d/$1.out" ] || fail "quor-xm play ($1): printed '$(cat "$d/$1.out")'"
  [ "$took" -le "$2" ] || fail "quor-xm play ($1): ended $took ms after the device stopped, more than $2"
}

echo "-- quor: a device that goes away and one that stalls, both under the splash (in the background)"
leaving quor_gone
# shellcheck disable=SC2046
quor_background quor_gone $(disk quor_gone)
stalling quor_stuck
# shellcheck disable=SC2046
quor_background quor_stuck $(disk quor_stuck)

echo "-- quor-xm play: the reader goes away, so SDL loses the device"
leaving xm_gone
play xm_gone
wait_for 60 exists "$d/xm_gone.left" || fail "the reader never took two seconds of sound"
played xm_gone 2000

echo "-- quor-xm play: the reader stops, so the device's position stands"
stalling xm_stuck
play xm_stuck
stall xm_stuck
played xm_stuck $((2000 + pipe_ms))
unstall xm_stuck

echo "-- quor-xm play on a terminal: the message stands on a line of its own"
# After the screen: the terminal back from the alternate screen, where the cursor was before it,
# and the message from there.
leaving pty_gone
script -qfec "$(disk pty_gone) $xm play $module" /dev/null </dev/null >"$d/pty_gone.out" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "quor-xm play on a terminal: status $rc, not 1"
grep -qa 'volume 64' "$d/pty_gone.out" || fail "quor-xm play on a terminal: no screen: $(cat "$d/pty_gone.out")"
shown=$(tr -d '\r' <"$d/pty_gone.out")
[ "${shown##*$'\e[?1049l'}" = "quor-xm: $module: the sound device stopped" ] ||
  fail "quor-xm play on a terminal: the message is not a line of its own: $(tail -c 200 "$d/pty_gone.out")"

echo "-- quor: frames go on without sound, and Escape ends it"
stall quor_stuck
wait_for 60 exists "$d/quor_gone.left" || fail "quor: the reader never took two seconds of sound"
for run in quor_gone quor_stuck; do
  count=$(grep -c $'\r$' "$d/$run.out")
  # Three more frame-rate lines once the device stopped: the frame loop does not wait on it.
  wait_for 30 lines_at_least "$d/$run.out" $((count + 3)) || fail "$run: the frame-rate lines stopped"
  ! tail -n 3 "$d/$run.out" | grep -q $'^0\r$' || fail "$run: a second without frames"
done
for run in quor_gone quor_stuck; do quor_escape $run $run; done
unstall quor_stuck
echo ok
