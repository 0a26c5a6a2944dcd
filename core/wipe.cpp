// SPDX-License-Identifier: MIT
#include "core/wipe.h"

#include <algorithm>
#include <cmath>

#include "core/buffers.h"
#include "core/intro_state.h"
#include "core/rounding.h"

WipeState wipe;

namespace {
struct Span {
  int32_t x0, x1;  // [x0, x1), empty when x1 <= x0
};

// Row y of disc_fill(cx, cy, r, ...): the same rounding and clipping.
Span disc_row(int32_t cx, int32_t cy, int32_t r, int32_t y) {
  const int32_t dy = y - cy;
  if (dy < -r || dy > r) return {0, 0};
  const auto h = static_cast<int32_t>(to_int_even(std::sqrt(static_cast<double>(int64_t{r} * r - int64_t{dy} * dy))));
  const int32_t x0 = std::max(cx - h, 0);
  const int32_t x1 = std::min(cx + h - 1, screen_width - 1);
  return {x0, std::max(x1, x0)};
}

void run_fill(uint32_t* row, int32_t x0, int32_t x1, uint32_t colour) {
  if (x1 > x0) std::fill(row + x0, row + x1, colour);
}
}  // namespace

void disc_wipe_step() {
  if (wipe.wipe_radius > 0) {
    // Disc k (k = 0, 1, ...) has radius wipe_radius - 10k, at least 10, and grey level k; each lies
    // inside the one before it. Drawn largest first, the screen ends up with the innermost disc
    // over every pixel, so each row is written once: disc k only where disc k + 1 does not reach.
    const int32_t discs = wipe.wipe_radius >= 10 ? (wipe.wipe_radius - 10) / 10 + 1 : 0;
    for (int32_t y = 0; y < screen_height; ++y) {
      uint32_t* row = FrameBuffer + y * screen_width;
      // The run the smaller discs cover on this row. The centres step by sqrt(2) while the radii
      // step by 10, so each row's run of disc k + 1 lies inside disc k's, rounding and clipping
      // included, and an empty run means the larger discs are all that is left.
      int32_t cl = 0, cr = 0;
      for (int32_t k = discs - 1; k >= 0; --k) {
        const Span s =
            disc_row(intro.center_x + k, intro.center_y + wipe.wipe_offset - k, wipe.wipe_radius - 10 * k, y);
        if (s.x1 <= s.x0) continue;
        const auto colour = static_cast<uint32_t>(k * 0x010101);
        if (cr <= cl) {
          run_fill(row, s.x0, s.x1, colour);
        } else {
          run_fill(row, s.x0, cl, colour);
          run_fill(row, cr, s.x1, colour);
        }
        cl = s.x0;
        cr = s.x1;
      }
    }
  }
  if (wipe.wipe_offset < 480) wipe.wipe_offset += 5;
  wipe.wipe_radius -= 10;
  if (wipe.wipe_radius < 0) wipe.wipe_radius = 0;
}
