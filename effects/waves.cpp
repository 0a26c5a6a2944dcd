// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/buffers.h"
#include "core/random.h"
#include "core/rounding.h"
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

// The cosines of the band's edges, which depend on a row only through q = y + wave_phase / 13.
// Keyed by m = 13 y + wave_phase, the whole number that q is m / 13 of: in a running intro the
// same m comes back with every 13th frame six rows further up, and nearly always as the same
// double q. The kept terms are used only for exactly that q, so they are the same to the bit.
struct EdgeTerms {
  double q;
  bool filled;
  double left, right;  // cos(a / 180) and cos((a + half_turn) / 180), a = q P
};
EdgeTerms edge_terms[8192];

void edge_terms_compute(double q, EdgeTerms& t) {
  const double a = q * P;
  t = {q, true, std::cos(a / 180), std::cos((a + half_turn) / 180)};
}

const EdgeTerms& edge_terms_at(int32_t y, double w) {
  static EdgeTerms scratch;
  const double q = y + w / 13;
  if (!(w == std::floor(w) && std::fabs(w) < 1e15)) {
    edge_terms_compute(q, scratch);
    return scratch;
  }
  EdgeTerms& t = edge_terms[(13 * int64_t{y} + static_cast<int64_t>(w)) & 8191];
  if (!t.filled || t.q != q) edge_terms_compute(q, t);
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

namespace {
// One row of the band, planned: the rising half writes columns x0 .. x0 + rise - 1, the falling
// half peak .. peak + fall - 1, from the tent's start value c and slope s.
struct BandRow {
  int32_t* row;
  int32_t x0, rise, peak, fall;
  double c, s;
};

BandRow band_row_plan(int32_t y, int32_t h, int32_t L, int32_t R, double c, double s) {
  // The sines keep L + h and R + h within 185..495; the clamps only guard the row's ends.
  const int32_t peak = std::clamp(320 + h, 0, screen_width - 1);
  const int32_t x0 = std::max(L + h, 0);
  const int32_t right = std::min(R + h, screen_width - 1);
  return {IndexBuffer + y * screen_width, x0, std::max(peak - x0 + 1, 0), peak, std::max(right - peak + 1, 0), c, s};
}

// The tents of up to eight rows. A row's values form one chain of additions: c, c + s, ... up to
// the value after the last rising one, then back by s for the falling half, which starts from
// that value minus s. Each addition waits for the one before, so a row on its own runs at the
// speed of that chain. Here eight rows' chains advance side by side, two to a vector, each lane
// doing exactly the additions its row would (adding -s is subtracting s, to the bit) and rounding
// each value as it goes; the rows are then copied out of the lanes.
constexpr int32_t band_lanes = 8;
constexpr int32_t band_chain_max = 2 * screen_width + 1;
int32_t band_values[band_lanes][band_chain_max + 1];  // room for a chain's step past its end

void band_rows_draw(const BandRow* rows, int32_t n) {
  using Pair = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  using Quad = int32_t __attribute__((vector_size(16)));
  using Halves = int64_t __attribute__((vector_size(16)));
  constexpr int32_t pairs = band_lanes / 2;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low half of a double comes first");
  const Pair magic = {round_even_shift, round_even_shift};
  double c[band_lanes], s[band_lanes], rise_at[band_lanes];
  // Lanes without a row repeat the first one and are not copied out.
  int32_t rise_lo = rows[0].rise, rise_hi = rows[0].rise, length = 0;
  for (int32_t g = 0; g < band_lanes; ++g) {
    const BandRow& r = rows[g < n ? g : 0];
    c[g] = r.c;
    s[g] = r.s;
    rise_at[g] = r.rise;
    rise_lo = std::min(rise_lo, r.rise);
    rise_hi = std::max(rise_hi, r.rise);
    if (r.rise + r.fall > 0) length = std::max(length, r.rise + 1 + r.fall);
  }
  Pair cur[pairs], up[pairs], down[pairs], rise[pairs];
  for (int32_t q = 0; q < pairs; ++q) {
    cur[q] = Pair{c[2 * q], c[2 * q + 1]};
    up[q] = Pair{s[2 * q], s[2 * q + 1]};
    down[q] = -up[q];
    rise[q] = Pair{rise_at[2 * q], rise_at[2 * q + 1]};
  }
  auto rising = [&](int32_t k, int32_t q) {
    const double j = k;
    const Mask m = Pair{j, j} < rise[q];
    return reinterpret_cast<Pair>((reinterpret_cast<Mask>(up[q]) & m) | (reinterpret_cast<Mask>(down[q]) & ~m));
  };
  // Two steps of every lane from step k on, `by` giving each step's addend. Adding 1.5 x 2^52
  // leaves the rounded value in the low 32 bits of the sum, as in to_int_even; one shuffle picks
  // those of two steps and two lanes, so that each row gets two values with one store.
  auto two_steps = [&](int32_t k, auto by) {
    for (int32_t q = 0; q < pairs; ++q) {
      const Pair t0 = cur[q] + magic;
      cur[q] = cur[q] + by(k, q);
      const Pair t1 = cur[q] + magic;
      cur[q] = cur[q] + by(k + 1, q);
      const Quad v = __builtin_shufflevector(reinterpret_cast<Quad>(t0), reinterpret_cast<Quad>(t1), 0, 4, 2, 6);
      // Each half stored from its lane: through the bytes of v the high half would be shuffled
      // down first, and WebAssembly engines build that shuffle's pattern on every store.
      const Halves h = reinterpret_cast<Halves>(v);
      const int64_t lo = h[0], hi = h[1];
      std::memcpy(&band_values[2 * q][k], &lo, 8);
      std::memcpy(&band_values[2 * q + 1][k], &hi, 8);
    }
  };
  // While every lane rises, then while some turn, then while every lane falls.
  int32_t k = 0;
  for (; k + 2 <= rise_lo; k += 2) two_steps(k, [&up](int32_t, int32_t q) { return up[q]; });
  for (; k < rise_hi; k += 2) two_steps(k, rising);
  for (; k < length; k += 2) two_steps(k, [&down](int32_t, int32_t q) { return down[q]; });
  for (int32_t g = 0; g < n; ++g) {
    const BandRow& r = rows[g];
    std::copy_n(band_values[g], r.rise, r.row + r.x0);
    // Value r.rise, the one after the last rising value, is never written.
    std::copy_n(band_values[g] + r.rise + 1, r.fall, r.row + r.peak);
  }
}
}  // namespace

void band_row_draw(int32_t y, int32_t h, int32_t L, int32_t R, double c, double s) {
  const BandRow r = band_row_plan(y, h, L, R, c, s);
  band_rows_draw(&r, 1);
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
  static_assert(screen_height % band_lanes == 0);
  BandRow rows[band_lanes];
  for (int32_t y = 0; y < screen_height; ++y) {
    const RowTerms& k = row_terms_at(w + y);
    const int32_t h = k.h;
    // R's first term is L's shifted by half a turn.
    const EdgeTerms& e = edge_terms_at(y, w);
    const int32_t L = to_int_even(50 * e.left + k.b + 270 - k.c15);
    const int32_t R = to_int_even(50 * e.right - k.b + k.c15 + 370);
    double s = (R - L) / D;
    double c = 10 * random_unit() + 3000;
    if (y < 30 || y > 450) {
      c = c - 3000;
      s = s / 2;
    }
    rows[y % band_lanes] = band_row_plan(y, h, L, R, c, s);
    if (y % band_lanes == band_lanes - 1) band_rows_draw(rows, band_lanes);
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
