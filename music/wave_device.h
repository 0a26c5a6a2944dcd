// The seam to the sound device, in the shape of a wave output device that plays one looping
// buffer: open the default device for a PCM format, prepare the buffer's header, write it once,
// then only ask for the play position until the device is reset. One implementation file per
// backend; the playback control is written once against these operations.
//
// Results that the player does not examine are not returned. The device handle is opaque;
// null means no device.
#pragma once
#include <cstdint>

// The 16-byte PCM format record.
struct WaveFormat {
  uint16_t format_tag;  // wave_format_pcm
  uint16_t channels;
  uint32_t samples_per_second;
  uint32_t average_bytes_per_second;
  uint16_t block_align;
  uint16_t bits_per_sample;
};
constexpr uint16_t wave_format_pcm = 1;

// One buffer handed to the device.
struct WaveHeader {
  void* data;
  uint32_t buffer_length;  // bytes
  uint32_t flags;          // wave_begin_loop | wave_end_loop: play it again and again until reset
  uint32_t loops;          // 0xFFFFFFFF with the loop flags
};
constexpr uint32_t wave_begin_loop = 4;
constexpr uint32_t wave_end_loop = 8;

struct WaveDevice;

// Opens the default output device for the format; null when there is none or it refuses the
// format.
WaveDevice* wave_open(const WaveFormat& format);
void wave_prepare(WaveDevice* device, WaveHeader* header);
// Starts playing the header's buffer. A looping header is played over and over, reading the
// buffer's current contents on every pass, until wave_reset.
void wave_write(WaveDevice* device, WaveHeader* header);
// Bytes played since playback started; wraps at 2^32. Called from the audio thread while the
// other operations run on the thread that owns the device.
uint32_t wave_position(WaveDevice* device);
// Whether the device has said that it takes no more data (unplugged, its sound server gone).
// Asked from the audio thread, like wave_position. A backend that cannot tell answers false; a
// position that stands still says the rest.
bool wave_lost(WaveDevice* device);
// Playback stops and the position stands still until wave_restart.
void wave_pause(WaveDevice* device);
void wave_restart(WaveDevice* device);
// Stops playback and hands the buffer back; the position starts again from 0.
void wave_reset(WaveDevice* device);
void wave_unprepare(WaveDevice* device, WaveHeader* header);
void wave_close(WaveDevice* device);
