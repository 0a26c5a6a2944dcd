// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/buffers.h"
#include "core/random.h"
#include "effects/effects.h"

namespace {
// The generator state from which the n-th next draw of random_unit returns 0.
uint32_t state_drawing_zero_at(int n) {
  // For an odd a, a * a is 1 modulo 8, so the multiplier itself is its own inverse in the lowest 3
  // bits. Each step doubles the correct bits: 3, 6, 12, 24, 48, so five steps cover all 32.
  uint32_t inv = 214013u;  // Newton steps for the inverse of the odd multiplier mod 2^32
  for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
  uint32_t s = 0;  // the state right after that draw
  // Undoes s = s * 214013 + 2531011 one draw at a time, with unsigned wrap-around standing in for
  // the modulus. For n = 1 the result is the state whose very next draw leaves 0.
  for (int i = 0; i < n; ++i) s = (s - 2531011u) * inv;
  return s;
}

// The smallest value the tests here expect is 0, so an element still holding -7 was not written.
constexpr int32_t sentinel = -7;

// The outermost written columns of one row and the distinct values in it. Both columns stay -1
// when the row was not touched.
struct Span {
  int first = -1, last = -1;
  std::set<int32_t> values;
};
Span written(int y) {
  Span s;
  for (int x = 0; x < screen_width; ++x) {
    const int32_t v = IndexBuffer[y * screen_width + x];
    if (v == sentinel) continue;
    if (s.first < 0) s.first = x;
    s.last = x;
    s.values.insert(v);
  }
  return s;
}

// The row comes first, then the column.
int32_t at(int y, int x) { return IndexBuffer[y * screen_width + x]; }
}  // namespace

TEST(BackgroundFill, BlackOutsideAndOneDarkGreenPerRow) {
  for (double w : {0.0, 6.0, 1234.0, 987654.0})
    for (double t : {0.0, 0.9, 77.3}) {
      waves.wave_phase = w;
      cylinder.time_phase = t;
      std::fill_n(IndexBuffer, screen_pixels, sentinel);
      background_fill();
      for (int y = 0; y < screen_height; ++y) {
        const int32_t v = at(y, 0);
        for (int x = 1; x < screen_width; ++x) ASSERT_EQ(at(y, x), v) << "row " << y;
        if (y < 30 || y > 450) {
          EXPECT_EQ(v, 0) << "row " << y;
        } else {
          // The three waves swing by at most 15 + 15 + 8 = 38 around 6040, which gives 6002 to
          // 6078.
          EXPECT_GE(v, 6002) << "row " << y;
          EXPECT_LE(v, 6078) << "row " << y;
        }
      }
    }
  // The phases are globals shared with the other tests, so they go back to their defaults.
  waves = {};
  cylinder = {};
}

TEST(BackgroundWaves, RowsThirtyAndZeroFromRestWithZeroRandom) {
  // Row 30: D = 300, h = 27, L = 311, R = 329, s = 0.06.
  for (int row : {30, 0}) {
    waves.wave_phase = -6;  // 0 after background_waves_draw's own advance
    cylinder.time_phase = 0;
    // One number is drawn per row from row 0 on, so row 30 uses draw 31. A draw of 0 makes the row
    // start at exactly 3000.
    random_source.state = state_drawing_zero_at(row + 1);
    std::fill_n(IndexBuffer, screen_pixels, sentinel);
    background_waves_draw();
    EXPECT_EQ(waves.wave_phase, 0.0);
    const Span s = written(row);
    if (row == 30) {
      EXPECT_EQ(s.first, 338);
      EXPECT_EQ(s.last, 356);
      EXPECT_EQ(at(30, 338), 3000);
      EXPECT_EQ(at(30, 356), 3000);
      // The peak lies at 320 + 27 = 347, nine steps from the left edge: 3000 + 9 x 0.06 = 3000.54
      // rounds to 3001, while its neighbours at 3000.48 round to 3000.
      EXPECT_EQ(at(30, 347), 3001);
      EXPECT_EQ(at(30, 346), 3000);
      EXPECT_EQ(at(30, 348), 3000);
    } else {
      // Row 0: h = 20, L = 305, R = 335, half the slope (0.05) and 3000 lower.
      EXPECT_EQ(s.first, 325);
      EXPECT_EQ(s.last, 355);
      EXPECT_EQ(s.values, (std::set<int32_t>{0, 1}));
      // Fifteen steps of 0.05 give 0.75 at the peak, 320 + 20.
      EXPECT_EQ(at(0, 340), 1);
      EXPECT_EQ(at(0, 325), 0);
      EXPECT_EQ(at(0, 355), 0);
    }
  }
  random_source = random_initial;
  waves = {};
}

TEST(BackgroundWaves, BandRowEdgeCases) {
  const struct {
    int L, R;
    double c, s;
    int first, last;
    std::set<int32_t> values;
  } cases[] = {
      {320, 320, 3003.6, 0.1, 325, 325, {3004}},        // one element, written by both halves
      {321, 319, 3003.6, 0.1, -1, -1, {}},              // crossed edges: the row keeps what it had
      {318, 322, 3000.0, 0.5, 323, 327, {3000, 3001}},  // 3000, 3000 (3000.5 to even), 3001, 3000, 3000
      {195, 445, 3000.0, 2.0, 200, 450, {}},            // the widest band
  };
  // The widest band must stay the last case: each pass clears the buffer before it draws, and the
  // checks after the loop read what the last pass left. Its edges are the extremes of the
  // formulas, 270 - 75 = 195 and 370 + 75 = 445.
  for (const auto& k : cases) {
    std::fill_n(IndexBuffer, screen_pixels, sentinel);
    band_row_draw(100, 5, k.L, k.R, k.c, k.s);
    const Span s = written(100);
    EXPECT_EQ(s.first, k.first) << k.L << ".." << k.R;
    EXPECT_EQ(s.last, k.last) << k.L << ".." << k.R;
    if (!k.values.empty()) {
      EXPECT_EQ(s.values, k.values) << k.L << ".." << k.R;
    }
    for (int y : {99, 101}) EXPECT_EQ(written(y).first, -1);
  }
  // The widest band peaks at 3000 + 125 x 2 and mirrors about its peak.
  EXPECT_EQ(at(100, 325), 3250);
  for (int d = 0; d <= 125; ++d) ASSERT_EQ(at(100, 325 - d), at(100, 325 + d)) << d;
}

TEST(BorderWaves, CompleteSineRowsMirrored) {
  waves.wave_phase = 0;
  // 9999 is outside the wave's range of 200 - 195 = 5 to 200 + 195 = 395, so it shows which rows
  // were left alone.
  std::fill_n(IndexBuffer, screen_pixels, 9999);
  border_waves_draw();
  EXPECT_EQ(at(30, 0), 200);
  EXPECT_EQ(at(30, 157), 395);  // sin(1.57) rounds to the top
  for (int x = 0; x < screen_width; ++x) {
    ASSERT_GE(at(30, x), 5);
    ASSERT_LE(at(30, x), 395);
    ASSERT_EQ(at(450, 639 - x), at(30, x)) << x;
    ASSERT_EQ(at(29, x), 9999);
    ASSERT_EQ(at(451, x), 9999);
  }
  waves = {};
}

namespace {
// background_waves_draw, background_fill and border_waves_draw exactly as their formulas read, over
// a copy of the buffer.
void reference_band(std::vector<int32_t>& buf, double w, double t) {
  const double P = 3.14159265358979;
  // D stays between 50 and 550, so the slope below never divides by 0.
  const double D = 250 * std::sin(t / 53) + 300;
  for (int y = 0; y < screen_height; ++y) {
    const auto h = static_cast<int>(
        std::nearbyint(10 * std::sin((w + y) / 77) + 10 * std::sin((w + y) / 197) + 10 * std::sin((w + y) / 177) + 20));
    const auto L =
        static_cast<int>(std::nearbyint(50 * std::cos((y + w / 13) * P / 180) + 10 * std::sin((y + w) * P / 69) + 270 -
                                        15 * std::cos((y + w) * P / 140)));
    const auto R =
        static_cast<int>(std::nearbyint(50 * std::cos(((y + w / 13) * P + 565.486677646163) / 180) -
                                        10 * std::sin((y + w) * P / 69) + 15 * std::cos((y + w) * P / 140) + 370));
    double s = (R - L) / D;
    // Drawn for every row, even one whose edges cross and which writes nothing, so that the
    // generator stays in step with the rows.
    double c = 10 * random_unit() + 3000;
    if (y < 30 || y > 450) {
      c = c - 3000;
      s = s / 2;
    }
    // L is at least 195, R at most 445 and h between -10 and 50, so both loops stay within columns
    // 185 to 495 and need no clipping.
    for (int x = L + h; x <= 320 + h; ++x) {
      buf[y * screen_width + x] = static_cast<int32_t>(std::nearbyint(c));
      c = c + s;
    }
    // The left loop leaves c one step past the peak. Stepping back makes the right loop write
    // column 320 + h again with the peak value. If L is above 320 the left loop does not run, and
    // the right half begins one step below the starting value.
    c = c - s;
    for (int x = 320 + h; x <= R + h; ++x) {
      buf[y * screen_width + x] = static_cast<int32_t>(std::nearbyint(c));
      c = c - s;
    }
  }
}

void reference_fill(std::vector<int32_t>& buf, double w, double t) {
  for (int y = 0; y < screen_height; ++y) {
    auto v = static_cast<int32_t>(
        std::nearbyint(6040 + 15 * std::sin((y + w) / 143) + 15 * std::cos((y + t) / 13) - 8 * std::cos((y + w) / 29)));
    if (y < 30 || y > 450) v = 0;
    std::fill_n(buf.begin() + y * screen_width, screen_width, v);
  }
}

void reference_border(std::vector<int32_t>& buf, double w) {
  for (int x = 0; x < screen_width; ++x) {
    const auto v = static_cast<int32_t>(std::nearbyint(195 * std::sin((x + w) / 100) + 200));
    buf[30 * screen_width + x] = v;
    buf[450 * screen_width + 639 - x] = v;
  }
}

bool buffer_is(const std::vector<int32_t>& want) { return std::equal(want.begin(), want.end(), IndexBuffer); }
}  // namespace

// Run after run of frames, the three functions write what their formulas give: the terms kept from
// one frame to the next change nothing, whether the phase is whole (kept) or not (computed afresh),
// and whatever the earlier frames left behind.
TEST(WaveField, SuccessiveFramesMatchTheFormulas) {
  for (double start : {0.0, 0.25, 6.0e5, 1.0e15}) {
    waves.wave_phase = start;
    cylinder.time_phase = 0;
    random_source = random_initial;
    std::fill_n(IndexBuffer, screen_pixels, 0);
    // The copy lives through all 40 frames because the band and the border write only part of the
    // screen and keep the rest from earlier frames.
    std::vector<int32_t> want(IndexBuffer, IndexBuffer + screen_pixels);
    for (int f = 1; f <= 40; ++f) {
      const RandomState before = random_source;
      // background_waves_draw advances the phase by 6 before it draws, so the reference, which
      // runs first, adds it here. The later calls read the phase already advanced.
      reference_band(want, waves.wave_phase + 6, cylinder.time_phase);
      const RandomState after = random_source;
      // Rewinds the generator so that the function under test draws the same numbers as the
      // reference.
      random_source = before;
      background_waves_draw();
      ASSERT_EQ(random_source.state, after.state) << "one draw per row";
      ASSERT_TRUE(buffer_is(want)) << "band, start " << start << " frame " << f;
      reference_border(want, waves.wave_phase);
      border_waves_draw();
      ASSERT_TRUE(buffer_is(want)) << "border, start " << start << " frame " << f;
      // The time moves between the band and the fill, so within a frame the two see different
      // values.
      cylinder.time_phase += 0.9;
      reference_fill(want, waves.wave_phase, cylinder.time_phase);
      // The fill overwrites every row, so the band and the border have to be compared before it
      // runs.
      background_fill();
      ASSERT_TRUE(buffer_is(want)) << "fill, start " << start << " frame " << f;
    }
  }
  random_source = random_initial;
  waves = {};
  cylinder = {};
}
