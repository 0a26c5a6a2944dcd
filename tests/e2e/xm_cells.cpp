// SPDX-License-Identifier: MIT
// quor_xm_cells FILE PATTERN ROW CHANNELS: the rows of a module's pattern as quor-xm play's
// screen shows them, for the first CHANNELS channels, ROW marked as the playing one; the keys
// test compares the screen's rows with these.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quor-xm.h"
#include "tools/xm_screen.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quor_xm_cells FILE PATTERN ROW CHANNELS\n");
    return 2;
  }
  if (qxm_load_file(argv[1]) != 0) {
    std::fprintf(stderr, "quor_xm_cells: %s: %s\n", argv[1], qxm_error());
    return 1;
  }
  const int pattern = std::atoi(argv[2]);
  const int playing = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  qxm_info song{};
  qxm_get_info(&song);
  const int rows = qxm_pattern_rows(pattern);
  if (rows < 0 || channels < 0 || channels > song.channels) {
    std::fprintf(stderr, "quor_xm_cells: no pattern %d or %d channels\n", pattern, channels);
    return 1;
  }
  for (int row = 0; row < rows; ++row) {
    std::string line;
    char start[16];
    std::snprintf(start, sizeof start, "%c%3d ", row == playing ? '>' : ' ', row);
    line = start;
    for (int c = 0; c < channels; ++c) {
      qxm_cell cell{};
      qxm_get_cell(pattern, row, c, &cell);
      line += '|';
      line += cell_text(cell);
    }
    line += '|';
    std::printf("%s\n", line.c_str());
  }
  qxm_unload();
  return 0;
}
