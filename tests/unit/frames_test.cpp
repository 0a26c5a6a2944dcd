// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/buffers.h"
#include "core/intro.h"
#include "core/wipe.h"
#include "effects/effects.h"
#include "tests/support/frame_run.h"

TEST(Frames, TwoRunsAgreeAndTheBorderRowsFrameThePicture) {
  int checked = 0;
  const auto first = frame_hashes(200, intro_frame_compose, [&](int f) {
    if (f < 41) return;
    // The border rows are exactly the sine through the first gradient, row 450 mirrored.
    for (int x = 0; x < screen_width; ++x) {
      const auto v = static_cast<int32_t>(std::nearbyint(195 * std::sin((x + 6.0 * f) / 100) + 200));
      ASSERT_EQ(FrameBuffer[30 * screen_width + x], GradientPalette[v]) << "frame " << f << " x " << x;
      ASSERT_EQ(FrameBuffer[450 * screen_width + 639 - x], GradientPalette[v]) << "frame " << f << " x " << x;
    }
    ++checked;
  });
  EXPECT_EQ(checked, 160);
  const auto second = frame_hashes(200, intro_frame_compose, [](int) {});
  EXPECT_EQ(first, second);
  EXPECT_NE(first[99], first[100]);  // and the picture moves
  intro_reset();
}

// Frame 1 is the resolved picture with the first frame's 64 discs over it: the wipe comes after
// the resolve, and where the dome does not reach (the top corners, column 639) the picture shows.
TEST(Frames, FirstFrameIsThePictureUnderTheDome) {
  intro_reset();
  intro_tables_init();
  constexpr uint32_t untouched = 0xFF000000u;  // no disc colour has the top byte set
  std::vector<uint32_t> dome(screen_pixels, untouched);
  const WipeState start = wipe;
  EXPECT_EQ(start.wipe_radius, 640);
  EXPECT_EQ(start.wipe_offset, 320);
  std::fill_n(FrameBuffer, screen_pixels, untouched);
  disc_wipe_step();
  dome.assign(FrameBuffer, FrameBuffer + screen_pixels);
  wipe = start;
  std::fill_n(FrameBuffer, screen_pixels, 0u);
  intro_frame_compose();
  int open = 0;
  for (int i = 0; i < screen_pixels; ++i) {
    if (dome[i] == untouched) {
      ++open;
      ASSERT_EQ(FrameBuffer[i], GradientPalette[IndexBuffer[i]]) << "pixel " << i;
    } else {
      ASSERT_EQ(FrameBuffer[i], dome[i]) << "pixel " << i;
    }
  }
  EXPECT_EQ(dome[0], untouched);
  EXPECT_EQ(dome[639], untouched);
  EXPECT_GT(open, screen_height);
  EXPECT_EQ(wipe.wipe_radius, 630);
  EXPECT_EQ(wipe.wipe_offset, 325);
  intro_reset();
}
