// SPDX-License-Identifier: MIT
#include <cmath>
#include <cstring>

#include "core/buffers.h"
#include "effects/effects.h"

alignas(64) uint32_t GradientPalette[palette_table_size];

namespace {
struct Gradient {
  int32_t first, last;
  double start[3];
  double step[3];
  int32_t after1;
  double extra1[3];
  int32_t after2;
  double extra2[3];
};

constexpr Gradient gradients[4] = {
    {1, 2999, {4, 5, 3}, {0.12, 0.24, 0.17}, 150, {0.2, 0.8, 0.9}, 900, {1, 2, 3}},
    {3000, 5999, {0, 0, 0}, {0.35, 0.42, 0.67}, 3050, {0.8, 0.5, 0.7}, 3500, {0.5, 0.5, 0.3}},
    {6000, 8999, {0, 0, 0}, {0.25, 0.3, 0.1}, 6050, {0.37, 0.7, 0.4}, 6100, {0.7, 0.8, 0.6}},
    {9000, 11999, {0, 0, 0}, {0.12, 0.35, 0.42}, 9050, {0.15, 0.53, 0.41}, 9100, {0.42, 0.11, 0.12}},
};
}  // namespace

void palette_build() {
  for (const Gradient& g : gradients) {
    double c[3] = {g.start[0], g.start[1], g.start[2]};
    for (int32_t i = g.first; i <= g.last; ++i) {
      GradientPalette[i] = static_cast<uint32_t>(std::floor(c[0])) << 16 |
                           static_cast<uint32_t>(std::floor(c[1])) << 8 | static_cast<uint32_t>(std::floor(c[2]));
      for (int k = 0; k < 3; ++k) {
        c[k] += g.step[k];
        if (i > g.after1) c[k] += g.extra1[k];
        if (i > g.after2) c[k] += g.extra2[k];
        if (c[k] > 255) c[k] = 255;
      }
    }
  }
}

// Four pixels at a time: four plain loads from the table, one 16-byte store. Left to itself the
// compiler vectorises the masking and then pays for moving each lane out to address the table.
// Sixteen a turn through moving pointers, so that each load's place is a pointer and a constant
// offset: WebAssembly can fold only such offsets into the load, and a loop over indices into the
// two global buffers adds every address by hand.
// GCC's switch; clang (the WebAssembly and fuzz builds) has no per-function one.
#if defined(__clang__)
#define NO_VECTORIZE
#else
#define NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#endif
NO_VECTORIZE void index_resolve() {
  using Quad = uint32_t __attribute__((vector_size(16)));
  static_assert(screen_pixels % 16 == 0);
  constexpr uint32_t m = palette_mask;
  const auto* src = reinterpret_cast<const uint32_t*>(IndexBuffer);
  const uint32_t* const end = src + screen_pixels;
  const uint32_t* const pal = GradientPalette;
  for (uint32_t* dst = FrameBuffer; src != end; src += 16, dst += 16) {
    for (int k = 0; k < 16; k += 4) {
      const Quad q = {pal[src[k] & m], pal[src[k + 1] & m], pal[src[k + 2] & m], pal[src[k + 3] & m]};
      std::memcpy(dst + k, &q, sizeof q);
    }
  }
}
