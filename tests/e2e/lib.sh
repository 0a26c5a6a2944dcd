# SPDX-License-Identifier: MIT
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

# quor_background NAME [PREFIX...]: quor in the background under an X server of its own, started
# through PREFIX (env and its settings, say), its output in $QUOR_TMP/NAME.out and NAME.err;
# sets NAME_pid and NAME_display.
quor_background() {
  local name=$1
  shift
  start_xvfb 640x480x24
  "$@" "$bin/quor" >"$QUOR_TMP/$name.out" 2>"$QUOR_TMP/$name.err" &
  local pid=$!
  QUOR_PIDS+=("$pid")
  eval "${name}_pid=$pid ${name}_display=$DISPLAY"
}

# quor_escape NAME WHAT: Escape to the window of quor_background's NAME, which must then end
# with status 0 within 20 s.
quor_escape() {
  local pid=${1}_pid display=${1}_display window
  window=$(DISPLAY=${!display} xdotool search --name '^Quor$' | head -n 1)
  [ -n "$window" ] || fail "$2: no window named Quor"
  DISPLAY=${!display} xdotool key --window "$window" Escape
  expect_exit "${!pid}" 20 0 "$2 after Escape"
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

# expect_exit PID SECONDS STATUS WHAT: waits for the process to end within the time (to the
# millisecond) and checks its exit status.
expect_exit() {
  local pid=$1 deadline=$(($(date +%s%N) + $2 * 1000000000)) what=$4
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(date +%s%N)" -lt $deadline ] || fail "$what: still running after $2 s"
    sleep 0.05
  done
  wait "$pid"
  local rc=$?
  [ "$rc" -eq "$3" ] || fail "$what: exit status $rc, expected $3"
}

# A file not there yet has no lines.
lines_at_least() {
  local n
  n=$(grep -c $'\r$' "$1" 2>/dev/null)
  [ "${n:-0}" -ge "$2" ]
}

# fps_lines_check FILE LO HI: every complete frame-rate line is a count followed by CR LF, none
# is 0, and the median of the lines after the first lies within LO..HI, so that one second of a
# busy machine does not decide.
fps_lines_check() {
  local line values=()
  while IFS= read -r line; do
    [[ "$line" =~ ^[0-9]+$'\r'$ ]] || fail "malformed line: $(printf '%q' "$line")"
    values+=("${line%$'\r'}")
    [ "${line%$'\r'}" -gt 0 ] || fail "a second without frames"
  done <"$1"
  [ ${#values[@]} -ge 3 ] || fail "only ${#values[@]} frame-rate lines"
  local median
  median=$(printf '%s\n' "${values[@]:1}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  [ "$median" -ge "$2" ] && [ "$median" -le "$3" ] || fail "median frame rate $median outside $2..$3 (lines: ${values[*]})"
}

# as_user COMMAND...: runs the command as a user other than root, for the checks of what a user
# may not do that root may: as nobody when the tests run as root. The files it reads and the
# folders it writes in must be open to everyone (see shared_folder).
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

# shared_folder NAME: $QUOR_TMP/NAME, a folder everyone may write in, for as_user.
shared_folder() {
  chmod 711 "$QUOR_TMP"
  mkdir -p "$QUOR_TMP/$1"
  chmod 777 "$QUOR_TMP/$1"
}

# doc_commands FILE ERE: the lines of FILE's indented code blocks that match ERE (after their
# four spaces), with any comment after the command taken off: the commands a page gives, to be
# run as written.
doc_commands() {
  sed -n 's/^    //p' "$1" | grep -E -- "$2" | sed 's/[[:space:]]\{1,\}#.*$//'
}

# For the tests of what is installed or packaged: a sanitized build is not one to install (its
# programs and libraries need the sanitizers' runtimes); the release run tests it.
# skip_sanitized SANITIZERS REASON
skip_sanitized() {
  [ -z "$1" ] && return
  echo "skipped: $2"
  exit 77
}

# The library's version, from the header's QXM_VERSION_* (its own, not the project's):
# qxm_version MAJOR.MINOR.PATCH and qxm_major.
qxm_header=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/include/quor-xm.h
qxm_major=$(sed -n 's/^#define QXM_VERSION_MAJOR \([0-9]*\).*/\1/p' "$qxm_header")
qxm_version=$qxm_major.$(sed -n 's/^#define QXM_VERSION_MINOR \([0-9]*\).*/\1/p' "$qxm_header").$(sed -n 's/^#define QXM_VERSION_PATCH \([0-9]*\).*/\1/p' "$qxm_header")

# The functions versions after 1.0 brought, each with its version; the others came with 1.0.
qxm_later=(qxm_set_separation:1.1)
# api_versions FILE: each function named in FILE (one a line) with its version, as
# NAME SEP QXM_1.0 (SEP "@@" unless given), sorted as nm's names sort.
api_versions() {
  local sep=${2:-@@} name v entry
  while read -r name; do
    v=1.0
    for entry in "${qxm_later[@]}"; do [ "${entry%%:*}" = "$name" ] && v=${entry#*:}; done
    echo "$name${sep}QXM_$v"
  done <"$1" | LC_ALL=C sort
}

# install_library BUILD: cmake --install into $QUOR_TMP/prefix, as p; libdir is where
# libquor-xm.so.MAJOR went.
install_library() {
  [[ "$qxm_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no library version in $qxm_header: $qxm_version"
  p=$QUOR_TMP/prefix
  cmake --install "$1" --prefix "$p" >"$QUOR_TMP/install.log" || { cat "$QUOR_TMP/install.log"; fail "cmake --install"; }
  libdir=$(dirname "$(find "$p" -name "libquor-xm.so.$qxm_major" | head -n 1)")
  [ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libquor-xm.so.$qxm_major installed"
}
