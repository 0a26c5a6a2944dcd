// A sound device that exists only in memory: tests advance its play position by hand and read
// back every byte it has played.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "music/wave_device.h"

struct NullWave {
  // Scripted by the test.
  bool open_fails = false;
  // While non-zero, a wave_position call waits inside the device: the audio thread is held up.
  std::atomic<uint32_t> hold{0};
  // While non-zero, the device says it is gone (wave_lost).
  std::atomic<uint32_t> lost{0};

  // What the device saw.
  std::vector<std::string> calls;  // every operation but wave_position, in order
  WaveFormat format{};
  WaveHeader* header = nullptr;  // the header written, until reset
  bool is_open = false;
  bool paused = false;
  std::vector<uint8_t> played;        // every byte played since the device was opened
  std::atomic<uint32_t> position{0};  // bytes played since playback started
  std::atomic<uint32_t> held{0};      // a wave_position call is waiting on `hold`
  std::atomic<uint32_t> resets{0};
  std::atomic<uint32_t> polling{0};  // wave_position calls under way
  std::atomic<uint32_t> queries{0};  // wave_position calls made
  // A reset or close came while a wave_position call was under way.
  std::atomic<uint32_t> closed_under_poll{0};
};
extern NullWave null_wave;

// Puts the device back to its start state (closed, nothing scripted).
void null_wave_reset();
// Plays the next bytes of the written buffer, looping, if it plays and is not paused.
void null_wave_advance(uint32_t bytes);
