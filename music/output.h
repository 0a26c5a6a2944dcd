// Playback control: the song looped through the sound device, a ring of blocks kept filled by
// the audio thread. Part of the player's public face (music/player.h includes it).
#pragma once
#include <atomic>
#include <cstdint>

#include "music/wave_device.h"

struct AudioOutput {
  WaveDevice* wave_device;  // null when closed
  WaveHeader wave_header;   // the whole ring, looping
  void* audio_thread;       // null when no thread runs
  double started_at;        // clock_seconds when the device started, before the thread did
  // Shared with the audio thread.
  std::atomic<uint32_t> paused;          // by music_pause, until music_resume
  std::atomic<uint32_t> device_stopped;  // what music_device_stopped answers
};
extern AudioOutput audio_output;

// A device whose play position stands this long while it plays and is not paused counts as
// stopped: 43 blocks that should have been heard.
constexpr uint32_t device_stall_ms = 1000;
// How often the audio thread looks at a stopped device.
constexpr uint32_t stopped_poll_ms = 50;

// Stops whatever plays, then plays the module from source: mode 1 memory (size bytes at source),
// 2 and above a file (source names it), 0 and below a raw-data resource. A null source only
// stops. Non-zero when the song plays; 0 when there is no sound device or the module does not
// load, with nothing left open.
int32_t music_play(const void* source, uint32_t size, int32_t mode);
// music_play without the audio thread: the song loaded and started, the whole ring rendered and
// handed to the device. 0 when it cannot play, with player.load_error empty when it was the
// device. For a platform with no threads, whose output refills the ring itself.
int32_t music_start(const void* source, uint32_t size, int32_t mode);
// Ends the audio thread, then closes the device and frees the song. Returns 0.
int32_t music_stop();
// Pause and resume the device if it is open; the audio thread idles while the position stands.
void music_pause();
void music_resume();
// Mean absolute level of the block rendered last: left in the upper 16 bits, right in the lower.
uint32_t music_get_levels();
// The song time in ms at the end of the block being heard.
uint32_t music_get_time_ms();
// Whether the sound device takes no data though it should: device_gone when it has said so (its
// driver still answers, so music_stop takes it down as usual), device_stalled when its position
// has stood for device_stall_ms while playing and not paused (its driver may be stuck in a call
// that does not return, and closing the device would wait on that call). The song stands still
// meanwhile; a stalled device whose position moves again plays on from there. 0 when it takes
// data, or none is open.
constexpr uint32_t device_stalled = 1;
constexpr uint32_t device_gone = 2;
uint32_t music_device_stopped();
// The loaded song's title; empty when none plays.
const char* music_get_title();
