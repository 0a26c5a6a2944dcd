// The sound device through SDL2: SDL's audio callback pulls the looping buffer, from wherever the
// play position stands, straight out of the buffer's current contents.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "music/wave_device.h"

struct WaveDevice {
  SDL_AudioDeviceID id;
  // Set before `playing` is raised and read by the callback only after it has seen it raised.
  const uint8_t* data;
  uint32_t length;
  std::atomic<uint32_t> playing;
  std::atomic<uint32_t> played;  // bytes handed to SDL since playback started
  bool paused;                   // by wave_pause, until wave_restart
};

namespace {
WaveDevice sdl_wave;

void pull(void* user, Uint8* stream, int len) {
  auto* d = static_cast<WaveDevice*>(user);
  auto n = static_cast<uint32_t>(len);
  if (d->playing.load(std::memory_order_acquire) == 0 || d->length == 0) {
    std::memset(stream, 0, n);
    return;
  }
  // Acquiring the position orders these reads after everything the audio thread wrote to the
  // buffer before its last position query; releasing it orders them before what it writes
  // after its next one.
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
}  // namespace

WaveDevice* wave_open(const WaveFormat& format) {
  if (sdl_wave.id != 0 || format.format_tag != wave_format_pcm || format.channels == 0 || format.channels > 8 ||
      (format.bits_per_sample != 16 && format.bits_per_sample != 8) ||
      format.block_align != format.channels * format.bits_per_sample / 8) {
    return nullptr;
  }
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  sdl_wave.data = nullptr;
  sdl_wave.length = 0;
  sdl_wave.playing.store(0);
  sdl_wave.played.store(0);
  sdl_wave.paused = false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.samples_per_second);
  want.format = format.bits_per_sample == 16 ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = pull;
  want.userdata = &sdl_wave;
  SDL_AudioSpec have{};
  // SDL converts to whatever the hardware takes; the buffer is always read in the format given.
  sdl_wave.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (sdl_wave.id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return &sdl_wave;
}

void wave_prepare(WaveDevice*, WaveHeader*) {}

void wave_write(WaveDevice* d, WaveHeader* header) {
  if (d == nullptr || header == nullptr) return;
  d->data = static_cast<const uint8_t*>(header->data);
  d->length = header->buffer_length;
  d->played.store(0);
  d->playing.store(1, std::memory_order_release);
  if (!d->paused) SDL_PauseAudioDevice(d->id, 0);
}

uint32_t wave_position(WaveDevice* d) {
  if (d == nullptr) return 0;
  // A read-modify-write, so that it also publishes the caller's writes to the buffer.
  return d->played.fetch_add(0, std::memory_order_acq_rel);
}

// SDL keeps calling back a device it has found gone (its events say SDL_AUDIODEVICEREMOVED),
// so the position goes on moving; only the device's status tells.
bool wave_lost(WaveDevice* d) {
  return d != nullptr && d->id != 0 && SDL_GetAudioDeviceStatus(d->id) == SDL_AUDIO_STOPPED;
}

void wave_pause(WaveDevice* d) {
  if (d == nullptr) return;
  d->paused = true;
  SDL_PauseAudioDevice(d->id, 1);
}

void wave_restart(WaveDevice* d) {
  if (d == nullptr) return;
  d->paused = false;
  if (d->playing.load() != 0) SDL_PauseAudioDevice(d->id, 0);
}

void wave_reset(WaveDevice* d) {
  if (d == nullptr) return;
  // Pausing waits for a callback under way to finish; none runs after it.
  SDL_PauseAudioDevice(d->id, 1);
  d->playing.store(0);
  d->played.store(0);
}

void wave_unprepare(WaveDevice*, WaveHeader*) {}

void wave_close(WaveDevice* d) {
  if (d == nullptr || d->id == 0) return;
  SDL_CloseAudioDevice(d->id);
  d->id = 0;
  d->playing.store(0);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
