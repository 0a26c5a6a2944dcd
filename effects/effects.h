// SPDX-License-Identifier: MIT
// The effects: the gradient palette and its resolve, and everything that draws colour indices into
// the IndexBuffer.
#pragma once
#include <cstdint>

// Four 3000-entry gradients at 1..11999; index 0 and 12000..20000 are black. The table runs on,
// black, to 32767, and the resolve reads the entry named by an index's low 15 bits: a stray index
// outside 0..20000 never reads outside the table, and near either end of the range it shows black.
constexpr int32_t palette_size = 20001;
constexpr int32_t palette_table_size = 32768;
constexpr uint32_t palette_mask = palette_table_size - 1;
static_assert(palette_table_size >= palette_size && (palette_table_size & palette_mask) == 0);
extern uint32_t GradientPalette[palette_table_size];
void palette_build();
// FrameBuffer[i] = GradientPalette[IndexBuffer[i]] for every pixel (the index's low 15 bits).
void index_resolve();

// The ring scroller: CylinderText fed one 8-dot column at a time into a matrix of 8 circles of 160
// dots, turned, projected and drawn as additive blobs. Matrices are [row i][column j] with i = 1..8
// (1 innermost) and j = 1..160; index 0 of either plays no part. Its time_phase also drives the
// wave field and the ring's angles, which intro_frame_finish sets.
constexpr int32_t dot_rows = 8;
constexpr int32_t dot_columns = 160;
struct CylinderState {
  int32_t DotLit[dot_rows + 1][dot_columns + 1];  // 1 = drawn
  int32_t CylinderGlyph[9][10];                   // [row 1..8][column 1..9]; column 9 stays blank
  int32_t cylinder_glyph_column = 1;              // the glyph column fed next
  int32_t cylinder_text_pos = 1;                  // the character in CylinderGlyph
  double cylinder_scroll;
  double DotX[dot_rows + 1][dot_columns + 1];
  double DotY[dot_rows + 1][dot_columns + 1];
  double DotZ[dot_rows + 1][dot_columns + 1];
  int32_t DotScreenX[dot_rows + 1][dot_columns + 1];  // projected x minus 10
  int32_t DotScreenY[dot_rows + 1][dot_columns + 1];
  double time_phase;
};
extern CylinderState cylinder;
void cylinder_feed();
void cylinder_shape();  // advances time_phase
void cylinder_project();
void cylinder_draw_outer();   // columns 1..65 and 116..160, behind the wave band
void cylinder_draw_middle();  // columns 66..115, the near side, over the band
// a = character code - 31; a code without a glyph loads a blank one.
void cylinder_glyph_load(int32_t a);
// The sideways sway of the ring at a wave phase: the band's at row 80, without its offset.
int32_t cylinder_sway(double wave_phase);
// Adds BlobSprite into the IndexBuffer by linear index, its top-left cell 101 rows below y; a cell
// whose index would fall outside the buffer is dropped.
void blob_add(int32_t x, int32_t y);

// The wave field: the background fill, the shaded band and the two border rows.
struct WaveState {
  double wave_phase;
};
extern WaveState waves;
void background_fill();
void background_waves_draw();
void border_waves_draw();
// One row of the band: a tent rising from column L + h to the peak at 320 + h and falling to R + h,
// starting at index c and moving by s per pixel.
void band_row_draw(int32_t y, int32_t h, int32_t L, int32_t R, double c, double s);

// The star field: 800 stars in star space, projected by division by their depth. Per-star arrays
// are indexed 1..star_count.
constexpr int32_t star_max = 800;
constexpr int32_t star_sine_size = 1441;
struct StarState {
  int32_t star_count;
  double StarX[star_max + 1];
  double StarY[star_max + 1];
  double StarZ[star_max + 1];
  int32_t StarPhaseX[star_max + 1];
  int32_t StarPhaseY[star_max + 1];
  int32_t StarPhaseZ[star_max + 1];
  int32_t StarShape[star_max + 1];  // 1: StarSprite5, 0: StarSprite4
  double StarSineX[star_sine_size];
  double StarSineY[star_sine_size];
  double StarSineZ[star_sine_size];
};
extern StarState stars;
void stars_init();
void stars_move();
void stars_draw_far();   // stars 1..400, dim, first in the frame
void stars_draw_near();  // stars 400..800, bright, called by the mesh between its layers
// Adds the sprite times brightness into the IndexBuffer with its top-left cell at (x, y); the
// whole sprite must lie inside the buffer.
void star_sprite5_add(int32_t x, int32_t y, int32_t brightness);
void star_sprite4_add(int32_t x, int32_t y, int32_t brightness);

// The waving mesh: a 46 x 46 grid in perspective with a checkered layer, a black silhouette and a
// lettered layer fed from MeshText, the near stars drawn between the last two. Grids are [u][v],
// u = 0..46 across the screen and v = 0..46 down it.
constexpr int32_t mesh_size = 46;
using MeshGrid = double[mesh_size + 1][mesh_size + 1];
struct MeshState {
  MeshGrid MeshX, MeshY, MeshZ;  // base positions
  MeshGrid MeshWave;             // depth offset of the waving surface
  MeshGrid CheckerX, CheckerY;   // projected points of the three layers
  MeshGrid ShadowX, ShadowY;
  MeshGrid LetterX, LetterY;
  int32_t MeshMask[mesh_size + 1][mesh_size + 1];  // 1 where the text layers draw
  int32_t MeshGlyph[9][10];                        // [row 1..8][column 1..9]; column 9 stays blank
  int32_t mesh_glyph_column = 1;
  int32_t mesh_text_pos = 1;
  double mesh_phase;
  double checker_scroll;
  double letter_scroll;
  double mesh_pitch;
};
extern MeshState mesh;
void mesh_grids_alloc();
void mesh_init();
void mesh_step();
// a = character code - 31; a code without a glyph loads a blank one.
void mesh_glyph_load(int32_t a);
// Fills the triangle with inner on scan lines 30..450 and outer elsewhere; colours 1..5999 get a
// random jitter of 0..49 per line. Clipped to the buffer.
void triangle_fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t inner,
                   int32_t outer);
