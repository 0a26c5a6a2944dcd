// SPDX-License-Identifier: MIT
#include "core/splash.h"

#include <algorithm>
#include <cmath>

#include "core/asset_tables.h"
#include "core/buffers.h"

namespace {
// The logo's drop below (x, y) is 8 sin(the ring's time phase) + 9 rows; every splash is drawn
// before the ring's first frame, while that phase is 0.
constexpr int32_t logo_drop = 9;
}  // namespace

int32_t splash_level_next(int32_t level, double t) {
  // Rises from t = 1 and holds at 255; from t = 5.5 falls from 312 towards 0. Once at 255, or at
  // 1 or less on the way down, a phase leaves the level alone.
  if (t > 1.0 && t < 5.0 && level < 255) level = std::min(static_cast<int32_t>(std::nearbyint(125 * t - 125)), 255);
  if (t > 5.5 && level > 1) level = std::max(static_cast<int32_t>(std::nearbyint(1000 - 125 * t)), 0);
  return level;
}

int32_t splash_level_at(double t) {
  int32_t level = 0;
  for (int32_t k = 0; k / 60.0 < t; ++k) level = splash_level_next(level, k / 60.0);
  return splash_level_next(level, t);
}

void logo_draw(int32_t x, int32_t y, int32_t level) {
  const auto cap = static_cast<uint32_t>(std::clamp(level, 0, 255));
  // Logo column 0 is skipped: the frame's column x keeps what it had.
  const int32_t first = std::max(1, -x), last = std::min(logo_width - 1, screen_width - 1 - x);
  for (int32_t i = 0; i < logo_height; ++i) {
    const int32_t row = y + logo_drop + i;
    if (row < 0 || row >= screen_height) continue;
    const int32_t* src = LogoPixels + i * logo_width;
    uint32_t* dst = FrameBuffer + row * screen_width + x;
    for (int32_t c = first; c <= last; ++c) {
      const int32_t m = src[c];
      const uint32_t r = std::min(static_cast<uint32_t>(LogoRed[m]), cap);
      const uint32_t g = std::min(static_cast<uint32_t>(LogoGreen[m]), cap);
      const uint32_t b = std::min(static_cast<uint32_t>(LogoBlue[m]), cap);
      dst[c] = r << 16 | g << 8 | b;
    }
  }
}
