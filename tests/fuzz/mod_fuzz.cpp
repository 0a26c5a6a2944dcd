// SPDX-License-Identifier: MIT
// Any bytes as a MOD file: the XM tag, should the bytes begin with it, is spoilt so that the MOD
// loader (the tag at 1080, or the 15-sample structure) is what reads them; then loaded, timed for
// one pass (cut at 64 blocks' worth of song time), started and rendered for 64 blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/engine/player.h"

using namespace quor::xm;

namespace {
Player player;
int16_t block[block_frames * 2];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= 4 && std::memcmp(data, "Exte", 4) == 0) bytes[0] = 'e';
  player.heap_limit = uint64_t{8} << 20;
  if (song_load_memory(player, bytes.data(), static_cast<uint32_t>(size)) != 0) {
    bool capped = false;
    song_pass_frames(player, uint64_t{64} * block_frames, &capped);
    song_start(player);
    for (int32_t b = 0; b < 64; ++b) render_block(player, block);
  }
  song_unload(player);
  return 0;
}
