#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-xm info and render: what a module holds, WAVE files of exactly N blocks that are the same
# on every run, and every bad input an error with its reason and nothing left behind.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
xm="$bin/quor-xm"
d=$QUOR_TMP
"$bin/quor-xm-modules" "$d" || fail "quor-xm-modules failed"
# A folder that is not there is made, parents and all; one that cannot be is one error.
"$bin/quor-xm-modules" "$d/new/deep" && [ -s "$d/new/deep/tone.xm" ] || fail "quor-xm-modules did not make its folder"
"$bin/quor-xm-modules" "$d/tone.xm/sub" 2>"$d/err"
[ $? -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm-modules: $d/tone.xm/sub: cannot create: Not a directory" ] ||
  fail "quor-xm-modules on a folder it cannot make: $(cat "$d/err")"
# Its options are options, not folders.
(cd "$d" && "$bin/quor-xm-modules" --help >"$d/out") || fail "quor-xm-modules --help"
head -n 1 "$d/out" | grep -qx 'usage: quor-xm-modules DIR \[--seeds\]' || fail "quor-xm-modules --help: $(cat "$d/out")"
"$bin/quor-xm-modules" --version | grep -q '^quor-xm-modules [0-9]' || fail "quor-xm-modules --version"
(cd "$d" && "$bin/quor-xm-modules" --bogus 2>"$d/err"); rc=$?
[ $rc -eq 2 ] && [ "$(cat "$d/err")" = "quor-xm-modules: unknown option --bogus"$'\n'"Try 'quor-xm-modules --help'." ] ||
  fail "quor-xm-modules --bogus: status $rc, $(cat "$d/err")"
[ ! -e "$d/--help" ] && [ ! -e "$d/--bogus" ] || fail "quor-xm-modules made a folder of an option"

# info
out=$("$xm" info "$d/song8.xm") || fail "info failed"
for want in 'title:        song 8' 'channels:     8' 'patterns:     3' 'instruments:  6' '    6: 1 sample' 'tracker:      Quor' \
  "file size:    $(stat -c %s "$d/song8.xm") bytes" 'duration:     0:16.0' 'song length:  5 orders' 'restart:      1' 'speed:        5' 'bpm:          125' 'frequencies:  linear'; do
  grep -qxF -- "$want" <<<"$out" || fail "info lacks '$want': $out"
done
grep -qx 'frequencies:  amiga' <<<"$("$xm" info "$d/tone_amiga.xm")" || fail "amiga table not shown"

# render: header, size and determinism
"$xm" render "$d/song8.xm" -o "$d/a.wav" --blocks 10 || fail "render failed"
[ "$(stat -c %s "$d/a.wav")" -eq $((44 + 10 * 4096)) ] || fail "10 blocks are not 40960 bytes of data"
[ "$(head -c 4 "$d/a.wav")" = RIFF ] || fail "not a RIFF file"
# PCM, 2 channels, 44100 Hz, 176400 bytes/s, block align 4, 16 bits
[ "$(od -An -tx1 -j20 -N16 "$d/a.wav" | tr -d " \n")" = 0100020044ac000010b1020004001000 ] ||
  fail "wrong format chunk"
"$xm" render "$d/song8.xm" -o "$d/b.wav" --blocks 10 2>/dev/null || fail "second render failed"
cmp -s "$d/a.wav" "$d/b.wav" || fail "two renders differ"
# The data is not silent, and the file is what a player of WAVE files reads.
[ "$(tail -c +45 "$d/a.wav" | tr -d '\0' | wc -c)" -gt 1000 ] || fail "render is silent"
"$xm" render "$d/song8.xm" -o "$d/s.wav" --seconds 1 || fail "--seconds failed"
[ "$(stat -c %s "$d/s.wav")" -eq $((44 + 44 * 4096)) ] || fail "1 s is not 44 blocks"
# Without a length: one pass of the song (tone.xm: 5 patterns of 16 rows at speed 6, 125 BPM, so
# 80 x 6 x 882 frames), in whole blocks.
"$xm" render "$d/tone.xm" -o "$d/default.wav" || fail "default render failed"
[ "$(stat -c %s "$d/default.wav")" -eq $((44 + (80 * 6 * 882 + 1023) / 1024 * 4096)) ] ||
  fail "default is not one pass in whole blocks"
# Volume 0 is silence; a lower volume is quieter.
"$xm" render "$d/song8.xm" -o "$d/quiet.wav" --blocks 10 --volume 0 || fail "--volume 0 failed"
[ "$(tail -c +45 "$d/quiet.wav" | tr -d '\0' | wc -c)" -eq 0 ] || fail "--volume 0 is not silent"
ls "$d"/*.part >/dev/null 2>&1 && fail "temporary files left behind"

# The progress bar: on a terminal only (script gives the render one), and the file the same.
"$xm" render "$d/tone.xm" -o "$d/p.wav" --blocks 50 2>"$d/err" || fail "render to a file failed"
[ ! -s "$d/err" ] || fail "a progress bar without a terminal: $(cat "$d/err")"
if command -v script >/dev/null; then
  script -qec "'$xm' render '$d/tone.xm' -o '$d/tty.wav' --blocks 50" /dev/null >"$d/tty" </dev/null ||
    fail "render on a terminal failed"
  grep -aq '\[#\{40\}\] 100%' "$d/tty" || fail "no full progress bar on a terminal: $(od -c "$d/tty" | tail -3)"
  cmp -s "$d/p.wav" "$d/tty.wav" || fail "the render on a terminal wrote a different file"
fi

# Usage errors: status 2, the reason and one line that points to --help, nothing else.
for args in "play" "info" "render $d/tone.xm" "render $d/tone.xm -o" "render $d/tone.xm -o $d/x.wav --blocks 0" \
  "render $d/tone.xm -o $d/x.wav --blocks 1x" "render $d/tone.xm -o $d/x.wav --seconds -1" \
  "render $d/tone.xm -o $d/x.wav --blocks 1 --seconds 1" "render $d/tone.xm -o $d/x.wav --volume 65" \
  "render $d/tone.xm -o $d/x.wav --second 5" "play $d/tone.xm --volume 65" \
  "render $d/tone.mod -o $d/x.wav --separation 101" "play $d/tone.mod --separation -1" \
  "info $d/tone.xm --blocks 3" "info $d/tone.xm --volume 3" "info $d/tone.xm $d/drums.xm" \
  "info $d/tone.xm --loop" "render $d/tone.xm -o $d/x.wav --shuffle" "render $d/tone.xm $d/drums.xm -o $d/x.wav" \
  "play - $d/tone.xm -" "play $d/tone.xm --loop=1"; do
  # shellcheck disable=SC2086
  "$xm" $args >"$d/out" 2>"$d/err"
  [ $? -eq 2 ] || fail "'quor-xm $args' is not a usage error"
  [ "$(wc -l <"$d/err")" -eq 2 ] && grep -q '^quor-xm: ' "$d/err" && [ "$(tail -n 1 "$d/err")" = "Try 'quor-xm --help'." ] ||
    fail "usage error of 'quor-xm $args': $(cat "$d/err")"
  [ ! -s "$d/out" ] || fail "usage error of 'quor-xm $args' wrote to standard output"
done
[ ! -e "$d/x.wav" ] || fail "a usage error wrote a file"
# Alone, the tool gives its usage lines and the pointer to --help.
"$xm" >"$d/out" 2>"$d/err"; rc=$?
[ $rc -eq 2 ] && [ ! -s "$d/out" ] && [ "$(head -n 1 "$d/err")" = "usage: quor-xm info FILE" ] &&
  grep -q '^       quor-xm render FILE -o OUT.wav ' "$d/err" && grep -q '^       quor-xm play FILE\.\.\. ' "$d/err" &&
  [ "$(tail -n 1 "$d/err")" = "Try 'quor-xm --help'." ] && [ "$(wc -l <"$d/err")" -le 6 ] ||
  fail "quor-xm alone: status $rc, $(cat "$d/err")"
# An option of another command is named as that command's.
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  "$xm" $args >/dev/null 2>"$d/err"; rc=$?
  [ $rc -eq 2 ] && [ "$(head -n 1 "$d/err")" = "quor-xm: $want" ] || fail "quor-xm $args: status $rc, $(cat "$d/err")"
done <<EOF_CASES
info $d/tone.xm --start 3|--start goes with render and play, not with info
info $d/tone.xm --start=3|--start goes with render and play, not with info
info --seconds 2 $d/tone.xm|--seconds goes with render and play, not with info
info $d/tone.xm --volume|--volume goes with render and play, not with info
info $d/tone.mod --separation 50|--separation goes with render and play, not with info
info $d/tone.xm -o $d/x.wav|-o goes with render, not with info
info $d/tone.xm --blocks 3|--blocks goes with render, not with info
play $d/tone.xm --blocks 3|--blocks goes with render, not with play
play $d/tone.xm -o $d/x.wav|-o goes with render, not with play
render $d/tone.xm -o $d/x.wav --loop|--loop goes with play, not with render
render $d/tone.xm -o $d/x.wav --shuffle|--shuffle goes with play, not with render
info $d/tone.xm --quiet|--quiet goes with play, not with info
render $d/tone.xm -o $d/x.wav --bogus|unknown option --bogus
EOF_CASES
[ ! -e "$d/x.wav" ] || fail "a usage error wrote a file"
# render writes WAVE only: a name of another format is a usage error that names it, and no file.
for name in a.mp3 a.FLAC a.ogg song.xm; do
  "$xm" render "$d/tone.xm" -o "$d/$name" --blocks 1 2>"$d/err"; rc=$?
  [ $rc -eq 2 ] && [ "$(head -n 1 "$d/err")" = "quor-xm: -o $d/$name: render writes WAVE files only, not .${name#*.}" ] ||
    fail "render -o $name: status $rc, $(cat "$d/err")"
  [ ! -e "$d/$name" ] || fail "render -o $name wrote a file"
done
# play takes the volume that render takes (here refused only for want of a sound device). No
# device is not the file's fault: the reason, then where to look, and no file named.
no_device="quor-xm: no sound device: Audio target 'nonesuch' not available
quor-xm: SDL_AUDIODRIVER=nonesuch found none: unset it, or name another driver such as pulseaudio, pipewire or alsa (quor-xm(1), ENVIRONMENT)"
SDL_AUDIODRIVER=nonesuch "$xm" play "$d/tone.xm" --volume 32 </dev/null >/dev/null 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/err")" = "$no_device" ] || fail "play --volume 32: status $rc, $(cat "$d/err")"
# No sound device is said once for a list, not for every file of it.
SDL_AUDIODRIVER=nonesuch "$xm" play "$d/tone.xm" "$d/drums.xm" "$d/song4.xm" </dev/null >/dev/null 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/err")" = "$no_device" ] || fail "play of a list without a sound device: status $rc, $(cat "$d/err")"
# The hint's words are in the manual page's ENVIRONMENT.
man_page="$(dirname "$0")/../../docs/man/quor-xm.1"
sed -n '/^\.Sh ENVIRONMENT/,/^\.Sh /p' "$man_page" | grep -q '^\.It Ev SDL_AUDIODRIVER' ||
  fail "quor-xm(1) has no ENVIRONMENT entry for SDL_AUDIODRIVER"
"$xm" --help | grep -q 'quor-xm render FILE -o OUT.wav' || fail "--help"
"$xm" --help | grep -q '^  --blocks N  render exactly N blocks of 1024 frames' &&
  "$xm" --help | grep -q '^  --seconds S  render S seconds rounded up to whole blocks' ||
  fail "--help does not explain --blocks and --seconds"
"$xm" --version | grep -q '^quor-xm [0-9]' || fail "--version"

# Bad input: status 1, "quor-xm: FILE: reason", no output left and an old file untouched.
printf 'not a module at all' >"$d/text.xm"
cp "$d/a.wav" "$d/keep.wav"
check_fails() {
  local file=$1 reason=$2
  for cmd in info "render"; do
    if [ $cmd = info ]; then "$xm" info "$file" >/dev/null 2>"$d/err"; else "$xm" render "$file" -o "$d/keep.wav" 2>"$d/err"; fi
    [ $? -eq 1 ] || fail "$cmd $file: status is not 1"
    [ "$(cat "$d/err")" = "quor-xm: $file: $reason" ] || fail "$cmd $file: message '$(cat "$d/err")'"
  done
  cmp -s "$d/a.wav" "$d/keep.wav" || fail "$file: a failed render changed the output file"
  "$xm" render "$file" -o "$d/new.wav" 2>/dev/null
  [ $? -eq 1 ] || fail "render $file to a new file: status is not 1"
  [ -z "$(ls "$d" | grep -E '^new\.wav')" ] || fail "$file: a failed render left $(ls "$d" | grep '^new')"
}
check_fails "$d/missing.xm" "cannot open: No such file or directory"
check_fails "$d" "cannot read: Is a directory"
check_fails "$d/text.xm" "not a module of a format the player knows (XM, MOD, S3M, IT)"
check_fails "$d/bad_17_samples.xm" "instrument 2 has 17 samples (at most 16)"
check_fails "$d/bad_adpcm_16bit.xm" "sample 1 of instrument 1 is marked 16-bit ADPCM"
check_fails "$d/bad_huge.xm" "the module needs more than 256 MiB of memory"
# A file that ends inside the song header is no module: the ID alone, 30 bytes, a byte short.
printf 'Extended Module: ' >"$d/id_only.xm"
head -c 30 "$d/song8.xm" >"$d/cut30.xm"
head -c 335 "$d/song8.xm" >"$d/cut335.xm"
for f in id_only cut30 cut335; do
  check_fails "$d/$f.xm" "not an XM module: the file ends inside the song header"
  "$xm" play "$d/$f.xm" </dev/null >/dev/null 2>"$d/err"; rc=$?
  [ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: $d/$f.xm: not an XM module: the file ends inside the song header" ] ||
    fail "play $f.xm: status $rc, $(cat "$d/err")"
done
# Folders are not made for an output, as sox and ffmpeg make none (quor-frames neither).
"$xm" render "$d/tone.xm" -o "$d/missing/dir/out.wav" --blocks 1 2>"$d/err"
[ $? -eq 1 ] || fail "an output directory that is not there is not an error"
[ "$(cat "$d/err")" = "quor-xm: $d/missing/dir/out.wav: cannot create: No such file or directory" ] ||
  fail "bad output message: $(cat "$d/err")"
[ ! -e "$d/missing" ] || fail "render made a folder"

# The output is never the input, through any name or link, nor standard output opened on it;
# it is refused before anything is written, and the module stays as it was.
cp "$d/song8.xm" "$d/same.xm"
ln -s same.xm "$d/same_link.wav"
ln "$d/same.xm" "$d/same_hard.wav"
for args in "$d/same.xm -o $d/same_link.wav" "$d/same.xm -o $d/same_hard.wav" "$d/same_link.wav -o $d/./same_hard.wav"; do
  # shellcheck disable=SC2086
  "$xm" render $args --seconds 1 2>"$d/err"; rc=$?
  [ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: ${args##* }: is the input file: will not write over it" ] ||
    fail "render $args: status $rc, $(cat "$d/err")"
done
"$xm" render - -o "$d/same_hard.wav" --seconds 1 <"$d/same.xm" 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && grep -q 'is the input file' "$d/err" || fail "render - -o the file on standard input: status $rc"
"$xm" render "$d/same.xm" -o - --seconds 1 >>"$d/same.xm" 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: standard output: is the input file: will not write over it" ] ||
  fail "render -o - >> the input: status $rc, $(cat "$d/err")"
cmp -s "$d/song8.xm" "$d/same.xm" || fail "a render changed its own input"
ls "$d"/*.part >/dev/null 2>&1 && fail "temporary files left behind"

# Standard output that cannot be written: one message naming it, status 1, whatever wrote it.
for args in "info $d/tone.xm" "--help" "--version" "render $d/tone.xm -o - --blocks 2" "info --help"; do
  # shellcheck disable=SC2086
  "$xm" $args >/dev/full 2>"$d/err"; rc=$?
  [ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: standard output: cannot write: No space left on device" ] ||
    fail "quor-xm $args >/dev/full: status $rc, $(cat "$d/err")"
done

# Standard streams and input that cannot seek: the same bytes as from the file.
"$xm" render "$d/song8.xm" -o "$d/ref.wav" --blocks 30 || fail "render for the stream checks failed"
"$xm" render - -o "$d/in.wav" --blocks 30 <"$d/song8.xm" || fail "render - failed"
cmp -s "$d/ref.wav" "$d/in.wav" || fail "render - differs from the file's render"
cat "$d/song8.xm" | "$xm" render - -o - --blocks 30 >"$d/out.wav" || fail "render - -o - failed"
cmp -s "$d/ref.wav" "$d/out.wav" || fail "-o - differs from the file's render"
"$xm" render <(cat "$d/song8.xm") -o "$d/proc.wav" --blocks 30 || fail "render <(cat FILE) failed"
cmp -s "$d/ref.wav" "$d/proc.wav" || fail "<(cat FILE) differs from the file's render"
mkfifo "$d/in.fifo"
cat "$d/song8.xm" >"$d/in.fifo" &
"$xm" render "$d/in.fifo" -o "$d/fifo.wav" --blocks 30 || fail "render from a FIFO failed"
cmp -s "$d/ref.wav" "$d/fifo.wav" || fail "a FIFO's render differs from the file's"
[ "$(cat "$d/song8.xm" | "$xm" info -)" = "$("$xm" info "$d/song8.xm")" ] || fail "info - differs from info FILE"
printf 'not a module at all' | "$xm" info - 2>"$d/err" >/dev/null
[ $? -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: standard input: not a module of a format the player knows (XM, MOD, S3M, IT)" ] ||
  fail "bad standard input: $(cat "$d/err")"
# Endless input is refused, not read for ever: at once when it is no module, after 256 MiB when
# it begins like one.
"$xm" info /dev/zero 2>"$d/err" >/dev/null
[ $? -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: /dev/zero: not a module of a format the player knows (XM, MOD, S3M, IT)" ] || fail "/dev/zero: $(cat "$d/err")"
{ head -c 336 "$d/song8.xm"; cat /dev/zero; } | "$xm" info - 2>"$d/err" >/dev/null
[ $? -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: standard input: more than 256 MiB of input" ] ||
  fail "endless module: $(cat "$d/err")"
if command -v script >/dev/null; then
  script -qec "'$xm' render '$d/song8.xm' -o - --blocks 1" /dev/null >"$d/tty" </dev/null
  grep -aq 'will not write a WAVE file to a terminal' "$d/tty" || fail "-o - wrote to a terminal"
fi

# -o onto what exists: a symlink is followed and stays a link, a FIFO gets the bytes and stays a
# FIFO, /dev/null stays a device; a user's own OUT.part is nobody else's.
mkdir "$d/o"
ln -s target.wav "$d/o/link.wav"
"$xm" render "$d/song8.xm" -o "$d/o/link.wav" --blocks 30 || fail "render onto a symlink failed"
[ -L "$d/o/link.wav" ] && cmp -s "$d/ref.wav" "$d/o/target.wav" || fail "a symlink was not followed to its target"
mkfifo "$d/o/out.fifo"
cat "$d/o/out.fifo" >"$d/o/from_fifo" &
reader=$!
"$xm" render "$d/song8.xm" -o "$d/o/out.fifo" --blocks 30 || fail "render into a FIFO failed"
wait $reader
[ -p "$d/o/out.fifo" ] && cmp -s "$d/ref.wav" "$d/o/from_fifo" || fail "a FIFO was replaced or got other bytes"
"$xm" render "$d/song8.xm" -o /dev/null --blocks 3 || fail "render to /dev/null failed"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
"$xm" render "$d/song8.xm" -o /dev/stdout --blocks 30 | cmp -s "$d/ref.wav" - || fail "-o /dev/stdout sent other bytes"
echo mine >"$d/o/x.wav.part"
"$xm" render "$d/song8.xm" -o "$d/o/x.wav" --blocks 3 || fail "render beside a .part failed"
[ "$(cat "$d/o/x.wav.part")" = mine ] || fail "the user's own x.wav.part was touched"
[ "$(ls "$d/o" | sort | tr '\n' ' ')" = "from_fifo link.wav out.fifo target.wav x.wav x.wav.part " ] ||
  fail "files left behind: $(ls "$d/o")"

# A file the user may not write is refused with the reason, as the shell's > refuses it, and
# stays as it was (root may write anything: the render runs as another user).
shared_folder ro
cp "$d/tone.xm" "$d/ro/tone.xm"
chmod 644 "$d/ro/tone.xm"
echo old >"$d/ro/locked.wav"
chmod 444 "$d/ro/locked.wav"
as_user "$xm" render "$d/ro/tone.xm" -o "$d/ro/locked.wav" --blocks 2 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: $d/ro/locked.wav: cannot create: Permission denied" ] ||
  fail "render -o a file the user may not write: status $rc, $(cat "$d/err")"
[ "$(cat "$d/ro/locked.wav")" = old ] || fail "a file the user may not write was replaced"
ln -s locked.wav "$d/ro/to_locked.wav"
as_user "$xm" render "$d/ro/tone.xm" -o "$d/ro/to_locked.wav" --blocks 2 2>"$d/err"; rc=$?
[ $rc -eq 1 ] && [ "$(cat "$d/ro/locked.wav")" = old ] || fail "render -o a link to a file the user may not write: status $rc"
as_user "$xm" render "$d/ro/tone.xm" -o "$d/ro/mine.wav" --blocks 2 || fail "render as another user"
[ "$(ls "$d/ro" | tr '\n' ' ')" = "locked.wav mine.wav to_locked.wav tone.xm " ] || fail "files left behind: $(ls "$d/ro")"
# The name gets a new file; another hard link to the old one keeps the old bytes.
echo old >"$d/o/linked.wav"
ln "$d/o/linked.wav" "$d/o/other_link.wav"
"$xm" render "$d/song8.xm" -o "$d/o/linked.wav" --blocks 30 || fail "render onto a hard link"
cmp -s "$d/ref.wav" "$d/o/linked.wav" && [ "$(cat "$d/o/other_link.wav")" = old ] ||
  fail "render onto a hard link: the name or the other link holds other bytes"

# A name for bare samples (.raw, .pcm, in any case) gets the WAVE file's data and no header.
for name in a.raw b.PCM; do
  "$xm" render "$d/song8.xm" -o "$d/o/$name" --blocks 30 || fail "render -o $name"
  cmp -s "$d/o/$name" <(tail -c +45 "$d/ref.wav") || fail "render -o $name is not the bare samples"
done

# play --seconds S plays the blocks render --seconds S writes, on a device slower than the clock
# too: SDL's disk driver, writing its 1024-frame buffers at half their pace.
"$xm" render "$d/song8.xm" -o "$d/two.wav" --seconds 2 || fail "render --seconds 2"
SDL_DISKAUDIODELAY=46 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/slow.raw" "$xm" play "$d/song8.xm" --seconds 2 \
  </dev/null >/dev/null 2>"$d/err" || fail "play --seconds 2 on a slow device: $(cat "$d/err")"
blocks=$(($(stat -c %s "$d/slow.raw") / 4096))
[ $blocks -ge 87 ] && [ $blocks -le 90 ] || fail "play --seconds 2 on a slow device played $blocks blocks, not 87"
cmp -s <(head -c $((87 * 4096)) "$d/slow.raw") <(tail -c +45 "$d/two.wav") ||
  fail "play --seconds 2 on a slow device is not render --seconds 2"

# info: names with trailing spaces trimmed, and warnings, not failures, for files cut short.
printf '%-20s' 'spaced' | dd of="$d/pass_plain.xm" bs=1 seek=17 conv=notrunc 2>/dev/null
out=$("$xm" info "$d/pass_plain.xm") || fail "info of pass_plain failed"
for want in 'title:        spaced' '    1: 1 sample  tone' '       sample 1: sine' 'duration:     1:16.8'; do
  grep -qxF -- "$want" <<<"$out" || fail "info lacks '$want': $out"
done
grep -q 'duration:     60:00.0 (cut at one hour' <<<"$("$xm" info "$d/pass_hour.xm")" || fail "an hour's cap not shown"
head -c 1000 "$d/song8.xm" >"$d/cut1000.xm"
"$xm" info "$d/cut1000.xm" >/dev/null 2>"$d/err" || fail "info of a 1000-byte file failed"
[ "$(cat "$d/err")" = "quor-xm: $d/cut1000.xm: warning: the file ends inside the pattern data" ] ||
  fail "no warning for a file cut inside its patterns: $(cat "$d/err")"
"$xm" info "$d/song8.xm" 2>"$d/err" >/dev/null && [ ! -s "$d/err" ] || fail "a whole file warned: $(cat "$d/err")"
"$xm" --help | grep -qF '16/(80 - V)' || fail "--help does not give the volume's gain"

# A truncated module still renders.
head -c 3000 "$d/song8.xm" >"$d/cut.xm"
"$xm" render "$d/cut.xm" -o "$d/cut.wav" --blocks 4 || fail "a truncated module does not render"
ls "$d"/*.part >/dev/null 2>&1 && fail "temporary files left behind"

# A folder of mixed formats: each file's info names its format and tracker, each renders, what is
# no module is refused in words; a MOD cut short warns as an XM does.
mixed=$d/mixed
mkdir -p "$mixed" && cp "$d/song8.xm" "$d/song4.mod" "$d/tone.mod" "$d/s3m_song8.s3m" "$mixed/" && printf 'words, not music\n%.0s' {1..100} >"$mixed/notes.mod"
for f in "$mixed"/*; do
  case $f in
    *.xm) want='format:       XM' tracker='tracker:      Quor' ;;
    */notes.mod) want='' ;;
    *.mod) want='format:       MOD' tracker='tracker:      ProTracker (M.K.)' ;;
    *.s3m) want='format:       S3M' tracker='tracker:      Scream Tracker 3.20' ;;
  esac
  if [ -z "$want" ]; then
    "$xm" info "$f" >/dev/null 2>"$d/err"
    [ $? -eq 1 ] && [ "$(cat "$d/err")" = "quor-xm: $f: not a module of a format the player knows (XM, MOD, S3M, IT)" ] ||
      fail "info of text: $(cat "$d/err")"
    continue
  fi
  out=$("$xm" info "$f") || fail "info $f failed"
  grep -qxF -- "$want" <<<"$out" && grep -qxF -- "$tracker" <<<"$out" || fail "info $f: $out"
  "$xm" render "$f" -o "$f.wav" --blocks 8 || fail "render $f"
  [ "$(stat -c %s "$f.wav")" -eq $((44 + 8 * 1024 * 4)) ] || fail "render $f: $(stat -c %s "$f.wav") bytes"
done
grep -qxF 'panning:      left, right, right, left at 50 % stereo separation' <<<"$("$xm" info "$mixed/tone.mod")" ||
  fail "info of a MOD lacks its panning"
out=$("$xm" info "$mixed/s3m_song8.s3m")
grep -qxF 'volumes:      global 64, master 48' <<<"$out" && grep -qxF 'stereo:       yes' <<<"$out" ||
  fail "info of an S3M lacks its volumes or stereo flag: $out"
# --separation: 50 is the default; another is another mix of a MOD, and changes no S3M or XM.
for f in tone.mod s3m_song8.s3m song8.xm; do
  for sep in 50 100; do "$xm" render "$mixed/$f" -o "$d/sep$sep.wav" --blocks 8 --separation $sep || fail "render $f --separation $sep"; done
  if [ $f = tone.mod ]; then
    cmp -s "$mixed/$f.wav" "$d/sep50.wav" && ! cmp -s "$d/sep50.wav" "$d/sep100.wav" || fail "$f: --separation 50 is not the default, or 100 the same"
  else
    cmp -s "$mixed/$f.wav" "$d/sep50.wav" && cmp -s "$d/sep50.wav" "$d/sep100.wav" || fail "$f: --separation changed it"
  fi
done
head -c 2000 "$d/song4.mod" >"$d/cut.mod"
"$xm" info "$d/cut.mod" >/dev/null 2>"$d/err" || fail "info of a cut MOD failed"
[ "$(cat "$d/err")" = "quor-xm: $d/cut.mod: warning: the file ends inside the pattern data" ] ||
  fail "no warning for a MOD cut inside its patterns: $(cat "$d/err")"
echo ok
