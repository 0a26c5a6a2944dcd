// SPDX-License-Identifier: MIT
// Playback control through the in-memory sound device: what a load and output_play open and
// leave, the audio thread's refilling of the ring as the device moves on, the queries, volume,
// pause and the order in which output_halt takes things down.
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

using namespace quor::xm;

namespace {
constexpr uint32_t block_bytes = 4096;

// A module into the test player, played through the test output. The output stops first: its
// audio thread reads the song that the load replaces.
int32_t play_memory(const void* data, uint32_t size) {
  Output& o = test_output();
  output_halt(o);
  return song_load_memory(*o.player, data, size) != 0 && output_play(o) != 0;
}

// The device closed and the song gone, in that order.
void stop() {
  output_halt(test_output());
  song_unload(test_player());
}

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

// The first n blocks of the song straight from render_block, with the song time after each and
// its levels (what the output files in the block's own time slot and in the next one's levels
// slot).
struct Reference {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> times;
  std::vector<uint32_t> levels;
};

Reference reference_of(const std::vector<uint8_t>& module, int32_t n) {
  Reference r;
  Player& p = test_player();
  output_halt(test_output());
  EXPECT_NE(song_load_memory(p, module.data(), static_cast<uint32_t>(module.size())), 0);
  for (int32_t k = 0; k < n; ++k) {
    int16_t samples[block_frames * 2];
    const uint32_t levels = render_block(p, samples);
    const auto* block = reinterpret_cast<const uint8_t*>(samples);
    r.bytes.insert(r.bytes.end(), block, block + block_bytes);
    r.times.push_back(static_cast<uint32_t>(p.play.seq.elapsed_ms));
    r.levels.push_back(levels);
  }
  song_unload(p);
  return r;
}

// Waits until the audio thread has refilled every block the device has left.
void settle() { ASSERT_TRUE(wave_fake_settled(test_output())) << "the audio thread did not catch up"; }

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
    sum[k & 1] += std::abs(test_output().ring[2 * block_frames * block + k]);
  return (sum[0] / block_frames) << 16 | sum[1] / block_frames;
}

using steady = std::chrono::steady_clock;

// Waits until output_device_stopped gives want; the time it was seen.
steady::time_point wait_stopped(uint32_t want) {
  const auto deadline = steady::now() + std::chrono::seconds(10);
  while (output_device_stopped(test_output()) != want) {
    EXPECT_LT(steady::now(), deadline) << "output_device_stopped never gave " << want;
    if (steady::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return steady::now();
}

int64_t ms_between(steady::time_point a, steady::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

std::vector<int16_t> ring_samples_now() { return {test_output().ring, test_output().ring + ring_samples}; }

class MusicOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_output();
    wave_fake_reset();
    module = xm_write(tune_module());
  }
  void TearDown() override {
    wave_fake.hold.store(0);
    stop();
    wave_fake_reset();
  }
  int32_t play() { return play_memory(module.data(), static_cast<uint32_t>(module.size())); }

  Output& o = test_output();
  Player& p = test_player();
  std::vector<uint8_t> module;
};

TEST_F(MusicOutput, EveryBlockTheDeviceLeavesIsRenderedOnceAndTheQueriesFollow) {
  const Reference ref = reference_of(module, 64);
  ASSERT_NE(play(), 0);
  EXPECT_EQ(wave_fake.format.frames_per_second, 44100u);
  EXPECT_EQ(wave_fake.format.channels, 2);
  EXPECT_EQ(wave_fake.format.bits_per_sample, 16);
  EXPECT_EQ(static_cast<const void*>(wave_fake.ring), static_cast<const void*>(o.ring));
  EXPECT_EQ(wave_fake.ring_bytes, 65536u);
  // The device starts on a ring rendered whole: the song's first 16 blocks.
  EXPECT_TRUE(wave_fake.ring_at_open == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 65536));
  EXPECT_STREQ(p.module.title, "Ring test");

  // Steps within a block, across one boundary, across several, and a whole 15 blocks at once.
  for (uint32_t step : {1000u, 3096u, 4096u, 3 * 4096u + 17, 100u, 4095u - 117, 5 * 4096u, 15 * 4096u, 7u, 4096u}) {
    wave_fake_advance(step);
    settle();
    const uint32_t k = wave_fake.position.load() / block_bytes;
    EXPECT_EQ(output_time_ms(o), ref.times[k]) << "after " << k << " blocks";
    EXPECT_EQ(output_levels(o), ref.levels[k + 15]) << "after " << k << " blocks";
    // The levels are those of the block rendered last, the one the device left most recently.
    EXPECT_EQ(output_levels(o), mean_levels_of((k + 15) % ring_blocks)) << "after " << k << " blocks";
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
  // The thread sits inside a position query while the output halts; a helper lets it go later.
  bool heap_alive = false;
  uint32_t closes_while_held = 99;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closes_while_held = wave_fake.closes.load();
    heap_alive = p.module.heap.blocks != nullptr;
    wave_fake.hold.store(0);
  });
  output_halt(o);
  EXPECT_TRUE(p.loaded) << "output_halt keeps the song";
  // The song can go only now that no thread renders it.
  song_unload(p);
  release.join();
  EXPECT_EQ(closes_while_held, 0u);
  EXPECT_TRUE(heap_alive);
  EXPECT_EQ(wave_fake.closed_under_poll.load(), 0u);
  EXPECT_EQ(wave_fake.closes.load(), 1u);
  EXPECT_FALSE(wave_fake.is_open);
  EXPECT_EQ(p.module.heap.blocks, nullptr);
  EXPECT_EQ(o.audio_thread, nullptr);
}

TEST_F(MusicOutput, WhatPlayAcceptsAndWhatItLeavesBehind) {
  const std::string path = testing::TempDir() + "music_output_test.xm";
  ASSERT_EQ(file_write_whole(path, module), "");
  std::vector<uint8_t> not_xm = module;
  not_xm[3] = 'x';
  const auto size = static_cast<uint32_t>(module.size());
  // The module's bytes up to the first zero (inside its title), read as a name.
  const std::string module_text(reinterpret_cast<const char*>(module.data()));
  auto memory = [this](const void* data, uint32_t n) {
    return [this, data, n] { return song_load_memory(p, data, n); };
  };
  auto file = [this](const char* name) { return [this, name] { return song_load_file(p, name); }; };
  auto resource = [this](const void* name) { return [this, name] { return song_load_resource(p, nullptr, name); }; };
  struct Case {
    const char* what;
    std::function<int32_t()> load;
    bool device_there;
    bool loads;
    bool plays;
  };
  const Case cases[] = {
      {"memory", memory(module.data(), size), true, true, true},
      {"cut inside the last sample's data", memory(module.data(), size - 20), true, true, true},
      {"not starting with Exte", memory(not_xm.data(), size), true, false, false},
      {"a file", file(path.c_str()), true, true, true},
      {"a module's bytes are no file name", file(module_text.c_str()), true, false, false},
      {"a module's bytes are no resource name", resource(module.data()), true, false, false},
      {"a file's path is no resource name", resource(path.c_str()), true, false, false},
      {"a file's path is no module", memory(path.c_str(), static_cast<uint32_t>(path.size())), true, false, false},
      // The module is loaded and its ring rendered before the device opens on it: a module that
      // does not load is reported as such even where there is no device.
      {"no sound device", memory(module.data(), size), false, true, false},
      {"no sound device, not starting with Exte", memory(not_xm.data(), size), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wave_fake_reset();
    wave_fake.open_fails = !c.device_there;
    const bool loaded = c.load() != 0;
    const bool plays = loaded && output_play(o) != 0;
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(plays, c.plays);
    EXPECT_EQ(wave_fake.is_open, c.plays);
    EXPECT_EQ(o.audio_thread != nullptr, c.plays);
    EXPECT_EQ(o.wave_device != nullptr, c.plays);
    // A song that loads stays loaded whether there is a device or not.
    EXPECT_EQ(p.loaded, c.loads);
    EXPECT_EQ(p.module.heap.blocks != nullptr, c.loads);
    EXPECT_EQ(std::string(p.error).empty(), c.loads) << p.error;
    EXPECT_STREQ(p.module.title, c.loads ? "Ring test" : "");
    // Only a module that loads gets as far as the device.
    EXPECT_EQ(wave_fake.calls, c.loads ? std::vector<std::string>{"open"} : std::vector<std::string>{});
    // Stopping leaves nothing open and nothing loaded.
    stop();
    EXPECT_FALSE(wave_fake.is_open);
    EXPECT_EQ(o.audio_thread, nullptr);
    EXPECT_FALSE(p.loaded);
    EXPECT_EQ(p.module.heap.blocks, nullptr);
    EXPECT_STREQ(p.module.title, "");
  }
  std::remove(path.c_str());
}

TEST_F(MusicOutput, EachSourceHasItsOwnEntry) {
  const std::string path = testing::TempDir() + "music_output_typed_test.xm";
  ASSERT_EQ(file_write_whole(path, module), "");
  const auto size = static_cast<uint32_t>(module.size());
  const std::string missing = path + ".none";
  int32_t named = 0;
  struct Case {
    const char* what;
    std::function<int32_t()> load;
    const char* error;  // null: it plays
  };
  const Case cases[] = {
      {"memory", [&] { return song_load_memory(p, module.data(), size); }, nullptr},
      {"memory cut inside its first word", [&] { return song_load_memory(p, module.data(), 3); }, "not a module of a format the player knows (XM, MOD, S3M, IT)"},
      {"a file", [&] { return song_load_file(p, path.c_str()); }, nullptr},
      {"a file that is not there", [&] { return song_load_file(p, missing.c_str()); },
       "cannot open: No such file or directory"},
      // Program files hold no resources here, whatever the module handle.
      {"a resource", [&] { return song_load_resource(p, &named, "QUOR_SONG"); }, "no such raw-data resource"},
      {"no data", [&] { return song_load_memory(p, nullptr, size); }, "not a module of a format the player knows (XM, MOD, S3M, IT)"},
      {"no path", [&] { return song_load_file(p, nullptr); }, "cannot open: No such file or directory"},
      {"no name", [&] { return song_load_resource(p, nullptr, nullptr); }, "no such raw-data resource"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(play(), 0);
    wave_fake.calls.clear();
    // What plays is taken down before the load replaces the song.
    output_halt(o);
    const bool loaded = c.load() != 0;
    EXPECT_EQ(loaded, c.error == nullptr);
    if (loaded) {
      EXPECT_NE(output_play(o), 0);
    }
    EXPECT_EQ(wave_fake.calls, c.error == nullptr ? (std::vector<std::string>{"close", "open"})
                                                   : std::vector<std::string>{"close"});
    EXPECT_STREQ(p.error, c.error == nullptr ? "" : c.error);
    // A load that fails leaves nothing of the song before it.
    EXPECT_EQ(p.loaded, c.error == nullptr);
    EXPECT_STREQ(p.module.title, c.error == nullptr ? "Ring test" : "");
    EXPECT_EQ(o.audio_thread != nullptr, c.error == nullptr);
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

  ASSERT_NE(play_memory(other.data(), static_cast<uint32_t>(other.size())), 0);
  // The first song's device is taken down before the new one opens, and the ring starts afresh.
  EXPECT_EQ(wave_fake.calls, (std::vector<std::string>{"close", "open"}));
  EXPECT_STREQ(p.module.title, "Other");
  EXPECT_EQ(o.write_block.load(), 0u);
  EXPECT_EQ(o.audible_block.load(), 0u);
  EXPECT_EQ(std::memcmp(o.ring, ref.bytes.data(), ref.bytes.size()), 0);
  // Nothing of the new song has been heard: its first block is the one being heard.
  EXPECT_EQ(output_time_ms(o), ref.times[0]);
  EXPECT_EQ(output_levels(o), mean_levels_of(15));
}

TEST_F(MusicOutput, VolumeScalesEveryOutputSampleAndSurvivesPlayAndStop) {
  set_volume(p, 64);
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
    set_volume(p, c.volume);
    stop();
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
  ASSERT_NE(output_time_ms(o), 0u);
  ASSERT_NE(output_levels(o), 0u);
  stop();
  EXPECT_STREQ(p.module.title, "");
  EXPECT_EQ(output_time_ms(o), 0u);
  EXPECT_EQ(output_levels(o), 0u);
}

TEST_F(MusicOutput, PauseHoldsThePositionAndResumeGoesOn) {
  // Before any song there is no device to pause.
  output_pause(o);
  output_resume(o);
  EXPECT_TRUE(wave_fake.calls.empty());

  const Reference ref = reference_of(module, 40);
  ASSERT_NE(play(), 0);
  wave_fake_advance(3 * block_bytes);
  settle();
  const uint32_t time = output_time_ms(o);
  output_pause(o);
  wave_fake_advance(5 * block_bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(output_time_ms(o), time);
  EXPECT_EQ(o.write_block.load(), 3u);
  output_resume(o);
  wave_fake_advance(5 * block_bytes);
  settle();
  EXPECT_EQ(output_time_ms(o), ref.times[8]);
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
  const uint32_t time = output_time_ms(o);
  const uint32_t queries = wave_fake.queries.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(wave_fake.queries.load() - queries, 500 / stopped_poll_ms + 2);
  EXPECT_EQ(output_device_stopped(o), device_stalled);
  EXPECT_EQ(output_time_ms(o), time);
  EXPECT_EQ(o.write_block.load(), 3u);

  // The device takes data again: the song goes on from where it stood, nothing lost or skipped.
  wave_fake_advance(5 * block_bytes);
  wait_stopped(0);
  settle();
  EXPECT_EQ(output_time_ms(o), ref.times[8]);
  EXPECT_TRUE(wave_fake.played == std::vector<uint8_t>(ref.bytes.begin(), ref.bytes.begin() + 8 * block_bytes));
  stop();
  EXPECT_EQ(output_device_stopped(o), 0u);
}

TEST_F(MusicOutput, APausedDeviceIsNotStoppedAndThePauseDoesNotCount) {
  ASSERT_NE(play(), 0);
  wave_fake_advance(2 * block_bytes);
  settle();
  output_pause(o);
  std::this_thread::sleep_for(std::chrono::milliseconds(device_stall_ms + 500));
  EXPECT_EQ(output_device_stopped(o), 0u);
  // Resumed, the position still stands: that counts from the resume on, not from the pause.
  const steady::time_point resumed = steady::now();
  output_resume(o);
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
  while (output_device_stopped(o) == 0 && steady::now() < deadline) {
    wave_fake_advance(1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(output_device_stopped(o), device_gone);
  // Nothing more is rendered for it.
  const uint32_t written = o.write_block.load();
  const uint32_t time = output_time_ms(o);
  wave_fake_advance(6 * block_bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * stopped_poll_ms));
  EXPECT_EQ(o.write_block.load(), written);
  EXPECT_EQ(output_time_ms(o), time);

  // A gone device is taken down as usual; the next song starts with its own device.
  wave_fake.calls.clear();
  stop();
  EXPECT_EQ(wave_fake.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(o.audio_thread, nullptr);
  EXPECT_EQ(p.module.heap.blocks, nullptr);
  EXPECT_EQ(output_device_stopped(o), 0u);
  wave_fake.lost.store(0);
  ASSERT_NE(play(), 0);
  EXPECT_EQ(output_device_stopped(o), 0u);
}
}  // namespace
