// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <link.h>

#include <climits>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro.h"
#include "core/intro_state.h"
#include "core/random.h"
#include "core/texts.h"
#include "effects/effects.h"

namespace {
constexpr int32_t untouched = -7;

// Columns [first, last] of row y that the filler wrote, with their value; {-1, -1} when none.
// Fails the test when the row holds a gap or more than one value.
struct Span {
  int first = -1, last = -1, value = untouched;
};
Span span(int y) {
  const int32_t* row = IndexBuffer + y * screen_width;
  Span s;
  for (int x = 0; x < screen_width; ++x)
    if (row[x] != untouched) {
      if (s.first < 0) s.first = x;
      s.last = x;
    }
  if (s.first >= 0) s.value = row[s.first];
  for (int x = s.first; x >= 0 && x <= s.last; ++x) EXPECT_EQ(row[x], s.value) << "row " << y << " column " << x;
  return s;
}

// The next n jitters of a fresh random source, and the source left after them.
std::vector<int> jitters(RandomState from, int n, RandomState* after = nullptr) {
  const RandomState saved = random_source;
  random_source = from;
  std::vector<int> j;
  for (int k = 0; k < n; ++k) j.push_back(static_cast<int>(std::floor(50 * random_unit())));
  if (after) *after = random_source;
  random_source = saved;
  return j;
}

class Triangle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill_n(IndexBuffer, screen_pixels, untouched);
    random_source = random_initial;
  }
  void TearDown() override { intro_reset(); }
};
}  // namespace

TEST_F(Triangle, FlatTopWithItsJitter) {
  RandomState after;
  const auto jit = jitters(random_initial, 11, &after);
  triangle_fill(0, 0, 10, 0, 0, 10, 100, 7);  // rows 0..29 take the outer colour
  for (int y = 0; y < 10; ++y) {
    const Span r = span(y);
    EXPECT_EQ(r.first, 0) << y;
    EXPECT_EQ(r.last, 9 - y) << y;  // xb runs from 10 to 0; the right end is exclusive
    EXPECT_EQ(r.value, 7 + jit[y]) << y;
  }
  EXPECT_EQ(span(10).first, -1);                // an empty span, yet a random number drawn
  EXPECT_EQ(random_source.state, after.state);  // one per scan line, 11 in all
}

TEST_F(Triangle, WhollyLeftOfTheScreenDrawsNothing) {
  RandomState after;
  jitters(random_initial, 61, &after);
  triangle_fill(-50, 10, -20, 40, -30, 70, 100, 7);  // general case: rows 10..70 still draw
  EXPECT_EQ(random_source.state, after.state);
  triangle_fill(-50, 10, -20, 10, -30, 70, 100, 7);  // flat top: given up at once
  triangle_fill(5, 500, 50, 500, 30, 600, 100, 7);   // flat top below the screen
  triangle_fill(5, 490, 50, 500, 30, 600, 100, 7);   // general, below: no row on the screen
  EXPECT_EQ(random_source.state, after.state);
  for (int32_t v : IndexBuffer) ASSERT_EQ(v, untouched);
}

TEST_F(Triangle, InnerColourOnRows30To450) {
  triangle_fill(0, 0, 639, 0, 320, 479, 9000, 9100);
  const std::pair<int, int> rows[] = {{0, 9100}, {29, 9100}, {30, 9000}, {450, 9000}, {451, 9100}, {478, 9100}};
  for (auto [y, colour] : rows) EXPECT_EQ(span(y).value, colour) << "row " << y;
  EXPECT_EQ(random_source.state, random_initial.state);  // 6000 and above are never jittered
}

TEST_F(Triangle, OnlyColours1To5999AreJittered) {
  const struct {
    int32_t colour;
    int draws;
  } cases[] = {{0, 0}, {1, 1}, {5999, 1}, {6000, 0}, {-3, 0}};
  for (const auto& c : cases) {
    const RandomState before = random_source;
    RandomState after;
    const auto jit = jitters(before, c.draws, &after);
    triangle_fill(10, 100, 20, 100, 30, 100, c.colour, c.colour);
    EXPECT_EQ(random_source.state, after.state) << c.colour;
    EXPECT_EQ(span(100).value, c.colour + (c.draws ? jit[0] : 0)) << c.colour;
  }
}

TEST_F(Triangle, SpanEndsRoundTiesToEvenAndTheRightEndIsExclusive) {
  // Row 1 runs from xa = 5.5 to xb = 9.5: columns 6..9.
  triangle_fill(5, 0, 6, 2, 14, 2, 9000, 9000);
  EXPECT_EQ(span(0).first, -1);
  EXPECT_EQ(span(1).first, 6);
  EXPECT_EQ(span(1).last, 9);
  EXPECT_EQ(span(2).first, 6);  // the second part starts at the middle vertex
  EXPECT_EQ(span(2).last, 13);
}

TEST_F(Triangle, ThreeVerticesOnOneLine) {
  // Sorted as the third, first and second given vertex: the line runs from the third to the first.
  triangle_fill(10, 5, 20, 5, 30, 5, 9000, 9000);
  EXPECT_EQ(span(5).first, 10);
  EXPECT_EQ(span(5).last, 29);
  std::fill_n(IndexBuffer, screen_pixels, untouched);
  triangle_fill(10, 5, 40, 5, 20, 5, 9000, 9000);
  EXPECT_EQ(span(5).first, 10);
  EXPECT_EQ(span(5).last, 19);
}

TEST_F(Triangle, EverySpanWidthCoversExactlyItsColumns) {
  // One-line triangles from the third vertex's x to the first's: every width the filler handles
  // by a pattern of its own, and the pattern's edges, at both ends of a row and clipped by them.
  const int starts[] = {0, 1, 7, 301, 570};
  int y = 0;
  for (int first : starts)
    for (int width = 1; width <= 70; ++width, y = (y + 1) % screen_height) {
      const int end = first + width;  // exclusive, perhaps past the row
      triangle_fill(end, y, first + 1, y, first, y, 9000 + width, 9000 + width);
      const Span s = span(y);
      ASSERT_EQ(s.first, first) << first << " + " << width;
      ASSERT_EQ(s.last, std::min(end, screen_width) - 1) << first << " + " << width;
      ASSERT_EQ(s.value, 9000 + width);
      std::fill_n(IndexBuffer + y * screen_width, screen_width, untouched);
    }
  for (int width = 1; width <= 70; ++width) {
    triangle_fill(width - 30, 7, 0, 7, -30, 7, 9000, 9000);  // clipped at column 0
    const Span s = span(7);
    ASSERT_EQ(s.first, width > 30 ? 0 : -1) << width;
    ASSERT_EQ(s.last, width > 30 ? width - 31 : -1) << width;
    std::fill_n(IndexBuffer + 7 * screen_width, screen_width, untouched);
  }
  for (int32_t v : IndexBuffer) ASSERT_EQ(v, untouched);
}

namespace {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ASAN 1
#endif

// The program's static memory (its writable load segments) apart from the IndexBuffer: the guard
// zones around the buffer, and every other record a stray row could reach. Under AddressSanitizer
// the bytes between records are poisoned and cannot be read, but there the sanitizer itself
// stops any write that leaves the buffer.
struct Segment {
  const uint8_t* begin;
  size_t size;
};
std::vector<Segment> static_memory() {
  std::vector<Segment> out;
#ifndef QUOR_ASAN
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& segments = *static_cast<std::vector<Segment>*>(data);
        for (int k = 0; k < info->dlpi_phnum; ++k) {
          const ElfW(Phdr)& h = info->dlpi_phdr[k];
          if (h.p_type != PT_LOAD || (h.p_flags & PF_W) == 0) continue;
          segments.push_back({reinterpret_cast<const uint8_t*>(info->dlpi_addr + h.p_vaddr), h.p_memsz});
        }
        return 1;  // the program itself comes first; the shared libraries are not needed
      },
      &out);
#endif
  return out;
}

struct Guards {
  std::vector<Segment> segments = static_memory();
  std::vector<std::vector<uint8_t>> bytes;
  Guards() {
    for (const Segment& s : segments) bytes.emplace_back(s.begin, s.begin + s.size);
  }
  // Whether the IndexBuffer lies in the memory watched, so that what borders it is watched too.
  bool around_buffer() const {
    const auto* buffer = reinterpret_cast<const uint8_t*>(IndexBuffer);
    for (const Segment& s : segments)
      if (s.begin <= buffer && buffer + sizeof IndexBuffer <= s.begin + s.size) return true;
    return false;
  }
  // The first byte outside the IndexBuffer that changed, or an empty text.
  std::string changed() const {
    const auto* buffer = reinterpret_cast<const uint8_t*>(IndexBuffer);
    for (size_t k = 0; k < segments.size(); ++k) {
      for (size_t i = 0; i < segments[k].size; ++i) {
        const uint8_t* p = segments[k].begin + i;
        if (p >= buffer && p < buffer + sizeof IndexBuffer) continue;
        if (*p != bytes[k][i]) {
          const auto offset = p < buffer ? -static_cast<long>(buffer - p) : static_cast<long>(p - buffer);
          return "byte " + std::to_string(offset) + " from the IndexBuffer's start";
        }
      }
    }
    return {};
  }
};
}  // namespace

// Vertices far outside the screen, up to the widest integers: the rows on the screen get exactly
// their clipped spans, and no byte outside the IndexBuffer changes.
TEST_F(Triangle, ClippedToTheBuffer) {
  using Rows = Span (*)(int y);
  constexpr auto full = [](int) { return Span{0, 639, 9000}; };
  constexpr auto none = [](int) { return Span{}; };
  const struct {
    int32_t x1, y1, x2, y2, x3, y3;
    Rows rows;
  } cases[] = {
      {-1000, -1000, 2000, -1000, 320, 2000, full},
      {INT_MIN, INT_MIN, INT_MAX, INT_MIN, 0, INT_MAX, full},
      {INT_MAX, INT_MAX, INT_MIN, INT_MAX, 0, INT_MIN, full},
      {0, INT_MIN, 10, INT_MIN + 1, 5, INT_MIN + 2, none},
      {0, INT_MAX - 2, 10, INT_MAX - 1, 5, INT_MAX, none},
      // Millions of rows above the screen are stepped over at once.
      {0, -3000000, 640, -3000000, 320, 3000000, [](int) { return Span{160, 479, 9000}; }},
      // Over the right edge and past the last row: the rows end at column 639 and row 479.
      {600, 400, 700, 400, 600, 600, [](int y) { return y >= 400 ? Span{600, 639, 9000} : Span{}; }},
      // From above the first row and left of the first column: row y keeps columns 0..99-y.
      {-100, -100, 200, -100, -100, 200, [](int y) { return y < 100 ? Span{0, 99 - y, 9000} : Span{}; }},
      // The general shape through all four edges.
      {-5000, -4000, 6000, 240, -5000, 5000, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.x3 << ","
                                      << c.y3);
    std::fill_n(IndexBuffer, screen_pixels, untouched);
    const Guards guards;
#ifndef QUOR_ASAN
    ASSERT_TRUE(guards.around_buffer());
#endif
    triangle_fill(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, 9000, 9000);
    EXPECT_EQ(guards.changed(), "");
    for (int y = 0; y < screen_height; ++y) {
      const Span want = c.rows(y);
      const Span got = span(y);
      ASSERT_EQ(got.first, want.first) << "row " << y;
      ASSERT_EQ(got.last, want.last) << "row " << y;
      ASSERT_EQ(got.value, want.value) << "row " << y;
    }
  }
}

namespace {
class Mesh : public ::testing::Test {
 protected:
  void SetUp() override {
    intro_reset();
    data_tables_load();
    mesh_text_build();
    mesh_grids_alloc();
    mesh_init();
    // No near stars: star_count 0 leaves only the never-drawn star 0 in the near pass.
    stars.star_count = 0;
  }
  void TearDown() override { intro_reset(); }
};
}  // namespace

TEST_F(Mesh, BaseGridFromFarLeftToNearRight) {
  EXPECT_DOUBLE_EQ(mesh.mesh_pitch, 78.26086956521739);
  EXPECT_EQ(mesh.MeshX[1][7], -1800.0);
  EXPECT_EQ(mesh.MeshY[9][1], -1800.0);
  EXPECT_EQ(mesh.MeshZ[1][30], 3.9);
  EXPECT_NEAR(mesh.MeshX[46][3], -1800 + 45 * 78.26086956521739, 1e-9);
  EXPECT_NEAR(mesh.MeshY[2][46], -1800 + 45 * 78.26086956521739, 1e-9);
  EXPECT_NEAR(mesh.MeshZ[46][5], 3.9 - 45 * (2.9 / 46), 1e-12);
  EXPECT_EQ(mesh.MeshX[0][0], 0.0);
}

TEST_F(Mesh, LayersDrawInTheirColourRanges) {
  for (int u = 12; u <= 20; ++u)
    for (int v = 0; v <= 45; ++v) mesh.MeshMask[u][v] = 1;
  std::fill_n(IndexBuffer, screen_pixels, untouched);
  mesh_step();
  int checker = 0, letters = 0, shadow = 0;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      const int32_t v = IndexBuffer[y * screen_width + x];
      const bool inner = y >= 30 && y <= 450;
      if (v == untouched) continue;
      if (v == 0) {
        ++shadow;
      } else if (v < 6000) {
        ++checker;
        // 4u + 10 for u = 7..33, or (u + 4) / 4, plus a jitter of 0..49.
        ASSERT_TRUE(inner ? v >= 38 && v <= 142 + 49 : v >= 2 && v <= 9 + 49) << x << "," << y << ": " << v;
      } else {
        ++letters;
        ASSERT_TRUE(inner ? v >= 9024 && v <= 9180 : v >= 9032 && v <= 9040) << x << "," << y << ": " << v;
      }
    }
  EXPECT_GT(checker, 50000);
  EXPECT_GT(letters, 5000);
  EXPECT_GT(shadow, 100);  // the shadow shows beside the nearer letters
}

TEST_F(Mesh, EachLetterCellHasItsOwnColour) {
  // One mask cell at a time: 9000 + 2u + 7(v - 13) on rows 30..450, u + 9020 on the others, and
  // the black silhouette of the same cell beside it.
  const struct {
    int u, v;
    bool outer;  // the cell also reaches rows outside 30..450
  } cases[] = {{12, 16, true}, {12, 31, true}, {16, 26, false}, {20, 20, false}, {20, 17, true}};
  for (const auto& k : cases) {
    SetUp();
    mesh.MeshMask[k.u][k.v] = 1;
    std::fill_n(IndexBuffer, screen_pixels, untouched);
    mesh_step();
    int inner_seen = 0, outer_seen = 0, shadow = 0;
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x) {
        const int32_t c = IndexBuffer[y * screen_width + x];
        shadow += c == 0;
        if (c < 6000) continue;
        const bool inner = y >= 30 && y <= 450;
        ASSERT_EQ(c, inner ? 9000 + 2 * k.u + 7 * (k.v - 13) : k.u + 9020)
            << k.u << "," << k.v << " at " << x << "," << y;
        (inner ? inner_seen : outer_seen) += 1;
      }
    EXPECT_GT(inner_seen, 0) << k.u << "," << k.v;
    EXPECT_EQ(outer_seen > 0, k.outer) << k.u << "," << k.v;
    EXPECT_GT(shadow, 0) << k.u << "," << k.v;
  }
}

TEST_F(Mesh, NearStarsLieBetweenTheSilhouetteAndTheLetters) {
  // The mesh with its whole text band set, and with the near stars placed at the given points.
  const auto draw = [this](const std::vector<std::pair<int, int>>& at) {
    SetUp();
    for (int u = 12; u <= 20; ++u)
      for (int v = 0; v <= 45; ++v) mesh.MeshMask[u][v] = 1;
    // With two stars both are the near pass's; at depth 1 a star's sprite starts at x + 320, y + 240.
    if (!at.empty()) stars.star_count = 2;
    intro.center_x = 320;
    intro.center_y = 240;
    for (size_t i = 1; i <= at.size(); ++i) {
      stars.StarX[i] = at[i - 1].first - 320;
      stars.StarY[i] = at[i - 1].second - 240;
      stars.StarZ[i] = 1;
      stars.StarShape[i] = 1;
    }
    std::fill_n(IndexBuffer, screen_pixels, untouched);
    mesh_step();
    return std::vector<int32_t>(IndexBuffer, IndexBuffer + screen_pixels);
  };
  const auto plain = draw({});
  // The top-left corner of a 5 x 5 block of the plain picture whose cells all pass is.
  const auto block_of = [&](auto is) {
    for (int y = 30; y < 445; ++y)
      for (int x = 1; x < 630; ++x) {
        bool all = true;
        for (int r = 0; r < 5 && all; ++r)
          for (int c = 0; c < 5 && all; ++c) all = is(plain[(y + r) * screen_width + x + c]);
        if (all) return std::pair{x, y};
      }
    return std::pair{-1, -1};
  };
  const auto letter = block_of([](int32_t c) { return c >= 9024; });
  const auto shadow = block_of([](int32_t c) { return c == 0; });
  ASSERT_GE(letter.first, 0);
  ASSERT_GE(shadow.first, 0);
  const auto starred = draw({letter, shadow});
  int lit = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const int on_letter = (letter.second + r) * screen_width + letter.first + c;
      const int on_shadow = (shadow.second + r) * screen_width + shadow.first + c;
      EXPECT_EQ(starred[on_letter], plain[on_letter]) << "the letters cover the star";
      EXPECT_EQ(starred[on_shadow], StarSprite5[r][c] * 149) << "the star shines on the silhouette";
      lit += StarSprite5[r][c] > 0;
    }
  EXPECT_GT(lit, 0);
}

TEST_F(Mesh, TextLayersProjectedFromTheirFirstRow) {
  mesh_step();
  // The rows the text layers read above the checkered layer's are projected like the rest.
  for (int u = 12; u <= 21; ++u) {
    EXPECT_LT(mesh.ShadowY[u][12], mesh.ShadowY[u][13]) << u;
    EXPECT_LT(mesh.ShadowY[u][13], mesh.ShadowY[u][14]) << u;
    EXPECT_LT(mesh.LetterY[u][13], mesh.LetterY[u][14]) << u;
    EXPECT_NEAR(mesh.LetterX[u][13], mesh.LetterX[u][14], 1e-9) << u;
    EXPECT_LT(mesh.LetterY[u][14], 0) << u;  // all of it above the screen
  }
}

TEST_F(Mesh, MaskShiftsDownOneColumnAtATime) {
  // The first mesh_step feeds at once: the blank first column.
  mesh_step();
  EXPECT_EQ(mesh.mesh_glyph_column, 2);
  EXPECT_DOUBLE_EQ(mesh.letter_scroll, -20 + 78.26086956521739);
  mesh_glyph_load('A' - 31);  // A = 7E E7 FF E7 E7 E7 E7 E7
  mesh.mesh_glyph_column = 1;
  mesh.letter_scroll = 0;
  mesh_step();
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(mesh.MeshMask[12 + k][0], k == 1 ? 0 : 1) << k;
  int steps = 1;
  while (mesh.mesh_glyph_column == 2) {
    mesh_step();
    ++steps;
  }
  EXPECT_EQ(steps, 4);  // 78.26 mesh units at 20 a frame
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(mesh.MeshMask[12 + k][1], k == 1 ? 0 : 1) << "the previous column, row " << k;
    EXPECT_EQ(mesh.MeshMask[12 + k][0], 1) << "A's column 1, row " << k;
    EXPECT_EQ(mesh.MeshMask[12 + k][46], 0);
  }
  for (int v = 0; v <= 46; ++v) EXPECT_EQ(mesh.MeshMask[12][v] + mesh.MeshMask[21][v], 0) << v;
}

TEST_F(Mesh, TextWrapsToItsFirstCharacter) {
  texts.MeshText[0] = 'A';
  mesh.mesh_glyph_column = 9;
  mesh.mesh_text_pos = mesh_text_length;
  mesh.letter_scroll = 0;
  mesh_step();
  EXPECT_EQ(mesh.mesh_text_pos, 1);
  EXPECT_EQ(mesh.mesh_glyph_column, 1);
  EXPECT_EQ(mesh.MeshGlyph[1][1], 0);
  EXPECT_EQ(mesh.MeshGlyph[2][1], 1);
  mesh_glyph_load(70);  // no glyph: blank
  for (int i = 1; i <= 8; ++i)
    for (int j = 1; j <= 9; ++j) ASSERT_EQ(mesh.MeshGlyph[i][j], 0);
}

TEST_F(Mesh, CheckerScrollWrapsAfterFourCells) {
  for (int f = 1; f <= 16; ++f) mesh_step();
  // 16 x 20 = 320 passes 4 x 78.26 = 313.04 once: the phase gained 16 x 5 + 4.
  EXPECT_NEAR(mesh.checker_scroll, 320 - 4 * 78.26086956521739, 1e-9);
  EXPECT_EQ(mesh.mesh_phase, 84.0);
}

TEST_F(Mesh, WaveAndProjectionFollowTheirFormulasFrameAfterFrame) {
  // Whole phases, whose wave values are kept from frame to frame (the second run meets the first
  // run's values where it looks for its own), and one that is not.
  for (double start : {0.0, 1024.0, 0.5}) {
    mesh.mesh_phase = start;
    for (int f = 1; f <= 30; ++f) {
      const double phase = mesh.mesh_phase + 5, scroll = mesh.checker_scroll;
      mesh_step();
      for (int u = 1; u <= 45; ++u)
        for (int v = 1; v <= 45; ++v)
          ASSERT_EQ(mesh.MeshWave[u][v], 0.19 * std::sin((4 * u + 2 * v + phase) / 33) + 0.3)
              << f << ": " << u << "," << v;
      for (int u = 12; u <= 26; ++u)
        for (int v = 14; v <= 40; ++v) {
          const double X = mesh.MeshX[u][v], Y = mesh.MeshY[u][v], Z = mesh.MeshZ[u][v], W = mesh.MeshWave[u][v];
          ASSERT_EQ(mesh.CheckerX[u][v], X / (W + Z) + 320);
          ASSERT_EQ(mesh.CheckerY[u][v], (Y - scroll) / Z + W + 240);
          ASSERT_EQ(mesh.ShadowX[u][v], X / (W + Z) + 320);
        }
    }
  }
}
