// SPDX-License-Identifier: MIT
// What the fuzz targets share: the player put back to the state a fresh one has, a song's first
// blocks exactly as the sound device would be fed them, and the way a check that finds two
// results disagreeing stops the run so that libFuzzer keeps the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quor::xm {
struct Player;
}

// Blocks each check renders: long enough for rows, envelopes and loops to play a while.
constexpr int32_t fuzz_blocks = 32;

// A song's load result and the blocks rendered from it.
struct Rendered {
  int32_t loaded = 0;
  std::string error;              // the player's error after the load
  std::vector<int16_t> samples;   // each block's 1024 frames, in the order rendered
  std::vector<uint32_t> info;     // each block's time and levels
  bool operator==(const Rendered&) const = default;
};

// The checks' one player, made anew: every record as zero as a fresh player's, the heap capped
// for the fuzzer, and the mixer at the processor's best level.
quor::xm::Player& player_fresh();
// Loads the bytes from memory; when they load, renders blocks blocks from the song's start.
Rendered song_play(quor::xm::Player& p, const uint8_t* data, size_t size, int32_t blocks);
// Renders blocks more blocks of the song loaded, from wherever it is, onto r.
void song_render(quor::xm::Player& p, Rendered& r, int32_t blocks);
// Stops with a message naming the first difference when got is not want.
void expect_same(const Rendered& want, const Rendered& got, const char* what);
