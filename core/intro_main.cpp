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

void intro_main() {
  platform_output_open();
  intro_tables_init();
  if (display_open("Quor", screen_width, screen_height) == 0) std::exit(-1);
  // Without a sound device the intro runs silent.
  music_play(song_xm, song_xm_size, source_memory);
  splash_run();
  intro.fps_stamp = clock_seconds();
  for (;;) {
    intro_frame_compose();
    display_update(FrameBuffer);
    intro_frame_finish();
    if (clock_seconds() - intro.fps_stamp >= 1.0) {
      fps_line_write(intro.frame_count);
      intro.frame_count = 0;
      intro.fps_stamp = clock_seconds();
    }
  }
}
