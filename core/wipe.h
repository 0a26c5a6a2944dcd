// SPDX-License-Identifier: MIT
// The opening disc wipe, drawn over the first 64 frames.
#pragma once
#include <cstdint>

struct WipeState {
  int32_t wipe_radius;
  int32_t wipe_offset;
};
extern WipeState wipe;
void disc_wipe_step();
