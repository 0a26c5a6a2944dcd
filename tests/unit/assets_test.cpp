// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/asset_tables.h"

namespace {
// A glyph's eight rows as bytes, most significant bit leftmost, from FontBits.
uint64_t glyph_hex(int code) {
  // Each step shifts the earlier pixels up by one, so after 64 steps the top left pixel is bit 63
  // and row 0 is the highest byte. This relies on cells of 0 or 1, since a larger value would
  // spill into its neighbours' bits. The font starts at code 32, hence the subtraction.
  uint64_t v = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) v = v << 1 | static_cast<uint64_t>(FontBits[code - 32][r][c]);
  return v;
}
}  // namespace

// Spot checks on a few cells, plus two that tie the star sprites to their places in the value
// list.
TEST(DataTables, GlyphsAndSpriteCells) {
  // Each test loads the tables itself, so either can run alone.
  data_tables_load();
  EXPECT_EQ(glyph_hex(32), 0u);
  // The letter A: its top row 0x7E is the first byte, and the bar 0xFF is the third.
  EXPECT_EQ(glyph_hex(65), 0x7EE7FFE7E7E7E7E7u);
  EXPECT_EQ(glyph_hex(33), 0x1C1C1C1C001C1C1Cu);
  // Only the bottom row is set, so it must land in the lowest byte; a font read upside down would
  // fail here.
  EXPECT_EQ(glyph_hex(95), 0x000000000000007Eu);
  EXPECT_EQ(BlobSprite[0][0], 0);
  // With the line before, two opposite corners of the 11 x 11 grid, both empty.
  EXPECT_EQ(BlobSprite[10][10], 0);
  EXPECT_EQ(BlobSprite[2][7], 175);
  EXPECT_EQ(BlobSprite[6][2], 150);
  // Walks the 121 cells as one run. The peak is 7 x 25, so a missing or doubled scale would show.
  EXPECT_EQ(*std::max_element(&BlobSprite[0][0], &BlobSprite[0][0] + 121), 175);
  // An off-diagonal cell: its mirror [3][1] holds 2, so swapped rows and columns would be caught.
  EXPECT_EQ(StarSprite5[1][3], 4);
  EXPECT_EQ(StarSprite4[2][1], 3);
  // The last value of the list lands in the last cell: nothing is skipped or read twice.
  EXPECT_EQ(StarSprite4[3][3], AssetValues[asset_value_count - 1]);
  EXPECT_EQ(StarSprite4[1][2], 4);
  // The list holds 64 glyphs of 64 pixels, which is 4096 values, then the 121 of the blob, so the
  // larger star starts at 4217.
  EXPECT_EQ(StarSprite5[0][0], AssetValues[4096 + 121]);
}

// The whole list as tabulated: every glyph of codes 32 to 95 as its eight row bytes, the blob as
// stored (x 25) and both star sprites.
TEST(DataTables, EveryTableAsTabulated) {
  data_tables_load();
  // Indexed by code - 32, so the letter A, code 65, is entry 33.
  constexpr uint64_t glyphs[64] = {
      0x0000000000000000u, 0x1C1C1C1C001C1C1Cu, 0x7777770000000000u, 0x0076FF7676FF7600u, 0x3E77F870707070FFu,
      0x00676E1C3876E600u, 0x187E7EFFFF7E7E18u, 0x1C1C1C0000000000u, 0x3C7870707070783Cu, 0x3C1E0E0E0E0E1E3Cu,
      0x005A3C7E7E3C5A00u, 0x0018187E7E181800u, 0x00000000001C1C3Cu, 0x0000007E7E000000u, 0x0000000000001818u,
      0x00070E1C3870E000u, 0x7EE7E7F7EFE7E77Eu, 0x1C3C3C1C1C1C1C3Eu, 0x3E77077EE0E0E3FFu, 0x7EE70E070707E77Eu,
      0xEEEE7F3838383838u, 0xFEEEE07E0707E77Eu, 0xC0C0C0FEE7E7E77Eu, 0xFEE70F0707070707u, 0x7EE77EE7E7E7E77Eu,
      0x7FC77F0707070707u, 0x00001C1C001C1C3Cu, 0x00001C1C001C1C1Cu, 0x003870E0E0703800u, 0x003C3C00003C3C00u,
      0x001C0E07070E1C00u, 0x7EE71E1C001C1C1Cu, 0x003C665A425A3C00u, 0x7EE7FFE7E7E7E7E7u, 0xFEE7FEE7E7E7E7FEu,
      0x7EE7E0E0E0E7E77Eu, 0xFEE7E7E7E7E7E7FEu, 0x7EE7F0E0E0E7E77Eu, 0x7EE7F0E0E0E0E0E0u, 0x7EE7E0E0EFE7E77Eu,
      0xE7E7FFE7E7E7E7E7u, 0x7C3838383838387Cu, 0x7FE70707E7E7E77Eu, 0xEEEEFCE7E7E7E7E7u, 0xE0E0E0E0E0E7E77Eu,
      0x6EFFF7F7E7E7E7E7u, 0xFEE7E7E7E7E7E7E7u, 0x7EE7E7E7E7E7E77Eu, 0xFEE7FEE0E0E0E0E0u, 0x7EE7E7E7EBEDE67Eu,
      0xFEE7FEE7E7E7E7E7u, 0x7EE7E07E07E7E77Eu, 0xFE38383838383838u, 0xE7E7E7E7E7E7E77Eu, 0xE7E7E7E7E7E7663Cu,
      0xE7E7E7E7F7F7F77Eu, 0xE7E77EE7E7E7E7E7u, 0xE7E77F0707E7E77Eu, 0x7FE7077EE0E0E7FEu, 0xF0E0E0E0E0E0E0F0u,
      0xC0E070381C0E0703u, 0x0F0707070707070Fu, 0x183C66E700000000u, 0x000000000000007Eu};
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every wrong
  // glyph by its code.
  for (int code = 32; code <= 95; ++code) EXPECT_EQ(glyph_hex(code), glyphs[code - 32]) << "code " << code;
  // The picture is not symmetric, so a transposed load fails: row 6, column 2 is 150 while row 2,
  // column 6 is 75.
  constexpr int32_t blob[11][11] = {{0, 0, 0, 0, 25, 25, 25, 0, 0, 0, 0},
                                    {0, 0, 25, 25, 50, 50, 50, 25, 25, 0, 0},
                                    {0, 100, 100, 25, 25, 50, 75, 175, 75, 25, 0},
                                    {0, 100, 100, 100, 25, 25, 175, 175, 175, 25, 0},
                                    {100, 125, 100, 100, 100, 25, 75, 175, 75, 50, 25},
                                    {100, 125, 125, 100, 100, 100, 25, 25, 50, 50, 25},
                                    {100, 125, 150, 175, 150, 100, 25, 25, 25, 50, 25},
                                    {0, 100, 175, 175, 175, 100, 100, 25, 25, 25, 0},
                                    {0, 100, 150, 175, 150, 125, 100, 100, 25, 25, 0},
                                    {0, 0, 100, 100, 125, 125, 125, 100, 100, 0, 0},
                                    {0, 0, 0, 0, 100, 100, 100, 0, 0, 0, 0}};
  // Star values are compared as they stand, without the blob's factor of 25.
  constexpr int32_t star5[5][5] = {{0, 1, 1, 1, 0}, {1, 1, 0, 4, 1}, {1, 4, 0, 0, 1}, {1, 2, 4, 1, 1}, {0, 1, 1, 1, 0}};
  constexpr int32_t star4[4][4] = {{0, 1, 1, 0}, {1, 2, 4, 1}, {1, 3, 2, 1}, {0, 1, 1, 0}};
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 11; ++c) EXPECT_EQ(BlobSprite[r][c], blob[r][c]) << "blob " << r << "," << c;
  // The bounds are this star's own size; the smaller one below needs its own loop, and each
  // message gives the row and column.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(StarSprite5[r][c], star5[r][c]) << "star5 " << r << "," << c;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(StarSprite4[r][c], star4[r][c]) << "star4 " << r << "," << c;
}
