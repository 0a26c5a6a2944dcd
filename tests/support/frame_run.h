// SPDX-License-Identifier: MIT
// Shared by the frame tests: a hash of the picture, and the hashes of a fresh run's frames.
#pragma once
#include <cstdint>
#include <vector>

#include "core/buffers.h"
#include "core/intro.h"

// Four independent multiply chains over the frame, folded at the end.
inline uint64_t frame_hash() {
  uint64_t h[4] = {1, 2, 3, 4};
  for (int i = 0; i < screen_pixels; i += 4)
    for (int k = 0; k < 4; ++k) h[k] = (h[k] ^ FrameBuffer[i + k]) * 1099511628211u;
  return ((h[0] * 31 + h[1]) * 31 + h[2]) * 31 + h[3];
}

// The pictures of frames 1..count of a fresh run, each made by compose; check(f) is called after
// each composition, before the frame is finished.
template <class Compose, class Check>
std::vector<uint64_t> frame_hashes(int count, Compose compose, Check check) {
  intro_reset();
  intro_tables_init();
  std::vector<uint64_t> hashes;
  for (int f = 1; f <= count; ++f) {
    compose();
    hashes.push_back(frame_hash());
    check(f);
    intro_frame_finish();
  }
  return hashes;
}
