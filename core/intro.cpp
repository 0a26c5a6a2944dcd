#include "core/intro.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "effects/effects.h"

IntroState intro;

void intro_tables_init() {
  // Conversions to integer round to nearest, ties to even; doubles throughout.
  std::fesetround(FE_TONEAREST);
  logo_unpack();
  intro.center_x = static_cast<int32_t>(std::nearbyint(320.0));
  intro.center_y = static_cast<int32_t>(std::nearbyint(240.0));
  wipe.wipe_radius = 640;
  wipe.wipe_offset = intro.center_x;
  stars_init();
  data_tables_load();
  palette_build();
}

void intro_reset() {
  intro = {};
  wipe = {};
  random_source = random_initial;
  waves = {};
  cylinder = {};
  stars = {};
  std::fill_n(FrameBuffer, screen_pixels, 0u);
  std::fill_n(IndexBuffer, screen_pixels, 0);
}

void intro_frame_compose() {
  stars_draw_far();
  stars_draw_near();
  background_waves_draw();
  border_waves_draw();
  index_resolve();
  stars_move();
  disc_wipe_step();
}

void intro_frame_finish() {
  background_fill();
  intro.frame_count += 1;
}
