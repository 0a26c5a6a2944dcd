// SPDX-License-Identifier: MIT
// Exact seeking: after song_seek to a block, every block rendered is byte for byte the block the
// render from the song's start gives there — at the start, inside a pattern loop, across jumps
// and breaks, at a pass's last block and past the pass — whether the seek points are new or
// already taken, and from whatever state the player was left in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/xm_modules.h"
#include "tests/support/xm_seeds.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
constexpr uint64_t hour_frames = uint64_t{3600} * mix_rate;
constexpr int32_t block_values = block_frames * 2;
// Blocks compared after each seek.
constexpr uint64_t window = 6;

using Block = std::vector<int16_t>;

Block rendered_block() {
  Block block(block_values);
  render_block(test_player(), block.data());
  return block;
}

uint64_t pass_blocks() {
  bool capped = false;
  return (song_pass_frames(test_player(), hour_frames, &capped) + block_frames - 1) / block_frames;
}

// Where a row starts, in blocks: rows of 6 ticks of 2205 frames (the pass modules' pace).
uint64_t block_of_row(uint64_t rows) { return rows * 6 * 2205 / block_frames; }

struct SeekCase {
  std::string name;
  std::vector<uint8_t> bytes;
  // Blocks to seek to; pass_last and past_pass stand for the pass's last block and blocks past it.
  std::vector<uint64_t> blocks;
  bool pass_last = true;
  std::vector<uint64_t> past_pass = {0, 37};
};

constexpr uint64_t mid = ~uint64_t{0};  // the middle of the pass

// A saw note every 8 rows at 5292 frames a row, and set finetune (E5F) on row 20: a seek back
// to before row 20 from past it must put the playback's finetune back, or the next note is off.
XmFileModule finetune_module() {
  XmFileModule m = blank_module(1, 64);
  XmFileSample saw;
  saw.is_16bit = true;
  for (int32_t k = 0; k < 32; ++k) saw.frames.push_back(static_cast<int16_t>(k * 1500 - 24000));
  saw.loop_type = 1;
  saw.loop_length = 32;
  m.instruments = {instrument_with(saw)};
  for (int32_t r = 0; r < 64; r += 8) m.patterns[0].at(r, 0, 1) = XmFileCell{49, 1, 0, 0, 0};
  m.patterns[0].at(20, 0, 1) = XmFileCell{0, 0, 0, 0xE, 0x5F};
  return m;
}

std::vector<SeekCase> seek_cases() {
  std::vector<SeekCase> cases;
  std::map<std::string, XmFileModule> pass;
  for (const PassModule& p : pass_modules()) pass[p.name] = p.module;
  cases.push_back({"built-in song", std::vector<uint8_t>(song_xm, song_xm + song_xm_size), {0, 1, 333, mid}});
  // Rows 8..15 four times: inside the second and the last time round.
  cases.push_back({"pattern loop", xm_write(pass["pass_loop"]), {0, block_of_row(8 + 8 + 3), block_of_row(8 + 24 + 7)}});
  // A break from row 31 to order 1, row 10; a jump back from order 3, row 40 to order 1.
  cases.push_back({"break", xm_write(pass["pass_break"]), {block_of_row(31), block_of_row(32) + 1}});
  cases.push_back({"jump back", xm_write(pass["pass_jump_back"]), {block_of_row(3 * 64 + 40) + 2}});
  cases.push_back({"jump forward", xm_write(pass["pass_jump_forward"]), {block_of_row(21)}});
  cases.push_back({"loop and break", xm_write(pass["pass_loop_break"]), {block_of_row(9)}});
  cases.push_back({"pattern delay", xm_write(pass["pass_delay"]), {block_of_row(10) + 3}});
  cases.push_back({"tempo", xm_write(pass["pass_tempo"]), {block_of_row(32) + 1}});
  // Envelopes, fadeouts, ping-pong loops and notes handed over to the twin voices to fade out.
  cases.push_back({"song, 32 channels", xm_write(song_module(32)), {0, 100, mid}});
  // Every command with every parameter, set finetune among them, which changes the playback's
  // finetunes.
  cases.push_back({"every command", xm_write(xm_seed_commands(1)), {mid, 1000}});
  cases.push_back({"every command, amiga", xm_write(xm_seed_commands(0)), {mid}});
  // Jumps, breaks, loops, delays, speed and tempo changes in a fixed random order; the first pass
  // of most ends within a few rows, and playback goes on through them all the same.
  for (uint32_t seed : {1u, 2u, 4u}) {
    cases.push_back({"flow " + std::to_string(seed), xm_write(xm_seed_flow(seed, seed & 1)), {100, 777}});
  }
  cases.push_back({"set finetune", xm_write(finetune_module()), {5292 * 4 / block_frames}});
  // Every extended command (set finetune, loops, cuts, note and pattern delays): its first pass
  // does not end within the hour, so only blocks inside it.
  cases.push_back({"every extended command", xm_write(xm_seed_effect(0xE, 1)), {300, 1500}, false, {}});
  cases.push_back({"speed and tempo", xm_write(xm_seed_effect(0xF, 0)), {mid}});
  cases.push_back({"waveforms", xm_write(xm_seed_waveforms(1)), {mid, 200}});
  cases.push_back({"volume column", xm_write(xm_seed_volume_column(0)), {mid, 200}});
  return cases;
}

// The blocks to seek to in a loaded song, all ascending and unique.
std::vector<uint64_t> targets_of(const SeekCase& c, uint64_t pass) {
  std::vector<uint64_t> t;
  for (uint64_t b : c.blocks) t.push_back(b == mid ? pass / 2 : b);
  if (c.pass_last) t.push_back(pass - 1);
  for (uint64_t after : c.past_pass) t.push_back(pass + after);
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

// The render from the start: the window of blocks after each target.
std::map<uint64_t, std::vector<Block>> reference(const std::vector<uint64_t>& targets) {
  std::map<uint64_t, std::vector<Block>> windows;
  const uint64_t end = targets.back() + window;
  song_start(test_player());
  for (uint64_t b = 0; b < end; ++b) {
    const bool wanted = std::any_of(targets.begin(), targets.end(), [&](uint64_t t) { return b >= t && b < t + window; });
    if (!wanted) {
      render_unheard(test_player());
      continue;
    }
    const Block block = rendered_block();
    for (uint64_t t : targets)
      if (b >= t && b < t + window) windows[t].push_back(block);
  }
  return windows;
}

// After song_seek(target): the window of blocks equals the reference's.
void expect_window(const std::string& name, uint64_t target, const std::vector<Block>& want) {
  song_seek(test_player(), target);
  EXPECT_EQ(song_block(test_player()), target) << name;
  for (size_t k = 0; k < want.size(); ++k) {
    const Block got = rendered_block();
    if (got != want[k]) {
      size_t at = 0;
      while (got[at] == want[k][at]) ++at;
      ADD_FAILURE() << name << ": seek to block " << target << ": block " << target + k << " differs from value "
                    << at << " on (" << got[at] << ", want " << want[k][at] << ")";
      return;
    }
  }
}

TEST(XmSeek, EveryFollowingSampleIsTheRenderFromTheStart) {
  for (const SeekCase& c : seek_cases()) {
    ASSERT_TRUE(load_bytes(c.bytes)) << c.name << ": " << test_player().error;
    const bool pass_needed = c.pass_last || !c.past_pass.empty() || std::count(c.blocks.begin(), c.blocks.end(), mid) != 0;
    const uint64_t pass = pass_needed ? pass_blocks() : 0;
    const std::vector<uint64_t> targets = targets_of(c, pass);
    const std::map<uint64_t, std::vector<Block>> windows = reference(targets);

    // A fresh song for each target: the points are taken by this very seek.
    for (uint64_t t : targets) {
      ASSERT_TRUE(load_bytes(c.bytes));
      expect_window(c.name + " (fresh)", t, windows.at(t));
    }
    // One song, seeks backwards and forwards over points already taken, each after the blocks
    // the last one rendered, so the player is left wherever that was.
    ASSERT_TRUE(load_bytes(c.bytes));
    song_seek(test_player(), targets.back() + 3);
    for (size_t k = targets.size(); k-- > 0;) expect_window(c.name + " (backwards)", targets[k], windows.at(targets[k]));
    for (uint64_t t : targets) expect_window(c.name + " (forwards)", t, windows.at(t));
  }
  song_unload(test_player());
}

// The volume is the listener's, not the song's: a seek keeps it, and the blocks after it are
// those of the render from the start at that volume.
TEST(XmSeek, KeepsTheVolume) {
  const std::vector<uint8_t> bytes = xm_write(song_module(8));
  ASSERT_TRUE(load_bytes(bytes));
  Player& p = test_player();
  set_volume(p, 23);
  const std::map<uint64_t, std::vector<Block>> windows = reference({150});
  song_seek(p, 400);
  render_unheard(p);
  expect_window("volume 23", 150, windows.at(150));
  set_volume(p, 64);
  song_unload(test_player());
}

// The hour-long module, up to past its 72-minute pass: points at every seek_spacing blocks up to
// the furthest block run dry, each holding only the two channels and one sample the module has,
// so that their memory follows the song's length, and a seek is still exact.
TEST(XmSeek, HourLongSongWithPointsSizedToIt) {
  std::vector<uint8_t> bytes;
  uint64_t pass = 0;
  for (const PassModule& p : pass_modules()) {
    if (p.name == "pass_hour") {
      bytes = xm_write(p.module);
      pass = (p.frames + block_frames - 1) / block_frames;
    }
  }
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(load_bytes(bytes));
  const std::vector<uint64_t> targets = {block_of_row(1) + 5, pass / 2, pass - 1, pass + 1000};
  const std::map<uint64_t, std::vector<Block>> windows = reference(targets);
  ASSERT_TRUE(load_bytes(bytes));
  for (size_t k = targets.size(); k-- > 0;) {
    expect_window("hour", targets[k], windows.at(targets[k]));
    const SeekFacts f = seek_facts(test_player());
    EXPECT_EQ(f.spacing, seek_spacing);
    // Evenly spaced from the start up to the furthest block run dry.
    EXPECT_EQ(f.frontier, (f.points - 1) * f.spacing);
    EXPECT_LE(f.frontier, pass + 1000);
    EXPECT_GT(f.frontier + f.spacing, pass + 1000);
    // The memory grows by doubling from 16 points.
    EXPECT_LE(f.bytes, uint64_t{2} * (f.points + 16) * f.point_bytes);
  }
  EXPECT_LT(seek_facts(test_player()).point_bytes, sizeof(XmPlayback) / 8);
  song_unload(test_player());
}

// A point holds the channels the module plays, so it grows with them, and never holds all the
// playback record.
TEST(XmSeek, PointsGrowWithTheChannels) {
  uint32_t last = 0;
  for (int32_t channels : {4, 8, 16, 32}) {
    ASSERT_TRUE(load_bytes(xm_write(song_module(channels))));
    song_seek(test_player(), 10);
    const uint32_t size = seek_facts(test_player()).point_bytes;
    EXPECT_GT(size, last) << channels;
    EXPECT_LT(size, sizeof(XmPlayback)) << channels;
    last = size;
  }
  song_unload(test_player());
}

// Points belong to the song they were taken in: after another song is loaded they are gone, and
// a seek there is exact in the new song (the old points would point into a freed heap).
TEST(XmSeek, PointsBelongToTheirSong) {
  const std::vector<uint8_t> first = xm_write(song_module(16));
  const std::vector<uint8_t> second = xm_write(xm_seed_commands(1));
  ASSERT_TRUE(load_bytes(second));
  const std::map<uint64_t, std::vector<Block>> windows = reference({700});
  ASSERT_TRUE(load_bytes(first));
  song_seek(test_player(), 2000);
  EXPECT_GT(seek_facts(test_player()).points, 1u);
  ASSERT_TRUE(load_bytes(second));
  EXPECT_EQ(seek_facts(test_player()).points, 0u);
  expect_window("second song", 700, windows.at(700));
  song_unload(test_player());
  EXPECT_EQ(seek_facts(test_player()).points, 0u);
}
}  // namespace
