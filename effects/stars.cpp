// SPDX-License-Identifier: MIT
#include <cmath>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro_state.h"
#include "core/random.h"
#include "core/rounding.h"
#include "effects/effects.h"

StarState stars;

void stars_init() {
  stars.star_count = star_max;
  for (int32_t k = 0; k < star_sine_size; ++k) {
    // 3.14 as written: the tables fall a little short of whole turns and the wrap shows in the motion.
    stars.StarSineX[k] = 20 * std::sin(k * 3.14 / 180);
    stars.StarSineY[k] = 40 * std::sin(k * 3.14 / 90);
    stars.StarSineZ[k] = 0.04 * std::sin(k * 3.14 / 360);
  }
  for (int32_t i = 1; i <= stars.star_count; ++i) {
    stars.StarShape[i] = static_cast<int32_t>(std::floor(2 * random_unit()));
    stars.StarPhaseX[i] = static_cast<int32_t>(std::floor(1000 * random_unit()));
    stars.StarPhaseY[i] = static_cast<int32_t>(std::floor(1000 * random_unit()));
    stars.StarPhaseZ[i] = static_cast<int32_t>(std::floor(1000 * random_unit()));
    stars.StarX[i] = 14000 * random_unit() - 7000;
    stars.StarY[i] = 14000 * random_unit() - 7000;
    if (i < stars.star_count / 2)
      stars.StarZ[i] = 30 * random_unit() + 34;
    else
      stars.StarZ[i] = 30 * random_unit() + 4;
    stars.StarZ[i] = stars.StarZ[i] - std::nearbyint((7000 + stars.StarX[i]) / 10000);
  }
}

void stars_move() {
  for (int32_t i = 1; i <= stars.star_count; ++i) {
    stars.StarY[i] = stars.StarY[i] - stars.StarSineY[stars.StarPhaseY[i]] - 50;
    stars.StarZ[i] = stars.StarZ[i] + stars.StarSineZ[stars.StarPhaseZ[i]];
    if (stars.StarY[i] < -7000) stars.StarY[i] = stars.StarY[i] + 14000;
    stars.StarX[i] = stars.StarX[i] + stars.StarSineX[stars.StarPhaseX[i]];
    stars.StarPhaseX[i] += 3;
    stars.StarPhaseY[i] += 2;
    stars.StarPhaseZ[i] += 1;
    if (stars.StarPhaseX[i] > 1440) stars.StarPhaseX[i] -= 1440;
    if (stars.StarPhaseY[i] > 1440) stars.StarPhaseY[i] -= 1440;
    if (stars.StarPhaseZ[i] > 1440) stars.StarPhaseZ[i] -= 1440;
  }
}

namespace {
template <int32_t n>
void sprite_add(const int32_t (&sprite)[n][n], int32_t x, int32_t y, int32_t brightness) {
  for (int32_t r = 0; r < n; ++r) {
    int32_t* row = IndexBuffer + (y + r) * screen_width + x;
    for (int32_t c = 0; c < n; ++c) row[c] += sprite[r][c] * brightness;
  }
}
}  // namespace

void star_sprite5_add(int32_t x, int32_t y, int32_t brightness) { sprite_add(StarSprite5, x, y, brightness); }
void star_sprite4_add(int32_t x, int32_t y, int32_t brightness) { sprite_add(StarSprite4, x, y, brightness); }

namespace {
// One pass over stars first..last. A depth at or near 0 projects to a coordinate that is not finite
// or far outside the screen; the range test on the rounded double rejects it before any conversion.
// The stars land all over the buffer, so each sprite's rows are mostly not in the cache: the
// stars are placed first and then drawn, the rows of the star a few places ahead fetched while
// the current one is added.
void stars_draw(int32_t first, int32_t last, double lo, double hi_x, double hi_y, int32_t bright) {
  struct Placed {
    int32_t x, y, brightness, shape;
  };
  Placed placed[star_max + 1];
  int32_t count = 0;
  const double cx = intro.center_x;
  const double cy = intro.center_y;
  for (int32_t i = first; i <= last; ++i) {
    const double z = stars.StarZ[i];
    const double sx = round_even(stars.StarX[i] / z + cx);
    const double sy = round_even(stars.StarY[i] / z + cy);
    if (!(sx >= lo && sx <= hi_x && sy >= lo && sy <= hi_y)) continue;
    const int32_t shape = stars.StarShape[i];
    if (shape != 0 && shape != 1) continue;
    placed[count++] = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), bright - static_cast<int32_t>(std::floor(z)),
                       shape};
  }
  constexpr int32_t ahead = 6;
  for (int32_t k = 0; k < count; ++k) {
    if (k + ahead < count) {
      const int32_t* next = IndexBuffer + placed[k + ahead].y * screen_width + placed[k + ahead].x;
      for (int32_t r = 0; r < 5; ++r) __builtin_prefetch(next + r * screen_width, 1);
    }
    const Placed& p = placed[k];
    if (p.shape == 1)
      star_sprite5_add(p.x, p.y, p.brightness);
    else
      star_sprite4_add(p.x, p.y, p.brightness);
  }
}

int32_t half_count() { return static_cast<int32_t>(std::nearbyint(stars.star_count / 2.0)); }
}  // namespace

void stars_draw_far() { stars_draw(1, half_count(), 2, 631, 471, 65); }

void stars_draw_near() { stars_draw(half_count(), stars.star_count, 1, 631, 471, 150); }
