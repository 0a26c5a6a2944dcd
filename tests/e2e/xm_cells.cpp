// SPDX-License-Identifier: MIT
// quor_xm_cells FILE PATTERN ROW CHANNELS: the rows of a module's pattern as quor-xm play's
// screen shows them, for the first CHANNELS channels, ROW marked as the playing one; the keys
// test compares the screen's rows with these.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/player.h"
#include "music/song.h"
#include "tools/xm_screen.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quor_xm_cells FILE PATTERN ROW CHANNELS\n");
    return 2;
  }
  if (song_load_file(argv[1]) == 0) {
    std::fprintf(stderr, "quor_xm_cells: %s: %s\n", argv[1], song_load_error());
    return 1;
  }
  const int pattern = std::atoi(argv[2]);
  const int playing = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  if (pattern < 0 || pattern >= xm_song.pattern_count || channels < 0 || channels > xm_song.channel_count) {
    std::fprintf(stderr, "quor_xm_cells: no pattern %d or %d channels\n", pattern, channels);
    return 1;
  }
  const XmPattern& p = xm_song.patterns[pattern];
  for (int row = 0; row < p.rows; ++row) {
    std::string line;
    char start[16];
    std::snprintf(start, sizeof start, "%c%3d ", row == playing ? '>' : ' ', row);
    line = start;
    for (int c = 0; c < channels; ++c) {
      line += '|';
      line += p.cells != nullptr ? cell_text(p.cells[row * xm_song.channel_count + c]) : cell_text(XmCell{});
    }
    line += '|';
    std::printf("%s\n", line.c_str());
  }
  song_unload();
  return 0;
}
