// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro_state.h"
#include "core/texts.h"
#include "effects/effects.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

CylinderState cylinder;

namespace {
constexpr double P = 3.14159265358979;
constexpr double Q = 251.327412287183;  // 80 P as written
constexpr double start_angle = 0.7;
constexpr double pitch = 0.0392699081698724;  // a 160th of a turn

// floor(v), kept far off the screen but within the integer range when the perspective divisor
// nears 0 (angles outside the frame loop's); blob_add drops what falls outside the buffer.
int32_t screen_floor(double v) {
  v = std::floor(v);
  if (!(v > -1e6)) return -1000000;
  return v > 1e6 ? 1000000 : static_cast<int32_t>(v);
}

// The sines and cosines of the 160 column angles from a start angle t0 on. The scroll settles
// into a short cycle of the same few values (the feed takes away 0.04 whenever three steps of
// 0.03 pass 0.74), so the angles of the last few starts are kept, each for exactly its t0.
struct ColumnAngles {
  double t0;
  bool filled;
  double sin_t[dot_columns + 1], cos_t[dot_columns + 1];
};
ColumnAngles kept_angles[8];
int32_t kept_next;

const ColumnAngles& column_angles(double t0) {
  for (const ColumnAngles& a : kept_angles)
    if (a.filled && a.t0 == t0) return a;
  ColumnAngles& a = kept_angles[kept_next];
  kept_next = (kept_next + 1) % 8;
  a.t0 = t0;
  a.filled = true;
  double t = t0;
  for (int32_t j = 1; j <= dot_columns; ++j) {
    a.sin_t[j] = std::sin(t);
    a.cos_t[j] = std::cos(t);
    t = t + pitch;
  }
  return a;
}

void cylinder_draw(int32_t first, int32_t last, int32_t s) {
  for (int32_t i = 1; i <= dot_rows; ++i)
    for (int32_t j = first; j <= last; ++j)
      if (cylinder.DotLit[i][j] == 1) blob_add(s + cylinder.DotScreenX[i][j], cylinder.DotScreenY[i][j]);
}
}  // namespace

int32_t cylinder_sway(double w) {
  return static_cast<int32_t>(
      std::nearbyint(10 * std::sin((80 + w) / 77) + 10 * std::sin((80 + w) / 197) + 10 * std::sin((80 + w) / 177)));
}

void cylinder_glyph_load(int32_t a) { feed_glyph_load(cylinder.CylinderGlyph, a); }

void cylinder_feed() {
  cylinder.cylinder_scroll = cylinder.cylinder_scroll + 0.03;
  if (!(cylinder.cylinder_scroll > 0.74)) return;
  cylinder.cylinder_scroll = cylinder.cylinder_scroll - 0.04;
  // Column j moves to j + 1; the old column 160 is lost.
  for (int32_t i = 1; i <= dot_rows; ++i)
    std::memmove(&cylinder.DotLit[i][2], &cylinder.DotLit[i][1], (dot_columns - 1) * sizeof(int32_t));
  // Upside down: the glyph's top row goes to the outermost circle.
  for (int32_t i = 1; i <= 8; ++i)
    cylinder.DotLit[9 - i][1] = cylinder.CylinderGlyph[i][cylinder.cylinder_glyph_column];
  feed_column_next(cylinder.CylinderGlyph, cylinder.cylinder_glyph_column, cylinder.cylinder_text_pos, cylinder_text());
}

void cylinder_shape() {
  cylinder.time_phase = cylinder.time_phase + 0.9;
  const double tp = cylinder.time_phase, wp = waves.wave_phase;
  const double R =
      27 + std::sin((P * tp + Q) / 780) - 0.5 * std::sin((P * wp + Q) / 170) - 0.5 * std::cos((P * wp + Q) / 340);
  // Every circle walks the same angles, so their sines are taken once.
  const ColumnAngles& a = column_angles(start_angle + cylinder.cylinder_scroll);
  for (int32_t i = 1; i <= dot_rows; ++i) {
    const double r = R + 0.5 * (i - 1);
    for (int32_t j = 1; j <= dot_columns; ++j) {
      cylinder.DotX[i][j] = r * a.sin_t[j];
      cylinder.DotY[i][j] = r * a.cos_t[j];
      cylinder.DotZ[i][j] = 0;
    }
  }
}

void cylinder_project() {
  // Two dots at a time, each lane doing exactly the scalar arithmetic of its dot; the divisions
  // are most of the work and a vector division takes two for the price of one.
  using Pair = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  using Ints = int32_t __attribute__((vector_size(8)));
  auto pair = [](double v) { return Pair{v, v}; };
  const Pair near_limit = pair(999999);
  auto pair_floor = [](Pair v) {
#if defined(__wasm_simd128__)
    // SIMD128 converts two doubles only into four lanes, which the compiler does not see for two:
    // it would convert lane by lane, each conversion guarded against a trap.
    const v128_t t = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_floor(reinterpret_cast<v128_t>(v)));
    Ints f;
    std::memcpy(&f, &t, sizeof f);
    return f;
#else
    const Ints t = __builtin_convertvector(v, Ints);
    return t + __builtin_convertvector(__builtin_convertvector(t, Pair) > v, Ints);  // the mask is -1
#endif
  };
  const Pair ca = pair(std::cos(intro.cyl_rot_x)), sa = pair(std::sin(intro.cyl_rot_x));
  const Pair cb = pair(std::cos(intro.cyl_rot_y)), sb = pair(std::sin(intro.cyl_rot_y));
  const Pair cc = pair(std::cos(intro.cyl_rot_z)), sc = pair(std::sin(intro.cyl_rot_z));
  const Pair forty = pair(40), one = pair(1), scale = pair(5.5), mid_x = pair(320), mid_y = pair(240);
  static_assert(dot_columns % 2 == 0);
  for (int32_t i = 1; i <= dot_rows; ++i)
    for (int32_t j = 1; j <= dot_columns; j += 2) {
      Pair X, Y, Z;
      std::memcpy(&X, &cylinder.DotX[i][j], sizeof X);
      std::memcpy(&Y, &cylinder.DotY[i][j], sizeof Y);
      std::memcpy(&Z, &cylinder.DotZ[i][j], sizeof Z);
      const Pair y1 = ca * Y + sa * Z;
      const Pair z1 = ca * Z - sa * Y;
      const Pair x2 = cb * X - sb * z1;
      const Pair z2 = sb * X + cb * z1;
      const Pair x3 = cc * x2 - sc * y1;
      const Pair y3 = sc * x2 + cc * y1;
      const Pair d = z2 / forty + one;
      const Pair sx = scale * x3 / d + mid_x;
      const Pair sy = scale * y3 / d + mid_y;
      // Well inside the integer range (always, with the frame loop's angles) floor is the
      // truncation less one where that lies above the value; elsewhere screen_floor decides.
      const Mask inside = (sx > -near_limit) & (sx < near_limit) & (sy > -near_limit) & (sy < near_limit);
      if (inside[0] & inside[1]) {
        const Ints fx = pair_floor(sx), fy = pair_floor(sy);
        const Ints ten = {10, 10};
        const Ints dx = fx - ten;
        std::memcpy(&cylinder.DotScreenX[i][j], &dx, sizeof dx);
        std::memcpy(&cylinder.DotScreenY[i][j], &fy, sizeof fy);
        continue;
      }
      for (int32_t k = 0; k < 2; ++k) {
        cylinder.DotScreenX[i][j + k] = screen_floor(sx[k]) - 10;
        cylinder.DotScreenY[i][j + k] = screen_floor(sy[k]);
      }
    }
}

void cylinder_draw_outer() {
  const int32_t s = cylinder_sway(waves.wave_phase);
  cylinder_draw(1, 65, s);
  cylinder_draw(116, 160, s);
}

void cylinder_draw_middle() { cylinder_draw(66, 115, cylinder_sway(waves.wave_phase)); }

void blob_add(int32_t x, int32_t y) {
  const int64_t base = (int64_t{y} + 101) * screen_width + x;
  constexpr int64_t extent = 10 * screen_width + 10;
  if (base >= 0 && base + extent < screen_pixels) {
    // Eight cells of a row as two vector additions, the last three one at a time.
    using Four = int32_t __attribute__((vector_size(16)));
    int32_t* p = IndexBuffer + base;
    for (int32_t r = 0; r < 11; ++r, p += screen_width) {
      const int32_t* b = BlobSprite[r];
      for (int32_t c = 0; c < 8; c += 4) vector_store(p + c, vector_load<Four>(p + c) + vector_load<Four>(b + c));
      for (int32_t c = 8; c < 11; ++c) p[c] += b[c];
    }
    return;
  }
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t c = 0; c < 11; ++c) {
      const int64_t k = base + int64_t{r} * screen_width + c;
      if (k >= 0 && k < screen_pixels) IndexBuffer[k] += BlobSprite[r][c];
    }
}
