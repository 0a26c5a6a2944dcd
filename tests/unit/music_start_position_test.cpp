// SPDX-License-Identifier: MIT
// Playing through the in-memory sound device from a start block, and the position record as the
// audio thread files it: the device plays the render from that block, byte for byte, and what is
// heard now is the record of the block it plays, read while the audio thread renders.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/wave_fake.h"
#include "tests/support/xm_modules.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
constexpr uint32_t block_bytes = 4096;

void settle() { ASSERT_TRUE(wave_fake_settled(test_output())) << "the audio thread did not catch up"; }

// A module into the test player, played through the test output (stopped first: its audio
// thread reads the song the load replaces).
int32_t play_module(const std::vector<uint8_t>& module) {
  Output& o = test_output();
  output_halt(o);
  return song_load_memory(*o.player, module.data(), static_cast<uint32_t>(module.size())) != 0 && output_play(o) != 0;
}

// The device closed and the song gone, in that order.
void stop() {
  output_halt(test_output());
  song_unload(test_player());
}

TEST(MusicStartPosition, PlaysTheRenderFromTheStartBlockAndFilesItsRecords) {
  const std::vector<uint8_t> module = xm_write(song_module(8));
  constexpr uint64_t start = 333;
  constexpr int32_t blocks = 60;
  std::vector<uint8_t> want;
  std::vector<uint32_t> times;
  Output& o = fresh_output();
  ASSERT_TRUE(load_bytes(module));
  Player& player = test_player();
  std::vector<int16_t> block(block_frames * 2);
  for (uint64_t b = 0; b < start + blocks + ring_blocks; ++b) {
    render_block(player, block.data());
    if (b < start) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    want.insert(want.end(), bytes, bytes + block_bytes);
    times.push_back(static_cast<uint32_t>(player.play.seq.elapsed_ms));
  }
  song_unload(player);

  wave_fake_reset();
  output_start_from(o, start);
  ASSERT_NE(play_module(module), 0);
  for (int32_t k = 1; k <= blocks; ++k) {
    wave_fake_advance(block_bytes);
    settle();
    Position p{};
    ASSERT_TRUE(output_position(o, &p));
    EXPECT_EQ(p.block, start + static_cast<uint64_t>(k));
    EXPECT_EQ(p.time_ms, output_time_ms(o));
    EXPECT_EQ(p.time_ms, times[static_cast<size_t>(k)]);
  }
  stop();
  ASSERT_EQ(wave_fake.played.size(), size_t{blocks} * block_bytes);
  EXPECT_TRUE(std::equal(wave_fake.played.begin(), wave_fake.played.end(), want.begin()))
      << "the device did not play the render from block " << start;
  // The start is taken once: the next play begins at the song's start.
  wave_fake_reset();
  ASSERT_NE(play_module(module), 0);
  Position p{};
  ASSERT_TRUE(output_position(o, &p));
  EXPECT_EQ(p.block, 0u);
  stop();
  wave_fake_reset();
}

// A reader polls what is heard now while the audio thread renders and the device moves: every
// record it reads is whole (the tone module's block number fixes its row and tick).
TEST(MusicStartPosition, HeardNowWhileTheAudioThreadRenders) {
  const std::vector<uint8_t> module = xm_write(tone_module(1));
  Output& o = fresh_output();
  wave_fake_reset();
  ASSERT_NE(play_module(module), 0);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> torn{0}, read{0};
  std::thread reader([&] {
    Position p{};
    while (!done.load()) {
      if (!output_position(o, &p)) continue;
      read.fetch_add(1);
      const uint64_t tick = ((uint64_t{p.block} + 1) * block_frames - 1) / 882;
      if (p.row != tick / 6 % 16 || p.tick != tick % 6 || p.order != tick / 96 % 5) torn.fetch_add(1);
    }
  });
  for (int32_t k = 0; k < 300; ++k) {
    wave_fake_advance(block_bytes);
    settle();
  }
  done.store(true);
  reader.join();
  stop();
  wave_fake_reset();
  EXPECT_GT(read.load(), 0u);
  EXPECT_EQ(torn.load(), 0u);
}
// A seek while playing: the block the device plays and the next are the old place's, and from
// the one after them on the device plays the render from the block sought, byte for byte.
TEST(MusicStartPosition, SeekWhilePlaying) {
  const std::vector<uint8_t> module = xm_write(song_module(8));
  constexpr uint64_t target = 500;
  constexpr uint32_t before = 20, after = 40;
  std::vector<uint8_t> from_start, from_target;
  Output& o = fresh_output();
  ASSERT_TRUE(load_bytes(module));
  Player& player = test_player();
  std::vector<int16_t> block(block_frames * 2);
  for (uint64_t b = 0; b < target + after; ++b) {
    render_block(player, block.data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    if (b < before + 2) from_start.insert(from_start.end(), bytes, bytes + block_bytes);
    if (b >= target) from_target.insert(from_target.end(), bytes, bytes + block_bytes);
  }
  song_unload(player);

  wave_fake_reset();
  ASSERT_NE(play_module(module), 0);
  for (uint32_t k = 0; k < before; ++k) {
    wave_fake_advance(block_bytes);
    settle();
  }
  output_seek(o, target);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output_seek_pending(o)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the audio thread did not seek";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  settle();
  for (uint32_t k = 0; k < after; ++k) {
    wave_fake_advance(block_bytes);
    settle();
    if (k == 3) {
      Position p{};
      ASSERT_TRUE(output_position(o, &p));
      EXPECT_EQ(p.block, target + 2);
    }
  }
  stop();
  ASSERT_EQ(wave_fake.played.size(), size_t{before + after} * block_bytes);
  const auto split = wave_fake.played.begin() + (before + 2) * block_bytes;
  EXPECT_TRUE(std::equal(wave_fake.played.begin(), split, from_start.begin())) << "before the seek";
  EXPECT_TRUE(std::equal(split, wave_fake.played.end(), from_target.begin())) << "after the seek";
  wave_fake_reset();
}
}  // namespace
