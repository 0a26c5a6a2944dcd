// Runs the intro's frames headless and checks, in every frame, that the IndexBuffer about to be
// resolved holds only palette indices and that every blob the ring draws stays within rows 34..447
// and columns -18..656, so that all its cells land inside the buffer. (Frame 1 projects the ring
// unturned, reaching row 515, but nothing is lit before the tenth column is fed.)
// usage: quor_frame_bounds [FRAMES]   (default 100000)
#include <cstdio>
#include <cstdlib>

#include "core/intro.h"
#include "effects/effects.h"

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  if (frames < 1) {
    std::fprintf(stderr, "usage: quor_frame_bounds [FRAMES]\n");
    return 2;
  }
  int32_t lo = 0, hi = 0, top = 480, bottom = 0, left = 640, right = 0;
  intro_tables_init();
  for (long f = 1; f <= frames; ++f) {
    intro_frame_compose();
    for (int32_t v : IndexBuffer) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    // The outer columns swayed with the phase before the band's advance of 6, the middle ones after.
    const int32_t sways[] = {cylinder_sway(waves.wave_phase - 6), cylinder_sway(waves.wave_phase)};
    for (int32_t s : sways)
      for (int i = 1; i <= dot_rows; ++i)
        for (int j = 1; j <= dot_columns; ++j) {
          if (cylinder.DotLit[i][j] != 1) continue;
          const int32_t x = cylinder.DotScreenX[i][j] + s, y = cylinder.DotScreenY[i][j] + 101;
          top = y < top ? y : top;
          bottom = y + 10 > bottom ? y + 10 : bottom;
          left = x < left ? x : left;
          right = x + 10 > right ? x + 10 : right;
        }
    if (lo < 0 || hi > palette_size - 1 || top < 34 || bottom > 447 || left < -18 || right > 656) {
      std::printf("frame %ld: indices %d..%d, blobs in rows %d..%d and columns %d..%d\n0 passed, 1 failed\n", f, lo, hi,
                  top, bottom, left, right);
      return 1;
    }
    intro_frame_finish();
  }
  std::printf("%ld frames: indices %d..%d, blobs in rows %d..%d and columns %d..%d\n1 passed, 0 failed\n", frames, lo,
              hi, top, bottom, left, right);
  return 0;
}
