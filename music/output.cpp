// SPDX-License-Identifier: MIT
// The ring through the sound device: rendered whole before the device opens on it, then each
// block re-rendered by the audio thread as soon as the device has left it.
#include "core/platform.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/seek.h"
#include "music/wave_device.h"

AudioOutput audio_output;

namespace {
constexpr uint32_t ring_bytes = sizeof player.audio_ring;
static_assert(ring_bytes == 65536 && ring_block_at(4096) == 1 && ring_block_at(0xFFFFFFFF) == 15);

constexpr WaveFormat ring_format{mix_rate, 2, 16};

// What the audio thread remembers of the device between two looks at it.
struct DeviceWatch {
  uint32_t position;
  double moved_at;  // clock_seconds
  bool paused;      // at the last look
};

// Asks the device for its position and whether it still takes data; returns the block being
// played.
uint32_t look_at_device(DeviceWatch& watch) {
  WaveDevice* device = audio_output.wave_device;
  const uint32_t position = wave_position(device);
  const double now = clock_seconds();
  // A paused device stands still by request: the time it stands does not count, up to the first
  // look after the resume.
  const bool paused = audio_output.paused.load() != 0;
  if (position != watch.position || paused || watch.paused) {
    watch.position = position;
    watch.moved_at = now;
  }
  watch.paused = paused;
  const bool stalled = now - watch.moved_at >= device_stall_ms * 0.001;
  audio_output.device_stopped.store(wave_lost(device) ? device_gone : stalled ? device_stalled : 0);
  return ring_block_at(position);
}

void audio_thread_run(void*) {
  DeviceWatch watch{0, audio_output.started_at, false};
  for (;;) {
    const uint32_t playing = look_at_device(watch);
    if (audio_output.device_stopped.load() != 0) {
      // Nothing is heard, so the song waits where it stands; a device that is gone may still
      // pull its ring, and rendering for it would only burn the processor.
      platform_sleep_ms(stopped_poll_ms);
      if (player.stop_request.load() != 0) return;
      continue;
    }
    // After a seek the device is asked again where it is.
    if (music_seek_in_ring()) continue;
    // Catches up at most one block per 5 ms, without asking the device again in between.
    do {
      platform_sleep_ms(5);
      if (player.stop_request.load() != 0) return;
    } while (music_refill(playing));
  }
}

// Stops whatever plays; whether there is a song to load next (a null source only stops).
bool stop_for(const void* source) {
  music_stop();
  player.load_error[0] = 0;
  return source != nullptr;
}

// The song loaded (`loaded` non-zero) started, the ring rendered whole and the device opened on
// it. On failure the song stays loaded.
int32_t start_loaded(int32_t loaded) {
  if (loaded == 0) return 0;
  song_start();
  song_seek_to_start_block();
  // write_block is 0 after music_halt: this fills the ring from block 0 and wraps back to it.
  for (int32_t k = 0; k < ring_blocks; ++k) ring_render_block();
  player.stop_request.store(0);
  audio_output.paused.store(0);
  audio_output.device_stopped.store(0);
  audio_output.wave_device = wave_open(ring_format, player.audio_ring, ring_bytes);
  if (audio_output.wave_device == nullptr) {
    music_halt();
    return 0;
  }
  return 1;
}

// start_loaded, then the audio thread started to keep the ring filled. Apart from it, so that a
// build that only starts (the page's, with no threads) has no thread or clock in it.
int32_t play_loaded(int32_t loaded) {
  if (start_loaded(loaded) == 0) return 0;
  // Read on this thread before the audio thread exists, the clock has settled its source
  // (Windows picks one at the first reading) before a second thread reads it.
  audio_output.started_at = clock_seconds();
  audio_output.audio_thread = platform_thread_start(audio_thread_run, nullptr);
  if (audio_output.audio_thread == nullptr) {
    music_halt();
    return 0;
  }
  return 1;
}

// What a music_play_* call answers: a song it loaded and could not play leaves nothing open.
int32_t played(int32_t playing) {
  if (playing == 0) song_unload();
  return playing;
}
}  // namespace

void ring_render_block() {
  const uint32_t slot = player.write_block.load() % ring_blocks;
  const uint32_t end = audio_output.end_frame.load();
  const uint64_t first = song_block() * block_frames;
  if (end == 0 || first + block_frames < end) {
    render_block();
  } else {
    render_block_heard(first + 1 >= end ? 0 : static_cast<int32_t>(end - 1 - first));
  }
  const uint32_t bit = 1u << slot;
  if (end != 0 && first + 1 >= end) {
    audio_output.ring_silent.fetch_or(bit);
  } else {
    audio_output.ring_silent.fetch_and(~bit);
  }
}

bool music_refill(uint32_t playing) {
  if (player.write_block.load() == playing) return false;
  player.audible_block.store((player.audible_block.load() + 1) % ring_blocks);
  ring_render_block();
  return true;
}

void music_end_at(uint64_t frame) {
  // Past the hour a pass is measured to, a cap that no pass of the tools' reaches.
  audio_output.end_frame.store(frame == 0 ? 0 : frame >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frame + 1));
}

bool music_ended() {
  if (audio_output.wave_device == nullptr || music_seek_pending()) return false;
  return (audio_output.ring_silent.load() >> (player.audible_block.load() % ring_blocks) & 1) != 0;
}

int32_t music_play_memory(const void* data, uint32_t size) {
  return stop_for(data) ? played(play_loaded(song_load_memory(data, size))) : 0;
}

int32_t music_play_file(const char* path) { return stop_for(path) ? played(play_loaded(song_load_file(path))) : 0; }

int32_t music_play_resource(const void* module, const void* name) {
  return stop_for(name) ? played(play_loaded(song_load_resource(module, name))) : 0;
}

int32_t music_play(const void* source, uint32_t size, int32_t mode) {
  return stop_for(source) ? played(play_loaded(song_load(source, size, mode))) : 0;
}

int32_t music_start(const void* source, uint32_t size, int32_t mode) {
  return stop_for(source) ? played(start_loaded(song_load(source, size, mode))) : 0;
}

int32_t music_play_loaded() {
  if (player.heap == nullptr) return 0;
  music_halt();
  return play_loaded(1);
}

int32_t music_stop() {
  music_halt();
  song_unload();
  return 0;
}

void music_halt() {
  // The thread is gone before the device is closed and before the song's memory is freed.
  void* thread = audio_output.audio_thread;
  audio_output.audio_thread = nullptr;
  if (thread != nullptr) {
    player.stop_request.store(1);
    platform_thread_join(thread);
  }
  audio_output.paused.store(0);
  audio_output.device_stopped.store(0);
  audio_output.ring_silent.store(0);
  player.audible_block.store(0);
  for (BlockInfo& info : player.block_info) {
    info.levels.store(0);
    info.time.store(0);
  }
  player.write_block.store(0);
  if (audio_output.wave_device != nullptr) {
    wave_close(audio_output.wave_device);
    audio_output.wave_device = nullptr;
  }
}

// The flag is up whenever the device may stand still by request.
void music_pause() {
  if (audio_output.wave_device == nullptr) return;
  audio_output.paused.store(1);
  wave_pause(audio_output.wave_device);
}

void music_resume() {
  if (audio_output.wave_device == nullptr) return;
  wave_resume(audio_output.wave_device);
  audio_output.paused.store(0);
}

uint32_t music_device_stopped() { return audio_output.device_stopped.load(); }

uint32_t music_get_levels() { return player.block_info[player.audible_block.load() % ring_blocks].levels.load(); }

uint32_t music_get_time_ms() { return player.block_info[player.audible_block.load() % ring_blocks].time.load(); }

const char* music_get_title() { return player.song_title; }
