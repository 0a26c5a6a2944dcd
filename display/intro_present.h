// SPDX-License-Identifier: MIT
// The intro's pictures through the presenter, the same for the program's loop
// (core/intro_main.cpp) and the page's animation callbacks (web/intro_web.cpp). Inline, as the
// two link different things around the core and the presenter and share only these.
#pragma once
#include "core/buffers.h"
#include "core/splash.h"
#include "display/display.h"

// The frame clock's present: the FrameBuffer, true when it reached the screen.
inline bool frame_present() { return display_present(FrameBuffer); }

// One splash picture t seconds into the splash, given the level of the one before it: drawn,
// presented, and the frame cleared for the next. Returns its level.
inline int32_t splash_step(int32_t level, double t) {
  level = splash_level_next(level, t);
  logo_draw(0, 70, level);
  display_update(FrameBuffer);
  frame_clear();
  return level;
}
