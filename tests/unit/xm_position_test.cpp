// SPDX-License-Identifier: MIT
// The position record against modules whose orders, rows, ticks, tempos and notes fall at known
// frames: every block's record says where the song stands at the block's last frame and what
// each channel last played; a seek gives the records the render from the start gives. (The
// record read while the audio thread renders: music_start_position_test.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/xm_modules.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
PassModule pass_module(const std::string& name) {
  for (PassModule& p : pass_modules())
    if (p.name == name) return p;
  return {};
}

// Renders one block into the output's ring and reads its record from the slot it was filed under.
Position render_and_read() {
  Output& o = test_output();
  const uint32_t slot = o.write_block.load();
  EXPECT_EQ(ring_render_next(o), slot);
  Position p{};
  EXPECT_TRUE(output_slot_position(o, slot, &p));
  EXPECT_EQ(p.time_ms, o.times[slot].load());
  return p;
}

// The tone module: one channel, five 16-row patterns in order, 882 frames a tick, speed 6; the
// note of order k is tone_notes()[k] at full volume.
TEST(XmPosition, OrderRowTickAndNoteOfEveryBlock) {
  ASSERT_TRUE(load_module_of(tone_module(1)));
  const std::vector<ToneNote> notes = tone_notes();
  const uint64_t blocks = uint64_t{5 * 16 * 6 * 882} / block_frames;
  for (uint64_t b = 0; b < blocks; ++b) {
    const Position p = render_and_read();
    const uint64_t last_frame = (b + 1) * block_frames - 1;
    const uint64_t tick = last_frame / 882;
    const size_t order = static_cast<size_t>(tick / 6 / 16);
    ASSERT_EQ(p.block, b);
    ASSERT_EQ(p.order, order) << b;
    ASSERT_EQ(p.pattern, order) << b;
    ASSERT_EQ(p.row, tick / 6 % 16) << b;
    ASSERT_EQ(p.tick, tick % 6) << b;
    ASSERT_EQ(p.speed, 6);
    ASSERT_EQ(p.bpm, 125);
    ASSERT_EQ(p.channels, 1);
    ASSERT_EQ(p.channel[0].note, notes[order].note) << b;
    ASSERT_EQ(p.channel[0].instrument, notes[order].instrument) << b;
    ASSERT_EQ(p.channel[0].volume, 64);
    // Full volume, envelope, fadeout and global volume: the gain's top.
    ASSERT_EQ(p.channel[0].level, 128);
    for (int32_t k = 1; k < position_channels; ++k) ASSERT_EQ(std::memcmp(&p.channel[k], "\0\0\0\0", 4), 0);
  }
  song_unload(test_player());
}

// Speed and tempo as the song changes them: F03 and F4B on row 32 of the first order, at
// 50 BPM (2205 frames a tick) and speed 6 before.
TEST(XmPosition, SpeedAndTempoChanges) {
  constexpr uint64_t row32 = 32 * 6 * 2205;
  struct Case {
    std::string module;
    uint64_t speed_after, tick_after;  // speed and frames a tick from row 32 on
    uint16_t bpm_after;
  };
  for (const Case& c : {Case{"pass_speed", 3, 2205, 50}, Case{"pass_tempo", 6, 1470, 75}}) {
    ASSERT_TRUE(load_module_of(pass_module(c.module).module)) << c.module;
    for (uint64_t b = 0; b < 800; ++b) {
      const Position p = render_and_read();
      const uint64_t last = (b + 1) * block_frames - 1;
      uint64_t row, tick, speed;
      if (last < row32) {
        row = last / 2205 / 6, tick = last / 2205 % 6, speed = 6;
      } else {
        const uint64_t ticks = (last - row32) / c.tick_after;
        row = (32 + ticks / c.speed_after) % 64, tick = ticks % c.speed_after, speed = c.speed_after;
      }
      ASSERT_EQ(p.row, row) << c.module << " block " << b;
      ASSERT_EQ(p.tick, tick) << c.module << " block " << b;
      ASSERT_EQ(p.speed, speed) << c.module << " block " << b;
      ASSERT_EQ(p.bpm, last < row32 ? 50 : c.bpm_after) << c.module << " block " << b;
    }
  }
  song_unload(test_player());
}

// The drums: what each channel last triggered stays in the record, its level falls to 0 once the
// one-shot sample has played out, and a channel that never played says 0 throughout.
TEST(XmPosition, LastTriggerAndLevelPerChannel) {
  ASSERT_TRUE(load_module_of(drum_module()));
  constexpr uint64_t row = 6 * 735;
  // At 8363 Hz for C-4 and 44100 Hz out, the kick's 3000 frames play 15820 frames, the hat's
  // 700 frames at C-5 1845.
  const std::vector<int32_t> kicks = drum_kick_rows();
  bool hat_sounded = false, hat_ended = false, kick_ended = false;
  for (uint64_t b = 0; b < 16 * row / block_frames; ++b) {
    const Position p = render_and_read();
    const uint64_t last = (b + 1) * block_frames - 1;
    EXPECT_EQ(p.channels, 4);
    EXPECT_EQ(p.channel[0].note, 49);
    EXPECT_EQ(p.channel[0].instrument, 1);
    uint64_t kick = 0;
    for (int32_t r : kicks)
      if (r * row <= last) kick = r * row;
    if (last - kick < 15700) {
      EXPECT_EQ(p.channel[0].level, 128) << b;
    }
    if (last - kick > 15900) {
      EXPECT_EQ(p.channel[0].level, 0) << b;
      kick_ended = true;
    }
    if (last < 2 * row) {
      EXPECT_EQ(p.channel[2].note, 0) << b;
      EXPECT_EQ(p.channel[2].instrument, 0) << b;
      EXPECT_EQ(p.channel[2].level, 0) << b;
    } else {
      EXPECT_EQ(p.channel[2].note, 61) << b;
      EXPECT_EQ(p.channel[2].instrument, 3) << b;
      EXPECT_EQ(p.channel[2].volume, 64) << b;
      const uint64_t since = (last - 2 * row) % (4 * row);
      if (since < 1800) {
        EXPECT_EQ(p.channel[2].level, 128) << b;
        hat_sounded = true;
      }
      if (since > 1900 && since < 4 * row - block_frames) {
        EXPECT_EQ(p.channel[2].level, 0) << b;
        hat_ended = true;
      }
    }
    EXPECT_EQ(p.channel[1].instrument, last < 4 * row ? 0 : 2) << b;
    EXPECT_EQ(p.channel[3].note, 0);
    EXPECT_EQ(p.channel[3].level, 0);
  }
  EXPECT_TRUE(hat_sounded);
  EXPECT_TRUE(hat_ended);
  EXPECT_TRUE(kick_ended);
  song_unload(test_player());
}

// What is heard now: the record of the audible block, as output_time_ms reads that block's time;
// nothing before a block is rendered, and nothing once the records are emptied (as the output
// does when it starts a song).
TEST(XmPosition, HeardNowIsTheAudibleBlock) {
  Output& o = fresh_output();
  ASSERT_TRUE(load_module_of(tone_module(1)));
  Position p{};
  EXPECT_FALSE(output_position(o, &p));
  for (int32_t k = 0; k < ring_blocks; ++k) ring_render_next(o);
  for (uint32_t audible : {0u, 5u, 15u}) {
    o.audible_block.store(audible);
    ASSERT_TRUE(output_position(o, &p));
    EXPECT_EQ(p.block, audible);
    EXPECT_EQ(p.time_ms, output_time_ms(o));
  }
  o.audible_block.store(0);
  song_unload(test_player());
  output_clear_positions(o);
  for (uint32_t slot = 0; slot < ring_blocks; ++slot) EXPECT_FALSE(output_slot_position(o, slot, &p)) << slot;
}

// A seek restores the record's own state too (the tempo, the tick, the last triggers): the
// records after it are those of the render from the start.
TEST(XmPosition, RecordsAfterASeek) {
  for (const std::vector<uint8_t>& bytes : {xm_write(drum_module()), xm_write(pass_module("pass_tempo").module)}) {
    ASSERT_TRUE(load_bytes(bytes));
    std::vector<Position> want;
    for (int32_t b = 0; b < 260; ++b) {
      const Position p = render_and_read();
      if (b >= 250) want.push_back(p);
    }
    ASSERT_TRUE(load_bytes(bytes));
    song_seek(test_player(), 300);
    ring_render_next(test_output());
    song_seek(test_player(), 250);
    for (const Position& w : want) {
      const Position p = render_and_read();
      EXPECT_EQ(std::memcmp(&p, &w, sizeof p), 0) << "block " << w.block;
    }
  }
  song_unload(test_player());
}

}  // namespace
