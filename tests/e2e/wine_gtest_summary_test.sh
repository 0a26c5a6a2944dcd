#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# gtest_passed, which the Wine scripts judge each GoogleTest run by: a run passes only when no
# test failed and one at least passed. A status of 0 is not enough: the Windows test programs
# skip what their device does not offer, and a filter can match nothing.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"

# verdict LOG: passed or failed, with the reason gtest_passed gives.
verdict() {
  local out
  out=$(gtest_passed "$1" run 2>&1) && { echo passed; return; }
  echo "failed: $(grep -o 'FAIL: .*' <<<"$out")"
}

log() { printf '%s\n' "$@" >"$QUOR_TMP/$name.log"; }
check() {
  local got
  got=$(verdict "$QUOR_TMP/$name.log")
  [ "$got" = "$1" ] || fail "$name: $got, expected $1"
  echo "   $name: $got"
}

name=some_skipped
log '[ RUN      ] Wave.A' '[       OK ] Wave.A (5 ms)' '[ RUN      ] Wave.B' '[  SKIPPED ] Wave.B (0 ms)' \
  '[==========] 2 tests from 1 test suite ran. (5 ms total)' '[  PASSED  ] 1 test.' \
  '[  SKIPPED ] 1 test, listed below:' '[  SKIPPED ] Wave.B'
check passed

name=all_skipped
log '[ RUN      ] Wave.B' '[  SKIPPED ] Wave.B (0 ms)' '[==========] 1 test from 1 test suite ran. (0 ms total)' \
  '[  PASSED  ] 0 tests.' '[  SKIPPED ] 1 test, listed below:' '[  SKIPPED ] Wave.B'
check "failed: FAIL: run: no test passed (1 skipped)"

name=none_ran
log 'Note: Google Test filter = *Nothing*' '[==========] Running 0 tests from 0 test suites.' \
  '[==========] 0 tests from 0 test suites ran. (0 ms total)' '[  PASSED  ] 0 tests.'
check "failed: FAIL: run: no test passed (0 skipped)"

name=one_failed
log '[ RUN      ] Wave.A' '[       OK ] Wave.A (5 ms)' '[ RUN      ] Wave.C' '[  FAILED  ] Wave.C (1 ms)' \
  '[  PASSED  ] 1 test.' '[  FAILED  ] 1 test, listed below:' '[  FAILED  ] Wave.C'
check "failed: FAIL: run: a test failed"

# A program that ended before GoogleTest's summary: its tests' lines alone prove nothing.
name=cut_short
log '[ RUN      ] Wave.A' '[       OK ] Wave.A (5 ms)' '[ RUN      ] Wave.B'
check "failed: FAIL: run: GoogleTest's summary is missing"
echo ok
