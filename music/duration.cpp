// SPDX-License-Identifier: MIT
// One pass of the song, timed by the replay itself: rows and ticks as render_block drives them,
// with no mixing, so every speed, tempo, pattern delay, loop and jump counts exactly as it plays.
#include <vector>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"

namespace {
// Rows played, one bit per row, a table of 65536 rows for each order position as it is first
// reached.
struct PlayedRows {
  std::vector<std::vector<uint64_t>> orders = std::vector<std::vector<uint64_t>>(256);
  std::vector<uint64_t>& of(int32_t order) {
    std::vector<uint64_t>& rows = orders[static_cast<size_t>(order) & 0xFF];
    if (rows.empty()) rows.resize(65536 / 64);
    return rows;
  }
  bool test(int32_t order, int32_t row) {
    const uint32_t r = static_cast<uint32_t>(row) & 0xFFFF;
    return (of(order)[r / 64] >> (r % 64) & 1) != 0;
  }
  void set(int32_t order, int32_t row, bool played) {
    const uint32_t r = static_cast<uint32_t>(row) & 0xFFFF;
    const uint64_t bit = uint64_t{1} << (r % 64);
    uint64_t& word = of(order)[r / 64];
    word = played ? word | bit : word & ~bit;
  }
};

// The row that the next tick 0 will play, as replay_tick applies a pending jump.
void next_row(int32_t& order, int32_t& row) {
  const XmSong& song = xm_song;
  order = song.jump_order >= 0 ? song.jump_order : song.order_position;
  row = song.jump_row >= 0 ? song.jump_row : song.row;
}

// After tick 0 of a row: the loop start row when a pattern loop in this row sends playback back,
// else -1. A later command in the row that moves elsewhere (a break, a jump) wins, as it does
// in the replay.
int32_t loop_taken() {
  const XmSong& song = xm_song;
  if (song.jump_order >= 0 || song.patterns == nullptr) return -1;
  if (song.order_position < 0 || song.order_position > 255) return -1;
  const int32_t slot = song.order_table[song.order_position];
  if (slot >= song.pattern_count) return -1;
  const XmPattern& pattern = song.patterns[slot];
  if (pattern.cells == nullptr || song.row < 0 || song.row >= pattern.rows) return -1;
  const XmCell* cells = pattern.cells + static_cast<size_t>(song.row) * static_cast<size_t>(song.channel_count);
  for (int32_t c = song.channel_count; c-- > 0;) {
    const XmCell& cell = cells[c];
    const XmChannel& ch = replay.channels[c];
    if (cell.effect == 0xE && (cell.param >> 4) == 6 && (cell.param & 15) != 0 && ch.loop_count != 0 &&
        song.jump_row == ch.loop_row)
      return ch.loop_row;
  }
  return -1;
}
}  // namespace

uint64_t song_pass_frames(uint64_t max_frames, bool* capped) {
  XmSong& song = xm_song;
  *capped = false;
  // Set finetune (E5x) writes into the samples; the pass must leave them as loaded.
  std::vector<int8_t> finetunes;
  for (int32_t i = 0; i < song_instruments(); ++i)
    for (int32_t k = 0; k < song.instruments[i].sample_count; ++k)
      finetunes.push_back(song.instruments[i].samples[k]->finetune);
  const int8_t empty_finetune = empty_sample.finetune;

  song_start();
  PlayedRows played;
  uint64_t frames = 0;
  for (;;) {
    if (song.tick == 0) {
      int32_t order = 0, row = 0;
      next_row(order, row);
      if (played.test(order, row)) break;
      played.set(order, row, true);
      replay_tick();
      // A loop's rows are played again as if new, until the loop is done.
      const int32_t from = loop_taken();
      for (int32_t r = from; r >= 0 && r <= song.row; ++r) played.set(song.order_position, r, false);
    } else {
      replay_tick();
    }
    frames += static_cast<uint64_t>(song.samples_per_tick > 0 ? song.samples_per_tick : 1);
    if (frames >= max_frames) {
      frames = max_frames;
      *capped = true;
      break;
    }
  }

  size_t n = 0;
  for (int32_t i = 0; i < song_instruments(); ++i)
    for (int32_t k = 0; k < song.instruments[i].sample_count; ++k)
      song.instruments[i].samples[k]->finetune = finetunes[n++];
  empty_sample.finetune = empty_finetune;
  song_start();
  return frames;
}
