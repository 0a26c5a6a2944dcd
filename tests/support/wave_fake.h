// SPDX-License-Identifier: MIT
// A sound device that exists only in memory: tests advance its play position by hand and read
// back every byte it has played.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "music/device/wave_device.h"

namespace quor::xm {
struct Output;
}

struct WaveFake {
  // Scripted by the test.
  bool open_fails = false;
  // While non-zero, a wave_position call waits inside the device: the audio thread is held up.
  std::atomic<uint32_t> hold{0};
  // While non-zero, the device says it is gone (wave_lost).
  std::atomic<uint32_t> lost{0};

  // What the device saw.
  std::vector<std::string> calls;  // every operation but wave_position and wave_lost, in order
  WaveFormat format{};
  const uint8_t* ring = nullptr;  // the ring it was opened on, until closed
  uint32_t ring_bytes = 0;
  std::vector<uint8_t> ring_at_open;  // the ring's contents when the device opened on it
  bool is_open = false;
  bool paused = false;
  std::vector<uint8_t> played;        // every byte played since the test's reset
  std::atomic<uint32_t> position{0};  // bytes played since the device opened
  std::atomic<uint32_t> held{0};      // a wave_position call is waiting on `hold`
  std::atomic<uint32_t> closes{0};
  std::atomic<uint32_t> polling{0};  // wave_position calls under way
  std::atomic<uint32_t> queries{0};  // wave_position calls made
  // A close came while a wave_position call was under way.
  std::atomic<uint32_t> closed_under_poll{0};
};
extern WaveFake wave_fake;

// Puts the device back to its start state (closed, nothing scripted).
void wave_fake_reset();
// Plays the next bytes of the ring, looping, if the device is open and not paused.
void wave_fake_advance(uint32_t bytes);
// Waits, at most 10 s, until the output's refill has caught up with every block the device has
// played (the audio thread renders on its own time); false when it did not.
bool wave_fake_settled(const quor::xm::Output& o);
