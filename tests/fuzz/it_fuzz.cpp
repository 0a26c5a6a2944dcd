// SPDX-License-Identifier: MIT
// Any bytes as an IT module from memory (the "IMPM" tag written in at its start, so that every
// input reaches the IT loader): loaded, timed for one pass (cut at 64 blocks' worth of song
// time), started and rendered for 64 blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/engine/player.h"

using namespace quor::xm;

namespace {
// Too large for the stack.
Player player;
int16_t block[block_frames * 2];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX - 4) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 4) bytes.resize(4);
  std::memcpy(bytes.data(), "IMPM", 4);
  // The limit's own path is the same at any size; a lower one keeps each run quick.
  player.heap_limit = uint64_t{8} << 20;
  if (song_load_memory(player, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
    bool capped = false;
    song_pass_frames(player, uint64_t{64} * block_frames, &capped);
    song_start(player);
    for (int32_t b = 0; b < 64; ++b) render_block(player, block);
  }
  song_unload(player);
  return 0;
}
