// SPDX-License-Identifier: MIT
// quor_xm_cells FILE PATTERN ROW CHANNELS [FIRST]: the rows of a module's pattern as quor-xm
// play's screen shows them, for CHANNELS channels from channel FIRST (from 1; default 1), ROW
// marked as the playing one; the keys test compares the screen's rows with these.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quor-xm.h"
#include "tools/xm_screen.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: quor_xm_cells FILE PATTERN ROW CHANNELS [FIRST]\n");
    return 2;
  }
  qxm_player* player = qxm_create(nullptr);
  if (player == nullptr) {
    std::fprintf(stderr, "quor_xm_cells: %s\n", qxm_error(nullptr));
    return 1;
  }
  if (qxm_load_file(player, argv[1]) != 0) {
    std::fprintf(stderr, "quor_xm_cells: %s: %s\n", argv[1], qxm_error(player));
    qxm_destroy(player);
    return 1;
  }
  const int pattern = std::atoi(argv[2]);
  const int playing = std::atoi(argv[3]);
  const int channels = std::atoi(argv[4]);
  const int first = argc == 6 ? std::atoi(argv[5]) - 1 : 0;
  qxm_info song{};
  song.size = sizeof song;
  qxm_get_info(player, &song);
  const int rows = qxm_pattern_rows(player, pattern);
  if (rows < 0 || channels < 0 || first < 0 || first + channels > song.channels) {
    std::fprintf(stderr, "quor_xm_cells: no pattern %d or channels %d to %d\n", pattern, first + 1, first + channels);
    qxm_destroy(player);
    return 1;
  }
  for (int row = 0; row < rows; ++row) {
    std::string line;
    char start[16];
    std::snprintf(start, sizeof start, "%c%3d ", row == playing ? '>' : ' ', row);
    line = start;
    for (int c = first; c < first + channels; ++c) {
      qxm_cell cell{};
      qxm_get_cell(player, pattern, row, c, &cell);
      line += '|';
      line += cell_text(cell, song.format);
    }
    line += '|';
    std::printf("%s\n", line.c_str());
  }
  qxm_destroy(player);
  return 0;
}
