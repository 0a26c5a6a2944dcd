// SPDX-License-Identifier: MIT
// Any bytes as a module: every mixer level gives the same blocks to the bit, and the volume at 64
// gives the full output and at 0 silence.
#include <cstddef>
#include <cstdint>

#include "fuzz_player.h"
#include "music/engine/mixer.h"
#include "music/engine/player.h"

using namespace quor::xm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const Rendered best = song_play(player_fresh(), data, size, fuzz_blocks);
  if (best.loaded == 0) return 0;

  for (const MixLevel level : mix_levels) {
    Player& p = player_fresh();
    if (mixer_use_level(p, level) != level) continue;
    expect_same(best, song_play(p, data, size, fuzz_blocks), mix_level_name(level));
  }

  Player& full = player_fresh();
  set_volume(full, 64);
  expect_same(best, song_play(full, data, size, fuzz_blocks), "volume 64");

  // Silence keeps the song's time; only the values and their levels are zero.
  Rendered silent = best;
  for (int16_t& value : silent.samples) value = 0;
  for (size_t k = 1; k < silent.info.size(); k += 2) silent.info[k] = 0;
  Player& quiet = player_fresh();
  set_volume(quiet, 0);
  expect_same(silent, song_play(quiet, data, size, fuzz_blocks), "volume 0");

  player_fresh();
  return 0;
}
