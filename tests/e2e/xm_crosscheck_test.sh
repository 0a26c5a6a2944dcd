#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pitch and row timing of quor-xm render against openmpt123 --render on modules made in code.
set -uo pipefail
bin=$1
. "$(dirname "$0")/lib.sh"
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed"; exit 77; }
"$bin/quor_xm_crosscheck" "$bin/quor-xm" "$QUOR_TMP" || fail "quor-xm and openmpt123 disagree"
echo ok
