#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quor-frames --video: an .mkv decodes back to exactly the pictures quor-frames draws and the
# sound quor-xm renders; an .mp4 is H.264 and AAC at 640x480 and 60 pictures a second, as long
# as asked and with its index first; a FIFO and a symlink stay what they are; no ffmpeg, or an
# ffmpeg that fails, is a clear error that leaves nothing behind.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
song=$(dirname "$0")/../../assets/song.xm
picture=$((640 * 480 * 3))
t=$QUOR_TMP

# 8.5 s: the splash's 480 pictures, then frames 1 to 30.
"$bin/quor-frames" --video "$t/v.mkv" --seconds 8.5 || fail "--video v.mkv"
streams=$(ffprobe -v error -count_frames -show_entries stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames,sample_rate,channels,sample_fmt -of compact=p=0:nk=0 "$t/v.mkv")
expect_stream() { grep -qx "$1" <<<"$streams" || fail "mkv streams: $streams"; }
expect_stream 'codec_name=ffv1|width=640|height=480|pix_fmt=bgr0|r_frame_rate=60/1|nb_read_frames=510'
expect_stream 'codec_name=flac|sample_fmt=s16|sample_rate=44100|channels=2|r_frame_rate=0/0|nb_read_frames=.*'

# Pictures 150 (the splash at 2.5 s, fading in) and 509 (frame 30), decoded as RGB.
ffmpeg -v error -i "$t/v.mkv" -map 0:v -vf 'select=eq(n\,150)+eq(n\,509)' -fps_mode passthrough \
  -f rawvideo -pix_fmt rgb24 "$t/picked.rgb" || fail "decoding the mkv"
[ "$(stat -c %s "$t/picked.rgb")" -eq $((2 * picture)) ] || fail "two pictures expected from the mkv"
"$bin/quor-frames" --splash 2.5 --out "$t/splash.png" || fail "--splash 2.5"
ffmpeg -v error -i "$t/splash.png" -f rawvideo -pix_fmt rgb24 "$t/splash.rgb"
"$bin/quor-frames" --frames 30 --raw | ffmpeg -v error -f rawvideo -pixel_format bgr0 -video_size 640x480 -i - \
  -f rawvideo -pix_fmt rgb24 "$t/frame30.rgb"
head -c $picture "$t/picked.rgb" | cmp -s - "$t/splash.rgb" || fail "picture 150 is not --splash 2.5"
tail -c $picture "$t/picked.rgb" | cmp -s - "$t/frame30.rgb" || fail "picture 509 is not frame 30"

# The sound: 510 pictures of 735 frames, the first of what quor-xm render writes.
ffmpeg -v error -i "$t/v.mkv" -map 0:a -f s16le "$t/sound.raw" || fail "decoding the mkv's sound"
[ "$(stat -c %s "$t/sound.raw")" -eq $((510 * 735 * 4)) ] || fail "mkv sound: $(stat -c %s "$t/sound.raw") bytes"
"$bin/quor-xm" render "$song" -o "$t/song.wav" --seconds 8.5 || fail "quor-xm render"
tail -c +45 "$t/song.wav" | head -c $((510 * 735 * 4)) | cmp -s - "$t/sound.raw" || fail "mkv sound is not the render"

# The .mp4: H.264 in yuv420p, AAC, 640x480 at 60 pictures a second, 2 s, the index before the data.
"$bin/quor-frames" --video "$t/v.mp4" --seconds 2 || fail "--video v.mp4"
streams=$(ffprobe -v error -show_entries stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_frames,duration -of compact=p=0:nk=0 "$t/v.mp4")
expect_stream 'codec_name=h264|width=640|height=480|pix_fmt=yuv420p|r_frame_rate=60/1|duration=2.000000|nb_frames=120'
expect_stream 'codec_name=aac|r_frame_rate=0/0|duration=2.0[0-2].*|nb_frames=.*'
moov=$(grep -obUa moov "$t/v.mp4" | head -n 1 | cut -d: -f1)
mdat=$(grep -obUa mdat "$t/v.mp4" | head -n 1 | cut -d: -f1)
[ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "mp4 index not first (moov at $moov, mdat at $mdat)"

# Into a FIFO it is written straight, and the FIFO stays one; through a symlink the target
# gets the file and the link stays a link.
mkfifo "$t/pipe.mkv"
cat "$t/pipe.mkv" >"$t/from_pipe.mkv" &
reader=$!
"$bin/quor-frames" --video "$t/pipe.mkv" --seconds 1 || fail "--video into a FIFO"
wait $reader
[ -p "$t/pipe.mkv" ] || fail "the FIFO was replaced"
[ "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -select_streams v -of csv=p=0 "$t/from_pipe.mkv")" = 60 ] ||
  fail "what came through the FIFO is not 60 pictures"
mkdir "$t/real"
ln -s real/clip.mkv "$t/link.mkv"
"$bin/quor-frames" --video "$t/link.mkv" --seconds 0.5 || fail "--video through a symlink"
[ -L "$t/link.mkv" ] && [ -f "$t/real/clip.mkv" ] || fail "the symlink was replaced"

# No ffmpeg on PATH: status 1, the package named, no file.
PATH=/nonexistent "$bin/quor-frames" --video "$t/none.mkv" --seconds 1 2>"$t/err"; rc=$?
[ $rc -eq 1 ] || fail "without ffmpeg: status $rc"
grep -q "^quor-frames: $t/none.mkv: ffmpeg not found on PATH.*Debian package ffmpeg" "$t/err" || fail "without ffmpeg: $(cat "$t/err")"
[ ! -e "$t/none.mkv" ] || fail "without ffmpeg a file was left"

# An ffmpeg that gives up part-way: its message is shown, the file it replaced is untouched and
# no temporary file is left in the folder.
mkdir "$t/fake" "$t/out"
printf '#!/bin/sh\nhead -c 3000000 <&3 >/dev/null\necho "fake ffmpeg: out of ideas" >&2\nexit 3\n' >"$t/fake/ffmpeg"
chmod +x "$t/fake/ffmpeg"
echo "an older capture" >"$t/out/old.mkv"
PATH="$t/fake:$PATH" "$bin/quor-frames" --video "$t/out/old.mkv" --seconds 10 2>"$t/err"; rc=$?
[ $rc -eq 1 ] || fail "failing ffmpeg: status $rc"
grep -q "^quor-frames: $t/out/old.mkv: ffmpeg failed with status 3" "$t/err" && grep -q '^fake ffmpeg: out of ideas' "$t/err" ||
  fail "failing ffmpeg: $(cat "$t/err")"
[ "$(cat "$t/out/old.mkv")" = "an older capture" ] || fail "a failed encode replaced the old file"
[ "$(ls "$t/out")" = old.mkv ] || fail "a failed encode left $(ls "$t/out")"
echo ok
