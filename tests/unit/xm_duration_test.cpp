// SPDX-License-Identifier: MIT
// One pass of a song: where it ends (a row already played), how loops, jumps, breaks, speed,
// tempo and pattern delays count, the hour's cap, and that timing it leaves the player as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/xm_seeds.h"
#include "unit/xm_support.h"
#include "tests/support/xm_modules.h"

using namespace quor::xm;

namespace {
constexpr uint64_t hour = pass_cap_frames;

TEST(XmDuration, PassLengthsOfKnownModules) {
  for (const PassModule& p : pass_modules()) {
    ASSERT_TRUE(load_module_of(p.module)) << p.name << ": " << test_player().error;
    bool capped = true;
    const uint64_t frames = song_pass_frames(test_player(), hour, &capped);
    if (p.frames > hour) {
      EXPECT_TRUE(capped) << p.name;
      EXPECT_EQ(frames, hour) << p.name;
    } else {
      EXPECT_FALSE(capped) << p.name;
      EXPECT_EQ(frames, p.frames) << p.name << ": " << static_cast<double>(frames) / mix_rate << " s, want "
                                  << static_cast<double>(p.frames) / mix_rate;
    }
  }
  song_unload(test_player());
}

// The built-in song plays its 16 orders once, then its last row jumps back to order 2: every
// order's rows at speed 4 and 918 frames a tick (120 BPM). Peers that time ticks as 2.5 s / BPM
// rather than in whole frames say 2:50.666 (openmpt123) and 2:51 (xmp).
TEST(XmDuration, BuiltInSong) {
  Player& p = fresh_player();
  ASSERT_NE(song_load_memory(p, song_xm, song_xm_size), 0) << p.error;
  const XmModule& song = p.module;
  uint64_t rows = 0;
  for (int32_t k = 0; k < song.song_length; ++k) rows += song.patterns[song.order_table[k]].rows;
  bool capped = true;
  const uint64_t frames = song_pass_frames(p, hour, &capped);
  EXPECT_FALSE(capped);
  EXPECT_EQ(frames, rows * song.default_speed * (110250 / song.default_bpm));
  const double seconds = static_cast<double>(frames) / mix_rate;
  EXPECT_NEAR(seconds, 170.5, 0.05);
  EXPECT_NEAR(seconds, 170.666, 170.666 * 0.01);
  EXPECT_NEAR(seconds, 171.0, 171.0 * 0.01);
  song_unload(p);
}

// Timing a pass runs the replay, which writes into channels, voices and (set finetune, E5x) the
// playback's finetunes; afterwards the song must render exactly as if it had never been timed.
TEST(XmDuration, LeavesTheSongAsLoaded) {
  for (const XmFileModule& m : {xm_seed_commands(1), xm_seed_effect(0xE, 0), xm_seed_flow(7, 1)}) {
    const std::vector<uint8_t> bytes = xm_write(m);
    std::vector<int16_t> fresh, timed;
    for (std::vector<int16_t>* out : {&fresh, &timed}) {
      ASSERT_TRUE(load_bytes(bytes));
      Player& p = test_player();
      if (out == &timed) {
        bool capped = false;
        song_pass_frames(p, hour, &capped);
      } else {
        song_start(p);
      }
      int16_t block[block_frames * 2];
      for (int32_t b = 0; b < 200; ++b) {
        render_block(p, block);
        out->insert(out->end(), block, block + block_frames * 2);
      }
    }
    EXPECT_TRUE(fresh == timed) << m.title;
  }
  song_unload(test_player());
}

// A pass is cut at the limit given, to the frame, however the song goes on.
TEST(XmDuration, CutAtTheLimit) {
  ASSERT_TRUE(load_module_of(blank_module(1, 64)));
  Player& p = test_player();
  bool capped = false;
  EXPECT_EQ(song_pass_frames(p, 1000, &capped), 1000u);
  EXPECT_TRUE(capped);
  // 64 rows of speed 6 at 125 BPM.
  EXPECT_EQ(song_pass_frames(p, hour, &capped), 64u * 6 * 882);
  EXPECT_FALSE(capped);
  song_unload(p);
}
// The walk with the voices finds the very pass the replay alone finds, to the frame and the cap,
// whether it runs in one go or a few blocks at a time; it leaves the playback where it stood; and
// the points it keeps serve the next seek, which then runs at most seek_spacing - 1 blocks.
TEST(XmDuration, WalkFindsThePassOfTheReplay) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t cap;
  };
  std::vector<Case> cases;
  for (const PassModule& m : pass_modules()) cases.push_back({m.name, xm_write(m.module), hour});
  cases.push_back({"built-in", std::vector<uint8_t>(song_xm, song_xm + song_xm_size), hour});
  cases.push_back({"busy 4", xm_write(busy_hour_module(4)), hour});
  for (uint32_t seed = 0; seed < 12; ++seed)
    cases.push_back({"flow " + std::to_string(seed), xm_write(xm_seed_flow(seed, seed & 1)), hour});
  cases.push_back({"cut inside a block", xm_write(blank_module(1, 64)), 5000});
  for (const Case& c : cases) {
    ASSERT_TRUE(load_bytes(c.bytes)) << c.name;
    Player& p = test_player();
    bool capped = false;
    const uint64_t frames = song_pass_frames(p, c.cap, &capped);
    for (const uint64_t piece : {UINT64_MAX, uint64_t{37}}) {
      ASSERT_TRUE(load_bytes(c.bytes)) << c.name;
      // Standing somewhere else than the start.
      for (int32_t b = 0; b < 3; ++b) skip_block(p);
      const XmSequencer before = p.play.seq;
      // In pieces: up to a block, then a few blocks at most.
      for (uint64_t until = piece; !song_pass_facts(p).known; until += piece) {
        EXPECT_TRUE(song_pass_walk(p, c.cap, until)) << c.name;
        if (!song_pass_facts(p).known) {
          // There only once the pass is known.
          const bool there = song_pass_walk(p, c.cap, UINT64_MAX, 5);
          EXPECT_EQ(there, song_pass_facts(p).known) << c.name;
        }
      }
      const PassFacts found = song_pass_facts(p);
      EXPECT_TRUE(found.known) << c.name;
      EXPECT_EQ(found.frames, frames) << c.name << " in pieces of " << piece;
      EXPECT_EQ(found.capped, capped) << c.name << " in pieces of " << piece;
      EXPECT_EQ(song_block(p), 3u) << c.name;
      EXPECT_EQ(std::memcmp(&before, &p.play.seq, sizeof before), 0) << c.name;
      const SeekFacts points = seek_facts(p);
      EXPECT_EQ(points.frontier, (frames / block_frames) / seek_spacing * seek_spacing) << c.name;
    }
  }
  song_unload(test_player());
}
}  // namespace
