#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/intro.h"

namespace {
// A glyph's eight rows as bytes, most significant bit leftmost, from FontBits.
uint64_t glyph_hex(int code) {
  uint64_t v = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) v = v << 1 | static_cast<uint64_t>(FontBits[code - 32][r][c]);
  return v;
}
}  // namespace

TEST(DataTables, GlyphsAndSpriteCells) {
  data_tables_load();
  EXPECT_EQ(glyph_hex(32), 0u);
  EXPECT_EQ(glyph_hex(65), 0x7EE7FFE7E7E7E7E7u);
  EXPECT_EQ(glyph_hex(33), 0x1C1C1C1C001C1C1Cu);
  EXPECT_EQ(glyph_hex(95), 0x000000000000007Eu);
  EXPECT_EQ(BlobSprite[0][0], 0);
  EXPECT_EQ(BlobSprite[10][10], 0);
  EXPECT_EQ(BlobSprite[2][7], 175);
  EXPECT_EQ(BlobSprite[6][2], 150);
  EXPECT_EQ(*std::max_element(&BlobSprite[0][0], &BlobSprite[0][0] + 121), 175);
  EXPECT_EQ(StarSprite5[1][3], 4);
  EXPECT_EQ(StarSprite4[2][1], 3);
  // The last value of the list lands in the last cell: nothing is skipped or read twice.
  EXPECT_EQ(StarSprite4[3][3], AssetValues[asset_value_count - 1]);
  EXPECT_EQ(StarSprite4[1][2], 4);
  EXPECT_EQ(StarSprite5[0][0], AssetValues[4096 + 121]);
}
