#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs under Wine against the pinned digests (tests/reference.sha256): the
# frames and the splash from quor-frames.exe, and the song and the test modules' renders from
# quor-xm.exe where the build has it; the modules themselves come from the Linux build's writer.
set -uo pipefail
bin=$1
sanitized=${2:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine.sh"
wine_setup quor-frames.exe

bash "$(dirname "$0")/../reference.sh" --partial --writer "$bin" "$win" env -u DISPLAY "$wine" ||
  fail "the Windows build's outputs differ from the table"
echo ok
