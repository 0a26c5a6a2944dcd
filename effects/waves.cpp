#include <algorithm>
#include <cmath>

#include "core/intro.h"
#include "effects/effects.h"

WaveState waves;

namespace {
// The constants of the band as its formulas state them, not full-precision pi.
constexpr double P = 3.14159265358979;
constexpr double half_turn = 565.486677646163;

inline int32_t round_int(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void band_row_draw(int32_t y, int32_t h, int32_t L, int32_t R, double c, double s) {
  // The sines keep L + h and R + h within 185..495; the clamps only guard the row's ends.
  int32_t* row = IndexBuffer + y * screen_width;
  const int32_t peak = std::clamp(320 + h, 0, screen_width - 1);
  for (int32_t x = std::max(L + h, 0); x <= peak; ++x) {
    row[x] = round_int(c);
    c = c + s;
  }
  c = c - s;  // back to the value written last: the peak is written twice, alike
  const int32_t right = std::min(R + h, screen_width - 1);
  for (int32_t x = peak; x <= right; ++x) {
    row[x] = round_int(c);
    c = c - s;
  }
}

void background_fill() {
  const double w = waves.wave_phase;
  const double t = cylinder.time_phase;
  for (int32_t y = 0; y < screen_height; ++y) {
    int32_t v = 0;
    if (y >= 30 && y <= 450)
      v = round_int(6040 + 15 * std::sin((y + w) / 143) + 15 * std::cos((y + t) / 13) - 8 * std::cos((y + w) / 29));
    std::fill_n(IndexBuffer + y * screen_width, screen_width, v);
  }
}

void background_waves_draw() {
  waves.wave_phase = waves.wave_phase + 6;
  const double w = waves.wave_phase;
  const double D = 250 * std::sin(cylinder.time_phase / 53) + 300;
  for (int32_t y = 0; y < screen_height; ++y) {
    const int32_t h =
        round_int(10 * std::sin((w + y) / 77) + 10 * std::sin((w + y) / 197) + 10 * std::sin((w + y) / 177) + 20);
    const int32_t L = round_int(50 * std::cos((y + w / 13) * P / 180) + 10 * std::sin((y + w) * P / 69) + 270 -
                                15 * std::cos((y + w) * P / 140));
    const int32_t R = round_int(50 * std::cos(((y + w / 13) * P + half_turn) / 180) - 10 * std::sin((y + w) * P / 69) +
                                15 * std::cos((y + w) * P / 140) + 370);
    double s = (R - L) / D;
    double c = 10 * random_unit() + 3000;
    if (y < 30 || y > 450) {
      c = c - 3000;
      s = s / 2;
    }
    band_row_draw(y, h, L, R, c, s);
  }
}

void border_waves_draw() {
  int32_t* top = IndexBuffer + 30 * screen_width;
  int32_t* bottom = IndexBuffer + 450 * screen_width;
  for (int32_t x = 0; x < screen_width; ++x) {
    const int32_t v = round_int(195 * std::sin((x + waves.wave_phase) / 100) + 200);
    top[x] = v;
    bottom[screen_width - 1 - x] = v;
  }
}
