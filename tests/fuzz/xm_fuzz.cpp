// SPDX-License-Identifier: MIT
// Any bytes as a module from memory: loaded, timed for one pass (cut at 64 blocks' worth of song
// time), started and rendered for 64 blocks.
#include <cstddef>
#include <cstdint>

#include "music/player.h"
#include "music/player_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // The limit's own path is the same at any size; a lower one keeps each run quick.
  player.heap_limit = uint64_t{8} << 20;
  if (song_load(data, static_cast<uint32_t>(size), source_memory) != 0) {
    bool capped = false;
    song_pass_frames(uint64_t{64} * block_frames, &capped);
    player.write_block.store(0);
    song_start();
    for (int32_t b = 0; b < 64; ++b) render_block();
  }
  song_unload();
  return 0;
}
