// SPDX-License-Identifier: MIT
// Built-in assets: the stored forms and the working tables filled from them at start-up.
#pragma once
#include <cstdint>

constexpr int32_t logo_width = 640;
constexpr int32_t logo_height = 325;
constexpr int32_t logo_palette_bytes = 768;
constexpr int32_t logo_image_bytes = logo_width * logo_height;
extern const uint8_t LogoPalette[logo_palette_bytes];  // red, green, blue per colour
extern const uint8_t LogoImage[logo_image_bytes];      // one palette index per pixel, top row first
constexpr int32_t asset_value_count = 4258;
// Font bits, blob / 25, star sprites: asset_value_count values, checked where they are defined.
extern const uint8_t AssetValues[];

extern int32_t LogoRed[256];
extern int32_t LogoGreen[256];
extern int32_t LogoBlue[256];
extern int32_t LogoPixels[logo_image_bytes];
// Glyph g is the character code 32 + g; [g][row][column], 1 = lit.
extern int32_t FontBits[64][8][8];
extern int32_t BlobSprite[11][11];  // 0..175
extern int32_t StarSprite5[5][5];   // 0..4
extern int32_t StarSprite4[4][4];   // 0..4

void logo_unpack();
void data_tables_load();
