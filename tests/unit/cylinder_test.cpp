// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro.h"
#include "core/intro_state.h"
#include "core/texts.h"
#include "effects/effects.h"

namespace {
class Cylinder : public ::testing::Test {
 protected:
  void SetUp() override {
    intro_reset();
    data_tables_load();
    cylinder_text_build();
  }
  void TearDown() override { intro_reset(); }

  // One call of cylinder_feed that is sure to feed a column.
  static void feed() {
    cylinder.cylinder_scroll = 0.72;
    cylinder_feed();
  }
  static int lit() {
    int n = 0;
    for (int i = 1; i <= dot_rows; ++i)
      for (int j = 1; j <= dot_columns; ++j) n += cylinder.DotLit[i][j];
    return n;
  }
  static int64_t index_sum() { return std::accumulate(IndexBuffer, IndexBuffer + screen_pixels, int64_t{0}); }
  static int64_t blob_sum() {
    int64_t s = 0;
    for (auto& row : BlobSprite) s = std::accumulate(row, row + 11, s);
    return s;
  }
};
}  // namespace

TEST_F(Cylinder, FeedsThreeFramesOutOfFourFromFrame25) {
  int fed[8], n = 0;
  for (int f = 1; n < 8; ++f) {
    const int column = cylinder.cylinder_glyph_column;
    cylinder_feed();
    if (cylinder.cylinder_glyph_column != column) fed[n++] = f;
    if (f >= 25) {
      EXPECT_GE(cylinder.cylinder_scroll, 0.70 - 1e-9) << f;
      EXPECT_LE(cylinder.cylinder_scroll, 0.74 + 1e-9) << f;
    }
  }
  const int expected[] = {25, 26, 28, 29, 30, 32, 33, 34};
  EXPECT_TRUE(std::equal(fed, fed + 8, expected));
}

TEST_F(Cylinder, FirstCharacterSkippedAndColumnsFedUpsideDown) {
  texts.CylinderText[0] = 'X';
  texts.CylinderText[1] = 'A';  // A = 7E E7 FF E7 E7 E7 E7 E7: column 0 is 0 on top, 1 below
  for (int k = 1; k <= 9; ++k) {
    feed();
    EXPECT_EQ(lit(), 0) << "after feed " << k;
  }
  EXPECT_EQ(cylinder.cylinder_text_pos, 2);
  feed();                               // the tenth: column 1 of character 2
  EXPECT_EQ(cylinder.DotLit[8][1], 0);  // the glyph's top row on the outermost circle
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(cylinder.DotLit[i][1], 1) << i;
  EXPECT_EQ(lit(), 7);
  feed();
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(cylinder.DotLit[i][2], i <= 7 ? 1 : 0) << "column 2 holds what column 1 held, row " << i;
    EXPECT_EQ(cylinder.DotLit[i][1], 1) << "column 1 of A is lit in every row, row " << i;
  }
}

TEST_F(Cylinder, NinthColumnIsBlankAndTheTextWraps) {
  for (int i = 1; i <= 8; ++i)
    for (int j = 1; j <= 8; ++j) cylinder.CylinderGlyph[i][j] = 1;
  cylinder.cylinder_glyph_column = 9;
  cylinder.cylinder_text_pos = cylinder_text_length;
  texts.CylinderText[0] = 'A';
  feed();
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(cylinder.DotLit[i][1], 0);
  EXPECT_EQ(cylinder.cylinder_glyph_column, 1);
  EXPECT_EQ(cylinder.cylinder_text_pos, 1);
  EXPECT_EQ(cylinder.CylinderGlyph[1][1], 0);  // A's top row: 7E
  EXPECT_EQ(cylinder.CylinderGlyph[1][2], 1);
  EXPECT_EQ(cylinder.CylinderGlyph[2][1], 1);
  // The old column 160 falls off the end.
  cylinder.DotLit[3][160] = 1;
  cylinder.DotLit[3][159] = 0;
  feed();
  EXPECT_EQ(cylinder.DotLit[3][160], 0);
}

TEST_F(Cylinder, GlyphWithoutACodeLoadsBlank) {
  cylinder_glyph_load('A' - 31);
  EXPECT_EQ(cylinder.CylinderGlyph[2][1], 1);
  for (int a : {0, 65, -40}) {
    cylinder_glyph_load(a);
    for (int i = 1; i <= 8; ++i)
      for (int j = 1; j <= 8; ++j) ASSERT_EQ(cylinder.CylinderGlyph[i][j], 0) << a;
  }
}

TEST_F(Cylinder, ShapeBreathesAroundTheStartAngle) {
  cylinder.time_phase = -0.9;  // 0 after cylinder_shape's advance
  cylinder_shape();
  EXPECT_EQ(cylinder.time_phase, 0.0);
  const double R = 26.449296447043622;  // with both phases at 0
  EXPECT_NEAR(cylinder.DotX[1][1], R * std::sin(0.7), 1e-12);
  EXPECT_NEAR(cylinder.DotY[1][1], R * std::cos(0.7), 1e-12);
  EXPECT_NEAR(cylinder.DotX[8][1], (R + 3.5) * std::sin(0.7), 1e-12);
  EXPECT_NEAR(cylinder.DotX[1][41], 20.22953774669272, 1e-12);
  EXPECT_NEAR(cylinder.DotY[1][41], -17.03910458617849, 1e-12);
  EXPECT_EQ(cylinder.DotZ[5][99], 0.0);
}

TEST_F(Cylinder, ShapeFollowsTheScrollWhateverCameBefore) {
  // More start angles than cylinder_shape keeps, some of them again: every circle is the formula's.
  const double scrolls[] = {0.72, 0.71, 0.0, 0.72, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.71, 0.0, 0.73, 0.72};
  for (double scroll : scrolls) {
    cylinder.cylinder_scroll = scroll;
    cylinder_shape();
    const double P = 3.14159265358979, Q = 251.327412287183, tp = cylinder.time_phase;
    const double R = 27 + std::sin((P * tp + Q) / 780) - 0.5 * std::sin(Q / 170) - 0.5 * std::cos(Q / 340);
    for (int i = 1; i <= dot_rows; ++i) {
      double t = 0.7 + scroll;
      for (int j = 1; j <= dot_columns; ++j, t = t + 0.0392699081698724) {
        ASSERT_EQ(cylinder.DotX[i][j], (R + 0.5 * (i - 1)) * std::sin(t)) << scroll << " " << i << "," << j;
        ASSERT_EQ(cylinder.DotY[i][j], (R + 0.5 * (i - 1)) * std::cos(t)) << scroll << " " << i << "," << j;
      }
    }
  }
}

TEST_F(Cylinder, ProjectionTurnsInOrderAndDividesByDepth) {
  const struct {
    double X, Y, a, b, c;
    int sx, sy;
  } cases[] = {
      {27 * std::sin(0.7), 27 * std::cos(0.7), 0, 0, 0, 405, 353},  // no turn: floor(5.5 X + 320) - 10
      {20, 10, 0.1, 57.6, 8, 265, 275},                             // far side, d = 1.42
      {-15, 25, -0.2, 57.8, 8, 125, 136},                           // near side, d = 0.68
  };
  for (const auto& k : cases) {
    cylinder.DotX[4][70] = k.X;
    cylinder.DotY[4][70] = k.Y;
    cylinder.DotZ[4][70] = 0;
    intro.cyl_rot_x = k.a;
    intro.cyl_rot_y = k.b;
    intro.cyl_rot_z = k.c;
    cylinder_project();
    EXPECT_EQ(cylinder.DotScreenX[4][70], k.sx) << k.X << "," << k.Y;
    EXPECT_EQ(cylinder.DotScreenY[4][70], k.sy) << k.X << "," << k.Y;
  }
}

TEST_F(Cylinder, ProjectionFloorsBelowZeroAndKeepsFarDotsInRange) {
  // Unturned: sx = 5.5 X / (Z / 40 + 1) + 320, sy = 5.5 Y / (Z / 40 + 1) + 240. Dots go two at a
  // time; a pair with a dot at depth divisor 0 (infinite or undefined) is floored one by one.
  const struct {
    int j;
    double X, Y, Z;
    int sx, sy;  // DotScreenX (floor less 10) and DotScreenY
  } cases[] = {
      {1, -60.1, -43.7, 0, -21, -1},                                    // -10.55 and -0.35 floor down
      {2, 10, 20, 0, 365, 350},                                         // whole values stay
      {5, 10, 0, -40, 999990, -1000000},                                // +inf and 0 / 0 held far off the screen
      {6, -10.3, 1, 0, 253, 245},        {7, 1, 1, -39.9, 2509, 2439},  // d just above 0.0025: 2519.99..., 2439.99...
      {8, 1, -1, -39.99, 22310, -21761},  // d just below 0.00025: far off the screen, in range
  };
  for (const auto& k : cases) {
    cylinder.DotX[3][k.j] = k.X;
    cylinder.DotY[3][k.j] = k.Y;
    cylinder.DotZ[3][k.j] = k.Z;
  }
  cylinder_project();
  for (const auto& k : cases) {
    EXPECT_EQ(cylinder.DotScreenX[3][k.j], k.sx) << k.j;
    EXPECT_EQ(cylinder.DotScreenY[3][k.j], k.sy) << k.j;
  }
}

TEST_F(Cylinder, BlobAddsByLinearIndex) {
  blob_add(100, 50);
  blob_add(100, 50);
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 11; ++c) ASSERT_EQ(IndexBuffer[(151 + r) * 640 + 100 + c], 2 * BlobSprite[r][c]);
  EXPECT_EQ(index_sum(), 2 * blob_sum());

  // Across the left edge the first cells land at the end of the row above.
  std::fill_n(IndexBuffer, screen_pixels, 0);
  blob_add(-3, 50);
  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(IndexBuffer[(150 + r) * 640 + 637 + c], BlobSprite[r][c]);
    for (int c = 3; c < 11; ++c) ASSERT_EQ(IndexBuffer[(151 + r) * 640 + c - 3], BlobSprite[r][c]);
  }

  // Cells that would leave the buffer are dropped, the rest still land.
  std::fill_n(IndexBuffer, screen_pixels, 0);
  blob_add(0, -120);
  blob_add(-20, -111);
  EXPECT_EQ(index_sum(), 0);
  blob_add(630, 374);  // rows 475..485: rows 475..478, and row 479 up to its last element, land
  int64_t kept = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < (r < 4 ? 11 : 10); ++c) kept += BlobSprite[r][c];
  EXPECT_EQ(index_sum(), kept);
}

TEST_F(Cylinder, OuterAndMiddleColumnsSwayWithTheBand) {
  const int columns[] = {65, 66, 115, 116};
  for (int k = 0; k < 4; ++k) {
    cylinder.DotLit[1][columns[k]] = 1;
    cylinder.DotScreenX[1][columns[k]] = 50 + 100 * k;
    cylinder.DotScreenY[1][columns[k]] = 100 * k;
  }
  // With wave_phase 0 the sway is round(17.02...) = 17; the blob's centre cell is 100.
  auto centre = [](int k, int sway) { return IndexBuffer[(100 * k + 106) * 640 + 50 + 100 * k + sway + 5]; };
  cylinder_draw_outer();
  EXPECT_EQ(centre(0, 17), 100);
  EXPECT_EQ(centre(1, 17), 0);
  EXPECT_EQ(centre(2, 17), 0);
  EXPECT_EQ(centre(3, 17), 100);
  EXPECT_EQ(index_sum(), 2 * blob_sum());
  waves.wave_phase = 6;  // after the band's advance: sway round(17.89) = 18
  cylinder_draw_middle();
  EXPECT_EQ(centre(1, 18), 100);
  EXPECT_EQ(centre(2, 18), 100);
  EXPECT_EQ(index_sum(), 4 * blob_sum());
}

TEST_F(Cylinder, FirstFrameProjectsUnturnedThenTheLoopSetsTheAngles) {
  intro_tables_init();
  intro_frame_compose();
  // Frame 1: scroll 0.03, time_phase 0.9, wave_phase 0 when the ring was shaped; no turn.
  EXPECT_EQ(cylinder.DotScreenX[1][1], 407);
  EXPECT_EQ(cylinder.DotScreenY[1][1], 348);
  EXPECT_EQ(cylinder.DotScreenX[8][1], 419);
  EXPECT_EQ(cylinder.DotScreenY[8][1], 362);
  intro_frame_finish();
  EXPECT_DOUBLE_EQ(intro.cyl_rot_x, 0.00775737531111296);
  EXPECT_DOUBLE_EQ(intro.cyl_rot_y, 57.606817336620466);
  EXPECT_EQ(intro.cyl_rot_z, 8.0);
}
