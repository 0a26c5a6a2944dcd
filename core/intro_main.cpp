// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "assets/assets.h"
#include "core/buffers.h"
#include "core/fps.h"
#include "core/frame_clock.h"
#include "core/intro.h"
#include "core/intro_state.h"
#include "core/platform.h"
#include "core/splash.h"
#include "display/display.h"
#include "display/intro_present.h"
#include "music/device/output.h"

namespace {
// The intro's song, held as its other state is, for the whole run.
quor::xm::Player music;
quor::xm::Output music_output;
}  // namespace

// Runs the program from start-up through the splash into the endless loop of frame_pass. The
// tables come first, since they set the rounding mode and unpack the logo. The splash level is
// carried from one step to the next, starting at 0.
void splash_run() {
  const double t0 = clock_seconds();
  int32_t splash_level = 0;
  for (double t = clock_seconds() - t0; t < splash_seconds; t = clock_seconds() - t0)
    splash_level = splash_step(splash_level, t);
}

void intro_main() {
  platform_output_open();
  intro_tables_init();
  if (display_open("Quor", screen_width, screen_height) == 0) {
    std::fprintf(stderr, "quor: cannot open the display at %dx%d: %s\n", screen_width, screen_height,
                 display_open_failure != nullptr ? display_open_failure : "it failed");
    std::exit(-1);
  }
  // Without a sound device the intro runs silent. Its music thread is the one that must never
  // wait, so it asks for the highest priority the system grants.
  music_output.player = &music;
  music_output.realtime = true;
  if (quor::xm::song_load_xm_memory(music, song_xm, song_xm_size) != 0) quor::xm::output_play(music_output);
  splash_run();
  intro.fps_stamp = clock_seconds();
  frame_clock_start(intro.fps_stamp);
  const FramePassIo io{clock_seconds,      platform_sleep_until, intro_frame_compose,
                       frame_present,      intro_frame_finish,   fps_line_write};
  for (;;) frame_pass(io);
}
