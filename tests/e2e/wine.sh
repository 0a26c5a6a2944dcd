# SPDX-License-Identifier: MIT
# Shared by the e2e scripts that run the Windows build under Wine; sourced after lib.sh, with
# $bin and $sanitized set. The Windows programs are taken from $QUOR_WINDOWS_BIN, by default
# build-windows/bin beside the Linux build. Without them the script is skipped (status 77),
# unless QUOR_REQUIRE_WINDOWS is set (./test.sh sets it).

# windows_programs PROGRAM...: checks the programs are there; sets $win.
windows_programs() {
  win=${QUOR_WINDOWS_BIN:-$bin/../../build-windows/bin}
  local p
  for p in "$@"; do
    [ -x "$win/$p" ] && continue
    [ -z "${QUOR_REQUIRE_WINDOWS:-}" ] || fail "no $p in $win"
    echo "skipped: no $p in $win (cmake --preset windows && cmake --build --preset windows)"
    exit 77
  done
  if [ -n "$sanitized" ]; then
    echo "skipped: the Windows build is the same for every Linux preset; the release run tests it"
    exit 77
  fi
}

# wine_setup PROGRAM...: checks the programs are there and boots a fresh Wine prefix of our own;
# sets $win, $wine and $wineserver.
wine_setup() {
  windows_programs "$@"
  wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  if [ ! -x "$wine" ]; then
    [ -z "${QUOR_REQUIRE_WINDOWS:-}" ] || fail "wine64 is not installed"
    echo "skipped: wine64 is not installed (apt-get install wine64)"
    exit 77
  fi

  # A home of its own too: Wine writes desktop entries and menus there.
  mkdir -p "$QUOR_TMP/home"
  # No crash debugger: a program that faults ends at once with the fault's status and its one
  # line on standard error, instead of waiting in winedbg until the test's time runs out.
  export HOME="$QUOR_TMP/home" WINEPREFIX="$QUOR_TMP/prefix" WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  # The prefix's server and its processes go with the test, whatever happens; the server is gone
  # before the prefix is removed, so that no later prefix on a reused inode finds its socket.
  trap '"$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null; cleanup' EXIT
  env -u DISPLAY "$wine" wineboot -i >"$QUOR_TMP/wineboot.log" 2>&1 || {
    cat "$QUOR_TMP/wineboot.log"
    fail "wineboot"
  }
  "$wineserver" -w
}

# gtest_passed LOG WHAT: the GoogleTest run whose output is LOG failed no test and passed at
# least one. The programs skip the tests whose device is not set up, so a status of 0 alone
# would also pass a run that skipped them all, or that ran none; that run tested nothing.
gtest_passed() {
  local log=$1 what=$2 passed skipped
  grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [^ ]+ \(' "$log" | sed 's/^/   /'
  passed=$(grep -cE '^\[ +OK +\] [^ ]+ \(' "$log")
  skipped=$(grep -cE '^\[ +SKIPPED +\] [^ ]+ \(' "$log")
  ! grep -qE '^\[ +FAILED +\]' "$log" || { cat "$log"; fail "$what: a test failed"; }
  grep -qE '^\[ +PASSED +\] ' "$log" || { cat "$log"; fail "$what: GoogleTest's summary is missing"; }
  [ "$passed" -gt 0 ] || { cat "$log"; fail "$what: no test passed ($skipped skipped)"; }
}

# Ends the prefix's Wine server and everything it runs. Wine learns the display's modes when
# its server starts, so each X server gets a server of its own.
wine_stop() {
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
}

# wine_sound_to FILE [STOP_AFTER]: Wine's default sound device becomes one that writes the raw
# stream to FILE (and with STOP_AFTER, takes no more once that many bytes have come)
# (ALSA reads the home's .asoundrc; a new Wine server looks for devices again); wine_sound_to
# with no file leaves no sound device at all. The null device takes samples as fast as they
# come, and Wine would play at about four times the real rate, beyond what a 5 ms refill poll
# keeps up with on a busy machine; the stream goes through a sink that takes it at 176400 bytes
# a second.
wine_sound_to() {
  wine_stop
  rm -f "$HOME/.asoundrc"
  [ $# -gt 0 ] || return 0
  [ -x "$bin/quor_paced_sink" ] || fail "no quor_paced_sink in $bin"
  cat >"$HOME/.asoundrc" <<ALSA
pcm.!default {
  type file
  slave.pcm "null"
  file "|$bin/quor_paced_sink $1 176400${2:+ $2}"
  format "raw"
}
ALSA
}

# sound_is_the_song FILE MIN_BLOCKS: the captured stream equals quor-xm render of the built-in
# song from its first byte, for at least MIN_BLOCKS whole blocks. Once the song is stopped or
# the program has ended Wine may pad the device's last period with silence; nothing else may
# follow.
sound_is_the_song() {
  local capture=$1 min_blocks=$2
  local captured
  captured=$(stat -c %s "$capture" 2>/dev/null || echo 0)
  "$bin/quor-xm" render "$(dirname "${BASH_SOURCE[0]}")/../../assets/song.xm" -o "$QUOR_TMP/song.wav" \
    --blocks $((captured / 4096 + 1)) || fail "quor-xm render"
  [ "$(dd if="$QUOR_TMP/song.wav" bs=1 skip=36 count=4 status=none)" = data ] || fail "unexpected WAVE layout"
  tail -c +45 "$QUOR_TMP/song.wav" >"$QUOR_TMP/rendered.raw"
  local same=$captured at rest
  if ! cmp -s -n "$captured" "$capture" "$QUOR_TMP/rendered.raw"; then
    at=$(cmp -n "$captured" "$capture" "$QUOR_TMP/rendered.raw" | awk '{ print $5 }' | tr -d ,)
    same=$(((at - 1) / 4 * 4))
    rest=$(tail -c +$((same + 1)) "$capture" | tr -d '\0' | wc -c)
    [ "$rest" -eq 0 ] ||
      fail "the captured stream differs from the rendered song in block $((same / 4096)) of $((captured / 4096))"
  fi
  [ $((same / 4096)) -ge "$min_blocks" ] || fail "only $same bytes of the song reached the device"
  echo "   $((same / 4096)) whole blocks and $((same % 4096)) bytes equal the rendered song; then $((captured - same)) bytes of silence"
}
