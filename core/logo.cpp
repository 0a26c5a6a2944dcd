// SPDX-License-Identifier: MIT
#include "core/asset_tables.h"

// Splits the palette's interleaved triples into one array per channel, indexed by the values in
// LogoPixels: colour 2 comes from entries 6, 7 and 8.
int32_t LogoRed[256];
int32_t LogoGreen[256];
int32_t LogoBlue[256];
int32_t LogoPixels[logo_image_bytes];

void logo_unpack() {
  for (int32_t i = 0; i < 256; ++i) {
    LogoRed[i] = LogoPalette[3 * i];
    LogoGreen[i] = LogoPalette[3 * i + 1];
    LogoBlue[i] = LogoPalette[3 * i + 2];
  }
  for (int32_t i = 0; i < logo_image_bytes; ++i) LogoPixels[i] = LogoImage[i];
}
