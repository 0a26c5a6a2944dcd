// SPDX-License-Identifier: MIT
// The sound device through SDL2: SDL's audio callback pulls the looping ring, from wherever the
// play position stands, straight out of the ring's current contents. SDL is loaded when the first
// device opens, so that a program that never plays through a device needs none of it; it is
// asked to install no signal handlers, since a program's signals are its own.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "music/device/wave_device.h"

namespace {
struct SdlWave : WaveDevice {
  SDL_AudioDeviceID id;
  // Set before the device is opened; the callback only reads them.
  const uint8_t* data;
  uint32_t length;
  std::atomic<uint32_t> played;  // bytes handed to SDL since the device opened
};

// The calls taken from the library.
struct Sdl {
  int (*init)(Uint32);
  void (*quit)(Uint32);
  SDL_AudioDeviceID (*open)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  void (*close)(SDL_AudioDeviceID);
  void (*pause)(SDL_AudioDeviceID, int);
  SDL_AudioStatus (*status)(SDL_AudioDeviceID);
  const char* (*error)();
  SDL_bool (*hint)(const char*, const char*, SDL_HintPriority);
};
std::atomic<const Sdl*> sdl{nullptr};
Sdl sdl_calls;
std::atomic<int> sdl_loading{0};

// Why the last open on this thread failed, for wave_open_error.
thread_local char open_error[160];
// SDL's audio subsystem is one for the process, and opening and closing its devices is not safe
// from several threads at once: those calls take turns (they are rare and short).
std::mutex sdl_calls_lock;

template <typename F>
bool take(void* library, const char* name, F& to) {
  to = reinterpret_cast<F>(dlsym(library, name));
  return to != nullptr;
}

// The library's calls; null when it is not there. Loaded once, by the first thread that asks.
const Sdl* load_sdl() {
  if (const Sdl* s = sdl.load(std::memory_order_acquire); s != nullptr) return s;
  // Another thread loading it meanwhile takes a moment: this one waits for it.
  for (int idle = 0; !sdl_loading.compare_exchange_weak(idle, 1); idle = 0) {
    if (const Sdl* s = sdl.load(std::memory_order_acquire); s != nullptr) return s;
  }
  if (const Sdl* s = sdl.load(std::memory_order_acquire); s != nullptr) {
    sdl_loading.store(0);
    return s;
  }
  void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::snprintf(open_error, sizeof open_error, "SDL2 is not installed (libSDL2-2.0.so.0: %s)", dlerror());
    sdl_loading.store(0);
    return nullptr;
  }
  Sdl& s = sdl_calls;
  if (!take(library, "SDL_InitSubSystem", s.init) || !take(library, "SDL_QuitSubSystem", s.quit) ||
      !take(library, "SDL_OpenAudioDevice", s.open) || !take(library, "SDL_CloseAudioDevice", s.close) ||
      !take(library, "SDL_PauseAudioDevice", s.pause) || !take(library, "SDL_GetAudioDeviceStatus", s.status) ||
      !take(library, "SDL_GetError", s.error) || !take(library, "SDL_SetHintWithPriority", s.hint)) {
    std::snprintf(open_error, sizeof open_error, "the SDL2 library lacks the calls it should have");
    dlclose(library);
    sdl_loading.store(0);
    return nullptr;
  }
  sdl.store(&s, std::memory_order_release);
  return &s;
}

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

uint32_t sdl_position(WaveDevice* device) {
  // A read-modify-write, so that it also publishes the caller's writes to the ring.
  return static_cast<SdlWave*>(device)->played.fetch_add(0, std::memory_order_acq_rel);
}

// SDL keeps calling back a device it has found gone (its events say SDL_AUDIODEVICEREMOVED),
// so the position goes on moving; only the device's status tells.
bool sdl_lost(WaveDevice* device) {
  return sdl.load()->status(static_cast<SdlWave*>(device)->id) == SDL_AUDIO_STOPPED;
}

void sdl_pause(WaveDevice* device) { sdl.load()->pause(static_cast<SdlWave*>(device)->id, 1); }

void sdl_resume(WaveDevice* device) { sdl.load()->pause(static_cast<SdlWave*>(device)->id, 0); }

void sdl_close(WaveDevice* device) {
  auto* d = static_cast<SdlWave*>(device);
  const Sdl& s = *sdl.load();
  const std::lock_guard<std::mutex> turn(sdl_calls_lock);
  // Closing waits for a callback under way to finish; none runs after it.
  s.close(d->id);
  s.quit(SDL_INIT_AUDIO);
  delete d;
}

constexpr WaveDeviceOps sdl_ops{sdl_position, sdl_lost, sdl_pause, sdl_resume, sdl_close};
}  // namespace

WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes) {
  open_error[0] = 0;
  const uint32_t frame_bytes = uint32_t{format.channels} * format.bits_per_sample / 8;
  if (format.channels == 0 || format.channels > 8 || (format.bits_per_sample != 16 && format.bits_per_sample != 8) ||
      ring == nullptr || bytes == 0 || bytes % frame_bytes != 0) {
    std::snprintf(open_error, sizeof open_error, "the sound format is not one a device takes");
    return nullptr;
  }
  const Sdl* s = load_sdl();
  if (s == nullptr) return nullptr;
  const std::lock_guard<std::mutex> turn(sdl_calls_lock);
  // Only where the program has not asked otherwise (an environment variable overrides this).
  s->hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
  if (s->init(SDL_INIT_AUDIO) != 0) {
    std::snprintf(open_error, sizeof open_error, "%s", s->error());
    return nullptr;
  }
  auto* d = new (std::nothrow) SdlWave{};
  if (d == nullptr) {
    s->quit(SDL_INIT_AUDIO);
    std::snprintf(open_error, sizeof open_error, "out of memory");
    return nullptr;
  }
  d->ops = &sdl_ops;
  d->data = static_cast<const uint8_t*>(ring);
  d->length = bytes;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.frames_per_second);
  want.format = format.bits_per_sample == 16 ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = pull;
  want.userdata = d;
  SDL_AudioSpec have{};
  // SDL converts to whatever the hardware takes; the ring is always read in the format given.
  d->id = s->open(nullptr, 0, &want, &have, 0);
  if (d->id == 0) {
    std::snprintf(open_error, sizeof open_error, "%s", s->error());
    delete d;
    s->quit(SDL_INIT_AUDIO);
    return nullptr;
  }
  // Opened paused: the callback starts with the first unpause.
  s->pause(d->id, 0);
  return d;
}

const char* wave_open_error() { return open_error; }
