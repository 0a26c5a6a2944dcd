// SPDX-License-Identifier: MIT
#include "core/asset_tables.h"

// Widens one byte array into four int32_t tables through a single running pointer, so the loops
// must follow the data's order: 4096 + 121 + 25 + 16 = 4258 values.
int32_t FontBits[64][8][8];
int32_t BlobSprite[11][11];
int32_t StarSprite5[5][5];
int32_t StarSprite4[4][4];

void data_tables_load() {
  const uint8_t* v = AssetValues;
  for (auto& glyph : FontBits)
    for (auto& row : glyph)
      for (int32_t& cell : row) cell = *v++;
  for (auto& row : BlobSprite)
    for (int32_t& cell : row) cell = *v++ * 25;
  for (auto& row : StarSprite5)
    for (int32_t& cell : row) cell = *v++;
  for (auto& row : StarSprite4)
    for (int32_t& cell : row) cell = *v++;
}
