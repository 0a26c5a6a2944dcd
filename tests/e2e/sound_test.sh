#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sound through SDL's disk driver, which writes what the device plays to a file: quor-xm play and
# quor deliver the song exactly as quor-xm render makes it, block for block, at the volume asked
# for; an interrupt stops playing cleanly (and ends it as the signal would, also while it reads a
# pipe); pausing stops the song time and resuming goes on from
# there, and keys pressed in a pause move nothing (a new volume is heard from where the song
# stood); without a sound device quor runs silent and quor-xm says so.
#
# The disk driver plays in real time, so every wait below is for a state to be reached, with a
# deadline far beyond what an idle machine needs; nothing depends on how fast the machine is.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
xm="$bin/quor-xm"
d=$QUOR_TMP
song="$(cd "$(dirname "$0")/../.." && pwd)/assets/song.xm"
"$bin/quor-xm-modules" "$d" >/dev/null || fail "quor-xm-modules failed"
module=$d/song8.xm
"$xm" render "$module" -o "$d/module.wav" --seconds 20 || fail "render of the test module failed"
# quor plays from the start of the script to its end: the reference outlasts it.
"$xm" render "$song" -o "$d/song.wav" --seconds 120 || fail "render of the built-in song failed"

# The driver writes to $SDL_DISKAUDIOFILE at the pace of a real device (an empty or zero delay
# would make it write as fast as it can). Run through env, so that $! is the program itself.
disk() { echo env -u SDL_DISKAUDIODELAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/$1"; }
bytes_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
at_least_bytes() { [ "$(bytes_of "$1")" -ge "$2" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "-- quor: the built-in song, and a sound driver that does not exist (both run in the background)"
# shellcheck disable=SC2046
quor_background sound $(disk quor.raw)
quor_background silent env SDL_AUDIODRIVER=nonesuch

echo "-- quor-xm play without a terminal: 10 s"
# shellcheck disable=SC2046
$(disk play.raw) "$xm" play "$module" --seconds 10 </dev/null >"$d/play.out" 2>"$d/play.err" &
play_pid=$!
QUOR_PIDS+=($play_pid)

echo "-- quor-xm play, interrupted"
# shellcheck disable=SC2046
$(disk int.raw) "$xm" play "$module" </dev/null >/dev/null 2>"$d/int.err" &
int_pid=$!
QUOR_PIDS+=($int_pid)
# Two seconds of sound reached the device, then the interrupt.
wait_for 60 at_least_bytes "$d/int.raw" $((2 * 176400)) || fail "interrupted play: no sound reached the device"
kill -INT $int_pid
# Ended as the interrupt ends a program, so that a shell loop over files stops (128 + 2).
expect_exit $int_pid 20 130 "quor-xm play after an interrupt"
grep -v '^CRITICAL: ' "$d/int.err" | grep -q . && fail "interrupted play wrote: $(cat "$d/int.err")"
"$bin/quor_pcm_match" "$d/int.raw" "$d/module.wav" 1.5 || fail "interrupted play"

echo "-- quor-xm play, interrupted while it reads a pipe that brings nothing"
mkfifo "$d/never.fifo"
exec 5<>"$d/never.fifo"
# shellcheck disable=SC2046
$(disk never.raw) "$xm" play - <"$d/never.fifo" >/dev/null 2>"$d/never.err" 5>&- &
never_pid=$!
QUOR_PIDS+=($never_pid)
# Once it catches the interrupt (SIGINT is bit 2 of SigCgt), it is reading or about to.
catches_int() { [ $((0x$(sed -n 's/^SigCgt:\t*//p' /proc/"$never_pid"/status 2>/dev/null || echo 0) & 2)) -ne 0 ]; }
wait_for 20 catches_int || fail "quor-xm play - does not catch SIGINT"
sleep 0.2
kill -INT $never_pid
expect_exit $never_pid 10 130 "quor-xm play - interrupted while reading"
exec 5>&-
[ ! -s "$d/never.err" ] || fail "interrupted while reading, it said: $(cat "$d/never.err")"

echo "-- quor-xm play from a pipe, without --seconds: one pass (3.2 s), then it stops by itself"
"$xm" render "$d/drums.xm" -o "$d/drums.wav" --seconds 10 || fail "render of drums.xm failed"
# shellcheck disable=SC2046
cat "$d/drums.xm" | $(disk pass.raw) "$xm" play - >/dev/null 2>"$d/pass.err" &
pass_pid=$!
QUOR_PIDS+=($pass_pid)
expect_exit $pass_pid 60 0 "quor-xm play - for one pass"
"$bin/quor_pcm_match" "$d/pass.raw" "$d/drums.wav" 2.5 || fail "quor-xm play - for one pass"
[ "$(bytes_of "$d/pass.raw")" -lt $((8 * 176400)) ] || fail "one pass of 3.2 s played for more than 8 s"

echo "-- quor-xm play --volume: every block at that volume, from the first"
"$xm" render "$module" -o "$d/quiet.wav" --seconds 4 --volume 40 || fail "render --volume 40 failed"
# shellcheck disable=SC2046
$(disk quiet.raw) "$xm" play "$module" --seconds 2 --volume 40 </dev/null >/dev/null 2>"$d/quiet.err" ||
  fail "play --volume 40: status $?: $(cat "$d/quiet.err")"
"$bin/quor_pcm_match" "$d/quiet.raw" "$d/quiet.wav" 1.5 || fail "play --volume 40"

echo "-- quor-xm play of a list: a file that cannot be played is named and skipped, the rest plays"
printf 'not a module at all' >"$d/words.xm"
# shellcheck disable=SC2046
$(disk list.raw) "$xm" play "$d/missing.xm" "$d/drums.xm" "$d/words.xm" </dev/null >"$d/list.out" 2>"$d/list.err"
rc=$?
[ $rc -eq 1 ] || fail "a list with files skipped: status $rc, not 1"
[ "$(cat "$d/list.err")" = "quor-xm: $d/missing.xm: cannot open: No such file or directory"$'\n'"quor-xm: $d/words.xm: not a module of a format the player knows (XM, MOD, S3M, IT)" ] ||
  fail "a list with files skipped said: $(cat "$d/list.err")"
"$bin/quor_pcm_match" "$d/list.raw" "$d/drums.wav" 2.5 || fail "the playable file of a list"

echo "-- quor-xm play --shuffle: every file once, in an order the seed repeats, not only the order given"
# shuffled SEED: the songs and the file skipped, in the order they come, on a terminal whose TERM
# draws no screen, so that the status line and the messages follow one another there.
shuffled() {
  QUOR_XM_SHUFFLE_SEED=$1 TERM=dumb script -qfec \
    "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null $xm play $d/song4.xm $d/missing.xm $d/tone.xm $d/song8.xm --shuffle --seconds 0.3" \
    /dev/null </dev/null | tr '\r' '\n' |
    awk '/volume/ { t = substr($0, 1, 20); sub(/ +$/, "", t); print t; next } /missing\.xm: cannot open/ { print "missing" }' |
    uniq | paste -sd, -
}
orders=()
for seed in 1 2 3 4 5; do
  order=$(shuffled $seed)
  [ "$(tr , '\n' <<<"$order" | sort | paste -sd, -)" = "missing,song 4,song 8,tone" ] ||
    fail "--shuffle with seed $seed: not every file once: $order"
  [ "$(shuffled $seed)" = "$order" ] || fail "--shuffle with seed $seed: another order the second time: $order, $(shuffled $seed)"
  orders+=("$order")
done
[ "$(printf '%s\n' "${orders[@]}" | sort -u | wc -l)" -ge 3 ] || fail "--shuffle: five seeds, fewer than three orders: ${orders[*]}"
printf '%s\n' "${orders[@]}" | grep -qvx 'song 4,missing,tone,song 8' || fail "--shuffle: the order given: ${orders[*]}"
QUOR_XM_SHUFFLE_SEED=x1 "$xm" play "$d/tone.xm" --shuffle </dev/null >/dev/null 2>"$d/err"; rc=$?
[ $rc -eq 2 ] && [ "$(cat "$d/err")" = "quor-xm: QUOR_XM_SHUFFLE_SEED=x1: wants a whole number from 0 to 18446744073709551615" ] ||
  fail "a seed that is not a number: status $rc, $(cat "$d/err")"

echo "-- quor-xm play's status line on a terminal: pause, resume, volume, q"
mkfifo "$d/keys"
# Standard error elsewhere, so the status line in place of the screen (quor_xm_keys_test.sh
# drives the screen).
# shellcheck disable=SC2046
$(disk pty.raw) script -qfec "$xm play $module --seconds 120 2>$d/pty.err" /dev/null <"$d/keys" >"$d/pty.out" 2>&1 &
pty_pid=$!
QUOR_PIDS+=($pty_pid)
exec 3>"$d/keys"
# The live line drawn last, leaving out the one being drawn now, which may be incomplete.
out=$d/pty.out
lines() { tr '\r' '\n' <"$out" | sed '$d' | grep -a 'volume'; }
last_line() { lines | tail -n 1; }
line_count() { lines | wc -l; }
song_time() { last_line | grep -ao '[0-9]*:[0-9][0-9]\.[0-9][0-9][0-9]' | tail -n 1 | awk -F: '{ printf "%d", ($1 * 60 + $2) * 1000 }'; }
time_past() { local t; t=$(song_time); [ -n "$t" ] && [ "$t" -gt "$1" ]; }
last_line_has() { last_line | grep -q -- "$1"; }
last_line_lacks() { ! last_line | grep -q -- "$1"; }

wait_for 60 time_past 1000 || fail "no live line with a running song time: $(last_line)"
grep -qa 'song 8' "$d/pty.out" || fail "the title is not shown: $(last_line)"
lines | grep -q 'L [#]*#[.]*  R [#]*#[.]*  ' || fail "never a level in the bars: $(last_line)"
printf ' ' >&3
wait_for 20 last_line_has paused || fail "space did not pause: $(last_line)"
sleep 0.5
# Nothing is heard while paused: the bars show nothing.
last_line | grep -q ' L \.*  R \.*  ' || fail "level bars while paused: $(last_line)"
t1=$(song_time) n1=$(line_count)
sleep 2
t2=$(song_time) n2=$(line_count)
[ "$n2" -gt "$n1" ] || fail "the live line was not redrawn while paused"
[ "$t1" -eq "$t2" ] || fail "song time moved while paused: $t1 ms, then $t2 ms"
r0=$(now_ms)
printf ' ' >&3
wait_for 20 time_past "$t2" || fail "song time stood still after resuming: $(last_line)"
r1=$(now_ms) t3=$(song_time)
last_line_lacks paused || fail "space did not resume: $(last_line)"
# From where it stood: no more song time than wall time has passed since the key (with room for
# a block, the driver's pace and the line's redraw), so the paused seconds are not in it.
[ $((t3 - t2)) -le $(((r1 - r0) * 102 / 100 + 200)) ] || fail "song time $t2 ms, $((r1 - r0)) ms after resuming $t3 ms"
wait_for 60 time_past $((t2 + 1000)) || fail "the song time does not go on after resuming: $(last_line)"
printf -- '-' >&3
wait_for 20 last_line_has 'volume 60' || fail "- did not lower the volume: $(last_line)"
printf '++' >&3
wait_for 20 last_line_has 'volume 64' || fail "+ did not raise the volume to 64: $(last_line)"
printf '+' >&3
sleep 0.5
last_line_has 'volume 64' || fail "+ went past 64: $(last_line)"
printf 'q' >&3
expect_exit $pty_pid 20 0 "quor-xm play after q"
exec 3>&-
lines | grep -q 'volume 68' && fail "+ went past 64"

echo "-- quor-xm play: keys in a pause move nothing; a new mix is heard from where the song stands"
"$xm" render "$module" -o "$d/module48.wav" --seconds 20 --volume 48 || fail "render --volume 48 failed"
# paused_keys NAME KEYS: plays the module on a terminal, pauses it after a second, sends the keys
# one by one, resumes and stops two seconds later. The disk driver writes into a FIFO that the
# test holds open as well, so that a device opened again on resume writes on into the same
# capture, $d/NAME.raw.
paused_keys() {
  local name=$1 keys=$2 k
  mkfifo "$d/$name.fifo" "$d/$name.keys"
  exec 4<>"$d/$name.fifo"
  cat "$d/$name.fifo" >"$d/$name.raw" 4>&- &
  local reader=$!
  script -qfec "env -u SDL_DISKAUDIODELAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$d/$name.fifo $xm play $module --seconds 120 2>$d/$name.err" \
    /dev/null <"$d/$name.keys" >"$d/$name.out" 2>&1 4>&- &
  local pid=$!
  QUOR_PIDS+=($pid)
  exec 3>"$d/$name.keys"
  out=$d/$name.out
  wait_for 60 time_past 1000 || fail "$name: no running song time: $(last_line)"
  printf ' ' >&3
  wait_for 20 last_line_has paused || fail "$name: space did not pause: $(last_line)"
  sleep 0.3
  local t1
  t1=$(song_time)
  for k in $(grep -o . <<<"$keys"); do
    printf -- '%s' "$k" >&3
    sleep 0.15
  done
  sleep 0.3
  [ "$(song_time)" = "$t1" ] || fail "$name: the keys moved the paused song from $t1 ms to $(song_time) ms"
  printf ' ' >&3
  wait_for 20 time_past $((t1 + 2000)) || fail "$name: the song did not play on: $(last_line)"
  printf 'q' >&3
  expect_exit $pid 20 0 "$name: quor-xm play after q"
  exec 3>&- 4>&-
  wait $reader
}
paused_keys pause_mute mmmmmmmmmm
"$bin/quor_pcm_match" "$d/pause_mute.raw" "$d/module.wav" 2.5 "$d/module.wav" || fail "m ten times in a pause"
paused_keys pause_volume ----
"$bin/quor_pcm_match" "$d/pause_volume.raw" "$d/module.wav" 2.5 "$d/module48.wav" || fail "- four times in a pause"

echo "-- quor-xm play on a terminal: Escape stops"
mkfifo "$d/keys2"
script -qfec "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$d/esc.raw $xm play $module 2>$d/esc.err" /dev/null <"$d/keys2" \
  >"$d/esc.out" 2>&1 &
esc_pid=$!
QUOR_PIDS+=($esc_pid)
exec 3>"$d/keys2"
wait_for 60 grep -qa 'volume 64' "$d/esc.out" || fail "no live line: $(cat "$d/esc.out")"
printf '\033' >&3
expect_exit $esc_pid 20 0 "quor-xm play after Escape"
exec 3>&-

echo "-- quor-xm play: what cannot be played"
printf 'not a module at all' >"$d/text.xm"
check_refused() {
  local file=$1 want=$2
  shift 2
  "$@" "$xm" play "$file" </dev/null >"$d/out" 2>"$d/err"
  local rc=$?
  [ $rc -eq 1 ] || fail "play $file: status $rc, not 1"
  [ "$(cat "$d/err")" = "quor-xm: $file: $want" ] || fail "play $file: message '$(cat "$d/err")'"
  [ ! -s "$d/out" ] || fail "play $file: printed '$(cat "$d/out")'"
}
check_refused "$d/text.xm" "not a module of a format the player knows (XM, MOD, S3M, IT)" $(disk bad.raw)
check_refused "$d/missing.xm" "cannot open: No such file or directory" $(disk bad.raw)
check_refused "$d" "cannot read: Is a directory" $(disk bad.raw)
# No device: the reason and a hint, not a fault of the file, which is not named.
no_device() {
  local driver=$1
  shift
  "$@" "$xm" play "$module" </dev/null >"$d/out" 2>"$d/err"
  local rc=$?
  [ $rc -eq 1 ] || fail "play with SDL_AUDIODRIVER=$driver: status $rc, not 1"
  # The device's own reason after "no sound device: ", then the hint.
  [ "$(sed -n 1p "$d/err" | cut -c1-26)" = "quor-xm: no sound device: " ] && [ "$(wc -l <"$d/err")" -eq 2 ] &&
    [ "$(sed -n 2p "$d/err")" = "quor-xm: SDL_AUDIODRIVER=$driver found none: unset it, or name another driver such as pulseaudio, pipewire or alsa (quor-xm(1), ENVIRONMENT)" ] ||
    fail "play with SDL_AUDIODRIVER=$driver: message '$(cat "$d/err")'"
  [ ! -s "$d/out" ] || fail "play with SDL_AUDIODRIVER=$driver: printed '$(cat "$d/out")'"
}
no_device nonesuch env SDL_AUDIODRIVER=nonesuch
# A sound library that complains while it fails to find a device must not reach the user.
printf 'pcm.!default { type hw card nonesuch }\n' >"$d/asound.conf"
no_device alsa env SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$d/asound.conf"

echo "-- quor-xm play: 10 s, as rendered"
expect_exit $play_pid 60 0 "quor-xm play --seconds 10"
[ ! -s "$d/play.out" ] || fail "printed a live line without a terminal: $(cat "$d/play.out")"
# The disk driver keeps a real device's pace only roughly; the whole capture must match and hold
# most of the ten seconds.
"$bin/quor_pcm_match" "$d/play.raw" "$d/module.wav" 8 || fail "quor-xm play"

echo "-- quor: frame-rate lines, Escape, and the song as rendered"
# Twelve seconds of sound: all of the splash and the first seconds of the frame loop.
wait_for 120 at_least_bytes "$d/quor.raw" $((12 * 176400)) || fail "quor: less than 12 s of sound reached the device"
for run in sound silent; do
  wait_for 60 lines_at_least "$d/$run.out" 2 || fail "$run: fewer than two frame-rate lines"
done
for run in sound silent; do quor_escape $run "quor ($run)"; done
"$bin/quor_pcm_match" "$d/quor.raw" "$d/song.wav" 11 || fail "quor"
echo ok
