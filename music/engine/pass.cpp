// SPDX-License-Identifier: MIT
// One pass of the song, timed by the replay itself: rows and ticks as render_block drives them,
// with no mixing, so every speed, tempo, pattern delay, loop and jump counts exactly as it plays.
// song_pass_walk times the same pass while the song runs dry with its voices, block by block as a
// seek runs it, watching every tick, so that the seek points on the way are kept.
#include <cstdlib>
#include <cstring>

#include "music/engine/commands.h"
#include "music/engine/commands_s3m.h"
#include "music/engine/formats.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
// Rows played, one bit per row, a table of 65536 rows for each order position as it is first
// reached. Taken with calloc, not the C++ heap, so that a program linking the player needs none
// of the C++ runtime's allocation and exception code. Should a table not be had, its rows count
// as never played, and the pass runs on to its cap.
struct PlayedRows {
  uint64_t* orders[256] = {};
  uint64_t* of(int32_t order) {
    uint64_t*& rows = orders[static_cast<size_t>(order) & 0xFF];
    if (rows == nullptr) rows = static_cast<uint64_t*>(std::calloc(65536 / 64, sizeof(uint64_t)));
    return rows;
  }
  bool test(int32_t order, int32_t row) {
    const uint32_t r = static_cast<uint32_t>(row) & 0xFFFF;
    const uint64_t* rows = of(order);
    return rows != nullptr && (rows[r / 64] >> (r % 64) & 1) != 0;
  }
  void set(int32_t order, int32_t row, bool played) {
    const uint32_t r = static_cast<uint32_t>(row) & 0xFFFF;
    const uint64_t bit = uint64_t{1} << (r % 64);
    uint64_t* rows = of(order);
    if (rows == nullptr) return;
    uint64_t& word = rows[r / 64];
    word = played ? word | bit : word & ~bit;
  }
  void free_all() {
    for (uint64_t*& rows : orders) {
      std::free(rows);
      rows = nullptr;
    }
  }
};

// The row that the next tick 0 will play, as replay_tick applies a pending jump.
void next_row(const Player& p, int32_t& order, int32_t& row) {
  const XmSequencer& song = p.play.seq;
  order = song.jump_order >= 0 ? song.jump_order : song.order_position;
  // S3M: the order the replay lands on, past the skip markers.
  if (p.module.format == ModuleFormat::s3m) order = p.module.rules->order(p.module, order);
  row = song.jump_row >= 0 ? song.jump_row : song.row;
}

// After tick 0 of a row: the loop start row when a pattern loop in this row sends playback back,
// else -1. A later command in the row that moves elsewhere (a break, a jump) wins, as it does
// in the replay.
int32_t loop_taken(const Player& p) {
  const XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  if (song.jump_order >= 0 || m.patterns == nullptr) return -1;
  if (song.order_position < 0 || song.order_position > 255) return -1;
  const int32_t slot = m.order_table[song.order_position];
  if (slot >= m.pattern_count) return -1;
  const XmPattern& pattern = m.patterns[slot];
  if (pattern.cells == nullptr || song.row < 0 || song.row >= pattern.rows) return -1;
  const XmCell* cells = pattern.cells + static_cast<size_t>(song.row) * static_cast<size_t>(m.channel_count);
  // S3M's and IT's loop is SBx: S3M's the song's, kept on channel 0; IT's each channel's own.
  const bool s3m = m.format == ModuleFormat::s3m;
  const bool letters = s3m || m.format == ModuleFormat::it;
  const uint8_t loop_effect = letters ? s3m_letter('S') : uint8_t{effect_extended};
  const uint8_t loop_kind = letters ? uint8_t{0xB} : uint8_t{extended_pattern_loop};
  for (int32_t c = m.channel_count; c-- > 0;) {
    const XmCell& cell = cells[c];
    const XmChannel& ch = song.channels[s3m ? 0 : c];
    if (cell.effect == loop_effect && (cell.param >> 4) == loop_kind && (cell.param & 15) != 0 &&
        ch.loop_count != 0 &&
        song.jump_row == ch.loop_row)
      return ch.loop_row;
  }
  return -1;
}
}  // namespace

uint64_t song_pass_frames(Player& p, uint64_t max_frames, bool* capped) {
  const XmSequencer& song = p.play.seq;
  *capped = false;
  song_start(p);
  PlayedRows played;
  uint64_t frames = 0;
  for (;;) {
    if (song.tick == 0) {
      int32_t order = 0, row = 0;
      next_row(p, order, row);
      if (played.test(order, row)) break;
      played.set(order, row, true);
      replay_tick(p);
      // A loop's rows are played again as if new, until the loop is done.
      const int32_t from = loop_taken(p);
      for (int32_t r = from; r >= 0 && r <= song.row; ++r) played.set(song.order_position, r, false);
    } else {
      replay_tick(p);
    }
    frames += static_cast<uint64_t>(song.samples_per_tick > 0 ? song.samples_per_tick : 1);
    if (frames >= max_frames) {
      frames = max_frames;
      *capped = true;
      break;
    }
  }

  played.free_all();
  song_start(p);
  return frames;
}

// The walk's state between calls: where it stands and what it has played.
struct PassWalk {
  XmPlayback frontier;  // where the walk stopped
  XmPlayback held;      // the player's own playback while the walk runs
  PlayedRows played;
  uint64_t max_frames;
  bool loop_due;  // a row's tick 0 has played: whether a loop sends it back is due
};

namespace {
void forget_walk(Player& p) {
  if (p.pass == nullptr) return;
  p.pass->played.free_all();
  std::free(p.pass);
  p.pass = nullptr;
}

// Before every tick of the walk: the measure of song_pass_frames, tick for tick. A loop's rows
// are set free at the tick after the row's tick 0, when the row's jumps and loop counts stand as
// they stood right after it (no later tick of a row changes them).
void pass_watch(Player& p) {
  PassWalk& w = *p.pass;
  PassFacts& found = p.pass_found;
  if (found.known) return;
  const XmSequencer& song = p.play.seq;
  if (w.loop_due) {
    w.loop_due = false;
    const int32_t from = loop_taken(p);
    for (int32_t r = from; r >= 0 && r <= song.row; ++r) w.played.set(song.order_position, r, false);
  }
  const auto at = static_cast<uint64_t>(p.tick_frame);
  if (at >= w.max_frames) {
    found = PassFacts{true, true, w.max_frames};
    return;
  }
  if (song.tick != 0) return;
  int32_t order = 0, row = 0;
  next_row(p, order, row);
  if (w.played.test(order, row)) {
    found = PassFacts{true, false, at};
    return;
  }
  w.played.set(order, row, true);
  w.loop_due = true;
}
}  // namespace

bool song_pass_walk(Player& p, uint64_t max_frames, uint64_t until_block, uint64_t most) {
  if (p.pass_found.known) return true;
  const bool begun = p.pass != nullptr;
  if (!begun) {
    p.pass = static_cast<PassWalk*>(std::calloc(1, sizeof(PassWalk)));
    if (p.pass == nullptr) {
      // No memory for the walk: measured without it, and without its points.
      bool capped = false;
      const uint64_t frames = song_pass_frames(p, max_frames, &capped);
      p.pass_found = PassFacts{true, capped, frames};
      return true;
    }
  }
  PassWalk& w = *p.pass;
  std::memcpy(&w.held, &p.play, sizeof p.play);
  if (!begun) {
    w.max_frames = max_frames;
    // The song's start, and the first point when there is none yet.
    seek_restore(p, 0);
    song_start(p);
  } else {
    std::memcpy(&p.play, &w.frontier, sizeof p.play);
  }
  const XmEventSink sink = p.events;
  const bool record_dry = p.record_dry;
  p.events = XmEventSink{nullptr, nullptr};
  p.record_dry = false;
  p.tick_watch = pass_watch;
  for (; !p.pass_found.known && song_block(p) < until_block && most > 0; --most) {
    skip_block(p);
    seek_note_block(p);
  }
  const bool there = p.pass_found.known || song_block(p) >= until_block;
  p.tick_watch = nullptr;
  p.events = sink;
  p.record_dry = record_dry;
  if (!p.pass_found.known) std::memcpy(&w.frontier, &p.play, sizeof p.play);
  std::memcpy(&p.play, &w.held, sizeof p.play);
  if (p.pass_found.known) forget_walk(p);
  return there;
}

void song_pass_forget(Player& p) {
  forget_walk(p);
  p.pass_found = PassFacts{};
}

}  // namespace quor::xm