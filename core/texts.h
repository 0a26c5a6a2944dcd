// SPDX-License-Identifier: MIT
// The three scroll texts, built at start-up from their pieces (assets/*_text.txt), and the
// horizontal scroller that shows ScrollerText at the top and the bottom of the screen.
// Positions in the texts count from 1.
#pragma once
#include <cstdint>
#include <string_view>

constexpr int32_t cylinder_text_length = 1249;
constexpr int32_t mesh_text_length = 997;
constexpr int32_t scroller_text_length = 2105;
extern const std::string_view CylinderTextPieces[16];
extern const std::string_view MeshTextPieces[14];
extern const std::string_view ScrollerTextPieces[10];

struct TextState {
  char CylinderText[cylinder_text_length];  // upper case
  char MeshText[mesh_text_length];          // upper case
  char ScrollerText[scroller_text_length];  // as written
  int32_t scroller_pos;                     // first character of the visible window
  int32_t scroller_x;                       // left edge of that character's cell, -8..0
};
extern TextState texts;

inline std::string_view cylinder_text() { return {texts.CylinderText, cylinder_text_length}; }
inline std::string_view mesh_text() { return {texts.MeshText, mesh_text_length}; }
inline std::string_view scroller_text() { return {texts.ScrollerText, scroller_text_length}; }

// "a".."z" become capitals; every other byte stays.
constexpr char text_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
void cylinder_text_build();
void mesh_text_build();
// Also puts the scroller back to its start: position 1, x = 0.
void scroller_text_build();

// Draws text in capitals into FrameBuffer, its first 9-pixel cell at column x and its top at row
// y; glyph row j has the colour (r*j+60, g*j+60, b*j+60) and blackens the pixel below each lit one.
void text_draw(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b);
void scroller_step();

// The glyph feeds of the ring and the mesh: a glyph held as [row 1..8][column 1..9], column 9
// blank, handed out one column at a time from a text.
using FeedGlyph = int32_t[9][10];
// Glyph a = character code - 31 into rows and columns 1..8; a code without a glyph loads a blank.
void feed_glyph_load(FeedGlyph& glyph, int32_t a);
// After column 9, column 1 of the next character (pos counts from 1 and wraps after the last),
// whose glyph is loaded; otherwise just the next column.
void feed_column_next(FeedGlyph& glyph, int32_t& column, int32_t& pos, std::string_view text);
