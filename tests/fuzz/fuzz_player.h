// SPDX-License-Identifier: MIT
// What the fuzz targets share: the player put back to the state a process starts in, a song's
// first blocks exactly as the sound device would be fed them, and the way a check that finds two
// results disagreeing stops the run so that libFuzzer keeps the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Blocks each check renders: long enough for rows, envelopes and loops to play a while.
constexpr int32_t fuzz_blocks = 32;

// A song's load result and the blocks rendered from it.
struct Rendered {
  int32_t loaded = 0;
  std::string error;              // player.load_error after the load
  std::vector<int16_t> samples;   // each block's 1024 frames, in the order rendered
  std::vector<uint32_t> info;     // each block's time and levels
  bool operator==(const Rendered&) const = default;
};

// Every record of the player as zero as at process start, the heap capped for the fuzzer, and
// the mixer at the processor's best level.
void player_fresh();
// Loads the bytes from memory; when they load, starts the song and renders blocks blocks.
Rendered song_play(const uint8_t* data, size_t size, int32_t blocks);
// Renders blocks more blocks of the song loaded, from wherever it is, onto r.
void song_render(Rendered& r, int32_t blocks);
// Stops with a message naming the first difference when got is not want.
void expect_same(const Rendered& want, const Rendered& got, const char* what);
