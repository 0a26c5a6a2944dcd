// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/buffers.h"
#include "core/random.h"
#include "core/rounding.h"
#include "core/texts.h"
#include "effects/effects.h"

MeshState mesh;

namespace {
constexpr int64_t far_rows = 1 << 20;

int32_t round_int(double v) { return static_cast<int32_t>(round_even(v)); }

// Four copies of a colour, stored as int32_t lanes: unlike memcpy the store cannot alias the
// doubles and the random state that the row loop keeps in registers.
using Four = int32_t __attribute__((vector_size(16)));

// n >= 1 copies of c from p on. Spans are short (18 on average in the mesh) and their lengths
// vary from line to line, so a loop over them mispredicts its exit on almost every line. Instead a
// span is covered by a fixed pattern of overlapping 4-wide stores chosen by its size class, which
// changes only every few lines of a triangle; only spans over 16 loop.
inline void span_fill(int32_t* p, int32_t n, int32_t c) {
  const Four four = {c, c, c, c};
  auto put = [&four](int32_t* q) { vector_store(q, four); };
  if (n < 4) {
    p[0] = c;
    p[n >> 1] = c;
    p[n - 1] = c;
  } else if (n <= 8) {
    put(p);
    put(p + n - 4);
  } else if (n <= 16) {
    put(p);
    put(p + 4);
    put(p + n - 8);
    put(p + n - 4);
  } else {
    int32_t* const last = p + n - 16;
    for (; p < last; p += 16) {
      put(p);
      put(p + 4);
      put(p + 8);
      put(p + 12);
    }
    put(last);
    put(last + 4);
    put(last + 8);
    put(last + 12);
  }
}

struct Edges {
  double xa, xb;
};

// Edges that start at whole numbers of int32_t range and move towards others stay far below 2^51.
// There adding 1.5 x 2^52 rounds to a whole number exactly as round_even would, and the sum's bits
// less those of 1.5 x 2^52 are that number as an integer: no conversion, no range test.
inline int64_t round_edge(double v) {
  const double sum = v + round_even_shift;
  int64_t bits, base;
  std::memcpy(&bits, &sum, sizeof bits);
  std::memcpy(&base, &round_even_shift, sizeof base);
  return bits - base;
}

// The row loops keep both edges and the random state in registers. Left to itself GCC pairs the
// two edge steps into one vector subtraction and moves its halves through memory on every row.
// Clang (the WebAssembly and fuzz builds) has no per-function switch for that, but keeps the row
// loops as calls of their own, whose edges go through memory and whose random state is loaded and
// stored on every row: inlined, they stay in locals.
#if defined(__clang__)
#define ROW_LOOP __attribute__((always_inline))
#else
#define ROW_LOOP __attribute__((optimize("no-tree-slp-vectorize")))
#endif

// Rows y..end of one colour, the jitter taken or not for all of them.
template <bool jitter>
ROW_LOOP inline Edges rows_draw(int64_t y, int64_t end, double xa, double xb, double sa, double sb, int32_t colour,
                              uint32_t& state) {
  for (int32_t* row = IndexBuffer + y * screen_width; y <= end; ++y, row += screen_width) {
    int32_t c = colour;
    // floor(50 k / 32768) for the draw k: the double product of random_unit is exact, so this is
    // the same value without the conversions.
    if constexpr (jitter) c += static_cast<int32_t>((50 * random_advance(state)) >> 15);
    // Clamped as integers, so that the clamps are conditional moves, not branches.
    const int64_t left = std::max<int64_t>(0, round_edge(std::min(xa, xb)));
    const int64_t right = std::min<int64_t>(screen_width, round_edge(std::max(xa, xb)));
    if (right > left) span_fill(row + left, static_cast<int32_t>(right - left), c);
    xa = xa - sa;
    xb = xb - sb;
  }
  return {xa, xb};
}

ROW_LOOP inline Edges rows_draw(int64_t y, int64_t end, Edges e, double sa, double sb, int32_t colour, uint32_t& state) {
  if (y > end) return e;
  if (colour >= 1 && colour <= 5999) return rows_draw<true>(y, end, e.xa, e.xb, sa, sb, colour, state);
  return rows_draw<false>(y, end, e.xa, e.xb, sa, sb, colour, state);
}

// Rows first..last between the edges xa and xb (right end exclusive), stepping both edges after
// every row; returns the edges after the last row. Rows above the screen still step the edges one
// subtraction at a time, so every drawn row sees the same values as a plain walk; rows below it
// neither draw nor take random numbers, so the walk stops there. Rows 30..450 take the inner
// colour, the others the outer; colours 1..5999 get a new jitter on every drawn row.
ROW_LOOP inline Edges triangle_rows(int64_t first, int64_t last, double xa, double xb, double sa, double sb,
                                  int32_t inner, int32_t outer) {
  int64_t y = first;
  const int64_t above = std::min<int64_t>(last + 1, 0) - first;
  if (above > far_rows) {
    // Only a triangle reaching millions of rows above the screen comes here: one step for them all.
    xa = xa - static_cast<double>(above) * sa;
    xb = xb - static_cast<double>(above) * sb;
    y += above;
  }
  for (; y <= last && y < 0; ++y) {
    xa = xa - sa;
    xb = xb - sb;
  }
  Edges e{xa, xb};
  uint32_t state = random_source.state;
  const int64_t end = std::min<int64_t>(last, screen_height - 1);
  e = rows_draw(y, std::min<int64_t>(end, 29), e, sa, sb, outer, state);
  e = rows_draw(std::max<int64_t>(y, 30), std::min<int64_t>(end, 450), e, sa, sb, inner, state);
  e = rows_draw(std::max<int64_t>(y, 451), end, e, sa, sb, outer, state);
  random_source.state = state;
  return e;
}

// (a - b) / d, or 0 for a step that no drawn row uses.
double edge_step(int32_t a, int32_t b, int64_t d) {
  return d == 0 ? 0.0 : static_cast<double>(int64_t{a} - b) / static_cast<double>(d);
}

// The square of side d at (u, v) as its two triangles, both with the corner diagonal to (u, v).
void mesh_triangle_pair(const MeshGrid& X, const MeshGrid& Y, int32_t u, int32_t v, int32_t d, int32_t inner,
                        int32_t outer) {
  const int32_t x00 = round_int(X[u][v]), y00 = round_int(Y[u][v]);
  const int32_t x10 = round_int(X[u + d][v]), y10 = round_int(Y[u + d][v]);
  const int32_t x11 = round_int(X[u + d][v + d]), y11 = round_int(Y[u + d][v + d]);
  const int32_t x01 = round_int(X[u][v + d]), y01 = round_int(Y[u][v + d]);
  triangle_fill(x00, y00, x10, y10, x11, y11, inner, outer);
  triangle_fill(x00, y00, x01, y01, x11, y11, inner, outer);
}

// The wave at n = 4u + 2v + mesh_phase. In a running intro the phase moves by whole steps (5 a
// frame, 4 more at each jump of the checkered layer), so most n come back within a few frames:
// their values are kept, keyed by n, and used only for exactly that n.
struct WaveTerm {
  double n;
  bool filled;
  double w;
};
WaveTerm wave_terms[1024];

double wave_at(double n) {
  if (!(n == std::floor(n) && std::fabs(n) < 1e15)) return 0.19 * std::sin(n / 33) + 0.3;
  WaveTerm& t = wave_terms[static_cast<int64_t>(n) & 1023];
  if (!t.filled || t.n != n) t = {n, true, 0.19 * std::sin(n / 33) + 0.3};
  return t.w;
}
}  // namespace

void triangle_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t inner,
                   int32_t outer) {
  // Two passes of neighbour exchanges; equal y values are exchanged too.
  for (int pass = 0; pass < 2; ++pass) {
    if (y2 <= y1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    if (y3 <= y2) {
      std::swap(x2, x3);
      std::swap(y2, y3);
    }
  }
  double xa, xb, sa, sb;
  if ((y1 < y2 && y2 < y3) || y2 == y3) {
    xa = xb = x1;
    sa = edge_step(x1, x2, int64_t{y2} - y1);
    sb = edge_step(x1, x3, int64_t{y3} - y1);
    xb = triangle_rows(y1, int64_t{y2} - 1, xa, xb, sa, sb, inner, outer).xb;
    sa = edge_step(x2, x3, int64_t{y3} - y2);
    xa = x2;
    triangle_rows(y2, y3, xa, xb, sa, sb, inner, outer);
    return;
  }
  // Flat top: y1 = y2 < y3.
  if ((x1 < 0 && x2 < 0 && x3 < 0) || (x1 > 640 && x2 > 640 && x3 > 640) || (y1 > 480 && y2 > 480 && y3 > 480)) return;
  xa = x1;
  xb = x2;
  sa = edge_step(x1, x3, int64_t{y3} - y1);
  sb = edge_step(x2, x3, int64_t{y3} - y2);
  triangle_rows(y1, y3, xa, xb, sa, sb, inner, outer);
}

void mesh_glyph_load(int32_t a) { feed_glyph_load(mesh.MeshGlyph, a); }

void mesh_grids_alloc() {
  for (MeshGrid* g : {&mesh.MeshX, &mesh.MeshY, &mesh.MeshZ, &mesh.MeshWave, &mesh.CheckerX, &mesh.CheckerY,
                      &mesh.ShadowX, &mesh.ShadowY, &mesh.LetterX, &mesh.LetterY})
    std::fill_n(&(*g)[0][0], (mesh_size + 1) * (mesh_size + 1), 0.0);
  std::fill_n(&mesh.MeshMask[0][0], (mesh_size + 1) * (mesh_size + 1), 0);
  mesh.mesh_pitch = 1800.0 / mesh_size * 2;
}

void mesh_init() {
  const double dz = (3.9 - 1) / mesh_size;
  // Formed by repeated addition along the loops.
  double y = -1800;
  for (int32_t v = 1; v <= mesh_size; ++v) {
    double x = -1800, z = 3.9;
    for (int32_t u = 1; u <= mesh_size; ++u) {
      mesh.MeshX[u][v] = x;
      mesh.MeshY[u][v] = y;
      mesh.MeshZ[u][v] = z;
      x = x + mesh.mesh_pitch;
      z = z - dz;
    }
    y = y + mesh.mesh_pitch;
  }
}

void mesh_step() {
  mesh.mesh_phase = mesh.mesh_phase + 5;

  // The wave depends on u and v only through 4u + 2v, so each of its values is taken once.
  double wave[4 * 45 + 2 * 45 + 1];
  for (int32_t k = 6; k <= 4 * 45 + 2 * 45; k += 2) wave[k] = wave_at(k + mesh.mesh_phase);
  for (int32_t u = 1; u <= 45; ++u)
    for (int32_t v = 1; v <= 45; ++v) mesh.MeshWave[u][v] = wave[4 * u + 2 * v];

  for (int32_t u = 7; u <= 35; ++u)
    for (int32_t v = 14; v <= 40; ++v) {
      const double X = mesh.MeshX[u][v], Y = mesh.MeshY[u][v], Z = mesh.MeshZ[u][v], W = mesh.MeshWave[u][v];
      mesh.CheckerX[u][v] = X / (W + Z) + 320;
      mesh.CheckerY[u][v] = (Y - mesh.checker_scroll) / Z + W + 240;
    }
  // The text layers also read v = 12 and 13, so they are projected from there on like the rest;
  // left at 0 they would put triangle corners at the top-left corner of the screen. ShadowX is
  // CheckerX's expression of the same values, so from v = 14 on it is copied.
  for (int32_t u = 12; u <= 26; ++u)
    for (int32_t v = 12; v <= 40; ++v) {
      const double X = mesh.MeshX[u][v], Y = mesh.MeshY[u][v], Z = mesh.MeshZ[u][v], W = mesh.MeshWave[u][v];
      mesh.LetterX[u][v] = X / (Z - 0.4) + 320;
      mesh.LetterY[u][v] = (Y - mesh.letter_scroll) / (Z - 0.4) + 240;
      mesh.ShadowX[u][v] = v >= 14 ? mesh.CheckerX[u][v] : X / (W + Z) + 320;
      mesh.ShadowY[u][v] = (Y - mesh.letter_scroll) / (W + Z) + 240;
    }

  // Checkered layer: every other 2 x 2 square, rows of squares starting at u = 7 and 9 in turn.
  for (int32_t v = 14; v <= 36; v += 2)
    for (int32_t u = 7 + (v - 14) % 4; u <= 33; u += 4)
      mesh_triangle_pair(mesh.CheckerX, mesh.CheckerY, u, v, 2, 4 * u + 10, (u + 4) / 4);

  for (int32_t v = 12; v <= 34; ++v)
    for (int32_t u = 12; u <= 20; ++u)
      if (mesh.MeshMask[u][v] == 1) mesh_triangle_pair(mesh.ShadowX, mesh.ShadowY, u, v, 1, 0, 0);

  stars_draw_near();

  for (int32_t v = 13; v <= 33; ++v)
    for (int32_t u = 12; u <= 20; ++u)
      if (mesh.MeshMask[u][v] == 1)
        mesh_triangle_pair(mesh.LetterX, mesh.LetterY, u, v, 1, 9000 + 2 * u + 7 * (v - 13), u + 9020);

  mesh.checker_scroll = mesh.checker_scroll + 20;
  if (mesh.checker_scroll > 4 * mesh.mesh_pitch) {
    mesh.checker_scroll = mesh.checker_scroll - 4 * mesh.mesh_pitch;
    mesh.mesh_phase = mesh.mesh_phase + 4;
  }

  mesh.letter_scroll = mesh.letter_scroll - 20;
  if (mesh.letter_scroll >= 0) return;
  for (int32_t v = mesh_size - 1; v >= 1; --v)
    for (int32_t u = 0; u <= mesh_size; ++u) mesh.MeshMask[u][v] = mesh.MeshMask[u][v - 1];
  for (int32_t k = 1; k <= 8; ++k) mesh.MeshMask[12 + k][0] = mesh.MeshGlyph[k][mesh.mesh_glyph_column];
  feed_column_next(mesh.MeshGlyph, mesh.mesh_glyph_column, mesh.mesh_text_pos, mesh_text());
  mesh.letter_scroll = mesh.letter_scroll + mesh.mesh_pitch;
}
