#include <algorithm>
#include <cmath>

#include "core/intro.h"
#include "effects/effects.h"

WaveState waves;

namespace {
// The constants of the band as its formulas state them, not full-precision pi.
constexpr double P = 3.14159265358979;
constexpr double half_turn = 565.486677646163;

// The terms that depend on a row only through n = wave_phase + y. In a running intro wave_phase
// is a whole number that grows by 6 a frame, so a frame needs the previous frame's terms six rows
// further down: they are kept, keyed by n, and each frame computes only the rows that are new.
// A kept term is the same expression of the same n, so the result is the same to the bit.
struct RowTerms {
  double n;
  bool filled;
  int32_t h;              // the band's shift
  double b, c15;          // the band's edge terms shared by L and R
  double fill_s, fill_c;  // the background fill's two wave terms
};
RowTerms row_terms[512];

void row_terms_compute(double n, RowTerms& t) {
  t.n = n;
  t.filled = true;
  t.h = to_int_even(10 * std::sin(n / 77) + 10 * std::sin(n / 197) + 10 * std::sin(n / 177) + 20);
  t.b = 10 * std::sin(n * P / 69);
  t.c15 = 15 * std::cos(n * P / 140);
  t.fill_s = 15 * std::sin(n / 143);
  t.fill_c = 8 * std::cos(n / 29);
}

const RowTerms& row_terms_at(double n) {
  static RowTerms scratch;
  if (!(n == std::floor(n) && std::fabs(n) < 1e15)) {
    row_terms_compute(n, scratch);
    return scratch;
  }
  RowTerms& t = row_terms[static_cast<int64_t>(n) & 511];
  if (!t.filled || t.n != n) row_terms_compute(n, t);
  return t;
}

// The border's sine, which depends on a column only through n = x + wave_phase; kept the same way.
struct BorderTerm {
  double n;
  bool filled;
  int32_t v;
};
BorderTerm border_terms[1024];

int32_t border_value(double n) {
  if (!(n == std::floor(n) && std::fabs(n) < 1e15)) return to_int_even(195 * std::sin(n / 100) + 200);
  BorderTerm& t = border_terms[static_cast<int64_t>(n) & 1023];
  if (!t.filled || t.n != n) t = {n, true, to_int_even(195 * std::sin(n / 100) + 200)};
  return t.v;
}
}  // namespace

void band_row_draw(int32_t y, int32_t h, int32_t L, int32_t R, double c, double s) {
  // The sines keep L + h and R + h within 185..495; the clamps only guard the row's ends.
  int32_t* row = IndexBuffer + y * screen_width;
  const int32_t peak = std::clamp(320 + h, 0, screen_width - 1);
  for (int32_t x = std::max(L + h, 0); x <= peak; ++x) {
    row[x] = to_int_even(c);
    c = c + s;
  }
  c = c - s;  // back to the value written last: the peak is written twice, alike
  const int32_t right = std::min(R + h, screen_width - 1);
  for (int32_t x = peak; x <= right; ++x) {
    row[x] = to_int_even(c);
    c = c - s;
  }
}

void background_fill() {
  const double w = waves.wave_phase;
  const double t = cylinder.time_phase;
  for (int32_t y = 0; y < screen_height; ++y) {
    int32_t v = 0;
    if (y >= 30 && y <= 450) {
      const RowTerms& k = row_terms_at(y + w);
      v = to_int_even(6040 + k.fill_s + 15 * std::cos((y + t) / 13) - k.fill_c);
    }
    std::fill_n(IndexBuffer + y * screen_width, screen_width, v);
  }
}

void background_waves_draw() {
  waves.wave_phase = waves.wave_phase + 6;
  const double w = waves.wave_phase;
  const double D = 250 * std::sin(cylinder.time_phase / 53) + 300;
  for (int32_t y = 0; y < screen_height; ++y) {
    const RowTerms& k = row_terms_at(w + y);
    const int32_t h = k.h;
    // R's first term is L's shifted by half a turn.
    const double a = (y + w / 13) * P;
    const int32_t L = to_int_even(50 * std::cos(a / 180) + k.b + 270 - k.c15);
    const int32_t R = to_int_even(50 * std::cos((a + half_turn) / 180) - k.b + k.c15 + 370);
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
    const int32_t v = border_value(x + waves.wave_phase);
    top[x] = v;
    bottom[screen_width - 1 - x] = v;
  }
}
