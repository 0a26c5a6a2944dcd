// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "core/buffers.h"
#include "core/intro.h"
#include "effects/effects.h"
#include "tests/support/frame_run.h"

// Two fresh runs of frames 1..1000 with every effect give the same pictures, and no frame leaves
// an index outside the palette in the IndexBuffer it resolves.
TEST(Picture, TwoRunsAgreeAndEveryIndexIsInThePalette) {
  const auto in_palette = [](int f) {
    if (::testing::Test::HasFailure()) return;  // the first frame out of the palette is enough
    const auto [lo, hi] = std::minmax_element(IndexBuffer, IndexBuffer + screen_pixels);
    ASSERT_GE(*lo, 0) << "frame " << f;
    ASSERT_LE(*hi, palette_size - 1) << "frame " << f;
  };
  const auto first = frame_hashes(1000, intro_frame_compose, in_palette);
  const auto second = frame_hashes(1000, intro_frame_compose, in_palette);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[500], first[501]);
  intro_reset();
}

// The whole picture after the wipe: the ring lit over the band, the mesh letters, the scroller.
TEST(Picture, EveryLayerShows) {
  intro_reset();
  intro_tables_init();
  for (int f = 1; f <= 400; ++f) {
    intro_frame_compose();
    if (f < 400) intro_frame_finish();
  }
  int lit = 0;
  for (int i = 1; i <= dot_rows; ++i)
    for (int j = 1; j <= dot_columns; ++j) lit += cylinder.DotLit[i][j];
  EXPECT_GT(lit, 100);
  int mask = 0;
  for (auto& column : mesh.MeshMask)
    for (int32_t m : column) mask += m;
  EXPECT_GT(mask, 50);
  int letters = 0, scroller = 0;
  for (int i = 0; i < screen_pixels; ++i) {
    letters += IndexBuffer[i] >= 9024 && IndexBuffer[i] <= 9180;
    // The scroller's bottom glyph row, (130, 200, 165), straight in the picture.
    scroller += FrameBuffer[i] == 0x82C8A5u;
  }
  EXPECT_GT(letters, 1000);
  EXPECT_GT(scroller, 100);
  intro_reset();
}
