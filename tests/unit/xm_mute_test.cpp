// SPDX-License-Identifier: MIT
// Muting channels while playing: nothing muted is the plain render; a muted channel is left out of
// the sum exactly as if its cells were empty; the song goes on underneath, so the blocks after
// unmuting are the plain render's again, bit for bit; all muted is silence.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/xm_modules.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
using Blocks = std::vector<std::vector<int16_t>>;

// Blocks from the song's start; mute[b] is the set muted while block b renders.
Blocks render_with(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& mute) {
  EXPECT_TRUE(load_bytes(bytes));
  Player& p = test_player();
  Blocks out;
  for (uint32_t m : mute) {
    p.muted.store(m);
    std::vector<int16_t> block(block_frames * 2);
    render_block(p, block.data());
    out.push_back(block);
  }
  p.muted.store(0);
  song_unload(p);
  return out;
}

bool silent(const std::vector<int16_t>& block) {
  for (int16_t v : block)
    if (v != 0) return false;
  return true;
}

TEST(Mute, LeavesOutTheChannelAndNothingElse) {
  // Notes only: the song's commands stay where they are, so only the sound of a channel goes.
  XmFileModule song = song_module(8);
  const std::vector<uint8_t> bytes = xm_write(song);
  for (XmFilePattern& p : song.patterns)
    for (int32_t row = 0; row < p.rows; ++row) {
      XmFileCell& c = p.at(row, 2, song.channels);
      c.note = 0;
      c.instrument = 0;
      c.volume = 0;
    }
  const std::vector<uint8_t> without_2 = xm_write(song);
  constexpr size_t blocks = 120;
  const Blocks plain = render_with(bytes, std::vector<uint32_t>(blocks, 0));
  const Blocks emptied = render_with(without_2, std::vector<uint32_t>(blocks, 0));
  ASSERT_NE(plain, emptied) << "channel 2 plays nothing in the fixture";

  EXPECT_EQ(render_with(bytes, std::vector<uint32_t>(blocks, 1u << 2)), emptied);

  // Muted for blocks 20 to 59, heard again from 60 on exactly as if it had never been muted.
  std::vector<uint32_t> mute(blocks, 0);
  for (size_t b = 20; b < 60; ++b) mute[b] = 1u << 2;
  const Blocks toggled = render_with(bytes, mute);
  for (size_t b = 0; b < blocks; ++b) {
    if (b < 20 || b >= 60) {
      EXPECT_EQ(toggled[b], plain[b]) << "block " << b;
    } else {
      EXPECT_EQ(toggled[b], emptied[b]) << "block " << b;
    }
  }

  for (const std::vector<int16_t>& b : render_with(bytes, std::vector<uint32_t>(blocks, 0xFFFFFFFFu)))
    EXPECT_TRUE(silent(b));
}

TEST(Mute, TwinVoicesOfAChannelGoTogether) {
  // Every row retriggers, so the fading sound of the last note plays on the channel's twin voice.
  XmFileModule m = blank_module(2, 16);
  std::vector<int16_t> wave(64);
  for (size_t k = 0; k < wave.size(); ++k) wave[k] = static_cast<int16_t>(k < 32 ? 90 : -90);
  XmFileSample s;
  s.frames = wave;
  s.loop_length = 64;
  s.loop_type = 1;
  m.instruments.push_back(instrument_with(s));
  for (int32_t row = 0; row < 16; ++row) m.patterns[0].at(row, 1, 2) = XmFileCell{xm_note(4, row % 12), 1, 0, 0, 0};
  const std::vector<uint8_t> bytes = xm_write(m);
  const Blocks muted = render_with(bytes, std::vector<uint32_t>(40, 1u << 1));
  for (const std::vector<int16_t>& b : muted) EXPECT_TRUE(silent(b));
  EXPECT_FALSE(silent(render_with(bytes, std::vector<uint32_t>(40, 0))[10]));
}
}  // namespace
