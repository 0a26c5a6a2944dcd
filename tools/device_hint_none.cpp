// SPDX-License-Identifier: MIT
// A build without a sound device (the Node programs).
#include "tools/device_hint.h"

std::string device_hint() { return "this build of quor-xm plays through none: quor-xm render writes the song as WAVE"; }
