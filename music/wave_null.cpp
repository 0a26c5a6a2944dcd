#include "music/wave_null.h"

#include <chrono>
#include <thread>

NullWave null_wave;

// The one device there is.
struct WaveDevice {};

namespace {
WaveDevice device;

void log(const char* call) { null_wave.calls.emplace_back(call); }
}  // namespace

void null_wave_reset() {
  null_wave.open_fails = false;
  null_wave.hold.store(0);
  null_wave.lost.store(0);
  null_wave.calls.clear();
  null_wave.format = WaveFormat{};
  null_wave.header = nullptr;
  null_wave.is_open = false;
  null_wave.paused = false;
  null_wave.played.clear();
  null_wave.position.store(0);
  null_wave.held.store(0);
  null_wave.resets.store(0);
  null_wave.polling.store(0);
  null_wave.queries.store(0);
  null_wave.closed_under_poll.store(0);
}

void null_wave_advance(uint32_t bytes) {
  const WaveHeader* h = null_wave.header;
  if (!null_wave.is_open || h == nullptr || null_wave.paused || h->buffer_length == 0) return;
  // The acquire and release on the position order these reads of the buffer after the writes
  // the audio thread made before its last position query, and before the writes it makes after
  // its next one.
  uint32_t p = null_wave.position.load(std::memory_order_acquire);
  const auto* data = static_cast<const uint8_t*>(h->data);
  for (uint32_t k = 0; k < bytes; ++k) null_wave.played.push_back(data[(p + k) % h->buffer_length]);
  null_wave.position.fetch_add(bytes, std::memory_order_release);
}

WaveDevice* wave_open(const WaveFormat& format) {
  log("open");
  if (null_wave.open_fails || null_wave.is_open) return nullptr;
  null_wave.format = format;
  null_wave.is_open = true;
  null_wave.paused = false;
  null_wave.position.store(0);
  return &device;
}

void wave_prepare(WaveDevice*, WaveHeader*) { log("prepare"); }

void wave_write(WaveDevice*, WaveHeader* header) {
  log("write");
  null_wave.header = header;
}

uint32_t wave_position(WaveDevice*) {
  null_wave.queries.fetch_add(1);
  null_wave.polling.fetch_add(1);
  if (null_wave.hold.load() != 0) {
    null_wave.held.store(1);
    while (null_wave.hold.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    null_wave.held.store(0);
  }
  // A read-modify-write, so that it also publishes the caller's writes to the buffer.
  const uint32_t p = null_wave.position.fetch_add(0, std::memory_order_acq_rel);
  null_wave.polling.fetch_sub(1);
  return p;
}

bool wave_lost(WaveDevice*) { return null_wave.lost.load() != 0; }

void wave_pause(WaveDevice*) {
  log("pause");
  null_wave.paused = true;
}

void wave_restart(WaveDevice*) {
  log("restart");
  null_wave.paused = false;
}

void wave_reset(WaveDevice*) {
  log("reset");
  if (null_wave.polling.load() != 0) null_wave.closed_under_poll.store(1);
  null_wave.resets.fetch_add(1);
  null_wave.header = nullptr;
  null_wave.paused = false;
  null_wave.position.store(0);
}

void wave_unprepare(WaveDevice*, WaveHeader*) { log("unprepare"); }

void wave_close(WaveDevice*) {
  log("close");
  if (null_wave.polling.load() != 0) null_wave.closed_under_poll.store(1);
  null_wave.is_open = false;
}
