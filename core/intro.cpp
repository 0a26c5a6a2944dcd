// SPDX-License-Identifier: MIT
#include "core/intro.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/intro_state.h"
#include "core/random.h"
#include "core/texts.h"
#include "core/wipe.h"
#include "effects/effects.h"

// Prepares the tables and state, then handles each frame in two halves around its presentation.
// Composition projects the ring with the angles the previous finish left in intro, and the
// scroller writes its text straight into FrameBuffer near the end. Each finish sets up the next
// composition, so the two must alternate even for frames that are not presented.
void intro_tables_init() {
  // Conversions to integer round to nearest, ties to even; doubles throughout.
  std::fesetround(FE_TONEAREST);
  logo_unpack();
  intro.center_x = static_cast<int32_t>(std::nearbyint(320.0));
  intro.center_y = static_cast<int32_t>(std::nearbyint(240.0));
  wipe.wipe_radius = 640;
  wipe.wipe_offset = intro.center_x;
  cylinder_text_build();
  mesh_grids_alloc();
  mesh_text_build();
  scroller_text_build();
  stars_init();
  data_tables_load();
  palette_build();
  mesh_init();
}

void intro_reset() {
  // This also clears the centre and the wipe radius, so intro_tables_init has to run again before
  // the next frame.
  intro = {};
  wipe = {};
  random_source = random_initial;
  waves = {};
  cylinder = {};
  stars = {};
  mesh = {};
  texts = {};
  std::fill_n(FrameBuffer, screen_pixels, 0u);
  std::fill_n(IndexBuffer, screen_pixels, 0);
}

void intro_frame_compose() {
  cylinder_feed();
  cylinder_shape();
  cylinder_project();
  stars_draw_far();
  mesh_step();
  cylinder_draw_outer();
  background_waves_draw();
  cylinder_draw_middle();
  border_waves_draw();
  index_resolve();
  stars_move();
  scroller_step();
  disc_wipe_step();
}

void intro_frame_finish() {
  background_fill();
  // The ring's angles for the next frame; the first frame projects with all three at 0.
  intro.cyl_rot_x = 0.25 * std::sin(cylinder.time_phase / 29);
  // Swings between 57.35 and 57.85, starting from 57.6 at phase 0.
  intro.cyl_rot_y = 0.25 * std::sin(cylinder.time_phase / 33) + 57.6;
  intro.cyl_rot_z = 8;
  intro.frame_count += 1;
}
