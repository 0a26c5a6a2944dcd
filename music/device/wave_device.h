// SPDX-License-Identifier: MIT
// The seam to the sound device: the device plays one looping ring of bytes over and over, each
// pass reading the ring's current contents, and says how far it has got. The caller keeps the
// ring filled ahead of the play position; that refill is written once, outside the backends.
//
// A build links one backend, which provides wave_open. The device it opens carries its own
// operations, so a build that has no device at all provides wave_open alone.
#pragma once
#include <cstdint>

// Interleaved integer PCM: 16-bit samples are signed, 8-bit ones unsigned.
struct WaveFormat {
  uint32_t frames_per_second;
  uint16_t channels;
  uint16_t bits_per_sample;
};

struct WaveDevice;

struct WaveDeviceOps {
  uint32_t (*position)(WaveDevice* device);
  bool (*lost)(WaveDevice* device);  // null where the device cannot tell
  void (*pause)(WaveDevice* device);
  void (*resume)(WaveDevice* device);
  void (*close)(WaveDevice* device);
};

// What every backend's device begins with.
struct WaveDevice {
  const WaveDeviceOps* ops;
};

// Opens the default output device for the format and starts it playing the ring: bytes long, a
// whole number of frames, filled before the call and left in place until wave_close. Null when
// there is no device or it refuses the format. Where the backend can, several may be open at
// once, one for each ring.
WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes);
// Why the last wave_open on any thread failed, in a few words ("" when it did not, or the
// backend cannot say).
const char* wave_open_error();

// Bytes played since the device opened; wraps at 2^32. Asked from the audio thread while the
// other calls come from the thread that opened the device. It also orders the caller's writes to
// the ring before the device's later reads of it.
inline uint32_t wave_position(WaveDevice* device) { return device->ops->position(device); }
// Whether the device has said that it takes no more data (unplugged, its sound server gone).
// Asked from the audio thread, like wave_position. False where the device cannot tell; a position
// that stands still says the rest.
inline bool wave_lost(WaveDevice* device) { return device->ops->lost != nullptr && device->ops->lost(device); }
// Playback stops and the position stands still until wave_resume.
inline void wave_pause(WaveDevice* device) { device->ops->pause(device); }
inline void wave_resume(WaveDevice* device) { device->ops->resume(device); }
// Stops playback for good and gives the ring back; the device is gone after it.
inline void wave_close(WaveDevice* device) { device->ops->close(device); }
