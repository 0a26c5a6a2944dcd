#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-xm play on a terminal, driven in tmux (send-keys, capture-pane): the screen's rows and its
# marked row are the module's cells where the song stands; the seek, order, mute, next-file and
# quit keys do what they say, and seek keys pressed faster than the device follows add up; with 32
# channels the columns follow the channel cursor and s and x solo and mute channels past 9; files
# that cannot be played are each named as they are skipped, n and p follow a shuffled order that a
# seed repeats; the screen follows a resize; the terminal is left as it was after q, SIGTERM and
# Ctrl-C, which end it as the signal would, so that a shell loop over files stops; in the
# background (& and bg) it draws nothing and reads no keys while the sound plays on, and fg brings
# the screen back. Keys come from the controlling terminal when a pipe brings the module; without
# one the screen says there are no keys; with standard error elsewhere, or a terminal (TERM) that
# cannot show the screen, one status line without escape sequences, with --quiet nothing. The
# sound goes through SDL's disk driver. Skipped where tmux is missing.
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
lacks() { ! screen | grep -q -- "$1"; }
# The program's own process id lands in $d/pid.
printf 'echo $$ >"%s/pid"\nexec "$@"\n' "$d" >"$d/run.sh"
# play_in_tmux COMMAND [WIDTH HEIGHT]: starts it in a session of its own (150 x 30 unless told);
# its status lands in $d/status, the terminal's modes before and after it in $d/stty.before and
# $d/stty.after. The sessions before it stay until the end: killing the last one would take the
# tmux server down under the next one's start.
play_in_tmux() {
  rm -f "$d/status" "$d/pid" "$d/stty.before" "$d/stty.after"
  session=keys$((${session#keys} + 1))
  t new-session -d -s "$session" -x "${2:-150}" -y "${3:-30}" \
    "stty -g >$d/stty.before; $1; echo \$? >$d/status.tmp; stty -g >$d/stty.after; mv $d/status.tmp $d/status; sleep 60"
}
disk() { echo "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$d/${1:-sound}.raw"; }
xm="bash $d/run.sh $(disk) $bin/quor-xm"
ended_with() {
  wait_for 20 test -e "$d/status" || fail "$2: still running: $(screen)"
  [ "$(cat "$d/status")" = "$1" ] || fail "$2: status $(cat "$d/status"), not $1"
}
# After the program: the normal screen with its cursor shown and the terminal's modes as before.
restored() {
  [ "$(t display-message -p -t "$session" '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
    fail "$1: the terminal is left in the alternate screen or without its cursor"
  wait_for 10 test -e "$d/stty.after" || fail "$1: no modes after"
  cmp -s "$d/stty.before" "$d/stty.after" || fail "$1: the terminal's modes changed: $(cat "$d/stty.before") / $(cat "$d/stty.after")"
  lacks '? help' || fail "$1: the screen is left behind: $(screen)"
}

# What the screen says.
number_after() { screen | sed -n "s/.* $1 \([0-9]*\).*/\1/p" | head -n 1 | sed 's/^0*\([0-9]\)/\1/'; }
tenths() { screen | sed -n 's/^ \([0-9]*\):\([0-9][0-9]\)\.\([0-9]\) \/.*/\1 \2 \3/p' | head -n 1 |
  awk '{ printf "%d", ($1 * 60 + $2) * 10 + $3 }'; }
columns() { screen | grep -m 1 '^     |' | tr -cd '|' | wc -c | awk '{ print $1 - 1 }'; }
# The number of the first channel with a column.
first_column() { screen | grep -m 1 '^     |' | sed 's/^     | *\([0-9]*\).*/\1/'; }
# check_rows FILE WHAT: the pattern rows on the screen are the module's, the marked one the row
# the screen says is playing.
check_rows() {
  local cap pattern row n
  cap=$(screen)
  pattern=$(sed -n 's/.*  pattern \([0-9]*\)  row \([0-9]*\)\/.*/\1/p' <<<"$cap" | head -n 1)
  row=$(sed -n 's/.*  pattern \([0-9]*\)  row \([0-9]*\)\/.*/\2/p' <<<"$cap" | head -n 1)
  [ -n "$pattern" ] && [ -n "$row" ] || fail "$2: no pattern and row: $cap"
  "$bin/quor_xm_cells" "$1" $((10#$pattern)) $((10#$row)) "$(columns)" "$(first_column)" >"$d/cells" || fail "$2: quor_xm_cells"
  grep -E '^[> ] *[0-9]+ \|' <<<"$cap" >"$d/rows"
  n=$(wc -l <"$d/rows")
  [ "$n" -ge 10 ] || fail "$2: $n pattern rows on the screen: $cap"
  while IFS= read -r line; do
    grep -qxF -- "$line" "$d/cells" || fail "$2: a row that is not the module's: '$line'"
  done <"$d/rows"
  [ "$(grep -c '^>' "$d/rows")" = 1 ] || fail "$2: not one marked row: $cap"
  [ "$(grep '^>' "$d/rows")" = "$(grep '^>' "$d/cells")" ] || fail "$2: the marked row is not row $row: $cap"
}
bytes_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# silent_from FILE OFFSET BYTES: that stretch of the captured sound is all zero.
silent_from() { [ "$(tail -c +$(($2 + 1)) "$1" | head -c "$3" | tr -d '\0' | wc -c)" -eq 0 ]; }

echo "-- the screen: the rows and the marked row are the module's cells"
play_in_tmux "$xm play $d/song8.xm $d/pass_plain.xm --loop"
wait_for 20 shows 'song 8' || fail "no screen: $(screen)"
shows '(1 of 2)' || fail "the file's place in the list is not shown: $(screen)"
[ "$(columns)" = 8 ] || fail "8 channels fit 150 columns, $(columns) shown: $(screen)"
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "space did not pause: $(screen)"
sleep 0.3
check_rows "$d/song8.xm" "paused"

echo "-- seeking: l and h 10 s, k and j 1 s, ] the next order"
for key in l:100 h:-100 k:10 j:-10 Right:100 Left:-100 Up:10 Down:-10; do
  before=$(tenths)
  t send-keys -t "$session" "${key%:*}"
  want=$((before + ${key#*:}))
  wait_for 10 eval '[ "$(tenths)" -ge $((want - 1)) ] && [ "$(tenths)" -le $((want + 2)) ]' ||
    fail "${key%:*}: from $before to $(tenths) tenths, not $want"
done
sleep 0.3
check_rows "$d/song8.xm" "after the seeks"
order=$(number_after order)
t send-keys -t "$session" ']'
wait_for 10 eval '[ "$(number_after order)" = $((order + 1)) ]' || fail "] did not go to order $((order + 1)): $(screen)"
[ "$(number_after row)" -le 1 ] || fail "] did not start the order at its first row: $(screen)"
t send-keys -t "$session" '['
wait_for 10 eval '[ "$(number_after order)" = $order ]' || fail "[ did not go back to order $order: $(screen)"

echo "-- seek keys at a key-repeat rate add up: each counts from the seek before it"
t send-keys -t "$session" ' '
wait_for 10 lacks 'paused' || fail "space did not play on: $(screen)"
# KEY:PRESSES:TENTHS. Four 10 s steps stay within the 16 s song's pass and two more turns of its
# loop, where seeks are exact; further on a seek is taken within the loop.
for key in l:4:400 h:4:-400 k:5:50 j:5:-50; do
  before=$(tenths)
  presses=${key#*:}
  presses=${presses%:*}
  for ((n = 0; n < presses; n++)); do
    t send-keys -t "$session" "${key%%:*}"
    sleep 0.03
  done
  want=$((before + ${key##*:}))
  # Playing on meanwhile: up to 3 s more.
  wait_for 10 eval '[ "$(tenths)" -ge $((want - 1)) ] && [ "$(tenths)" -le $((want + 30)) ]' ||
    fail "$presses ${key%%:*} 30 ms apart: from $before to $(tenths) tenths, not $want"
  sleep 0.3
done
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "space did not pause: $(screen)"

echo "-- m mutes every channel and brings them back"
t send-keys -t "$session" ' '
wait_for 10 lacks 'paused' || fail "space did not play on: $(screen)"
t send-keys -t "$session" m
wait_for 10 shows 'muted' || fail "m did not mute: $(screen)"
sleep 0.5
at=$(bytes_of "$d/sound.raw")
sleep 1
silent_from "$d/sound.raw" "$at" 88200 || fail "sound while muted"
t send-keys -t "$session" m
wait_for 10 lacks 'muted' || fail "m did not unmute: $(screen)"
sleep 0.5
at=$(bytes_of "$d/sound.raw")
sleep 1
silent_from "$d/sound.raw" "$at" 88200 && fail "silence after unmuting"
t send-keys -t "$session" 2
wait_for 10 shows 'solo 2' || fail "2 did not solo channel 2: $(screen)"
screen | grep -q '| 1  muted    | 2 ' || fail "channel 1 not shown muted under solo 2: $(screen)"
t send-keys -t "$session" 2
wait_for 10 lacks 'solo 2' || fail "2 again did not hear every channel: $(screen)"

echo "-- a resize: as many channels as fit"
t resize-window -t "$session" -x 80 -y 24
wait_for 10 eval '[ "$(columns)" = 5 ]' || fail "80 columns: $(columns) channels shown: $(screen)"
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "space did not pause: $(screen)"
sleep 0.3
check_rows "$d/song8.xm" "at 80 columns"
t send-keys -t "$session" ' '

echo "-- n and p: the next and the previous file; q stops"
t send-keys -t "$session" n
wait_for 10 shows '(2 of 2)' || fail "n did not go to the next file: $(screen)"
shows pass_plain || fail "n: not the second file's title: $(screen)"
t send-keys -t "$session" p
wait_for 10 shows '(1 of 2)' || fail "p did not go back: $(screen)"
start=$SECONDS
t send-keys -t "$session" q
ended_with 0 "q"
[ $((SECONDS - start)) -le 5 ] || fail "q took $((SECONDS - start)) s"
restored "after q"

echo "-- 32 channels at 80 columns: < and > move across them, s and x hear one alone or mute it"
play_in_tmux "$xm play $d/song32.xm --loop" 80 24
wait_for 20 shows 'channels 1-5 of 32 shown' || fail "no channels line: $(screen)"
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "space did not pause: $(screen)"
for n in 1 2 3 4 5 6 7 8 9; do t send-keys -t "$session" '>'; done
wait_for 10 shows 'channels 6-10 of 32 shown' || fail "> nine times: not channels 6-10: $(screen)"
[ "$(first_column)" = 6 ] && [ "$(columns)" = 5 ] || fail "> nine times: columns from $(first_column): $(screen)"
sleep 0.3
check_rows "$d/song32.xm" "channels 6-10"
# levels: the levels line's characters, one a channel.
levels() { screen | sed -n 's/^ channels [0-9]*-[0-9]* of 32 shown  //p' | head -n 1; }
t send-keys -t "$session" s
wait_for 10 shows 'solo 10' || fail "s did not solo channel 10: $(screen)"
[ "$(levels | cut -c1-9,11-32 | tr -d x)" = "" ] && [ "$(levels | cut -c10)" != x ] ||
  fail "solo 10: not every other channel muted: '$(levels)'"
t send-keys -t "$session" s
wait_for 10 lacks 'solo' || fail "s again did not hear every channel: $(screen)"
t send-keys -t "$session" '>' '.' x
wait_for 10 shows '1 muted' || fail "x did not mute channel 12: $(screen)"
shows 'channels 8-12 of 32 shown' || fail "> to channel 12: not channels 8-12: $(screen)"
screen | grep -q '|12  muted    |' || fail "channel 12 not shown muted: $(screen)"
[ "$(levels | cut -c12)" = x ] && [ "$(levels | cut -c1-11,13-32 | tr -d x)" = "$(levels | cut -c1-11,13-32)" ] ||
  fail "x: not channel 12 alone muted: '$(levels)'"
t send-keys -t "$session" x
wait_for 10 lacks 'muted' || fail "x again did not bring channel 12 back: $(screen)"
t send-keys -t "$session" 3
wait_for 10 shows 'solo 3' || fail "3 did not solo channel 3: $(screen)"
shows 'channels 3-7 of 32 shown' || fail "3: the columns did not follow to channel 3: $(screen)"
t send-keys -t "$session" q
ended_with 0 "q with 32 channels"

echo "-- --shuffle: n and p follow the shuffled order, past a file that cannot be played both ways"
list="$d/song4.xm $d/missing.xm $d/tone.xm $d/song8.xm"
# The order a seed gives, learnt from the status line and the messages on a terminal whose TERM
# draws no screen: a seed that puts the missing file second.
for seed in 1 2 3 4 5 6 7 8 9 10; do
  order=$(QUOR_XM_SHUFFLE_SEED=$seed TERM=dumb script -qfec \
    "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null $bin/quor-xm play $list --shuffle --seconds 0.2" /dev/null </dev/null |
    tr '\r' '\n' | awk '/volume/ { t = substr($0, 1, 20); sub(/ +$/, "", t); print t; next } /missing\.xm: cannot open/ { print "missing" }' |
    uniq | paste -sd, -)
  [ "$(cut -d, -f2 <<<"$order")" = missing ] && break
done
[ "$(cut -d, -f2 <<<"$order")" = missing ] || fail "no seed of ten puts the missing file second"
IFS=, read -r first _ third fourth <<<"$order"
title_is() { screen | head -n 1 | grep -q "^ $1 .*($2 of 4)\$"; }
play_in_tmux "env QUOR_XM_SHUFFLE_SEED=$seed $xm play $list --shuffle --loop"
wait_for 20 title_is "$first" 1 || fail "seed $seed: not '$first' first: $(screen)"
t send-keys -t "$session" n
wait_for 10 title_is "$third" 3 || fail "n past the missing file: not '$third': $(screen)"
shows 'missing.xm: cannot open: No such file or directory (skipped)' || fail "the skipped file is not named: $(screen)"
t send-keys -t "$session" p
wait_for 10 title_is "$first" 1 || fail "p past the missing file: not '$first': $(screen)"
t send-keys -t "$session" n
wait_for 10 title_is "$third" 3 || fail "n again: not '$third': $(screen)"
t send-keys -t "$session" n
wait_for 10 title_is "$fourth" 4 || fail "n to the last: not '$fourth': $(screen)"
t send-keys -t "$session" p
wait_for 10 title_is "$third" 3 || fail "p from the last: not '$third': $(screen)"
t send-keys -t "$session" q
ended_with 1 "q after a file skipped"

echo "-- files that cannot be played are named as they are skipped, each of them; the status is then 1"
play_in_tmux "$xm play $d/missing.xm $d/gone.xm $d/song4.xm $d/song8.xm"
wait_for 20 shows 'song 4' || fail "the file after a missing one is not played: $(screen)"
for f in missing gone; do
  shows "$f.xm: cannot open: No such file or directory (skipped)" || fail "the skipped $f.xm is not named: $(screen)"
done
# Once a file played after them, they are not this file's news.
t send-keys -t "$session" n
wait_for 10 shows 'song 8' || fail "n did not go to the next file: $(screen)"
lacks '(skipped)' || fail "files skipped before the last file are still named: $(screen)"
t send-keys -t "$session" Escape
ended_with 1 "Escape after a file skipped"
restored "after Escape"
shows "quor-xm: $d/missing.xm: cannot open: No such file or directory" || fail "no message left after the screen: $(screen)"
shows "quor-xm: $d/gone.xm: cannot open: No such file or directory" || fail "no message left after the screen: $(screen)"

echo "-- SIGTERM: the terminal restored"
play_in_tmux "$xm play $d/song8.xm"
wait_for 20 shows 'song 8' || fail "no screen: $(screen)"
kill -TERM "$(cat "$d/pid")"
ended_with 143 "SIGTERM"
restored "after SIGTERM"

echo "-- Ctrl-C: the terminal restored, and a shell loop over files stops"
cat >"$d/loop.sh" <<EOF
for f in song8 song4; do
  echo \$f >>"$d/loop.log"
  $(disk) "$bin/quor-xm" play "$d/\$f.xm"
done
EOF
# The shell around the loop goes on after the interrupt to write the loop's status.
play_in_tmux "trap : INT; bash $d/loop.sh"
wait_for 20 shows 'song 8' || fail "no screen: $(screen)"
t send-keys -t "$session" C-c
ended_with 130 "Ctrl-C"
restored "after Ctrl-C"
[ "$(cat "$d/loop.log")" = song8 ] || fail "the loop went on after Ctrl-C: $(cat "$d/loop.log")"

echo "-- a terminal that cannot show the screen (TERM dumb, vt52 or unset): the status line, no escapes"
for term in dumb vt52 unset; do
  rm -f "$d/go" "$d/pane.out"
  if [ $term = unset ]; then prefix="env -u TERM"; else prefix="env TERM=$term"; fi
  # It starts once everything it writes reaches $d/pane.out.
  play_in_tmux "until [ -e $d/go ]; do sleep 0.1; done; $prefix $xm play $d/song8.xm --seconds 60"
  t pipe-pane -t "$session" -o "cat >>$d/pane.out"
  touch "$d/go"
  wait_for 20 shows 'song 8 .* L [#.]*  R [#.]*  volume 64' || fail "TERM $term: no status line: $(screen)"
  [ "$(screen | grep -c .)" = 1 ] || fail "TERM $term: more than one line: $(screen)"
  [ "$(t display-message -p -t "$session" '#{alternate_on}')" = 0 ] || fail "TERM $term: the alternate screen"
  t send-keys -t "$session" ' '
  wait_for 10 shows 'paused' || fail "TERM $term: space did not pause: $(screen)"
  t send-keys -t "$session" q
  ended_with 0 "TERM $term: q"
  grep -q "$(printf '\033')" "$d/pane.out" && fail "TERM $term: escape sequences written: $(od -c "$d/pane.out" | head)"
done

echo "-- in the background (& and bg): nothing drawn, no key read, the sound on; fg brings the screen"
play_in_tmux "bash --norc --noprofile -i"
wait_for 10 shows '[$#] *$' || fail "no shell prompt: $(screen)"
t send-keys -t "$session" "bash $d/run.sh $(disk bg) $bin/quor-xm play $d/song8.xm --loop &" Enter
wait_for 10 test -s "$d/pid" || fail "the player did not start"
pid=$(cat "$d/pid")
# Running, not stopped by the terminal (a read or a change of its modes would stop it), and
# heard: two seconds of sound reach the device.
wait_for 20 eval '[ "$(bytes_of "$d/bg.raw")" -ge $((2 * 176400)) ]' || fail "no sound from the background"
[[ "$(ps -o stat= -p "$pid")" != *T* ]] || fail "the player in the background is stopped: $(ps -o stat= -p "$pid")"
[ "$(t display-message -p -t "$session" '#{alternate_on}')" = 0 ] || fail "the background player took the screen"
lacks 'song 8' && lacks '? help' || fail "the background player drew: $(screen)"
# What is typed goes to the shell, not to the player.
t send-keys -t "$session" "echo typed-here-q" Enter
wait_for 10 eval 'screen | grep -qx "typed-here-q"' || fail "the shell did not get what was typed: $(screen)"
kill -0 "$pid" 2>/dev/null || fail "the player ended on keys typed to the shell"
t send-keys -t "$session" fg Enter
wait_for 10 shows '? help' || fail "fg did not bring the screen: $(screen)"
t send-keys -t "$session" ' '
wait_for 10 shows 'paused' || fail "no keys after fg: $(screen)"
t send-keys -t "$session" ' '
t send-keys -t "$session" C-z
wait_for 10 eval '[ "$(t display-message -p -t "$session" "#{alternate_on}")" = 0 ]' || fail "Ctrl-Z left the screen up"
t send-keys -t "$session" bg Enter
sleep 1
[[ "$(ps -o stat= -p "$pid")" != *T* ]] || fail "after bg the player is stopped: $(ps -o stat= -p "$pid")"
[ "$(t display-message -p -t "$session" '#{alternate_on}')" = 0 ] || fail "after bg the player took the screen"
at=$(bytes_of "$d/bg.raw")
wait_for 20 eval '[ "$(bytes_of "$d/bg.raw")" -ge $((at + 176400)) ]' || fail "no sound after bg"
t send-keys -t "$session" fg Enter
wait_for 10 shows '? help' || fail "fg after bg did not bring the screen: $(screen)"
t send-keys -t "$session" q
wait_for 10 eval '! kill -0 "$pid" 2>/dev/null' || fail "q after fg did not end the player"
wait_for 10 eval '[ "$(t display-message -p -t "$session" "#{alternate_on} #{cursor_flag}")" = "0 1" ]' ||
  fail "the terminal is left in the alternate screen or without its cursor"
t send-keys -t "$session" exit Enter
ended_with 0 "the shell"

echo "-- the module through a pipe: the keys from the terminal"
play_in_tmux "cat '$d/song8.xm' | $xm play - --volume 40 --seconds 60"
wait_for 20 shows 'volume 40' || fail "--volume 40 not shown: $(screen)"
shows 'no keys' && fail "keys said to be missing on a terminal: $(screen)"
t send-keys -t "$session" +
wait_for 10 shows 'volume 44' || fail "+ did not raise the volume: $(screen)"
t send-keys -t "$session" q
ended_with 0 "q through a pipe"
restored "after q through a pipe"

echo "-- no controlling terminal: the screen says there are no keys"
play_in_tmux "cat '$d/song8.xm' | setsid -w $(disk) '$bin/quor-xm' play - --seconds 1.5"
wait_for 20 shows 'no keys' || fail "no word of missing keys: $(screen)"
ended_with 0 "play without keys"

echo "-- standard error elsewhere: one status line; --quiet: nothing"
play_in_tmux "$xm play $d/song8.xm --seconds 60 2>/dev/null"
wait_for 20 shows 'song 8 .* L [#.]*  R [#.]*  volume 64' || fail "no status line: $(screen)"
[ "$(screen | grep -c .)" = 1 ] || fail "more than one line: $(screen)"
t send-keys -t "$session" q
ended_with 0 "q on the status line"
play_in_tmux "$xm play $d/song8.xm --seconds 2 --quiet"
sleep 1
[ -z "$(screen | tr -d ' \n')" ] || fail "--quiet showed: $(screen)"
ended_with 0 "--quiet"
echo ok
