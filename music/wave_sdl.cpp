// SPDX-License-Identifier: MIT
// The sound device through SDL2: SDL's audio callback pulls the looping ring, from wherever the
// play position stands, straight out of the ring's current contents.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "music/wave_device.h"

namespace {
struct SdlWave : WaveDevice {
  SDL_AudioDeviceID id;
  // Set before the device is opened; the callback only reads them.
  const uint8_t* data;
  uint32_t length;
  std::atomic<uint32_t> played;  // bytes handed to SDL since the device opened
};
SdlWave sdl_wave;

void pull(void* user, Uint8* stream, int len) {
  auto* d = static_cast<SdlWave*>(user);
  auto n = static_cast<uint32_t>(len);
  // Acquiring the position orders these reads after everything the audio thread wrote to the
  // ring before its last position query; releasing it orders them before what it writes after
  // its next one.
  uint32_t at = d->played.load(std::memory_order_acquire) % d->length;
  for (uint32_t done = 0; done < n;) {
    const uint32_t run = n - done < d->length - at ? n - done : d->length - at;
    std::memcpy(stream + done, d->data + at, run);
    done += run;
    at = (at + run) % d->length;
  }
  d->played.fetch_add(n, std::memory_order_release);
}

// Sound libraries under SDL (ALSA above all) print their probing failures to stderr; a missing
// sound device is an ordinary case here and is reported by the caller, or not at all.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(2)) {
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, 2);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

uint32_t sdl_position(WaveDevice* device) {
  // A read-modify-write, so that it also publishes the caller's writes to the ring.
  return static_cast<SdlWave*>(device)->played.fetch_add(0, std::memory_order_acq_rel);
}

// SDL keeps calling back a device it has found gone (its events say SDL_AUDIODEVICEREMOVED),
// so the position goes on moving; only the device's status tells.
bool sdl_lost(WaveDevice* device) {
  return SDL_GetAudioDeviceStatus(static_cast<SdlWave*>(device)->id) == SDL_AUDIO_STOPPED;
}

void sdl_pause(WaveDevice* device) { SDL_PauseAudioDevice(static_cast<SdlWave*>(device)->id, 1); }

void sdl_resume(WaveDevice* device) { SDL_PauseAudioDevice(static_cast<SdlWave*>(device)->id, 0); }

void sdl_close(WaveDevice* device) {
  auto* d = static_cast<SdlWave*>(device);
  // Closing waits for a callback under way to finish; none runs after it.
  SDL_CloseAudioDevice(d->id);
  d->id = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

constexpr WaveDeviceOps sdl_ops{sdl_position, sdl_lost, sdl_pause, sdl_resume, sdl_close};
}  // namespace

WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes) {
  const uint32_t frame_bytes = uint32_t{format.channels} * format.bits_per_sample / 8;
  if (sdl_wave.id != 0 || format.channels == 0 || format.channels > 8 ||
      (format.bits_per_sample != 16 && format.bits_per_sample != 8) || ring == nullptr || bytes == 0 ||
      bytes % frame_bytes != 0) {
    return nullptr;
  }
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  sdl_wave.ops = &sdl_ops;
  sdl_wave.data = static_cast<const uint8_t*>(ring);
  sdl_wave.length = bytes;
  sdl_wave.played.store(0);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.frames_per_second);
  want.format = format.bits_per_sample == 16 ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = pull;
  want.userdata = &sdl_wave;
  SDL_AudioSpec have{};
  // SDL converts to whatever the hardware takes; the ring is always read in the format given.
  sdl_wave.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (sdl_wave.id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // Opened paused: the callback starts with the first unpause.
  SDL_PauseAudioDevice(sdl_wave.id, 0);
  return &sdl_wave;
}
