// SPDX-License-Identifier: MIT
// Playback control through the in-memory sound device: what music_play opens and leaves, the
// audio thread's refilling of the ring as the device moves on, the queries, volume, pause and
// the order in which music_stop takes things down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wave_fake.h"
#include "unit/xm_support.h"

namespace {
constexpr uint32_t block_bytes = 4096;

// Two channels of a looped saw wave changing pitch every row, so that no two blocks agree.
XmFileModule tune_module() {
  XmFileModule m;
  m.title = "Ring test";
  m.channels = 2;
  m.speed = 3;
  m.bpm = 125;
  XmFilePattern p = xm_pattern_blank(32, 2);
  for (int32_t r = 0; r < 32; ++r) {
    p.at(r, 0, 2) = {xm_note(3 + r % 3, (r * 5) % 12), 1, 0, 0, 0};
    if (r % 4 == 0) p.at(r, 1, 2) = {xm_note(2, (r * 7) % 12), 1, 0, 0, 0};
  }
  m.patterns = {p};
  XmFileSample s;
  for (int32_t k = 0; k < 64; ++k) s.frames.push_back(static_cast<int16_t>(k * 3 - 96));
  s.loop_type = 1;
  s.loop_length = 64;
  m.instruments.push_back(instrument_with(s));
  return m;
}

// The first n blocks of the song straight from render_block, with the value each block leaves
// in its own time slot and in the next block's levels slot.
struct Reference {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> times;
  std::vector<uint32_t> levels;
};

Reference reference_of(const std::vector<uint8_t>& module, int32_t n) {
  Reference r;
  EXPECT_TRUE(load_bytes(module));
  song_start();
  for (int32_t k = 0; k < n; ++k) {
    const int32_t slot = k % ring_blocks;
    int16_t samples[block_frames * 2];
    render_block_into(samples);
    const auto* block = reinterpret_cast<const uint8_t*>(samples);
    r.bytes.insert(r.bytes.end(), block, block + block_bytes);
    r.times.push_back(player.block_info[slot].time.load());
    r.levels.push_back(player.block_info[(slot + 1) % ring_blocks].levels.load());
  }
  song_unload();
  player.write_block.store(0);
  return r;
}

// Waits until the audio thread has refilled every block the device has left.
void settle() { ASSERT_TRUE(wave_fake_settled()) << "the audio thread did not catch up"; }

void wait_until_held() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wave_fake.held.load() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the audio thread never asked for the position";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Mean absolute left and right value of a ring block, packed as the levels query gives them.
uint32_t mean_levels_of(int32_t block) {
  uint32_t sum[2] = {0, 0};
  for (int32_t k = 0; k < 2 * block_frames; ++k)
    sum[k & 1] += std::abs(player.audio_ring[2 * block_frames * block + k]);
  return (sum[0] / block_frames) << 16 | sum[1] / block_frames;
}

using steady = std::chrono::steady_clock;

// Waits until music_device_stopped gives want; the time it was seen.
steady::time_point wait_stopped(uint32_t want) {
  const auto deadline = steady::now() + std::chrono::seconds(10);
  while (music_device_stopped() != want) {
    EXPECT_LT(steady::now(), deadline) << "music_device_stopped never gave " << want;
    if (steady::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return steady::now();
}

int64_t ms_between(steady::time_point a, steady::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

std::vector<int16_t> ring_samples_now() { return {player.audio_ring, player.audio_ring + ring_samples}; }

class MusicOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    music_stop();
    wave_fake_reset();
    player.volume_divisor.store(0);
    module = xm_write(tune_module());
  }
  void TearDown() override {
    wave_fake.hold.store(0);
    music_stop();
    wave_fake_reset();
    player.volume_divisor.store(0);
  }
  int32_t play() { return music_play(module.data(), static_cast<uint32_t>(module.size()), source_memory); }

  std::vector<uint8_t> module;
};

TEST_F(MusicOutput, EveryBlockTheDeviceLeavesIsRenderedOnceAndTheQueriesFollow) {
  const Reference ref = reference_of(module, 64);
  ASSERT_NE(play(), 0);
  EXPECT_EQ(wave_fake.format.frames_per_second, 44100u);
  EXPECT_EQ(wave_fake.format.channels, 2);
  EXPECT_EQ(wave_fake.format.bits_per_sample, 16);
  EXPECT_EQ(static_cast<const void*>(wave_fake.ring), static_cast<const void*>(player.audio_ring));
  EXPECT_EQ(wave_fake.ring_bytes, 65536u);
  // The device starts on a ring rendered whole: the song's first 16 blocks.
  EXPECT_TRUE(wave_fake.ring_at_open == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 65536));
  EXPECT_STREQ(music_get_title(), "Ring test");

  // Steps within a block, across one boundary, across several, and a whole 15 blocks at once.
  for (uint32_t step : {1000u, 3096u, 4096u, 3 * 4096u + 17, 100u, 4095u - 117, 5 * 4096u, 15 * 4096u, 7u, 4096u}) {
    wave_fake_advance(step);
    settle();
    const uint32_t k = wave_fake.position.load() / block_bytes;
    EXPECT_EQ(music_get_time_ms(), ref.times[k]) << "after " << k << " blocks";
    EXPECT_EQ(music_get_levels(), ref.levels[k + 15]) << "after " << k << " blocks";
    // The levels are those of the block rendered last, the one the device left most recently.
    EXPECT_EQ(music_get_levels(), mean_levels_of((k + 15) % ring_blocks)) << "after " << k << " blocks";
  }
  const std::vector<uint8_t> want(ref.bytes.begin(),
                                  ref.bytes.begin() + static_cast<ptrdiff_t>(wave_fake.played.size()));
  EXPECT_TRUE(wave_fake.played == want) << "the device did not play the song's blocks in order";
  EXPECT_NE(ref.levels[20], 0u);
}

TEST_F(MusicOutput, AThreadHeldUpForLessThanTheRingLosesNothing) {
  const Reference ref = reference_of(module, 64);
  ASSERT_NE(play(), 0);
  wave_fake_advance(2 * block_bytes);
  settle();
  wave_fake.hold.store(1);
  wait_until_held();
  wave_fake_advance(15 * block_bytes);
  wave_fake.hold.store(0);
  settle();
  for (int32_t k = 0; k < 2; ++k) {
    wave_fake_advance(10 * block_bytes);
    settle();
  }
  ASSERT_EQ(wave_fake.played.size(), 37 * block_bytes);
  EXPECT_TRUE(wave_fake.played == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 37 * block_bytes));

  // Held up for a whole ring, the device plays the block it left 16 blocks ago once more.
  wave_fake.hold.store(1);
  wait_until_held();
  wave_fake_advance(17 * block_bytes);
  wave_fake.hold.store(0);
  settle();
  const auto* replayed = wave_fake.played.data() + (37 + 16) * block_bytes;
  EXPECT_EQ(std::memcmp(replayed, ref.bytes.data() + 37 * block_bytes, block_bytes), 0);
}

TEST_F(MusicOutput, StopEndsTheThreadBeforeTheDeviceIsClosedAndTheSongFreed) {
  ASSERT_NE(play(), 0);
  wave_fake.hold.store(1);
  wait_until_held();
  // The thread sits inside a position query while music_stop runs; a helper lets it go later.
  bool heap_alive = false;
  uint32_t closes_while_held = 99;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closes_while_held = wave_fake.closes.load();
    heap_alive = player.heap != nullptr;
    wave_fake.hold.store(0);
  });
  EXPECT_EQ(music_stop(), 0);
  release.join();
  EXPECT_EQ(closes_while_held, 0u);
  EXPECT_TRUE(heap_alive);
  EXPECT_EQ(wave_fake.closed_under_poll.load(), 0u);
  EXPECT_EQ(wave_fake.closes.load(), 1u);
  EXPECT_FALSE(wave_fake.is_open);
  EXPECT_EQ(player.heap, nullptr);
  EXPECT_EQ(audio_output.audio_thread, nullptr);
}

TEST_F(MusicOutput, WhatPlayAcceptsAndWhatItLeavesBehind) {
  const std::string path = testing::TempDir() + "music_output_test.xm";
  ASSERT_EQ(file_write_whole(path, module), "");
  std::vector<uint8_t> not_xm = module;
  not_xm[3] = 'x';
  const auto size = static_cast<uint32_t>(module.size());
  struct Case {
    const char* what;
    const void* source;
    uint32_t size;
    int32_t mode;
    bool device_there;
    bool loads;
    bool plays;
  };
  const Case cases[] = {
      {"memory", module.data(), size, 1, true, true, true},
      {"cut inside the last sample's data", module.data(), size - 20, 1, true, true, true},
      {"not starting with Exte", not_xm.data(), size, 1, true, false, false},
      {"mode 7 is a file", path.c_str(), 0, 7, true, true, true},
      {"mode 2 is a file", path.c_str(), 0, 2, true, true, true},
      {"mode 7 is not memory", module.data(), size, 7, true, false, false},
      {"mode -5 is a resource, not memory", module.data(), size, -5, true, false, false},
      {"mode -5 is a resource, not a file", path.c_str(), 0, -5, true, false, false},
      {"mode 1 is not a file", path.c_str(), static_cast<uint32_t>(path.size()), 1, true, false, false},
      // The module is loaded and its ring rendered before the device opens on it: a module that
      // does not load is reported as such even where there is no device.
      {"no sound device", module.data(), size, 1, false, true, false},
      {"no sound device, not starting with Exte", not_xm.data(), size, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wave_fake_reset();
    wave_fake.open_fails = !c.device_there;
    const int32_t result = music_play(c.source, c.size, c.mode);
    EXPECT_EQ(result != 0, c.plays);
    EXPECT_EQ(wave_fake.is_open, c.plays);
    EXPECT_EQ(audio_output.audio_thread != nullptr, c.plays);
    EXPECT_EQ(audio_output.wave_device != nullptr, c.plays);
    EXPECT_EQ(player.heap != nullptr, c.plays);
    EXPECT_EQ(std::string(song_load_error()).empty(), c.loads) << song_load_error();
    EXPECT_STREQ(music_get_title(), c.plays ? "Ring test" : "");
    // Only a module that loads gets as far as the device.
    EXPECT_EQ(wave_fake.calls, c.loads ? std::vector<std::string>{"open"} : std::vector<std::string>{});
    // A null source stops what plays and starts nothing.
    EXPECT_EQ(music_play(nullptr, size, 1), 0);
    EXPECT_FALSE(wave_fake.is_open);
    EXPECT_EQ(audio_output.audio_thread, nullptr);
    EXPECT_EQ(player.heap, nullptr);
    EXPECT_STREQ(song_load_error(), "");
  }
  std::remove(path.c_str());
}

TEST_F(MusicOutput, EachSourceHasItsOwnEntry) {
  const std::string path = testing::TempDir() + "music_output_typed_test.xm";
  ASSERT_EQ(file_write_whole(path, module), "");
  const auto size = static_cast<uint32_t>(module.size());
  int32_t named = 0;
  struct Case {
    const char* what;
    std::function<int32_t()> play;
    const char* error;  // null: it plays
  };
  const Case cases[] = {
      {"memory", [&] { return music_play_memory(module.data(), size); }, nullptr},
      {"memory cut inside its first word", [&] { return music_play_memory(module.data(), 3); }, "not an XM module"},
      {"a file", [&] { return music_play_file(path.c_str()); }, nullptr},
      {"a file that is not there", [&] { return music_play_file((path + ".none").c_str()); },
       "cannot open: No such file or directory"},
      // Program files hold no resources here, whatever the module handle.
      {"a resource", [&] { return music_play_resource(&named, "QUOR_SONG"); }, "no such raw-data resource"},
      {"no data", [&] { return music_play_memory(nullptr, size); }, ""},
      {"no path", [&] { return music_play_file(nullptr); }, ""},
      {"no name", [&] { return music_play_resource(nullptr, nullptr); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each entry first takes down what plays.
    ASSERT_NE(play(), 0);
    wave_fake.calls.clear();
    EXPECT_EQ(c.play() != 0, c.error == nullptr);
    EXPECT_EQ(wave_fake.calls, c.error == nullptr ? (std::vector<std::string>{"close", "open"})
                                                   : std::vector<std::string>{"close"});
    EXPECT_STREQ(song_load_error(), c.error == nullptr ? "" : c.error);
    EXPECT_STREQ(music_get_title(), c.error == nullptr ? "Ring test" : "");
    EXPECT_EQ(audio_output.audio_thread != nullptr, c.error == nullptr);
  }
  std::remove(path.c_str());
}

TEST_F(MusicOutput, ASecondPlayReplacesTheSong) {
  XmFileModule other_song = tune_module();
  other_song.title = "Other";
  other_song.patterns[0].at(0, 0, 2).note = xm_note(6, 0);
  const std::vector<uint8_t> other = xm_write(other_song);
  const Reference ref = reference_of(other, 16);
  ASSERT_NE(play(), 0);
  wave_fake_advance(5 * block_bytes);
  settle();
  wave_fake.calls.clear();

  ASSERT_NE(music_play(other.data(), static_cast<uint32_t>(other.size()), source_memory), 0);
  // The first song's device is taken down before the new one opens, and the ring starts afresh.
  EXPECT_EQ(wave_fake.calls, (std::vector<std::string>{"close", "open"}));
  EXPECT_STREQ(music_get_title(), "Other");
  EXPECT_EQ(player.write_block.load(), 0u);
  EXPECT_EQ(player.audible_block.load(), 0u);
  EXPECT_EQ(std::memcmp(player.audio_ring, ref.bytes.data(), ref.bytes.size()), 0);
  // Nothing of the new song has been heard: its first block is the one being heard.
  EXPECT_EQ(music_get_time_ms(), ref.times[0]);
  EXPECT_EQ(music_get_levels(), mean_levels_of(15));
}

TEST_F(MusicOutput, VolumeScalesEveryOutputSampleAndSurvivesPlayAndStop) {
  music_set_volume(64);
  ASSERT_NE(play(), 0);
  const std::vector<int16_t> full = ring_samples_now();
  int32_t loud = 0;
  for (int16_t v : full) loud += v > 300 || v < -300;
  ASSERT_GT(loud, 1000);

  struct Case {
    uint32_t volume;
    int32_t divide_by;  // 0: silence
  };
  // Larger than 64 is compared unsigned: even 0xFFFFFFFF is full volume, not silence.
  for (const Case c : {Case{32, 3}, Case{0, 0}, Case{200, 1}, Case{0xFFFFFFFF, 1}, Case{64, 1}}) {
    SCOPED_TRACE(c.volume);
    music_set_volume(c.volume);
    music_stop();
    ASSERT_NE(play(), 0);
    const std::vector<int16_t> got = ring_samples_now();
    int32_t wrong = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      const int32_t want = c.divide_by == 0 ? 0 : full[k] / c.divide_by;  // truncated toward zero
      wrong += got[k] != want;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(MusicOutput, StopEmptiesTitleAndQueries) {
  ASSERT_NE(play(), 0);
  wave_fake_advance(3 * block_bytes);
  settle();
  ASSERT_NE(music_get_time_ms(), 0u);
  ASSERT_NE(music_get_levels(), 0u);
  music_stop();
  EXPECT_STREQ(music_get_title(), "");
  EXPECT_EQ(music_get_time_ms(), 0u);
  EXPECT_EQ(music_get_levels(), 0u);
}

TEST_F(MusicOutput, PauseHoldsThePositionAndResumeGoesOn) {
  // Before any song there is no device to pause.
  music_pause();
  music_resume();
  EXPECT_TRUE(wave_fake.calls.empty());

  const Reference ref = reference_of(module, 40);
  ASSERT_NE(play(), 0);
  wave_fake_advance(3 * block_bytes);
  settle();
  const uint32_t time = music_get_time_ms();
  music_pause();
  wave_fake_advance(5 * block_bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(music_get_time_ms(), time);
  EXPECT_EQ(player.write_block.load(), 3u);
  music_resume();
  wave_fake_advance(5 * block_bytes);
  settle();
  EXPECT_EQ(music_get_time_ms(), ref.times[8]);
  EXPECT_TRUE(wave_fake.played == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 8 * block_bytes));
}
TEST_F(MusicOutput, APositionThatStandsIsAStalledDeviceAndTheSongWaitsForIt) {
  const Reference ref = reference_of(module, 40);
  ASSERT_NE(play(), 0);
  const steady::time_point moved = steady::now();
  wave_fake_advance(3 * block_bytes);
  settle();
  // The position last moved at `moved` at the earliest.
  const steady::time_point seen = wait_stopped(device_stalled);
  EXPECT_GE(ms_between(moved, seen), device_stall_ms) << "stalled before the position had stood long enough";
  EXPECT_LT(ms_between(moved, seen), 2000) << "noticed too late";

  // A stopped device is looked at every stopped_poll_ms, not every 5 ms, and nothing is rendered.
  const uint32_t time = music_get_time_ms();
  const uint32_t queries = wave_fake.queries.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(wave_fake.queries.load() - queries, 500 / stopped_poll_ms + 2);
  EXPECT_EQ(music_device_stopped(), device_stalled);
  EXPECT_EQ(music_get_time_ms(), time);
  EXPECT_EQ(player.write_block.load(), 3u);

  // The device takes data again: the song goes on from where it stood, nothing lost or skipped.
  wave_fake_advance(5 * block_bytes);
  wait_stopped(0);
  settle();
  EXPECT_EQ(music_get_time_ms(), ref.times[8]);
  EXPECT_TRUE(wave_fake.played == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 8 * block_bytes));
  music_stop();
  EXPECT_EQ(music_device_stopped(), 0u);
}

TEST_F(MusicOutput, APausedDeviceIsNotStoppedAndThePauseDoesNotCount) {
  ASSERT_NE(play(), 0);
  wave_fake_advance(2 * block_bytes);
  settle();
  music_pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(device_stall_ms + 500));
  EXPECT_EQ(music_device_stopped(), 0u);
  // Resumed, the position still stands: that counts from the resume on, not from the pause.
  const steady::time_point resumed = steady::now();
  music_resume();
  const steady::time_point seen = wait_stopped(device_stalled);
  EXPECT_GE(ms_between(resumed, seen), device_stall_ms);
}

TEST_F(MusicOutput, ADeviceThatSaysItIsGoneStopsTheSongThoughItsPositionMoves) {
  ASSERT_NE(play(), 0);
  wave_fake_advance(2 * block_bytes);
  settle();
  wave_fake.lost.store(1);
  // The position keeps moving, as a device SDL has found gone keeps pulling silence: only the
  // device's word can make it stopped, and it is taken at once.
  const auto deadline = steady::now() + std::chrono::seconds(10);
  while (music_device_stopped() == 0 && steady::now() < deadline) {
    wave_fake_advance(1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(music_device_stopped(), device_gone);
  // Nothing more is rendered for it.
  const uint32_t written = player.write_block.load();
  const uint32_t time = music_get_time_ms();
  wave_fake_advance(6 * block_bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * stopped_poll_ms));
  EXPECT_EQ(player.write_block.load(), written);
  EXPECT_EQ(music_get_time_ms(), time);

  // A gone device is taken down as usual; the next song starts with its own device.
  wave_fake.calls.clear();
  EXPECT_EQ(music_stop(), 0);
  EXPECT_EQ(wave_fake.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(audio_output.audio_thread, nullptr);
  EXPECT_EQ(player.heap, nullptr);
  EXPECT_EQ(music_device_stopped(), 0u);
  wave_fake.lost.store(0);
  ASSERT_NE(play(), 0);
  EXPECT_EQ(music_device_stopped(), 0u);
}
}  // namespace
