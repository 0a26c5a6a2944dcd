// SPDX-License-Identifier: MIT
// Whole modules through the player: every fuzz seed loaded and rendered, and a song rendered twice.
#include <gtest/gtest.h>

#include <cstdlib>

#include "unit/xm_support.h"
#include "tests/support/xm_modules.h"

using namespace quor::xm;

namespace {
// The seeds are the shapes the fuzzer starts from; each must load or fail with a reason, and
// play without a fault (the sanitizer builds watch every read).
TEST(XmPlayer, SeedModulesLoadAndPlay) {
  for (const auto& [name, bytes] : fuzz_seed_modules()) {
    Player& p = test_player();
    if (!load_bytes(bytes)) {
      EXPECT_NE(p.error[0], 0) << name;
      continue;
    }
    int64_t energy = 0;
    int16_t block[block_frames * 2];
    for (int32_t b = 0; b < 64; ++b) {
      render_block(p, block);
      for (const int16_t v : block) energy += std::abs(v);
    }
    // The musical ones sound within 64 blocks (cut-off copies, the out-of-step wide module and
    // the random song-position seeds need not).
    const bool musical = name.rfind("cut", 0) != 0 && name.rfind("flow", 0) != 0 && name != "wide";
    if (musical) {
      EXPECT_GT(energy, 0) << name;
    }
  }
  song_unload(test_player());
}

// Rendering is a pure function of the module: two runs give the same bytes, and not silence.
TEST(XmPlayer, RenderIsDeterministic) {
  const std::vector<uint8_t> bytes = xm_write(song_module(8));
  std::vector<int16_t> first, second;
  for (std::vector<int16_t>* out : {&first, &second}) {
    ASSERT_TRUE(load_bytes(bytes));
    int16_t block[block_frames * 2];
    for (int32_t b = 0; b < 40; ++b) {
      render_block(test_player(), block);
      out->insert(out->end(), block, block + block_frames * 2);
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::vector<int16_t>(first.size(), 0)) << "two silent runs agree too";
  song_unload(test_player());
}
}  // namespace
