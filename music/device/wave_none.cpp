// SPDX-License-Identifier: MIT
// The sound seam where there is no device to open (the tools under Node): every open fails, so
// playing reports that there is nothing to play on, and no device's operations are ever needed.
#include "music/device/wave_device.h"

WaveDevice* wave_open(const WaveFormat&, const void*, uint32_t) { return nullptr; }

const char* wave_open_error() { return "this build has no sound device"; }
