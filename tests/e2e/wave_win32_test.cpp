// SPDX-License-Identifier: MIT
// The waveOut sound device under Wine. QUOR_SOUND says what the e2e script set up: "none" (no
// device at all) or "file" (Wine's default device is an ALSA file plugin; the script compares the
// captured stream with the song rendered offline). The song is linked into this program as a
// raw-data resource (tests/e2e/song_resource.rc.in) and played from there.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/assets.h"
#include "music/device/output.h"
#include "music/engine/player.h"
#include "music/device/wave_device.h"

using namespace quor::xm;

namespace {
// Too large for the stack.
Player player;
Output output;

// Loads the song from its resource and plays it through the default device.
// As the intro plays it: its thread at the highest priority.
bool play_song_resource() {
  output.player = &player;
  output.realtime = true;
  return song_load_resource(player, nullptr, "QUOR_SONG") != 0 && output_play(output) != 0;
}

std::string sound() {
  const char* s = std::getenv("QUOR_SOUND");
  return s != nullptr ? s : "";
}

constexpr WaveFormat pcm{44100, 2, 16};

// The position after waiting ms.
uint32_t settled_position(WaveDevice* d, DWORD ms) {
  Sleep(ms);
  return wave_position(d);
}
}  // namespace

TEST(WaveWin32, WithoutADeviceTheSongStaysSilent) {
  if (sound() != "none") GTEST_SKIP() << "a device is set up";
  static int16_t ring[32768];
  EXPECT_EQ(wave_open(pcm, ring, sizeof ring), nullptr);
  output.player = &player;
  ASSERT_NE(song_load_memory(player, song_xm, song_xm_size), 0) << player.error;
  EXPECT_EQ(output_play(output), 0);
  EXPECT_STREQ(player.error, "") << "the song loads; only the device is missing";
  EXPECT_TRUE(player.loaded) << "a song that finds no device stays loaded";
  EXPECT_EQ(output.wave_device, nullptr);
  EXPECT_EQ(output.audio_thread, nullptr);
  song_unload(player);
}

TEST(WaveWin32, LoopingRingPositionPauseAndClose) {
  if (sound() != "file") GTEST_SKIP() << "no device set up";
  static int16_t ring[32768];
  EXPECT_EQ(wave_open(pcm, ring, sizeof ring - 2), nullptr) << "a ring of part of a frame more";
  EXPECT_EQ(wave_open({44100, 0, 16}, ring, sizeof ring), nullptr) << "no channels";
  WaveDevice* d = wave_open(pcm, ring, sizeof ring);
  ASSERT_NE(d, nullptr);
  // Each player its own device: a second opens beside the first and closes again.
  static int16_t other[4096];
  WaveDevice* e = wave_open(pcm, other, sizeof other);
  ASSERT_NE(e, nullptr) << "a second device while one is open: " << wave_open_error();
  wave_close(e);
  EXPECT_FALSE(wave_lost(d));
  // The ring loops: the position runs past the ring's length without another write.
  const DWORD give_up = GetTickCount() + 5000;
  while (wave_position(d) <= 3 * sizeof ring && GetTickCount() < give_up) Sleep(10);
  const uint32_t looped = wave_position(d);
  EXPECT_GT(looped, 3 * sizeof ring);
  EXPECT_EQ(looped % 4, 0u) << "not whole frames";

  wave_pause(d);
  const uint32_t paused = settled_position(d, 100);
  EXPECT_EQ(settled_position(d, 200), paused) << "the position moves while paused";
  wave_resume(d);
  EXPECT_GT(settled_position(d, 200), paused);
  wave_close(d);
  // Closed: the next open gets the device again, its position counted afresh.
  d = wave_open(pcm, ring, sizeof ring);
  ASSERT_NE(d, nullptr);
  EXPECT_LT(wave_position(d), 3 * sizeof ring);
  wave_close(d);
}

// Plays the song from its resource for a while; the script compares what the device got.
TEST(WaveWin32, PlaysTheSongFromItsResource) {
  if (sound() != "file") GTEST_SKIP() << "no device set up";
  ASSERT_TRUE(play_song_resource()) << player.error;
  ASSERT_NE(output.audio_thread, nullptr);
  EXPECT_EQ(GetThreadPriority(static_cast<HANDLE>(output.audio_thread)), THREAD_PRIORITY_TIME_CRITICAL);
  Sleep(1500);
  EXPECT_GT(output_time_ms(output), 0u);
  output_halt(output);
  EXPECT_EQ(output.wave_device, nullptr);
  EXPECT_EQ(output.audio_thread, nullptr);
  song_unload(player);
}

// The device takes no more data about a second into the song (the script's sink stops reading):
// its position stands, the song is reported stopped and waits.
TEST(WaveWin32, ADeviceThatStallsIsStoppedAndTheSongWaits) {
  if (sound() != "stall") GTEST_SKIP() << "no stalling device set up";
  ASSERT_TRUE(play_song_resource()) << player.error;
  const DWORD give_up = GetTickCount() + 20000;
  while (output_device_stopped(output) == 0 && GetTickCount() < give_up) Sleep(10);
  ASSERT_EQ(output_device_stopped(output), device_stalled);
  const uint32_t time = output_time_ms(output);
  EXPECT_GT(time, 0u);
  Sleep(300);
  EXPECT_EQ(output_time_ms(output), time);
  std::printf("stopped at %u ms of the song\n", time);
  std::fflush(stdout);
  // Not taken down: the driver is stuck in a write that does not return, and waveOutReset
  // would wait on it. The process's end takes the device.
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
