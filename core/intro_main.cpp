#include <cstdio>
#include <cstdlib>

#include "assets/assets.h"
#include "core/intro.h"
#include "core/platform.h"
#include "display/display.h"
#include "music/player.h"

void splash_run() {
  const double t0 = clock_seconds();
  int32_t splash_level = 0;
  for (double t = clock_seconds() - t0; t < splash_seconds; t = clock_seconds() - t0) {
    splash_level = splash_level_next(splash_level, t);
    logo_draw(0, 70, splash_level);
    display_update(FrameBuffer);
    frame_clear();
  }
}

namespace {
bool frame_present() {
  const uint32_t flips = display.flip_count;
  display_update(FrameBuffer);
  return display.flip_count != flips;
}
}  // namespace

void intro_main() {
  platform_output_open();
  intro_tables_init();
  if (display_open("Quor", screen_width, screen_height) == 0) {
    std::fprintf(stderr, "quor: cannot open the display at %dx%d: %s\n", screen_width, screen_height,
                 display_open_failure != nullptr ? display_open_failure : "it failed");
    std::exit(-1);
  }
  // Without a sound device the intro runs silent.
  music_play(song_xm, song_xm_size, source_memory);
  splash_run();
  intro.fps_stamp = clock_seconds();
  frame_clock_start(intro.fps_stamp);
  const FramePassIo io{clock_seconds,      platform_sleep_until, intro_frame_compose,
                       frame_present,      intro_frame_finish,   fps_line_write};
  for (;;) frame_pass(io);
}
