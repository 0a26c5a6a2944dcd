// The ring through the sound device: filled whole before playback, then each block re-rendered
// by the audio thread as soon as the device has left it.
#include "music/output.h"

#include "core/platform.h"
#include "music/player.h"

AudioOutput audio_output;

namespace {
constexpr uint32_t ring_bytes = sizeof player.audio_ring;
constexpr uint32_t block_bytes = ring_bytes / ring_blocks;
static_assert(ring_bytes == 65536 && block_bytes == 4096);

constexpr WaveFormat ring_format{wave_format_pcm, 2, mix_rate, mix_rate * 4, 4, 16};

// What the audio thread remembers of the device between two looks at it.
struct DeviceWatch {
  uint32_t position;
  double moved_at;  // clock_seconds
  bool paused;      // at the last look
};

// Asks the device for its position and whether it still takes data; returns the block being
// played: bits 12 to 15 of the byte position, so a wrapping position is fine.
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
  return (position / block_bytes) % ring_blocks;
}

void audio_thread_run(void*) {
  DeviceWatch watch{0, audio_output.started_at, false};
  for (;;) {
    const uint32_t playing = look_at_device(watch);
    if (audio_output.device_stopped.load() != 0) {
      // Nothing is heard, so the song waits where it stands; a device that is gone may still
      // pull its buffer, and rendering for it would only burn the processor.
      platform_sleep_ms(stopped_poll_ms);
      if (player.stop_request.load() != 0) return;
      continue;
    }
    // Catches up at most one block per 5 ms, without asking the device again in between.
    for (;;) {
      platform_sleep_ms(5);
      if (player.stop_request.load() != 0) return;
      if (player.write_block.load() == playing) break;
      player.audible_block.store((player.audible_block.load() + 1) % ring_blocks);
      render_block();
    }
  }
}
}  // namespace

int32_t music_start(const void* source, uint32_t size, int32_t mode) {
  music_stop();
  player.load_error[0] = 0;
  if (source == nullptr) return 0;
  WaveDevice* device = wave_open(ring_format);
  if (device == nullptr) return 0;
  audio_output.wave_device = device;
  if (song_load(source, size, mode) == 0) {
    music_stop();
    return 0;
  }
  song_start();

  audio_output.wave_header = WaveHeader{player.audio_ring, ring_bytes, wave_begin_loop | wave_end_loop, 0xFFFFFFFF};
  wave_prepare(device, &audio_output.wave_header);
  // write_block is 0 after music_stop: this fills the ring from block 0 and wraps back to it.
  for (int32_t k = 0; k < ring_blocks; ++k) render_block();

  player.stop_request.store(0);
  audio_output.paused.store(0);
  audio_output.device_stopped.store(0);
  wave_write(device, &audio_output.wave_header);
  return 1;
}

int32_t music_play(const void* source, uint32_t size, int32_t mode) {
  if (music_start(source, size, mode) == 0) return 0;
  // Read on this thread before the audio thread exists, the clock has settled its source
  // (Windows picks one at the first reading) before a second thread reads it.
  audio_output.started_at = clock_seconds();
  audio_output.audio_thread = platform_thread_start(audio_thread_run, nullptr);
  if (audio_output.audio_thread == nullptr) {
    music_stop();
    return 0;
  }
  return 1;
}

int32_t music_stop() {
  // The thread is gone before the device is reset and before the song's memory is freed.
  void* thread = audio_output.audio_thread;
  audio_output.audio_thread = nullptr;
  if (thread != nullptr) {
    player.stop_request.store(1);
    platform_thread_join(thread);
  }
  audio_output.paused.store(0);
  audio_output.device_stopped.store(0);
  player.audible_block.store(0);
  for (BlockInfo& info : player.block_info) {
    info.levels.store(0);
    info.time.store(0);
  }
  player.song_title[0] = 0;
  player.write_block.store(0);
  if (audio_output.wave_device != nullptr) {
    wave_reset(audio_output.wave_device);
    wave_unprepare(audio_output.wave_device, &audio_output.wave_header);
    wave_close(audio_output.wave_device);
    audio_output.wave_device = nullptr;
  }
  song_unload();
  return 0;
}

// The flag is up whenever the device may stand still by request.
void music_pause() {
  if (audio_output.wave_device == nullptr) return;
  audio_output.paused.store(1);
  wave_pause(audio_output.wave_device);
}

void music_resume() {
  if (audio_output.wave_device == nullptr) return;
  wave_restart(audio_output.wave_device);
  audio_output.paused.store(0);
}

uint32_t music_device_stopped() { return audio_output.device_stopped.load(); }

uint32_t music_get_levels() { return player.block_info[player.audible_block.load() % ring_blocks].levels.load(); }

uint32_t music_get_time_ms() { return player.block_info[player.audible_block.load() % ring_blocks].time.load(); }

const char* music_get_title() { return player.song_title; }
