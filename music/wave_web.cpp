// The sound device in a browser: Web Audio's render callback pulls the looping buffer, from
// wherever the play position stands, straight out of the buffer's current contents. The callback
// runs in the same module instance as the player (inside an AudioWorklet), so nothing is shared
// between threads.
#include "music/wave_web.h"

#include <cstring>

namespace {
struct WebWave {
  bool open;
  bool paused;
  const int16_t* data;  // null until written
  uint32_t length;      // bytes
  uint32_t played;      // bytes handed to the output since playback started; wraps
  uint32_t cursor;      // the next frame of the buffer to hand over
};
WebWave web_wave;
}  // namespace

struct WaveDevice {};
namespace {
WaveDevice device;
}

WaveDevice* wave_open(const WaveFormat& format) {
  // Web Audio is fed 44100 Hz stereo from 16-bit samples here; the context is made at that rate.
  if (web_wave.open || format.format_tag != wave_format_pcm || format.channels != 2 || format.bits_per_sample != 16 ||
      format.block_align != 4 || format.samples_per_second != 44100)
    return nullptr;
  web_wave = WebWave{};
  web_wave.open = true;
  return &device;
}

void wave_prepare(WaveDevice*, WaveHeader*) {}

void wave_write(WaveDevice* d, WaveHeader* header) {
  if (d == nullptr || header == nullptr || header->buffer_length < 4) return;
  web_wave.data = static_cast<const int16_t*>(header->data);
  web_wave.length = header->buffer_length & ~3u;
  web_wave.played = 0;
  web_wave.cursor = 0;
}

uint32_t wave_position(WaveDevice* d) { return d != nullptr ? web_wave.played : 0; }
// The output cannot say that it has gone; a position that stands still says the rest.
bool wave_lost(WaveDevice*) { return false; }

void wave_pause(WaveDevice* d) {
  if (d != nullptr) web_wave.paused = true;
}

void wave_restart(WaveDevice* d) {
  if (d != nullptr) web_wave.paused = false;
}

void wave_reset(WaveDevice* d) {
  if (d == nullptr) return;
  web_wave.data = nullptr;
  web_wave.length = 0;
  web_wave.played = 0;
  web_wave.cursor = 0;
}

void wave_unprepare(WaveDevice*, WaveHeader*) {}

void wave_close(WaveDevice* d) {
  if (d != nullptr) web_wave = WebWave{};
}

int32_t wave_web_pull(float* left, float* right, int32_t frames) {
  if (frames <= 0) return 0;
  if (!web_wave.open || web_wave.paused || web_wave.data == nullptr) {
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
