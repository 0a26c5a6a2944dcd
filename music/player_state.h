// SPDX-License-Identifier: MIT
// The state the player shares between its rooms and with the audio output: the ring, the
// blocks' levels and times, the module's source, the song's heap and the sound device. Only the
// fields marked shared are touched by more than one thread; they are whole 32-bit atomic values.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "music/player.h"

struct XmHeap;
struct WaveDevice;

// The ring the sound device loops over: 16 blocks, 64 KiB.
constexpr int32_t ring_blocks = 16;

// A 32-bit value read and written whole by more than one thread. Copyable so that the state
// record can be put back to its start with one assignment.
struct Shared32 {
  std::atomic<uint32_t> value{0};
  Shared32() = default;
  Shared32(const Shared32& other) : value(other.load()) {}
  Shared32& operator=(const Shared32& other) {
    store(other.load());
    return *this;
  }
  uint32_t load() const { return value.load(std::memory_order_acquire); }
  void store(uint32_t v) { value.store(v, std::memory_order_release); }
};

struct BlockInfo {
  Shared32 levels;  // mean absolute left level << 16 | mean absolute right level
  Shared32 time;    // elapsed_ms of the song after the block
};

// Where the module's bytes come from.
struct SourceOps {
  int32_t (*open)(const void* source);  // non-zero when the source can deliver bytes
  // Copies what is there of count bytes; the rest of destination is left unchanged.
  void (*read)(void* destination, uint32_t count);
  // relative 0: to offset; 1: moved by offset. Returns the new position.
  uint32_t (*seek)(uint32_t offset, int32_t relative);
  void (*close)();
};

constexpr int32_t ring_samples = ring_blocks * block_frames * 2;

struct PlayerState {
  alignas(64) int16_t audio_ring[ring_samples];  // 16 blocks of 1024 frames, left first
  Shared32 write_block;                          // the block render_block fills next, 0..15
  Shared32 audible_block;                        // the block being heard, 0..15
  BlockInfo block_info[ring_blocks];
  Shared32 volume_divisor;  // 16 is full volume; 0 means never set
  Shared32 stop_request;
  char song_title[21];
  SourceOps source_ops;
  const uint8_t* source_data;
  uint32_t source_size;
  const void* source_module;  // the program file a resource is looked up in; null: this one
  uint32_t source_position;
  std::FILE* source_file;
  int32_t source_error;  // errno of a failed open or read of the file source; 0 otherwise
  bool source_short;     // a read found fewer bytes than it asked for
  XmHeap* heap;          // the song's heap; null when none
  uint64_t heap_limit;   // 0: xm_heap_limit; a lower value (the fuzzer's) caps the heap below it
  char load_error[96];   // why the last song_load failed
};
extern PlayerState player;

// The reader for a source mode (as song_load takes them).
void source_select(int32_t mode);
inline int32_t source_open(const void* source) { return player.source_ops.open(source); }
inline void source_read(void* destination, uint32_t count) { player.source_ops.read(destination, count); }
inline uint32_t source_seek(uint32_t offset, int32_t relative) { return player.source_ops.seek(offset, relative); }
inline void source_close() { player.source_ops.close(); }

// ---------------------------------------------------------------------------------------------
// The ring through the sound device.

struct AudioOutput {
  WaveDevice* wave_device;  // null when closed
  void* audio_thread;       // null when no thread runs
  double started_at;        // clock_seconds when the device started, before the thread did
  // Shared with the audio thread.
  std::atomic<uint32_t> paused;          // by music_pause, until music_resume
  std::atomic<uint32_t> device_stopped;  // what music_device_stopped answers
  std::atomic<uint32_t> end_frame;       // music_end_at's frame plus 1; 0: the song plays on
  std::atomic<uint32_t> ring_silent;     // bit k: ring slot k holds silence past that end
};
extern AudioOutput audio_output;

// A device whose play position stands this long while it plays and is not paused counts as
// stopped: 43 blocks that should have been heard.
constexpr uint32_t device_stall_ms = 1000;
// How often the audio thread looks at a stopped device.
constexpr uint32_t stopped_poll_ms = 50;

// The block of the ring that a device plays at byte position `position` (it may have wrapped).
constexpr uint32_t ring_block_at(uint32_t position) {
  return position / (sizeof PlayerState::audio_ring / ring_blocks) % ring_blocks;
}
// render_block with only the block's first `frames` frames (0..block_frames) heard and the rest
// silence, for a song that ends inside it; with 0 the song stands where it is and the block is
// silence, filed with the song's place as it stands.
void render_block_heard(int32_t frames);
// The next block into the ring as the device is to hear it: the song's, or past the end that
// music_end_at set, silence (ring_silent marks its slot).
void ring_render_block();
// One step of the refill that every output makes after asking its device where it plays: unless
// the block render_block fills next is `playing` (the ring is full ahead of the device), the
// next block counts as heard and the block the device has left gets the song's next block.
// Whether it rendered.
bool music_refill(uint32_t playing);
