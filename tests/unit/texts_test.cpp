// SPDX-License-Identifier: MIT
#include "core/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/asset_tables.h"
#include "core/buffers.h"

namespace {
constexpr uint32_t sentinel = 0x123456;

uint32_t pixel(int x, int y) { return FrameBuffer[y * screen_width + x]; }

// The colour of glyph row j for the scroller's arguments (10, 20, 15).
uint32_t row_colour(int j) { return uint32_t(10 * j + 60) << 16 | uint32_t(20 * j + 60) << 8 | uint32_t(15 * j + 60); }

int changed() {
  return static_cast<int>(
      std::count_if(FrameBuffer, FrameBuffer + screen_pixels, [](uint32_t p) { return p != sentinel; }));
}

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    data_tables_load();
    cylinder_text_build();
    mesh_text_build();
    scroller_text_build();
    std::fill_n(FrameBuffer, screen_pixels, sentinel);
  }
};

template <size_t n>
std::string joined(const std::string_view (&pieces)[n]) {
  std::string s;
  for (auto p : pieces) s += p;
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), text_upper);
  return s;
}
}  // namespace

TEST_F(Texts, BuiltFromTheirPieces) {
  EXPECT_EQ(std::string(cylinder_text()), upper(joined(CylinderTextPieces)));
  EXPECT_EQ(std::string(mesh_text()), upper(joined(MeshTextPieces)));
  EXPECT_EQ(std::string(scroller_text()), joined(ScrollerTextPieces));
  EXPECT_EQ(joined(CylinderTextPieces).size(), 1249u);
  EXPECT_EQ(joined(MeshTextPieces).size(), 997u);
  EXPECT_EQ(joined(ScrollerTextPieces).size(), 2105u);
  for (auto text : {cylinder_text(), mesh_text()})
    for (char c : text) ASSERT_TRUE(c >= 32 && c <= 95) << int(c);
  // The scroller keeps its lower case; the font shows capitals for it.
  EXPECT_NE(scroller_text().find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
  for (char c : scroller_text()) ASSERT_TRUE(text_upper(c) >= 32 && text_upper(c) <= 95) << int(c);
  // Blank runs longer than the 73-character window at both ends.
  EXPECT_EQ(scroller_text().find_first_not_of(' '), 77u);
  EXPECT_GE(scroller_text_length - 1 - scroller_text().find_last_not_of(' '), 77u);
}

TEST(TextUpper, OnlyLettersChange) {
  EXPECT_EQ(text_upper('a'), 'A');
  EXPECT_EQ(text_upper('z'), 'Z');
  for (char c : std::string("AZ09 !_`{~@[")) EXPECT_EQ(text_upper(c), c);
}

TEST_F(Texts, GlyphCellRowsColoursAndBlackBelow) {
  // A = 7E E7 FF E7 E7 E7 E7 E7.
  text_draw(100, 50, "A", 10, 20, 15);
  EXPECT_EQ(pixel(100, 50), sentinel);       // unlit, nothing above
  EXPECT_EQ(pixel(101, 50), row_colour(0));  // grey top row
  EXPECT_EQ(pixel(100, 51), row_colour(1));
  EXPECT_EQ(pixel(103, 51), 0u);             // unlit under a lit cell
  EXPECT_EQ(pixel(103, 52), row_colour(2));  // the next row overwrote that black
  EXPECT_EQ(pixel(107, 57), row_colour(7));  // (130, 200, 165)
  EXPECT_EQ(row_colour(7), 0x82C8A5u);
  EXPECT_EQ(pixel(100, 58), 0u);                                      // the black row under the glyph
  EXPECT_EQ(pixel(103, 58), sentinel);                                // under an unlit bottom cell
  for (int y = 49; y <= 59; ++y) EXPECT_EQ(pixel(108, y), sentinel);  // the ninth column
  // Rows 0..8: 6 lit; 6 + 2 blackened; 8; 6 + 2 blackened; 6 four times; 6 black under the glyph.
  EXPECT_EQ(changed(), 6 + 8 + 8 + 8 + 4 * 6 + 6);

  // Lower case shows the capital; the second character starts 9 columns on.
  std::fill_n(FrameBuffer, screen_pixels, sentinel);
  text_draw(91, 50, "xa", 10, 20, 15);
  EXPECT_EQ(pixel(101, 50), row_colour(0));
  EXPECT_EQ(pixel(103, 51), 0u);
}

TEST_F(Texts, ClippedAtTheLeftAndRightEdges) {
  // # = 00 76 FF 76 76 FF 76 00: row 2 is lit across.
  text_draw(-4, 100, "#", 10, 20, 15);
  EXPECT_EQ(pixel(0, 102), sentinel);  // column 0 is never written
  for (int x = 1; x <= 3; ++x) EXPECT_EQ(pixel(x, 102), row_colour(2));
  EXPECT_EQ(pixel(4, 102), sentinel);
  EXPECT_EQ(pixel(639, 101), sentinel);  // nothing wraps to the row above

  std::fill_n(FrameBuffer, screen_pixels, sentinel);
  text_draw(639, 100, "#", 10, 20, 15);
  // Only glyph column 0: lit in rows 2 and 5, black under both.
  EXPECT_EQ(pixel(639, 102), row_colour(2));
  EXPECT_EQ(pixel(639, 103), 0u);
  EXPECT_EQ(pixel(639, 105), row_colour(5));
  EXPECT_EQ(pixel(639, 106), 0u);
  EXPECT_EQ(changed(), 4);
  EXPECT_EQ(pixel(0, 103), sentinel);

  std::fill_n(FrameBuffer, screen_pixels, sentinel);
  text_draw(-9, 0, "#", 1, 1, 1);
  text_draw(640, 0, "#", 1, 1, 1);
  EXPECT_EQ(changed(), 0);
}

TEST_F(Texts, SpacesAndCodesWithoutGlyphDrawNothing) {
  text_draw(10, 10, "      ", 10, 20, 15);
  text_draw(10, 10, std::string_view("\x01\x7f{|}~`\xff", 8), 10, 20, 15);
  EXPECT_EQ(changed(), 0);
}

TEST_F(Texts, RowsOffTheScreenAreSkipped) {
  text_draw(100, 475, "#", 10, 20, 15);  // rows 475..479 drawn, the rest dropped
  text_draw(100, -5, "#", 10, 20, 15);
  EXPECT_EQ(pixel(101, 477), row_colour(2));
  EXPECT_EQ(pixel(101, 0), row_colour(5));
}

TEST_F(Texts, ScrollerMovesTwoPixelsAFrame) {
  const int expected_x[] = {0, -2, -4, -6, -8, -1, -3, -5, -7, 0};
  const int expected_pos[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 3};
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(texts.scroller_x, expected_x[f]) << "after " << f << " frames";
    EXPECT_EQ(texts.scroller_pos, expected_pos[f]) << "after " << f << " frames";
    scroller_step();
  }
}

TEST_F(Texts, ScrollerWrapsAtTheLastCharacter) {
  texts.scroller_pos = scroller_text_length;
  texts.scroller_x = -8;
  scroller_step();  // a window of one space
  EXPECT_EQ(changed(), 0);
  EXPECT_EQ(texts.scroller_pos, 1);
  EXPECT_EQ(texts.scroller_x, -1);
  scroller_step();  // the first 73 characters: all spaces
  EXPECT_EQ(changed(), 0);
}

TEST_F(Texts, ScrollerDrawsTheSameBandAtTopAndBottom) {
  texts.scroller_pos = 78;  // the first written character at the left edge
  scroller_step();
  const int bands[][2] = {{10, 18}, {462, 470}};
  for (int y = 0; y < screen_height; ++y) {
    const bool in_band = (y >= 10 && y <= 18) || (y >= 462 && y <= 470);
    if (in_band) continue;
    for (int x = 0; x < screen_width; ++x) ASSERT_EQ(pixel(x, y), sentinel) << x << "," << y;
  }
  for (int k = 0; k <= 8; ++k)
    for (int x = 0; x < screen_width; ++x) ASSERT_EQ(pixel(x, bands[0][0] + k), pixel(x, bands[1][0] + k));
  EXPECT_GT(changed(), 1000);
}
