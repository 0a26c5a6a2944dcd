// SPDX-License-Identifier: MIT
#include "core/splash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/asset_tables.h"
#include "core/buffers.h"

// The expected levels rise as 125 * (t - 1) up to 255 and later fall as 1000 - 125 * t: t = 2
// gives 125 and t = 5.8 gives 275.
TEST(Splash, FadeCurve) {
  const struct {
    double t;
    int32_t level;
  } at[] = {{0.0, 0},   {0.5, 0},   {1.0, 0},   {2.0, 125}, {3.0, 250},
            {3.1, 255}, {5.2, 255}, {5.8, 275}, {6.5, 188}, {7.99, 1}};  // 6.5: 187.5 to even
  for (const auto& a : at) EXPECT_EQ(splash_level_at(a.t), a.level) << "t = " << a.t;
  // Each phase stops recomputing once it has arrived.
  EXPECT_EQ(splash_level_next(255, 2.0), 255);
  // The falling line gives 250 at t = 6, so a level computed afresh would show.
  EXPECT_EQ(splash_level_next(1, 6.0), 1);
  EXPECT_EQ(splash_level_next(300, 7.99), 1);  // 1000 - 998.75 = 1.25
  EXPECT_EQ(splash_level_next(2, 9.0), 0);     // never below 0
  EXPECT_EQ(splash_level_next(40, 5.2), 40);   // between 5.0 and 5.5 nothing changes
}

TEST(Splash, LogoTablesAndDrawing) {
  logo_unpack();
  EXPECT_EQ(std::equal(LogoPixels, LogoPixels + logo_image_bytes, LogoImage), true);
  for (int i = 0; i < 256; ++i) {
    // The palette holds red, green and blue side by side for each entry; unpacking splits them
    // into three tables.
    ASSERT_EQ(LogoRed[i], LogoPalette[3 * i]);
    ASSERT_EQ(LogoGreen[i], LogoPalette[3 * i + 1]);
    ASSERT_EQ(LogoBlue[i], LogoPalette[3 * i + 2]);
  }
  // 312 is the falling line at t = 5.5, 312.5 rounded to even. It must draw the same as 255.
  for (int32_t level : {0, 125, 255, 312}) {
    std::fill_n(FrameBuffer, screen_pixels, 0x123456u);
    logo_draw(0, 70, level);
    int32_t brightest = 0;
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x) {
        const uint32_t p = FrameBuffer[y * screen_width + x];
        // Only the logo rectangle, rows 79..403 without column 0, is written.
        if (y < 79 || y > 403 || x == 0) {
          ASSERT_EQ(p, 0x123456u) << x << "," << y;
          continue;
        }
        const int32_t m = LogoPixels[(y - 79) * logo_width + x];
        // The level is a ceiling for each channel, not a scale: at 125, (255, 100, 50) becomes
        // (125, 100, 50).
        const int32_t cap = std::min(level, 255);
        ASSERT_EQ(p, static_cast<uint32_t>(std::min(LogoRed[m], cap) << 16 | std::min(LogoGreen[m], cap) << 8 |
                                           std::min(LogoBlue[m], cap)))
            << x << "," << y << " level " << level;
        // Taken from the uncapped tables, so it reaches 255 even at level 0.
        brightest = std::max({brightest, LogoRed[m], LogoGreen[m], LogoBlue[m]});
      }
    // The art reaches white, so the caps above show.
    EXPECT_EQ(brightest, 255);
  }
}
