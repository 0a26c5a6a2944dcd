// SPDX-License-Identifier: MIT
// The SDL sound device through SDL's disk driver, which writes everything played to a file: the
// looping ring is played over and over from its current contents, the position counts the
// bytes played and stands still while paused, and a missing driver means no device. A write that
// fails is the disk driver's way of losing its device: SDL disables it and posts
// SDL_AUDIODEVICEREMOVED, as it does for a headset pulled out.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/device/wave_device.h"

namespace {
constexpr WaveFormat pcm{44100, 2, 16};
constexpr uint32_t ring_bytes = 65536;
constexpr uint32_t frames = ring_bytes / 4;

bool wait_position(WaveDevice* d, uint64_t at_least) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (wave_position(d) < at_least) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(WaveSdl, NoSuchDriverMeansNoDevice) {
  static int16_t ring[1024];
  setenv("SDL_AUDIODRIVER", "nonesuch", 1);
  EXPECT_EQ(wave_open(pcm, ring, sizeof ring), nullptr);
}

TEST(WaveSdl, WhatItCannotPlayOpensNothing) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  static int16_t ring[1024];
  struct Case {
    const char* what;
    WaveFormat format;
    const void* ring;
    uint32_t bytes;
  };
  const Case cases[] = {
      {"no ring", pcm, nullptr, sizeof ring},
      {"an empty ring", pcm, ring, 0},
      {"a ring of part of a frame more", pcm, ring, sizeof ring - 2},
      {"no channels", {44100, 0, 16}, ring, sizeof ring},
      {"24-bit samples", {44100, 2, 24}, ring, 1536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wave_open(c.format, c.ring, c.bytes), nullptr);
  }
  // Refused, they left the device free for what it can play: 8-bit mono.
  WaveDevice* d = wave_open({22050, 1, 8}, ring, 3);
  ASSERT_NE(d, nullptr);
  wave_close(d);
}

TEST(WaveSdl, PlaysTheLoopFromItsCurrentContents) {
  const std::string file = testing::TempDir() + "wave_sdl_test.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

  // Frame f holds f + 1 on the left and the pass it was written for on the right.
  static int16_t ring[frames * 2];
  for (uint32_t f = 0; f < frames; ++f) {
    ring[2 * f] = static_cast<int16_t>(f + 1);
    ring[2 * f + 1] = 1;
  }
  WaveDevice* d = wave_open(pcm, ring, ring_bytes);
  ASSERT_NE(d, nullptr);

  // Early in the second pass, the last four blocks are written anew.
  ASSERT_TRUE(wait_position(d, ring_bytes + 2 * 4096));
  for (uint32_t f = 12 * 1024; f < frames; ++f) ring[2 * f + 1] = 2;
  ASSERT_LT(wave_position(d), ring_bytes + 11 * 4096) << "the machine was too slow to change the ring in time";
  ASSERT_TRUE(wait_position(d, 3 * ring_bytes));

  wave_pause(d);
  const uint32_t paused_at = wave_position(d);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(wave_position(d), paused_at);
  wave_resume(d);
  EXPECT_TRUE(wait_position(d, paused_at + 4096));
  wave_close(d);

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> got(raw.size() / 2);
  std::memcpy(got.data(), raw.data(), got.size() * 2);
  // The driver writes silence until playback starts.
  size_t start = 0;
  while (start + 1 < got.size() && got[start] == 0 && got[start + 1] == 0) start += 2;
  ASSERT_GE(got.size() - start, size_t{3} * frames * 2);
  int32_t wrong = 0;
  for (uint32_t pass = 0; pass < 3; ++pass) {
    for (uint32_t f = 0; f < frames; ++f) {
      const size_t at = start + (size_t{pass} * frames + f) * 2;
      const int16_t marker = pass > 0 && f >= 12 * 1024 ? 2 : 1;
      wrong += got[at] != static_cast<int16_t>(f + 1) || got[at + 1] != marker;
    }
  }
  EXPECT_EQ(wrong, 0);
  if (wrong == 0) std::remove(file.c_str());
}
TEST(WaveSdl, ADeviceWhoseReaderLeavesIsLostAndStillClosesCleanly) {
  // The device is a pipe: a reader takes two passes of the ring and goes away, and the next write
  // fails (with EPIPE, not the signal).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string fifo = testing::TempDir() + "wave_sdl_test.fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
  size_t taken = 0;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n = 0;
    while (taken < 2 * ring_bytes && (n = read(fd, buffer, sizeof buffer)) > 0) taken += static_cast<size_t>(n);
    close(fd);
  });
  static int16_t ring[frames * 2];
  WaveDevice* d = wave_open(pcm, ring, ring_bytes);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(wave_lost(d)) << "just opened";
  ASSERT_TRUE(wait_position(d, ring_bytes / 2));
  wave_pause(d);
  EXPECT_FALSE(wave_lost(d)) << "paused";
  wave_resume(d);
  EXPECT_FALSE(wave_lost(d)) << "playing";

  reader.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!wave_lost(d) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(wave_lost(d)) << "the device lost its reader after " << taken << " bytes";
  // What SDL tells the program about the same device.
  SDL_Event e{};
  int32_t removed = 0;
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) > 0)
    removed += e.adevice.iscapture == 0 ? 1 : 0;
  EXPECT_EQ(removed, 1);

  wave_close(d);
  std::remove(fifo.c_str());
  // Taken down, the next open gets a device again.
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  d = wave_open(pcm, ring, ring_bytes);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(wave_lost(d));
  wave_close(d);
}
}  // namespace

// Each player its own device: two rings play at once, and closing one leaves the other playing.
TEST(WaveSdl, SeveralDevicesPlayAtOnce) {
  // The disk driver writes each device to the file named as it opens.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  static int16_t first[frames * 2], second[frames * 2];
  setenv("SDL_DISKAUDIOFILE", (testing::TempDir() + "wave_sdl_first.raw").c_str(), 1);
  WaveDevice* a = wave_open(pcm, first, ring_bytes);
  setenv("SDL_DISKAUDIOFILE", (testing::TempDir() + "wave_sdl_second.raw").c_str(), 1);
  WaveDevice* b = wave_open(pcm, second, ring_bytes);
  ASSERT_NE(a, nullptr) << wave_open_error();
  ASSERT_NE(b, nullptr) << wave_open_error();
  EXPECT_TRUE(wait_position(a, 2 * 4096));
  EXPECT_TRUE(wait_position(b, 2 * 4096));
  wave_close(a);
  const uint32_t at = wave_position(b);
  EXPECT_TRUE(wait_position(b, at + 2 * 4096)) << "the second device stopped with the first";
  wave_close(b);
}
