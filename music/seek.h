// SPDX-License-Identifier: MIT
// Exact seeking: the player put where rendering from the song's start would have brought it, so
// that every block rendered after a seek is, bit for bit, the block rendered there without one.
// Part of the player's public face (music/player.h includes it).
//
// How: the song is run dry from its start (the replay's rows and ticks and every voice's
// position, loop, ramp and stop exactly as when mixing, but no sample read and nothing added),
// and every `spacing` blocks the whole song state is kept as a seek point: the replay's song
// fields, the channels, the voices, the samples' finetunes (a command writes them while the song
// plays) and the position record's own state. A seek restores the nearest point at or before
// the block and runs dry from there. Points are taken as the dry runs first pass their blocks,
// so nothing is spent before the first seek, and a seek past the end of a pass simply runs on
// with the song's own loops and jumps. At most seek_points_max points are kept: when full, every
// other one goes and the spacing doubles, so the memory stays bounded however far a song runs.
#pragma once
#include <cstdint>

constexpr uint32_t seek_points_max = 256;
constexpr uint32_t seek_first_spacing = 32;  // blocks

// The block that song time ms falls in: whole blocks of 1024 frames, rounded down.
constexpr uint64_t seek_block_of_ms(uint64_t ms) { return ms * 44100 / (1000 * 1024); }

// Puts the loaded song's state where it would be after `block` render_block calls from its
// start (song_start). The volume, the ring and its write position are left as they are. The
// thread that renders calls it, while it does not render. Costs a dry run from the nearest point.
void song_seek(uint64_t block);
// Where the next music_play or music_start begins: that many blocks from the song's start, as
// song_seek puts it. Taken once; 0 is the start.
void music_start_from(uint64_t block);
// The music_start step that takes it (after song_start); a seek asked of the last song is dropped.
void song_seek_to_start_block();

// A seek while the song plays through music_play: any thread asks, and the audio thread seeks
// before it renders again, then renders the ring afresh from the second block after the one
// being played, so the new place is heard one to two blocks (23 to 46 ms) after the seek is done.
// The blocks still heard before it are the old place's, whole. A later ask replaces an earlier
// one not yet done.
void music_seek(uint64_t block);
// Whether a seek is asked and not yet done (false once the ring holds the new place).
bool music_seek_pending();
// The audio thread's step for it (output.cpp), before it renders: does the seek asked, if any,
// and says whether it did.
bool music_seek_in_ring();
// Blocks run from the song's start (rendered or skipped) to where the player stands.
uint64_t song_block();

// What the seek points hold now, for the benchmark and the tests.
struct SeekFacts {
  uint32_t points;
  uint64_t spacing;   // blocks
  uint64_t frontier;  // the block of the last point
  uint64_t bytes;     // the points' memory, their tables included
};
SeekFacts seek_facts();
// Forgets every point (song_unload: they belong to the song).
void seek_forget();

// One block of the song run dry (mixer.cpp): every state render_block changes but the ring, the
// mixing area and the block's records.
void skip_block();
