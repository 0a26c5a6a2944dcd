// SPDX-License-Identifier: MIT
// Shared by the frame benchmarks: a running intro to measure in, and the memory floor of a frame.
#pragma once
#include <algorithm>

#include "core/buffers.h"
#include "core/intro.h"
#include "effects/effects.h"

// Once per process: start-up and frames 1..99 of a fresh run, so that the first frame measured is
// frame 100, past the wipe, with the state of a running intro. Benchmarks carry on from where the
// last one left.
inline void intro_running() {
  static bool done = false;
  if (done) return;
  done = true;
  intro_reset();
  intro_tables_init();
  for (int f = 1; f < 100; ++f) {
    intro_frame_compose();
    intro_frame_finish();
  }
}

// The memory floor of a frame is one fill of the IndexBuffer plus one plain palette lookup from it
// into the FrameBuffer.
inline void floor_fill() { std::fill_n(IndexBuffer, screen_pixels, 6040); }

inline void floor_lookup() {
  for (int32_t i = 0; i < screen_pixels; ++i) FrameBuffer[i] = GradientPalette[IndexBuffer[i]];
}
