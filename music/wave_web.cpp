// SPDX-License-Identifier: MIT
// The sound device in a browser: Web Audio's render callback pulls the looping ring, from
// wherever the play position stands, straight out of the ring's current contents. The callback
// runs in the same module instance as the player (inside an AudioWorklet), so nothing is shared
// between threads.
#include "music/wave_web.h"

#include <cstring>

namespace {
struct WebWave : WaveDevice {
  bool open;
  bool paused;
  const int16_t* data;
  uint32_t length;  // bytes
  uint32_t played;  // bytes handed to the output since the device opened; wraps
  uint32_t cursor;  // the next frame of the ring to hand over
};
WebWave web_wave;

uint32_t web_position(WaveDevice*) { return web_wave.played; }
void web_pause(WaveDevice*) { web_wave.paused = true; }
void web_resume(WaveDevice*) { web_wave.paused = false; }
void web_close(WaveDevice*) { web_wave = WebWave{}; }

// The output cannot say that it has gone: no lost.
constexpr WaveDeviceOps web_ops{web_position, nullptr, web_pause, web_resume, web_close};
}  // namespace

const char* wave_open_error() { return ""; }

WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes) {
  // Web Audio is fed 44100 Hz stereo from 16-bit samples here; the context is made at that rate.
  if (web_wave.open || format.channels != 2 || format.bits_per_sample != 16 || format.frames_per_second != 44100 ||
      ring == nullptr || bytes < 4 || bytes % 4 != 0)
    return nullptr;
  web_wave = WebWave{};
  web_wave.ops = &web_ops;
  web_wave.open = true;
  web_wave.data = static_cast<const int16_t*>(ring);
  web_wave.length = bytes;
  return &web_wave;
}

int32_t wave_web_pull(float* left, float* right, int32_t frames) {
  if (frames <= 0) return 0;
  if (!web_wave.open || web_wave.paused) {
    std::memset(left, 0, sizeof(float) * static_cast<size_t>(frames));
    std::memset(right, 0, sizeof(float) * static_cast<size_t>(frames));
    return 0;
  }
  const uint32_t ring_frames = web_wave.length / 4;
  uint32_t at = web_wave.cursor;
  for (int32_t i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(web_wave.data[2 * at]) * (1.0f / 32768);
    right[i] = static_cast<float>(web_wave.data[2 * at + 1]) * (1.0f / 32768);
    if (++at == ring_frames) at = 0;
  }
  web_wave.cursor = at;
  web_wave.played += static_cast<uint32_t>(frames) * 4;
  return frames;
}
