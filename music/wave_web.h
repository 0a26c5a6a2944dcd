// SPDX-License-Identifier: MIT
// The browser's sound device (wave_web.cpp) as its render callback sees it.
#pragma once
#include <cstdint>

#include "music/wave_device.h"

// Hands the next frames of the playing ring to the output as floats in [-1, 1), one array per
// side, and moves the play position on. Silence, and no move, while paused or when no device is
// open. Returns the frames handed over from the ring.
int32_t wave_web_pull(float* left, float* right, int32_t frames);
