// SPDX-License-Identifier: MIT
// The SDL screen under a real X server: run by the e2e scripts with QUOR_EXPECT_BITS set to the
// server's depth (24 or 16), and QUOR_EXPECT_REFRESH to the rate the 640x480 mode should be
// taken at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "display/display.h"

TEST(DisplaySdl, OpensAndPicksTheScreensOwnConverter) {
  const char* bits = std::getenv("QUOR_EXPECT_BITS");
  ASSERT_NE(bits, nullptr);
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  const RowConverter expected = std::string(bits) == "16" ? convert_row_rgb565 : convert_row_xrgb32;
  EXPECT_EQ(display.row_converter, expected);
  static uint32_t frame[640 * 480];
  for (int i = 0; i < 100; ++i) EXPECT_EQ(display_update(frame), 1);
  EXPECT_EQ(display.app_active, 1) << "the fullscreen window never became active";
  // With QUOR_EXPECT_REFRESH the screen offers several rates for 640x480: the presenter asked for
  // that one, and the screen runs at it.
  if (const char* refresh = std::getenv("QUOR_EXPECT_REFRESH")) {
    EXPECT_EQ(display.refresh_rate, std::atoi(refresh));
    SDL_DisplayMode now{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &now), 0);
    EXPECT_EQ(now.w, 640);
    EXPECT_EQ(now.h, 480);
    EXPECT_EQ(now.refresh_rate, std::atoi(refresh));
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
