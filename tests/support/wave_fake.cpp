// SPDX-License-Identifier: MIT
#include "tests/support/wave_fake.h"

#include <chrono>
#include <thread>

#include "music/device/output.h"

// Stands in for a sound device, with one global state shared by the test and the audio thread.
// wave_open hands out the single device with fake_ops behind it, so later operations on it land in
// the functions here, which record them. Nothing plays by itself: wave_fake_advance copies ring
// bytes and moves the position, the audio thread sees that at its next position query, and
// wave_fake_settled waits for the refill. Start each test with wave_fake_reset, as played bytes
// and counters otherwise carry over.
WaveFake wave_fake;

namespace {
// The one device there is.
WaveDevice device;

void log(const char* call) { wave_fake.calls.emplace_back(call); }

uint32_t fake_position(WaveDevice*) {
  wave_fake.queries.fetch_add(1);
  wave_fake.polling.fetch_add(1);
  // The held flag tells the test that the call is now waiting; polling stays raised meanwhile, so
  // a close made at this point is noticed.
  if (wave_fake.hold.load() != 0) {
    wave_fake.held.store(1);
    while (wave_fake.hold.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wave_fake.held.store(0);
  }
  // A read-modify-write, so that it also publishes the caller's writes to the ring.
  const uint32_t p = wave_fake.position.fetch_add(0, std::memory_order_acq_rel);
  wave_fake.polling.fetch_sub(1);
  return p;
}

bool fake_lost(WaveDevice*) { return wave_fake.lost.load() != 0; }

void fake_pause(WaveDevice*) {
  log("pause");
  wave_fake.paused = true;
}

void fake_resume(WaveDevice*) {
  log("resume");
  wave_fake.paused = false;
}

void fake_close(WaveDevice*) {
  log("close");
  if (wave_fake.polling.load() != 0) wave_fake.closed_under_poll.store(1);
  wave_fake.closes.fetch_add(1);
  wave_fake.ring = nullptr;
  wave_fake.ring_bytes = 0;
  wave_fake.is_open = false;
  wave_fake.paused = false;
  wave_fake.position.store(0);
}

constexpr WaveDeviceOps fake_ops{fake_position, fake_lost, fake_pause, fake_resume, fake_close};
}  // namespace

// Needs no position call under way: zeroing polling before that call's fetch_sub would wrap the
// count to 4294967295.
void wave_fake_reset() {
  wave_fake.open_fails = false;
  wave_fake.hold.store(0);
  wave_fake.lost.store(0);
  wave_fake.calls.clear();
  wave_fake.format = WaveFormat{};
  wave_fake.ring = nullptr;
  wave_fake.ring_bytes = 0;
  wave_fake.ring_at_open.clear();
  wave_fake.is_open = false;
  wave_fake.paused = false;
  wave_fake.played.clear();
  wave_fake.position.store(0);
  wave_fake.held.store(0);
  wave_fake.closes.store(0);
  wave_fake.polling.store(0);
  wave_fake.queries.store(0);
  wave_fake.closed_under_poll.store(0);
}

void wave_fake_advance(uint32_t bytes) {
  if (!wave_fake.is_open || wave_fake.paused) return;
  // The acquire and release on the position order these reads of the ring after the writes the
  // audio thread made before its last position query, and before the writes it makes after its
  // next one.
  const uint32_t p = wave_fake.position.load(std::memory_order_acquire);
  // With an 8-byte ring and the position at 6, 4 bytes come from offsets 6, 7, 0 and 1; the
  // position then goes on to 10, not back to 2.
  for (uint32_t k = 0; k < bytes; ++k) wave_fake.played.push_back(wave_fake.ring[(p + k) % wave_fake.ring_bytes]);
  wave_fake.position.fetch_add(bytes, std::memory_order_release);
}

WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes) {
  log("open");
  // The call is logged before this test, so refused opens show in calls too; a refusal leaves a
  // device that is already open as it was.
  if (wave_fake.open_fails || wave_fake.is_open || ring == nullptr || bytes == 0) return nullptr;
  device.ops = &fake_ops;
  wave_fake.format = format;
  wave_fake.ring = static_cast<const uint8_t*>(ring);
  wave_fake.ring_bytes = bytes;
  wave_fake.ring_at_open.assign(wave_fake.ring, wave_fake.ring + bytes);
  wave_fake.is_open = true;
  wave_fake.paused = false;
  wave_fake.position.store(0);
  return &device;
}

// The fake says nothing more than that it failed.
const char* wave_open_error() { return ""; }

bool wave_fake_settled(const quor::xm::Output& o) {
  using quor::xm::ring_blocks;
  constexpr uint32_t block_bytes = sizeof o.ring / ring_blocks;
  // Whole blocks only: at 2.5 blocks played this is 2. It is read once, so the position must not
  // be advanced during the wait.
  const uint32_t left = wave_fake.position.load() / block_bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (o.write_block.load() != left % ring_blocks || o.audible_block.load() != left % ring_blocks) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
