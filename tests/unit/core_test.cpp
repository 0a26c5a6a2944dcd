// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "core/buffers.h"
#include "core/fps.h"
#include "core/random.h"

namespace {
// The run of pixels of colour c on row y, as [first, last]; {-1, -1} when there is none.
std::pair<int, int> run(int y, uint32_t c) {
  // Only the first hit sets first, while every hit moves last, so a gap inside the run would not
  // show.
  int first = -1, last = -1;
  for (int x = 0; x < screen_width; ++x)
    if (FrameBuffer[y * screen_width + x] == c) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

// Covers the whole frame, so it also catches pixels drawn outside the rows that run looks at.
int count(uint32_t c) {
  int n = 0;
  for (uint32_t p : FrameBuffer) n += p == c;
  return n;
}
}  // namespace

// Radius 0 draws nothing; radius 1 draws one pixel, just left of the centre.
TEST(DiscFill, SmallRadii) {
  frame_clear();
  disc_fill(320, 240, 0, 1, 2, 3);
  EXPECT_EQ(count(0x010203), 0);
  disc_fill(320, 240, 1, 1, 2, 3);
  EXPECT_EQ(count(0x010203), 1);
  EXPECT_EQ(FrameBuffer[240 * 640 + 319], 0x010203u);
}

TEST(DiscFill, RowSpansAndClipping) {
  frame_clear();
  disc_fill(320, 240, 10, 0, 0, 9);
  // A row of half-width h spans x - h to x + h - 2, here 320 - 10 to 320 + 8.
  EXPECT_EQ(run(240, 9), std::make_pair(310, 328));
  EXPECT_EQ(run(229, 9), std::make_pair(-1, -1));
  frame_clear();
  disc_fill(630, 100, 50, 0, 0, 9);
  // Unclipped, the span would end at 678; it stops at 638, not at the last column.
  EXPECT_EQ(run(100, 9), std::make_pair(580, 638));
  disc_fill(5, 300, 50, 0, 0, 8);
  EXPECT_EQ(run(300, 8), std::make_pair(0, 53));
  frame_clear();
  // Rows off the screen are skipped, and so are discs wholly left or right of it.
  disc_fill(320, -5, 10, 0, 0, 7);
  EXPECT_EQ(run(0, 7), std::make_pair(311, 327));
  EXPECT_EQ(count(7), 17 + 15 + 13 + 11 + 7);  // rows 0..4; row 5 has h = 0
  frame_clear();
  disc_fill(700, 240, 50, 0, 0, 6);
  disc_fill(-60, 240, 50, 0, 0, 6);
  disc_fill(320, 600, 100, 0, 0, 6);
  EXPECT_EQ(count(6), 0);
}

TEST(Random, FirstValuesAndRange) {
  // The generator's state is shared, so the test resets it to get a known sequence.
  random_source = random_initial;
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  // Dividing by a power of two is exact, so plain equality works.
  for (int k : expected) EXPECT_EQ(random_unit(), k / 32768.0);
  double largest = 0;
  for (int i = 0; i < 1 << 17; ++i) largest = std::max(largest, random_unit());
  EXPECT_EQ(largest, 32767.0 / 32768.0);
  random_source = random_initial;
  EXPECT_EQ(random_unit(), 41 / 32768.0);
}

TEST(FpsLine, Text) {
  // INT32_MIN has no positive counterpart in 32 bits, and gives the longest text: 13 characters,
  // within the 16.
  const std::pair<int32_t, std::string> cases[] = {
      {60, "60\r\n"}, {0, "0\r\n"}, {-7, "-7\r\n"}, {INT32_MIN, "-2147483648\r\n"}, {1000, "1000\r\n"}};
  for (const auto& [n, text] : cases) {
    char out[16];
    const int32_t len = fps_line_format(n, out);
    // The text is taken by the returned length, so no terminator is needed.
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), text);
  }
}
