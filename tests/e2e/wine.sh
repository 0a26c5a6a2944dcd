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
  [ -x "$wine" ] || fail "wine64 is not installed"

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

# Ends the prefix's Wine server and everything it runs. Wine learns the display's modes when
# its server starts, so each X server gets a server of its own.
wine_stop() {
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w
}
