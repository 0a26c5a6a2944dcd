// The effects: the gradient palette and its resolve, and everything that draws colour indices into
// the IndexBuffer.
#pragma once
#include <cstdint>

// Four 3000-entry gradients at 1..11999; index 0 and 12000..20000 are black.
constexpr int32_t palette_size = 20001;
extern uint32_t GradientPalette[palette_size];
void palette_build();
// FrameBuffer[i] = GradientPalette[IndexBuffer[i]] for every pixel; an index outside the table is
// clamped to 0..20000 (below 0 shows black, above 20000 the black top of the table).
void index_resolve();

// The ring scroller's state; its time_phase also drives the wave field and the splash.
struct CylinderState {
  double time_phase;
};
extern CylinderState cylinder;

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
