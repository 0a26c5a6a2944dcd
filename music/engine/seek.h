// SPDX-License-Identifier: MIT
// Exact seeking: the player put where rendering from the song's start would have brought it, so
// that every block rendered after a seek is, bit for bit, the block rendered there without one.
//
// How: the song is run dry from its start (the replay's rows and ticks and every voice's
// position, loop, ramp and stop exactly as when mixing, but no sample read and nothing added),
// and every seek_spacing blocks what the playback holds is kept as a seek point. A seek puts back
// the nearest point at or before the block and runs dry from there: at most seek_spacing - 1
// blocks. Points are taken as the dry runs (a seek's, or the pass measure's) first pass their
// blocks, so nothing is spent before the song is first walked, and a seek past the end of a pass
// simply runs on with the song's own loops and jumps. A point holds only what the module can
// change: the channels it plays, their voices and the finetunes of its samples, so the points'
// memory grows with the song's length and channels (a few KiB a point), no more.
#pragma once
#include <cstdint>

namespace quor::xm {

struct Player;
struct XmPlayback;

constexpr uint64_t seek_spacing = 256;  // blocks: about 6 s of song at 44100 Hz

// The player's points. Plain C allocations: nothing here may bring in the C++ runtime's
// exception machinery (the Windows intro links the player whole and stays small).
struct SeekPoints {
  uint8_t* points = nullptr;  // count points of point_bytes each, at blocks 0, spacing, 2 spacing...
  uint32_t count = 0;
  uint32_t room = 0;          // points the memory holds
  uint32_t point_bytes = 0;   // for the loaded module; 0 until the first point
  bool unavailable = false;   // the memory was not there: seeks run dry from the last point kept
};

// Puts the loaded song's state where it would be after `block` render_block calls from its
// start (song_start). The volume and the mute mask are left as they are. Costs a dry run from the
// nearest point.
void song_seek(Player& p, uint64_t block);
// song_seek in two steps, for a seek that must not hold its thread for long: the nearest point at
// or before the block put back, then the song run dry towards the block, at most `most` blocks at
// a time; whether it got there.
void seek_restore(Player& p, uint64_t block);
bool seek_run(Player& p, uint64_t block, uint64_t most);
// After a block run dry or rendered from the song's start: keeps a point there when it is the
// next one due.
void seek_note_block(Player& p);

// A seek run a little at a time in a playback record of its own, so that the player's own
// playback can go on being rendered between the steps (the old place heard until the new one is
// ready). Its two records are taken at the first step and kept for the next seeks.
struct SeekAside {
  XmPlayback* progress = nullptr;  // the seek's record between steps
  XmPlayback* held = nullptr;      // the player's own while a step runs
  uint64_t block = UINT64_MAX;     // where the seek under way goes; UINT64_MAX: none
};
enum class SeekStep : uint8_t { running, arrived, no_memory };
// Runs the seek to `block` on by at most `most` blocks, starting afresh for another block than
// the one under way. Arrived, the player stands at the block (the old place is gone); running or
// out of memory, the player is as it was.
SeekStep seek_aside(Player& p, SeekAside& a, uint64_t block, uint64_t most);
// Forgets the seek under way; keeps the records.
inline void seek_aside_drop(SeekAside& a) { a.block = UINT64_MAX; }
void seek_aside_free(SeekAside& a);

// What the seek points hold now, for the benchmark and the tests.
struct SeekFacts {
  uint32_t points;
  uint64_t spacing;      // blocks
  uint64_t frontier;     // the block of the last point
  uint64_t bytes;        // the points' memory
  uint32_t point_bytes;  // one point's
};
SeekFacts seek_facts(const Player& p);
// Forgets every point (they belong to the song).
void seek_forget(Player& p);

}  // namespace quor::xm
