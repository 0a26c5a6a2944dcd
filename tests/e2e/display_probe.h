// SPDX-License-Identifier: MIT
// What the Windows display offers, asked of it directly and not through the screen backend, so
// that the tests can hold the backend's choices against it.
#pragma once
#include <cstdint>

#include "display/screen.h"

struct ModeOffer {
  int32_t bits;
  bool granted;              // the exclusive mode width x height at this depth was set
  int32_t back_buffers;      // the longest flip chain had in it: 2, 1, or 0 for none
  ScreenPixelFormat format;  // the primary surface's, when it is an RGB one; else all zero
};

// Sets each of 32, 24 and 16 bits in turn on a display object and window of the probe's own, and
// gives the desktop back after; false when the display cannot be had at all.
bool display_modes_offered(int32_t width, int32_t height, ModeOffer offers[3]);

// The refresh rates the display names for the mode, at most max of them; how many.
int32_t display_rates_named(int32_t width, int32_t height, int32_t bits, int32_t* rates, int32_t max);
