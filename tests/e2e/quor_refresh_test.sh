#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The intro on X servers that refresh at other rates than 60 Hz: Xorg's dummy driver with a config
# of our own that offers 640x480 at the rates given and at no other. The presenter takes the mode
# at 60 Hz where it is offered and at the rate nearest to 60 otherwise; at 120 and at 50 Hz the
# frame-rate lines say 60 all the same, and Escape ends the intro with status 0.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"

xorg=$(command -v Xorg || echo /usr/lib/xorg/Xorg)
[ -x "$xorg" ] || fail "no Xorg (Debian: xserver-xorg-core)"
[ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ] || fail "no dummy video driver (Debian: xserver-xorg-video-dummy)"
command -v gtf >/dev/null || fail "no gtf (Debian: xserver-xorg-core)"

# start_xorg RATE...: an Xorg server on a free display whose 640x480 modes refresh at exactly
# these rates. Its own monitor range lets no built-in mode through; DISPLAY is set.
start_xorg() {
  local dir="$QUOR_TMP/xorg.$RANDOM" rate modelines="" names="" ranges=""
  mkdir -p "$dir/conf.d"
  for rate in "$@"; do
    modelines+="  $(gtf 640 480 "$rate" | grep Modeline | sed "s/\"[^\"]*\"/\"q$rate\"/")"$'\n'
    names+=" \"q$rate\""
    ranges+="${ranges:+, }$(awk -v r="$rate" 'BEGIN { printf "%.2f-%.2f", r - 0.2, r + 0.2 }')"
  done
  cat >"$dir/xorg.conf" <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 4096
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-200.0
  VertRefresh $ranges
$modelines
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 640 480
    Modes$names
  EndSubSection
EndSection
CONF
  local fifo="$dir/displayfd"
  mkfifo "$fifo"
  # The config directory is empty: nothing of the machine's own X setup comes in.
  "$xorg" -displayfd 3 -config "$dir/xorg.conf" -configdir "$dir/conf.d" -logfile "$dir/xorg.log" \
    -noreset -nolisten tcp -novtswitch -sharevts 3>"$fifo" >"$dir/xorg.out" 2>&1 &
  QUOR_PIDS+=($!)
  local n
  read -r -t 20 n <"$fifo" || { cat "$dir/xorg.out"; fail "Xorg did not start at $*"; }
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY
}

stop_servers() {
  local p
  for p in "${QUOR_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${QUOR_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  QUOR_PIDS=()
}

# Offered rates, the rate the mode is taken at.
for config in "120|120" "50|50" "50 60 85 120|60" "50 72 120|50" "50 70|70"; do
  rates=${config%|*} want=${config#*|}
  start_xorg $rates
  echo "-- 640x480 at $rates Hz: the mode is taken at $want Hz"
  QUOR_EXPECT_BITS=24 QUOR_EXPECT_REFRESH=$want SDL_VIDEODRIVER=x11 "$bin/quor_display_sdl_tests" \
    >"$QUOR_TMP/sdl.log" 2>&1 || { cat "$QUOR_TMP/sdl.log"; fail "display test at $rates Hz"; }
  stop_servers
done

# Sanitizer builds compose frames several times slower than a refresh: only the release build is
# held to 60.
for rate in 120 50; do
  start_xorg $rate
  echo "-- 640x480 at $rate Hz: frame-rate lines of 60, then Escape"
  "$bin/quor" >"$QUOR_TMP/out" 2>"$QUOR_TMP/err" &
  quor_pid=$!
  QUOR_PIDS+=($quor_pid)
  # The splash's eight seconds, then six lines.
  wait_for 25 lines_at_least "$QUOR_TMP/out" 6 || fail "fewer than six frame-rate lines: $(od -c "$QUOR_TMP/out" | head)"
  echo "   lines: $(tr -d '\r' <"$QUOR_TMP/out" | tr '\n' ' ')"
  if [ -n "$sanitized" ]; then fps_lines_check "$QUOR_TMP/out" 1 1000; else fps_lines_check "$QUOR_TMP/out" 57 63; fi
  window=$(xdotool search --name '^Quor$' | head -n 1)
  [ -n "$window" ] || fail "no window named Quor"
  xdotool key --window "$window" Escape
  expect_exit "$quor_pid" 2 0 quor
  stop_servers
done
echo "ok"
