// SPDX-License-Identifier: MIT
// The scroll texts and the horizontal scroller.
#include "core/texts.h"

#include <algorithm>

#include "core/asset_tables.h"
#include "core/buffers.h"

TextState texts;

namespace {
// Concatenates the pieces into dest, which the build has checked they fill exactly.
template <size_t count, size_t size>
void text_build(char (&dest)[size], const std::string_view (&pieces)[count], bool upper) {
  size_t at = 0;
  for (const std::string_view piece : pieces) {
    const size_t n = std::min(piece.size(), size - at);
    std::copy_n(piece.data(), n, dest + at);
    at += n;
  }
  std::fill(dest + at, dest + size, ' ');
  if (upper) std::transform(dest, dest + size, dest, text_upper);
}

constexpr int32_t cell_width = 9;
constexpr int32_t window_characters = 73;
}  // namespace

void cylinder_text_build() { text_build(texts.CylinderText, CylinderTextPieces, true); }
void mesh_text_build() { text_build(texts.MeshText, MeshTextPieces, true); }

void scroller_text_build() {
  texts.scroller_pos = 1;
  texts.scroller_x = 0;
  text_build(texts.ScrollerText, ScrollerTextPieces, false);
}

void text_draw(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Codes outside 32..95 after upper-casing have no glyph and draw nothing.
    const int32_t n = static_cast<unsigned char>(text_upper(text[i])) - 31;
    if (n < 1 || n > 64) continue;
    const int32_t cell_x = x + cell_width * static_cast<int32_t>(i);
    if (cell_x >= screen_width || cell_x + 7 < 1) continue;
    const int32_t c0 = std::max(0, 1 - cell_x), c1 = std::min(7, screen_width - 1 - cell_x);
    const auto& glyph = FontBits[n - 1];
    for (int32_t j = 0; j < 8; ++j) {
      // Rows off the screen are skipped, so no caller can write outside the buffer.
      const int32_t row = y + j;
      if (row < 0 || row >= screen_height) continue;
      const auto colour = (static_cast<uint32_t>(r * j + 60) << 16) | (static_cast<uint32_t>(g * j + 60) << 8) |
                          static_cast<uint32_t>(b * j + 60);
      uint32_t* const line = FrameBuffer + row * screen_width + cell_x;
      const bool below = row + 1 < screen_height;
      if (c0 == 0 && c1 == 7 && below) {
        // A whole glyph row, four cells to a vector: lit cells take the colour and blacken the
        // cell below, the others are written back as they were. No branch on the glyph's bits.
        using Four = uint32_t __attribute__((vector_size(16)));
        using Bits = int32_t __attribute__((vector_size(16)));
        const Four paint = {colour, colour, colour, colour};
        for (int32_t c = 0; c < 8; c += 4) {
          const auto lit = reinterpret_cast<Four>(vector_load<Bits>(&glyph[j][c]) != 0);
          uint32_t* const at = line + c;
          uint32_t* const under = line + c + screen_width;
          vector_store(at, (paint & lit) | (vector_load<Four>(at) & ~lit));
          vector_store(under, vector_load<Four>(under) & ~lit);
        }
        continue;
      }
      for (int32_t c = c0; c <= c1; ++c) {
        if (glyph[j][c] == 0) continue;
        line[c] = colour;
        if (below) line[c + screen_width] = 0;
      }
    }
  }
}

void scroller_step() {
  if (texts.scroller_pos < 1 || texts.scroller_pos > scroller_text_length) texts.scroller_pos = 1;
  const auto window = scroller_text().substr(static_cast<size_t>(texts.scroller_pos - 1), window_characters);
  text_draw(texts.scroller_x, 10, window, 10, 20, 15);
  text_draw(texts.scroller_x, 462, window, 10, 20, 15);
  texts.scroller_x -= 2;
  if (texts.scroller_x <= -9) {
    texts.scroller_pos += 1;
    if (texts.scroller_pos > scroller_text_length) texts.scroller_pos = 1;
    texts.scroller_x += cell_width;
  }
}

void feed_glyph_load(FeedGlyph& glyph, int32_t a) {
  const bool has_glyph = a >= 1 && a <= 64;
  for (int32_t i = 1; i <= 8; ++i)
    for (int32_t j = 1; j <= 8; ++j) glyph[i][j] = has_glyph ? FontBits[a - 1][i - 1][j - 1] : 0;
}

void feed_column_next(FeedGlyph& glyph, int32_t& column, int32_t& pos, std::string_view text) {
  column += 1;
  if (column <= 9) return;
  column = 1;
  pos += 1;
  if (pos > static_cast<int32_t>(text.size())) pos = 1;
  feed_glyph_load(glyph, static_cast<unsigned char>(text[static_cast<size_t>(pos - 1)]) - 31);
}
