// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/buffers.h"
#include "effects/effects.h"

namespace {
// Packs a colour as 0x00RRGGBB, so rgb(4, 5, 3) is 0x040503. Nothing is masked: a component above
// 255 would spill into the channel to its left.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
}  // namespace

TEST(Palette, CheckTable) {
  // Each palette test builds the table itself, so it can run alone or in any order.
  palette_build();
  const struct {
    int index;
    uint32_t colour;
  } cases[] = {
      {1, rgb(4, 5, 3)},          {2, rgb(4, 5, 3)},         {3, rgb(4, 5, 3)},         {4, rgb(4, 5, 3)},
      {5, rgb(4, 5, 3)},          {6, rgb(4, 6, 3)},         {10, rgb(5, 7, 4)},        {150, rgb(21, 40, 28)},
      {152, rgb(22, 42, 29)},     {200, rgb(37, 91, 80)},    {300, rgb(69, 195, 187)},  {357, rgb(87, 255, 248)},
      {400, rgb(101, 255, 255)},  {600, rgb(165, 255, 255)}, {880, rgb(255, 255, 255)}, {3000, rgb(0, 0, 0)},
      {3010, rgb(3, 4, 6)},       {3050, rgb(17, 21, 33)},   {3100, rgb(74, 66, 101)},  {3200, rgb(189, 158, 238)},
      {3305, rgb(255, 255, 255)}, {6040, rgb(10, 12, 4)},    {6100, rgb(43, 64, 29)},   {6200, rgb(174, 243, 138)},
      {6306, rgb(255, 255, 255)}, {9050, rgb(6, 17, 21)},    {9100, rgb(19, 60, 62)},   {9200, rgb(87, 159, 156)},
      {9443, rgb(255, 255, 255)},
  };
  for (const auto& c : cases) EXPECT_EQ(GradientPalette[c.index], c.colour) << "index " << c.index;
  // Channels just short of white one entry before they reach it.
  EXPECT_NE(GradientPalette[879], rgb(255, 255, 255));
  // By the table in ChannelsReachWhiteWhereStated, green is the channel still short at 3304, blue
  // at 6305 and red at 9442.
  EXPECT_NE(GradientPalette[3304], rgb(255, 255, 255));
  EXPECT_NE(GradientPalette[6305], rgb(255, 255, 255));
  EXPECT_NE(GradientPalette[9442], rgb(255, 255, 255));
}

TEST(Palette, WhitePlateausAndBlack) {
  palette_build();
  const struct { int first, last; } white[] = {{880, 2999}, {3305, 5999}, {6306, 8999}, {9443, 11999}};
  // ASSERT in these long loops stops at the first wrong entry instead of reporting thousands.
  for (const auto& w : white)
    for (int i = w.first; i <= w.last; ++i) ASSERT_EQ(GradientPalette[i], rgb(255, 255, 255)) << "index " << i;
  for (int i : {0, 3000, 6000, 9000}) EXPECT_EQ(GradientPalette[i], 0u) << "index " << i;
  for (int i = 12000; i < palette_table_size; ++i) ASSERT_EQ(GradientPalette[i], 0u) << "index " << i;
  // The build depends on its constants alone.
  std::vector<uint32_t> first(GradientPalette, GradientPalette + palette_table_size);
  // Builds again over the finished table: a build that added to old contents instead of replacing
  // them would differ from the copy taken above.
  palette_build();
  EXPECT_EQ(0, std::memcmp(first.data(), GradientPalette, sizeof GradientPalette));
}

TEST(IndexResolve, LooksUpEveryPixelAndKeepsStrayIndicesInTheTable) {
  palette_build();
  // The black expected below for strays such as 20001, 32767 and -1 rests on these entries being
  // zero.
  for (int i = 20001; i < palette_table_size; ++i) ASSERT_EQ(GradientPalette[i], 0u) << "entry " << i;
  for (int i = 0; i < screen_pixels; ++i) {
    // The product is taken in 64 bits because i * 7919 passes INT32_MAX from i = 271182 on.
    IndexBuffer[i] = static_cast<int32_t>((int64_t{i} * 7919) % palette_size);
    // A filler colour, so that a pixel index_resolve passes over shows up in the comparisons.
    FrameBuffer[i] = 0xABCDEFu;
  }
  // Stray indices read the entry of their low 15 bits: black near both ends of the range.
  const struct {
    int32_t index;
    uint32_t colour;
  } stray[] = {{-1, 0},
               {-12768, 0},
               {INT32_MIN, 0},
               {20001, 0},
               {32767, 0},
               {INT32_MAX, 0},
               {20000, 0},
               {32768 + 200, rgb(37, 91, 80)},
               {-32768 + 880, rgb(255, 255, 255)}};
  // The count 9 must match the rows of stray. Masked with 0x7FFF, -12768 becomes 20000 (black),
  // 32968 becomes 200, and -31888 becomes 880 (white).
  for (int i = 0; i < 9; ++i) IndexBuffer[i] = stray[i].index;
  index_resolve();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FrameBuffer[i], stray[i].colour) << "index " << stray[i].index;
  // Starts after the strays, whose raw values would index outside the table here.
  for (int i = 9; i < screen_pixels; ++i) ASSERT_EQ(FrameBuffer[i], GradientPalette[IndexBuffer[i]]) << "pixel " << i;
}

// Each channel of each gradient first reaches 255 at the stated entry and stays there.
TEST(Palette, ChannelsReachWhiteWhereStated) {
  palette_build();
  const struct {
    int first, last;
    // The entry where each channel first holds 255. The largest of the three is where the white
    // plateau begins, as 880 is in the first gradient.
    int red, green, blue;
  } gradients[] = {{1, 2999, 880, 357, 363},
                   {3000, 5999, 3258, 3305, 3213},
                   {6000, 8999, 6262, 6207, 6306},
                   {9000, 11999, 9443, 9297, 9304}};
  for (const auto& g : gradients) {
    const int at[3] = {g.red, g.green, g.blue};
    for (int ch = 0; ch < 3; ++ch) {
      // Gives 16, 8 and 0 for red, green and blue.
      const int shift = 16 - 8 * ch;
      // Stays -1 if the channel never reaches 255, which then fails the comparison after the loop.
      int reached = -1;
      for (int i = g.first; i <= g.last; ++i) {
        const uint32_t v = GradientPalette[i] >> shift & 0xFF;
        if (reached < 0 && v == 255) reached = i;
        if (reached >= 0) {
          ASSERT_EQ(v, 255u) << "channel " << ch << " index " << i;
        }
      }
      EXPECT_EQ(reached, at[ch]) << "gradient from " << g.first << " channel " << ch;
    }
  }
}
