// SPDX-License-Identifier: MIT
// Runs the intro's frames headless and checks, in every frame, that the IndexBuffer holds only
// palette indices after each function of intro_frame_compose that draws into it, not only what
// survives to the resolve: the mesh, the band and the border rows overwrite what the stars and the
// blobs added before them. It also checks that every blob the ring draws stays within rows 34..447
// and columns -18..656, so that all its cells land inside the buffer. (Frame 1 projects the ring
// unturned, reaching row 515, but nothing is lit before the tenth column is fed.)
// usage: quor_frame_bounds [FRAMES]   (default 100000)
#include <cstdio>
#include <cstdlib>

#include "core/buffers.h"
#include "core/intro.h"
#include "core/texts.h"
#include "core/wipe.h"
#include "effects/effects.h"
#include "tests/support/frame_run.h"

namespace {
int32_t lo = 0, hi = 0, top = 480, bottom = 0, left = 640, right = 0;

void indices_seen() {
  for (int32_t v : IndexBuffer) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
}

void blobs_seen(int32_t sway, int32_t first, int32_t last) {
  for (int i = 1; i <= dot_rows; ++i)
    for (int j = first; j <= last; ++j) {
      if (cylinder.DotLit[i][j] != 1) continue;
      const int32_t x = cylinder.DotScreenX[i][j] + sway, y = cylinder.DotScreenY[i][j] + 101;
      top = y < top ? y : top;
      bottom = y + 10 > bottom ? y + 10 : bottom;
      left = x < left ? x : left;
      right = x + 10 > right ? x + 10 : right;
    }
}

// intro_frame_compose taken apart, so that the buffer is looked at after each function that draws.
void frame_compose_checked() {
  cylinder_feed();
  cylinder_shape();
  cylinder_project();
  stars_draw_far();
  indices_seen();
  mesh_step();
  indices_seen();
  blobs_seen(cylinder_sway(waves.wave_phase), 1, 65);
  blobs_seen(cylinder_sway(waves.wave_phase), 116, 160);
  cylinder_draw_outer();
  indices_seen();
  background_waves_draw();
  blobs_seen(cylinder_sway(waves.wave_phase), 66, 115);
  cylinder_draw_middle();
  indices_seen();
  border_waves_draw();
  indices_seen();
  index_resolve();
  stars_move();
  scroller_step();
  disc_wipe_step();
}
}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (count < 1) {
    std::fprintf(stderr, "usage: quor_frame_bounds [FRAMES]\n");
    return 2;
  }
  // Taken apart, intro_frame_compose must still make the program's pictures.
  if (frame_hashes(300, intro_frame_compose, [](int) {}) != frame_hashes(300, frame_compose_checked, [](int) {})) {
    std::printf("the checked composition differs from the program's\n0 passed, 1 failed\n");
    return 1;
  }
  intro_reset();
  intro_tables_init();
  lo = hi = 0;
  top = 480, bottom = 0, left = 640, right = 0;
  for (long f = 1; f <= count; ++f) {
    frame_compose_checked();
    if (lo < 0 || hi > palette_size - 1 || top < 34 || bottom > 447 || left < -18 || right > 656) {
      std::printf("frame %ld: indices %d..%d, blobs in rows %d..%d and columns %d..%d\n0 passed, 1 failed\n", f, lo, hi,
                  top, bottom, left, right);
      return 1;
    }
    intro_frame_finish();
  }
  std::printf("%ld frames: indices %d..%d, blobs in rows %d..%d and columns %d..%d\n1 passed, 0 failed\n", count, lo,
              hi, top, bottom, left, right);
  return 0;
}
