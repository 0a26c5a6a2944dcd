#include "core/intro.h"

WipeState wipe;

void disc_wipe_step() {
  if (wipe.wipe_radius > 0) {
    // Largest and darkest first; each smaller disc sits one pixel right, one up, one level lighter.
    for (int32_t k = 0; wipe.wipe_radius - 10 * k >= 10; ++k)
      disc_fill(intro.center_x + k, intro.center_y + wipe.wipe_offset - k, wipe.wipe_radius - 10 * k, k, k, k);
  }
  if (wipe.wipe_offset < 480) wipe.wipe_offset += 5;
  wipe.wipe_radius -= 10;
  if (wipe.wipe_radius < 0) wipe.wipe_radius = 0;
}
