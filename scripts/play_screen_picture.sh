#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the picture of quor-xm play's screen for the README and the manual page: the built-in
# song at 1:00 on a 120 x 24 terminal in tmux, playing (paused, every meter would stand at
# nothing), captured as text (docs/quor_xm_play.txt) and drawn light on dark with the marked row
# reversed (docs/quor_xm_play.png, ImageMagick).
# Usage: scripts/play_screen_picture.sh BUILD_BIN
set -euo pipefail
bin=$1
root=$(cd "$(dirname "$0")/.." && pwd)
server="quor-picture-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true' EXIT
t() { tmux -L "$server" -f /dev/null "$@"; }
t new-session -d -s picture -x 120 -y 24 \
  "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null $bin/quor-xm play $root/assets/song.xm --start 60; sleep 30"
# The first picture with the marked row.
for _ in $(seq 1000); do t capture-pane -p -t picture | grep -q '^>' && break; sleep 0.01; done
t capture-pane -p -t picture | sed "s|$root/||" >"$root/docs/quor_xm_play.txt"
t send-keys -t picture q
# The text goes as an argument (Debian's ImageMagick policy refuses @FILE), % and \\ doubled.
# Every line at a fixed pitch: 8.4 x 17 pixels a character at 14 points.
marked=$(grep -n '^>' "$root/docs/quor_xm_play.txt" | cut -d: -f1)
convert -size 1020x420 xc:'#1d1f21' -font DejaVu-Sans-Mono -pointsize 14 \
  -fill '#c5c8c6' -draw "rectangle 8,$((6 + (marked - 1) * 17)) 1012,$((6 + marked * 17))" \
  -fill '#c5c8c6' -annotate +10+18 "$(sed 's/[%\\]/&&/g' "$root/docs/quor_xm_play.txt")" \
  "$root/docs/quor_xm_play.png"
# The marked row again, dark on light.
convert "$root/docs/quor_xm_play.png" -font DejaVu-Sans-Mono -pointsize 14 -fill '#1d1f21' \
  -annotate +10+$((18 + (marked - 1) * 17)) "$(sed -n "${marked}s/[%\\]/&&/gp;${marked}p" "$root/docs/quor_xm_play.txt" | head -n 1)" \
  "$root/docs/quor_xm_play.png"
