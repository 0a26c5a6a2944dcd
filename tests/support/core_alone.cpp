// SPDX-License-Identifier: MIT
// Links against the intro's core library alone: should the core come to need the effects again
// (a link circle), this program no longer links. Run, it draws the splash at full level from the
// core's own tables and checks that the logo reached the frame.
#include <cstdio>

#include "core/asset_tables.h"
#include "core/buffers.h"
#include "core/splash.h"

int main() {
  logo_unpack();
  logo_draw(0, 70, splash_level_at(4.0));
  int lit = 0;
  for (const uint32_t p : FrameBuffer) lit += p != 0;
  if (lit == 0) {
    std::fputs("core_alone: the splash left the frame black\n", stderr);
    return 1;
  }
  return 0;
}
