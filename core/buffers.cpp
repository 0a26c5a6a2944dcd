// SPDX-License-Identifier: MIT
#include "core/buffers.h"

#include <algorithm>
#include <cmath>

// Holds the two screen buffers and draws on the colour one: a clear to black and a disc filled as
// horizontal runs clipped to the screen.
alignas(64) uint32_t FrameBuffer[screen_pixels];
alignas(64) int32_t IndexBuffer[screen_pixels];

void frame_clear() { std::fill_n(FrameBuffer, screen_pixels, 0u); }

void disc_fill(int32_t cx, int32_t cy, int32_t r, int32_t red, int32_t green, int32_t blue) {
  const auto colour = static_cast<uint32_t>((red << 16) | (green << 8) | blue);
  const int64_t r2 = int64_t{r} * r;
  for (int32_t dy = -r; dy <= r; ++dy) {
    const int32_t y = cy + dy;
    if (y < 0 || y >= screen_height) continue;
    // Half the chord at this row: r = 5 and dy = 3 give h = 4, so cx = 100 fills columns 96..102.
    // At dy = r, h is 0 and nothing is drawn.
    const auto h = static_cast<int32_t>(std::nearbyint(std::sqrt(static_cast<double>(r2 - int64_t{dy} * dy))));
    // The run ends one short of cx + h - 1, so column 639 is never written.
    const int32_t x0 = std::max(cx - h, 0);
    const int32_t x1 = std::min(cx + h - 1, screen_width - 1);
    if (x1 - x0 > 0) std::fill(FrameBuffer + y * screen_width + x0, FrameBuffer + y * screen_width + x1, colour);
  }
}
