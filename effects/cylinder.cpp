#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/intro.h"
#include "effects/effects.h"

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

void cylinder_glyph_load(int32_t a) {
  const bool has_glyph = a >= 1 && a <= 64;
  for (int32_t i = 1; i <= 8; ++i)
    for (int32_t j = 1; j <= 8; ++j) cylinder.CylinderGlyph[i][j] = has_glyph ? FontBits[a - 1][i - 1][j - 1] : 0;
}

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
  cylinder.cylinder_glyph_column += 1;
  if (cylinder.cylinder_glyph_column > 9) {
    cylinder.cylinder_glyph_column = 1;
    cylinder.cylinder_text_pos += 1;
    if (cylinder.cylinder_text_pos > cylinder_text_length) cylinder.cylinder_text_pos = 1;
    cylinder_glyph_load(static_cast<unsigned char>(texts.CylinderText[cylinder.cylinder_text_pos - 1]) - 31);
  }
}

void cylinder_shape() {
  cylinder.time_phase = cylinder.time_phase + 0.9;
  const double tp = cylinder.time_phase, wp = waves.wave_phase;
  const double R =
      27 + std::sin((P * tp + Q) / 780) - 0.5 * std::sin((P * wp + Q) / 170) - 0.5 * std::cos((P * wp + Q) / 340);
  // Every circle walks the same angles, so their sines are taken once.
  double sin_t[dot_columns + 1], cos_t[dot_columns + 1];
  double t = start_angle + cylinder.cylinder_scroll;
  for (int32_t j = 1; j <= dot_columns; ++j) {
    sin_t[j] = std::sin(t);
    cos_t[j] = std::cos(t);
    t = t + pitch;
  }
  for (int32_t i = 1; i <= dot_rows; ++i) {
    const double r = R + 0.5 * (i - 1);
    for (int32_t j = 1; j <= dot_columns; ++j) {
      cylinder.DotX[i][j] = r * sin_t[j];
      cylinder.DotY[i][j] = r * cos_t[j];
      cylinder.DotZ[i][j] = 0;
    }
  }
}

void cylinder_project() {
  const double ca = std::cos(intro.cyl_rot_x), sa = std::sin(intro.cyl_rot_x);
  const double cb = std::cos(intro.cyl_rot_y), sb = std::sin(intro.cyl_rot_y);
  const double cc = std::cos(intro.cyl_rot_z), sc = std::sin(intro.cyl_rot_z);
  for (int32_t i = 1; i <= dot_rows; ++i)
    for (int32_t j = 1; j <= dot_columns; ++j) {
      const double X = cylinder.DotX[i][j], Y = cylinder.DotY[i][j], Z = cylinder.DotZ[i][j];
      const double y1 = ca * Y + sa * Z;
      const double z1 = ca * Z - sa * Y;
      const double x2 = cb * X - sb * z1;
      const double z2 = sb * X + cb * z1;
      const double x3 = cc * x2 - sc * y1;
      const double y3 = sc * x2 + cc * y1;
      const double d = z2 / 40 + 1;
      const double sx = 5.5 * x3 / d + 320;
      const double sy = 5.5 * y3 / d + 240;
      cylinder.DotScreenX[i][j] = screen_floor(sx) - 10;
      cylinder.DotScreenY[i][j] = screen_floor(sy);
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
    int32_t* p = IndexBuffer + base;
    for (int32_t r = 0; r < 11; ++r, p += screen_width)
      for (int32_t c = 0; c < 11; ++c) p[c] += BlobSprite[r][c];
    return;
  }
  for (int32_t r = 0; r < 11; ++r)
    for (int32_t c = 0; c < 11; ++c) {
      const int64_t k = base + int64_t{r} * screen_width + c;
      if (k >= 0 && k < screen_pixels) IndexBuffer[k] += BlobSprite[r][c];
    }
}
