// SPDX-License-Identifier: MIT
#include "core/wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/buffers.h"
#include "core/intro_state.h"

namespace {
// The lightest grey the wipe left on the screen, or -1 when it drew nothing.
int lightest_disc() {
  int most = -1;
  for (uint32_t p : FrameBuffer)
    if (p != 0xFFFFFFu) most = std::max(most, static_cast<int>(p & 0xFF));
  return most;
}

// The wipe drawn literally: every disc with disc_fill, largest first.
void reference_wipe(WipeState w) {
  if (w.wipe_radius > 0)
    for (int32_t k = 0; w.wipe_radius - 10 * k >= 10; ++k)
      disc_fill(intro.center_x + k, intro.center_y + w.wipe_offset - k, w.wipe_radius - 10 * k, k, k, k);
}

void pattern() {
  for (int i = 0; i < screen_pixels; ++i) FrameBuffer[i] = static_cast<uint32_t>(i * 2654435761u) | 0x800000u;
}

// Whether disc_wipe_step from state w leaves a patterned screen as reference_wipe does.
bool wipe_matches_reference(WipeState w) {
  pattern();
  reference_wipe(w);
  const std::vector<uint32_t> want(FrameBuffer, FrameBuffer + screen_pixels);
  pattern();
  wipe = w;
  disc_wipe_step();
  return std::memcmp(want.data(), FrameBuffer, sizeof FrameBuffer) == 0;
}
}  // namespace

TEST(DiscWipe, SameScreenAsDrawingEveryDisc) {
  intro.center_x = 320;
  intro.center_y = 240;
  // The whole run from start-up, then stacks placed where they cross the screen's edges.
  std::vector<WipeState> states;
  for (int f = 0; f < 66; ++f) states.push_back({std::max(640 - 10 * f, 0), std::min(320 + 5 * f, 480)});
  for (WipeState w : {WipeState{640, -240}, WipeState{300, -240}, WipeState{95, -235}, WipeState{200, 0}})
    states.push_back(w);
  for (int dx : {-700, -400, 0, 400, 700})
    for (int r : {640, 105, 10}) {
      intro.center_x = 320 + dx;
      for (WipeState w : {WipeState{r, -240}, WipeState{r, 0}, WipeState{r, 239}}) {
        ASSERT_TRUE(wipe_matches_reference(w)) << dx << " " << r << " " << w.wipe_offset;
      }
    }
  intro.center_x = 320;
  for (WipeState w : states) {
    ASSERT_TRUE(wipe_matches_reference(w)) << w.wipe_radius << " " << w.wipe_offset;
  }
  wipe = {};
}

TEST(DiscWipe, DiscCountsFollowTheRadius) {
  intro.center_x = 320;
  intro.center_y = 240;
  // With the centres lifted onto the screen every disc shows; the lightest grey is the last k.
  const struct { int radius, lightest; } cases[] = {{640, 63}, {630, 62}, {20, 1}, {10, 0}, {5, -1}, {0, -1}};
  for (const auto& c : cases) {
    std::fill_n(FrameBuffer, screen_pixels, 0xFFFFFFu);
    wipe = {c.radius, -100};
    disc_wipe_step();
    EXPECT_EQ(lightest_disc(), c.lightest) << "radius " << c.radius;
    EXPECT_EQ(wipe.wipe_radius, std::max(c.radius - 10, 0));
  }
  // Frame f of the run draws 65 - f discs (64 in frame 1, one in frame 64), none from frame 65 on.
  for (int f = 1; f <= 66; ++f) {
    std::fill_n(FrameBuffer, screen_pixels, 0xFFFFFFu);
    wipe = {std::max(640 - 10 * (f - 1), 0), -100};
    disc_wipe_step();
    EXPECT_EQ(lightest_disc() + 1, std::max(65 - f, 0)) << "frame " << f;
  }
  // The innermost disc of the first frame's stack: radius 10, (63, 63, 63), at (383, 240 - 100 - 63).
  std::fill_n(FrameBuffer, screen_pixels, 0xFFFFFFu);
  wipe = {640, -100};
  disc_wipe_step();
  EXPECT_EQ(FrameBuffer[(240 - 100 - 63) * 640 + 383], 0x3F3F3Fu);
}

TEST(DiscWipe, OffsetAndRadiusSequence) {
  intro.center_x = 320;
  intro.center_y = 240;
  wipe = {640, 320};
  for (int f = 1; f <= 70; ++f) {
    EXPECT_EQ(wipe.wipe_offset, std::min(320 + 5 * (f - 1), 480)) << "frame " << f;
    EXPECT_EQ(wipe.wipe_radius, std::max(640 - 10 * (f - 1), 0)) << "frame " << f;
    std::fill_n(FrameBuffer, screen_pixels, 0xFFFFFFu);
    disc_wipe_step();
    // Frame 1: the top corners keep the picture, column 639 is never covered.
    if (f == 1) {
      EXPECT_EQ(FrameBuffer[0], 0xFFFFFFu);
      EXPECT_EQ(FrameBuffer[639], 0xFFFFFFu);
      EXPECT_EQ(FrameBuffer[479 * 640 + 639], 0xFFFFFFu);
      const uint32_t centre = FrameBuffer[240 * 640 + 320];  // under the discs, nearly black grey
      EXPECT_EQ(centre, (centre & 0xFF) * 0x010101u);
      EXPECT_LT(centre & 0xFF, 64u);
    }
    // The dome has left the screen after frame 40.
    if (f > 40) {
      EXPECT_EQ(lightest_disc(), -1) << "frame " << f;
    }
    if (f == 40) {
      EXPECT_NE(lightest_disc(), -1);
    }
  }
  EXPECT_EQ(wipe.wipe_offset, 480);
  wipe = {};
}
