#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-xm play on a terminal whose standard input is a pipe bringing the module: the keys come
# from the controlling terminal, as less and mpv take them (space pauses, q stops at once);
# without a controlling terminal the status line says there are no keys. Run in tmux, with the
# sound through SDL's disk driver; skipped where tmux is missing.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
unset TMUX
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
d=$QUOR_TMP
"$bin/quor-xm-modules" "$d" >/dev/null || fail "quor-xm-modules failed"
server="quor-keys-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null; cleanup' EXIT
t() { tmux -L "$server" -f /dev/null "$@"; }
session=keys0
screen() { t capture-pane -p -t "$session"; }
shows() { screen | grep -q -- "$1"; }
# play_in_tmux COMMAND: starts it in a session of its own, 150 columns wide; its status lands in
# $d/status. The sessions before it stay until the end: killing the last one would take the tmux
# server down under the next one's start.
play_in_tmux() {
  rm -f "$d/status"
  session=keys$((${session#keys} + 1))
  t new-session -d -s "$session" -x 150 -y 10 "$1; echo \$? >$d/status.tmp; mv $d/status.tmp $d/status; sleep 60"
}
disk="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$d/sound.raw"

echo "-- the module through a pipe: space pauses, q stops"
play_in_tmux "cat '$d/song8.xm' | env $disk '$bin/quor-xm' play - --seconds 60"
wait_for 20 shows 'volume 64' || fail "no status line: $(screen)"
shows 'no keys' && fail "keys said to be missing on a terminal: $(screen)"
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "space did not pause: $(screen)"
start=$SECONDS
t send-keys -t "$session" q
wait_for 10 test -e "$d/status" || fail "q did not stop it: $(screen)"
[ "$(cat "$d/status")" = 0 ] || fail "stopped by q with status $(cat "$d/status")"
[ $((SECONDS - start)) -le 5 ] || fail "q took $((SECONDS - start)) s"

echo "-- --volume and the keys, through the pipe"
play_in_tmux "cat '$d/song8.xm' | env $disk '$bin/quor-xm' play - --volume 40 --seconds 60"
wait_for 20 shows 'volume 40' || fail "--volume 40 not shown: $(screen)"
t send-keys -t "$session" +
wait_for 10 shows 'volume 44' || fail "+ did not raise the volume: $(screen)"
t send-keys -t "$session" Escape
wait_for 10 test -e "$d/status" || fail "Escape did not stop it: $(screen)"
[ "$(cat "$d/status")" = 0 ] || fail "stopped by Escape with status $(cat "$d/status")"

echo "-- no controlling terminal: the status line says there are no keys"
play_in_tmux "cat '$d/song8.xm' | setsid -w env $disk '$bin/quor-xm' play - --seconds 1.5"
wait_for 20 shows 'no keys' || fail "no word of missing keys: $(screen)"
wait_for 20 test -e "$d/status" || fail "play without keys did not end by itself"
[ "$(cat "$d/status")" = 0 ] || fail "play without keys ended with status $(cat "$d/status")"
echo ok
