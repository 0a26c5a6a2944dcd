# Shared by the e2e scripts: an X server of our own on a free display, cleaned up on exit.
# Usage: start_xvfb WIDTHxHEIGHTxDEPTH; then DISPLAY is set.
QUOR_PIDS=()
QUOR_TMP=$(mktemp -d)
cleanup() {
  local p
  for p in "${QUOR_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${QUOR_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$QUOR_TMP"
}
trap cleanup EXIT

start_xvfb() {
  local fifo="$QUOR_TMP/displayfd.$RANDOM"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$fifo" 2>"$QUOR_TMP/xvfb.log" &
  QUOR_PIDS+=($!)
  local n
  read -r -t 10 n <"$fifo" || { echo "Xvfb did not start"; cat "$QUOR_TMP/xvfb.log"; exit 1; }
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY
}

fail() {
  echo "FAIL: $*"
  exit 1
}

# wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

lines_at_least() { [ "$(grep -c $'\r$' "$1" 2>/dev/null || true)" -ge "$2" ]; }
