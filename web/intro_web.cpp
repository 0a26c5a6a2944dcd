// SPDX-License-Identifier: MIT
// The intro as a page: the program's start-up, splash and frame loop, one animation callback at a
// time instead of a loop that never returns. The page's script calls these; the sound runs in
// its own module (audio_web.cpp) inside an AudioWorklet.
#include <emscripten.h>

#include "core/buffers.h"
#include "core/fps.h"
#include "core/frame_clock.h"
#include "core/intro.h"
#include "core/intro_state.h"
#include "core/platform.h"
#include "core/splash.h"
#include "display/display.h"
#include "display/intro_present.h"

namespace {
struct PageIntro {
  bool in_splash;
  double splash_start;
  int32_t splash_level;
  int32_t still_done;  // frames of a still view composed so far
};
PageIntro page;

// One iteration of the frame loop; the picture is presented only when asked for.
void frame_run(bool present) {
  intro_frame_compose();
  if (present) display_update(FrameBuffer);
  intro_frame_finish();
}

// A callback never waits: the browser calls again at its next refresh. The frame clock only asks
// for a wait once presents come back faster than any display refreshes.
void callback_wait(double) {}

const FramePassIo page_io{clock_seconds, callback_wait,      intro_frame_compose,
                          frame_present, intro_frame_finish, fps_line_write};
}  // namespace

extern "C" {

// Takes the canvas over; 1 when it is ready.
EMSCRIPTEN_KEEPALIVE int32_t quor_intro_open() { return display_open("Quor", screen_width, screen_height); }

// Gives the canvas back (fullscreen left, wake lock released).
EMSCRIPTEN_KEEPALIVE void quor_intro_close() { display_close(); }

// Start-up as the program does it, from the zero state, so that every start shows the same
// intro; then the splash's clock starts.
EMSCRIPTEN_KEEPALIVE void quor_intro_begin() {
  intro_reset();
  intro_tables_init();
  page = PageIntro{};
  page.in_splash = true;
  page.splash_start = clock_seconds();
}

// One animation callback: a splash picture while the splash lasts, else every frame that is due
// at 60 a second, the newest presented. Each frame is counted for the frame-rate line, written
// once a second. Returns the frames composed.
EMSCRIPTEN_KEEPALIVE int32_t quor_intro_tick() {
  if (page.in_splash) {
    const double t = clock_seconds() - page.splash_start;
    if (t < splash_seconds) {
      page.splash_level = splash_step(page.splash_level, t);
      return 0;
    }
    page.in_splash = false;
    intro.fps_stamp = clock_seconds();
    frame_clock_start(intro.fps_stamp);
  }
  // The same frame clock as the program's loop, one pass per callback.
  const int64_t before = frame_clock.frames_composed;
  frame_pass(page_io);
  return static_cast<int32_t>(frame_clock.frames_composed - before);
}

// Still views. quor_still_frames composes frames of the loop from its start until frame
// `frame` is reached or `budget` seconds have passed, whichever comes first, and presents frame
// `frame` once it has it: 1 then, 0 while more is to do.
EMSCRIPTEN_KEEPALIVE void quor_still_begin() {
  intro_reset();
  intro_tables_init();
  page = PageIntro{};
}

EMSCRIPTEN_KEEPALIVE int32_t quor_still_frames(int32_t frame, double budget) {
  const double until = clock_seconds() + budget;
  while (page.still_done < frame) {
    ++page.still_done;
    if (page.still_done == frame) {
      intro_frame_compose();
      display_update(FrameBuffer);
      return 1;
    }
    frame_run(false);
    if (clock_seconds() >= until) return 0;
  }
  return 1;
}

// The splash picture at t seconds, as a splash presenting 60 pictures a second draws it.
EMSCRIPTEN_KEEPALIVE void quor_still_splash(double t) {
  frame_clear();
  logo_draw(0, 70, splash_level_at(t));
  display_update(FrameBuffer);
}

// Shows the last picture again (a still view whose tab was hidden when it was drawn).
EMSCRIPTEN_KEEPALIVE void quor_present() { display_update(FrameBuffer); }
}
