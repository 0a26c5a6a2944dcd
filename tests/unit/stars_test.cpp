// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro.h"
#include "core/intro_state.h"
#include "core/random.h"
#include "effects/effects.h"

namespace {
int32_t at(int y, int x) { return IndexBuffer[y * screen_width + x]; }

// Two stars: star 1 is drawn by both passes, star 2 by the near pass only, placed far away.
void two_stars(double x, double y, double z, int32_t shape) {
  stars = {};
  stars.star_count = 2;
  stars.StarX[1] = x;
  stars.StarY[1] = y;
  stars.StarZ[1] = z;
  stars.StarShape[1] = shape;
  stars.StarX[2] = 1e6;
  stars.StarZ[2] = 1;
  intro.center_x = 320;
  intro.center_y = 240;
  data_tables_load();
  std::fill_n(IndexBuffer, screen_pixels, 6040);
}

int changed() {
  return static_cast<int>(std::count_if(IndexBuffer, IndexBuffer + screen_pixels, [](int32_t v) { return v != 6040; }));
}
}  // namespace

TEST(Stars, CentreStarHangsRightAndBelow) {
  for (int shape : {1, 0}) {
    two_stars(0, 0, 10.5, shape);
    stars_draw_far();
    const int n = shape == 1 ? 5 : 4;
    for (int r = -1; r <= n; ++r)
      for (int c = -1; c <= n; ++c) {
        const int cell = r < 0 || c < 0 || r >= n || c >= n ? 0 : (shape == 1 ? StarSprite5[r][c] : StarSprite4[r][c]);
        EXPECT_EQ(at(240 + r, 320 + c), 6040 + cell * (65 - 10)) << shape << " " << r << " " << c;
      }
    stars_draw_near();  // adds the same cells again at 150 - 10
    EXPECT_EQ(at(241, 322), 6040 + (shape == 1 ? 0 : 4 * 195));
    EXPECT_EQ(at(242, 321), 6040 + (shape == 1 ? 4 * 195 : 3 * 195));
  }
}

// A far star deeper than 65 has a negative brightness and takes its sprite away from what lies
// beneath; the near pass adds it with 150 - 66.
TEST(Stars, DeepFarStarSubtracts) {
  two_stars(0, 0, 66.5, 1);
  stars_draw_far();
  EXPECT_EQ(at(241, 323), 6040 - 4);
  EXPECT_EQ(at(242, 321), 6040 - 4);
  EXPECT_EQ(at(243, 321), 6040 - 2);
  EXPECT_EQ(changed(), 18);
  stars_draw_near();
  EXPECT_EQ(at(243, 321), 6040 - 2 + 2 * 84);
}

TEST(Stars, LeftmostColumnOnlyInTheNearPass) {
  two_stars(-319 * 8.0, 0, 8, 1);
  stars_draw_far();
  EXPECT_EQ(changed(), 0);
  stars_draw_near();
  EXPECT_EQ(at(241, 1), 6040 + StarSprite5[1][0] * 142);
  EXPECT_EQ(at(241, 4), 6040 + StarSprite5[1][3] * 142);
  EXPECT_EQ(changed(), 18);  // the lit cells of the 5 x 5 sprite
}

TEST(Stars, DepthsAtOrNearZeroAreSkipped) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, y, z;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {-5, 3, -0.0}, {1, 1, 1e-300}, {1, 0, 4.9e-324}, {inf, 0, 3}, {0, 0, NAN}};
  for (const auto& k : cases) {
    two_stars(k.x, k.y, k.z, 1);
    stars_draw_far();
    stars_draw_near();
    EXPECT_EQ(changed(), 0) << k.x << " " << k.y << " " << k.z;
  }
  // A depth that small but with the star on the axis still projects onto the centre.
  two_stars(0, 0, 1e-300, 0);
  stars_draw_near();
  EXPECT_EQ(at(241, 321), 6040 + StarSprite4[1][1] * 150);
}

TEST(Stars, PhasesWrap) {
  stars = {};
  stars.star_count = 3;
  stars_init();  // fills the tables; the phases are set below
  // Past 1440 a phase wraps; landing on 1440 itself it stays (the table's last entry).
  const struct {
    int32_t x, y, z, want_x, want_y, want_z;
  } cases[] = {{1440, 1440, 1440, 3, 2, 1},
               {1439, 1440, 1440, 2, 2, 1},
               {1438, 1440, 1440, 1, 2, 1},
               {1437, 1438, 1439, 1440, 1440, 1440},
               {1436, 1437, 1438, 1439, 1439, 1439}};
  constexpr int count = static_cast<int>(sizeof cases / sizeof cases[0]);
  for (int i = 1; i <= count; ++i) {
    stars.StarPhaseX[i] = cases[i - 1].x;
    stars.StarPhaseY[i] = cases[i - 1].y;
    stars.StarPhaseZ[i] = cases[i - 1].z;
  }
  stars.star_count = count;
  stars_move();
  for (int i = 1; i <= count; ++i) {
    EXPECT_EQ(stars.StarPhaseX[i], cases[i - 1].want_x) << "star " << i;
    EXPECT_EQ(stars.StarPhaseY[i], cases[i - 1].want_y) << "star " << i;
    EXPECT_EQ(stars.StarPhaseZ[i], cases[i - 1].want_z) << "star " << i;
  }
  random_source = random_initial;
}

TEST(Stars, MoveWrapsBelowTheBottom) {
  stars_init();
  stars.StarY[5] = -6990;
  stars.StarPhaseY[5] = 0;  // sine entry 0: exactly 50 up
  const double x = stars.StarX[5] + stars.StarSineX[stars.StarPhaseX[5]];
  stars_move();
  EXPECT_EQ(stars.StarY[5], -7040.0 + 14000);
  EXPECT_EQ(stars.StarX[5], x);
  random_source = random_initial;
}

TEST(Stars, InitDrawsTheSameFieldEveryRun) {
  random_source = random_initial;
  stars_init();
  const StarState first = stars;
  random_source = random_initial;
  stars = {};
  stars_init();
  EXPECT_EQ(std::memcmp(&first, &stars, sizeof stars), 0);
  EXPECT_EQ(stars.star_count, 800);
  for (int i = 1; i <= 800; ++i) {
    ASSERT_TRUE(stars.StarShape[i] == 0 || stars.StarShape[i] == 1);
    ASSERT_GE(stars.StarPhaseX[i], 0);
    ASSERT_LE(stars.StarPhaseZ[i], 999);
    ASSERT_GE(stars.StarX[i], -7000);
    ASSERT_LT(stars.StarY[i], 7000);
    // Far stars 1..399 start at 33..64, near ones at 3..34.
    ASSERT_GE(stars.StarZ[i], i < 400 ? 33 : 3) << i;
    ASSERT_LT(stars.StarZ[i], i < 400 ? 64 : 34) << i;
  }
  random_source = random_initial;
  stars = {};
}

// The seven draws of each star come in the stated order: star 1 from the generator's first seven
// results (41, 18467, 6334, 26500, 19169, 15724, 11478); star 399 is the last far star and 400 the
// first near one.
TEST(Stars, InitDrawsInOrder) {
  random_source = random_initial;
  stars = {};
  stars_init();
  EXPECT_EQ(stars.StarShape[1], 0);
  EXPECT_EQ(stars.StarPhaseX[1], 563);
  EXPECT_EQ(stars.StarPhaseY[1], 193);
  EXPECT_EQ(stars.StarPhaseZ[1], 808);
  EXPECT_EQ(stars.StarX[1], 14000 * (19169 / 32768.0) - 7000);
  EXPECT_EQ(stars.StarY[1], 14000 * (15724 / 32768.0) - 7000);
  EXPECT_EQ(stars.StarZ[1], 30 * (11478 / 32768.0) + 34 - 1);  // x is 1189.9: one unit nearer
  for (int i : {399, 400}) {
    random_source = random_initial;
    for (int k = 0; k < 7 * (i - 1) + 4; ++k) random_unit();
    const double x = 14000 * random_unit() - 7000;
    random_unit();
    const double z = 30 * random_unit() + (i == 399 ? 34 : 4);
    EXPECT_EQ(stars.StarX[i], x) << i;
    EXPECT_EQ(stars.StarZ[i], z - std::nearbyint((7000 + x) / 10000)) << i;
  }
  EXPECT_EQ(stars.StarSineX[90], 20 * std::sin(90 * 3.14 / 180));
  EXPECT_EQ(stars.StarSineY[1440], 40 * std::sin(1440 * 3.14 / 90));
  EXPECT_EQ(stars.StarSineZ[720], 0.04 * std::sin(720 * 3.14 / 360));
  // At start-up the star field is the only consumer of the random source: it gets the first
  // 5600 draws and nothing else draws before the first frame.
  const StarState alone = stars;
  random_source = random_initial;
  for (int k = 0; k < 7 * 800; ++k) random_unit();
  const uint32_t after = random_source.state;
  intro_reset();
  intro_tables_init();
  EXPECT_EQ(std::memcmp(&alone, &stars, sizeof stars), 0);
  EXPECT_EQ(random_source.state, after);
  intro_reset();
}
