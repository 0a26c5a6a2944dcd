// SPDX-License-Identifier: MIT
// The random source: one generator for the whole intro, the same sequence on every run and build.
#pragma once
#include <cstdint>

struct RandomState {
  uint32_t state;
};
extern RandomState random_source;
constexpr RandomState random_initial{1};

// One step of the classic 15-bit linear congruential generator on the given state: the next k of
// 0..32767. A loop that draws once per scan line steps a local copy of random_source, so that
// the state stays in a register while the loop stores into the buffers.
inline uint32_t random_advance(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFFu;
}
// The next k from random_source, which is never reseeded.
inline uint32_t random_next() { return random_advance(random_source.state); }

// Uniform in [0, 1): k / 32768 for k = 0..32767, the same sequence on every run.
inline double random_unit() { return random_next() * 0.000030517578125; }
