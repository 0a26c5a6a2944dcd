// SPDX-License-Identifier: MIT
// A player's song through the sound device (see music/output.h).
#include "music/device/output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "music/device/wave_device.h"

namespace quor::xm {

namespace {
constexpr uint32_t ring_bytes = sizeof Output::ring;
static_assert(ring_bytes == 65536 && ring_block_at(4096) == 1 && ring_block_at(0xFFFFFFFF) == 15);



// Files the engine's record of the block just rendered under ring slot `slot`.
void slot_record(Output& o, uint32_t slot, uint32_t levels) {
  Position p{};
  position_now(*o.player, &p);
  SlotRecord& r = o.slots[slot % ring_blocks];
  const uint32_t sequence = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(sequence + 1, std::memory_order_release);
  r.block.store(p.block, std::memory_order_release);
  r.time.store(p.time_ms, std::memory_order_release);
  r.place.store(uint32_t{p.order} << 24 | uint32_t{p.pattern} << 16 | p.row, std::memory_order_release);
  r.pace.store(uint32_t{p.tick} << 16 | p.speed, std::memory_order_release);
  r.tempo.store(uint32_t{p.bpm} << 16 | p.channels, std::memory_order_release);
  for (int32_t k = 0; k < position_channels; ++k) {
    const PositionChannel& c = p.channel[k];
    r.channel[k].store(uint32_t{c.note} << 24 | uint32_t{c.instrument} << 16 | uint32_t{c.volume} << 8 | c.level,
                       std::memory_order_release);
  }
  r.levels.store(levels, std::memory_order_release);
  r.out_start.store(o.block_out_start, std::memory_order_release);
  r.heard_from.store(o.block_heard_from > o.block_out_start ? o.block_heard_from : o.block_out_start,
                     std::memory_order_release);
  o.block_heard_from = INT64_MIN;
  r.sequence.store(sequence + 2, std::memory_order_release);
}

void take_event(void* user, const XmEvent& e) { output_queue_event(*static_cast<Output*>(user), e); }

// A seek runs dry for at most this long at a time, a block's worth of sound being 23 ms, in
// steps of this many blocks.
constexpr double seek_slice_ms = 8;
constexpr uint64_t seek_slice_blocks = 16;

// The frames the device has played since the last look, from its byte position: whole frames of
// 4 bytes, wrapping as the position does.
void count_heard(Output& o, uint32_t position) {
  o.heard.store(o.heard.load(std::memory_order_relaxed) + (position - o.device_position) / 4, std::memory_order_release);
  o.device_position = position;
}

// How many times a reader tries a slot that keeps changing under it before it gives up.
constexpr int32_t read_tries = 4;

// What the audio thread remembers of the device between two looks at it.
struct DeviceWatch {
  uint32_t position;
  double moved_at;  // clock_seconds
  bool paused;      // at the last look
};

// Asks the device for its position and whether it still takes data; returns the block being
// played.
uint32_t look_at_device(Output& o, DeviceWatch& watch) {
  WaveDevice* device = o.wave_device;
  const uint32_t position = wave_position(device);
  count_heard(o, position);
  const double now = clock_seconds();
  // A paused device stands still by request: the time it stands does not count, up to the first
  // look after the resume.
  const bool paused = o.paused.load() != 0;
  if (position != watch.position || paused || watch.paused) {
    watch.position = position;
    watch.moved_at = now;
  }
  watch.paused = paused;
  const bool stalled = now - watch.moved_at >= device_stall_ms * 0.001;
  o.device_stopped.store(wave_lost(device) ? device_gone : stalled ? device_stalled : 0);
  return ring_block_at(position);
}

void audio_thread_run(void* arg) {
  Output& o = *static_cast<Output*>(arg);
  DeviceWatch watch{0, o.started_at, false};
  for (;;) {
    const uint32_t playing = look_at_device(o, watch);
    if (o.device_stopped.load() != 0) {
      // Nothing is heard, so the song waits where it stands; a device that is gone may still
      // pull its ring, and rendering for it would only burn the processor.
      platform_sleep_ms(stopped_poll_ms);
      if (o.stop_request.load() != 0) return;
      continue;
    }
    // After a seek the device is asked again where it is.
    if (output_seek_in_ring(o)) continue;
    // Catches up at most one block per 5 ms, without asking the device again in between.
    do {
      platform_sleep_ms(5);
      if (o.stop_request.load() != 0) return;
    } while (output_refill(o, playing));
  }
}
}  // namespace

int32_t song_load_resource(Player& p, const void* module, const void* name) {
  uint32_t size = 0;
  const void* data = platform_resource_find(module, name, &size);
  if (data == nullptr || size < 4 || std::memcmp(data, "Exte", 4) != 0) {
    song_unload(p);
    std::snprintf(p.error, sizeof p.error, "no such raw-data resource");
    return 0;
  }
  return song_load_xm_memory(p, data, size);
}

int32_t output_start(Output& o) {
  output_halt(o);
  Player& p = *o.player;
  if (!p.loaded) return 0;
  o.seek_asked.store(0);
  const uint64_t from = o.start_block;
  o.start_block = 0;
  song_start(p);
  if (from > 0) song_seek(p, from);
  output_clear_positions(o);
  o.heard.store(0);
  o.device_position = 0;
  o.fed_blocks = 0;
  output_take_events(o);
  // The output frames count afresh: nothing queued before is heard.
  queue_cut(o.events, 0);
  o.block_out_start = 0;
  o.block_song_start = static_cast<int64_t>(song_block(p)) * block_frames;
  record_place(p);
  // write_block is 0 after output_halt: this fills the ring from block 0 and wraps back to it.
  for (int32_t k = 0; k < ring_blocks; ++k) ring_render_block(o);
  o.stop_request.store(0);
  o.paused.store(0);
  o.device_stopped.store(0);
  o.wave_device = wave_open(WaveFormat{static_cast<uint32_t>(p.rate), 2, 16}, o.ring, ring_bytes);
  o.device_open.store(o.wave_device != nullptr ? 1 : 0);
  if (o.wave_device == nullptr) {
    output_halt(o);
    return 0;
  }
  return 1;
}

int32_t output_play(Output& o) {
  if (output_start(o) == 0) return 0;
  // Read on this thread before the audio thread exists, the clock has settled its source
  // (Windows picks one at the first reading) before a second thread reads it.
  o.started_at = clock_seconds();
  o.audio_thread = platform_thread_start(audio_thread_run, &o, o.realtime);
  if (o.audio_thread == nullptr) {
    output_halt(o);
    return 0;
  }
  return 1;
}

void output_halt(Output& o) {
  // The thread is gone before the device is closed and before the song's memory is freed.
  void* thread = o.audio_thread;
  o.audio_thread = nullptr;
  if (thread != nullptr) {
    o.stop_request.store(1);
    platform_thread_join(thread);
  }
  o.paused.store(0);
  o.device_stopped.store(0);
  o.ring_silent.store(0);
  o.audible_block.store(0);
  for (int32_t k = 0; k < ring_blocks; ++k) {
    o.levels[k].store(0);
    o.times[k].store(0);
  }
  o.write_block.store(0);
  o.device_open.store(0);
  // What the player renders from now on is no longer this output's.
  if (o.player != nullptr && o.player->events.user == &o) o.player->events = XmEventSink{nullptr, nullptr};
  if (o.wave_device != nullptr) {
    wave_close(o.wave_device);
    o.wave_device = nullptr;
  }
  seek_aside_free(o.seek_aside);
  o.seek_asked.store(0);
}

void output_start_from(Output& o, uint64_t block) { o.start_block = block; }

// The flag is up whenever the device may stand still by request.
void output_pause(Output& o) {
  if (o.wave_device == nullptr) return;
  o.paused.store(1);
  wave_pause(o.wave_device);
}

void output_resume(Output& o) {
  if (o.wave_device == nullptr) return;
  wave_resume(o.wave_device);
  o.paused.store(0);
}

uint32_t output_device_stopped(const Output& o) { return o.device_stopped.load(); }

void output_end_at(Output& o, uint64_t frame) {
  // Past the hour a pass is measured to, a cap that no pass of the tools' reaches.
  o.end_frame.store(frame == 0 ? 0 : frame >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frame + 1));
}

bool output_ended(const Output& o) {
  if (o.device_open.load() == 0 || output_seek_pending(o)) return false;
  return (o.ring_silent.load() >> (o.audible_block.load() % ring_blocks) & 1) != 0;
}

void output_seek(Output& o, uint64_t block) {
  o.seek_asked.store(block >= 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<uint32_t>(block + 1));
}

bool output_seek_pending(const Output& o) { return o.seek_asked.load() != 0; }

bool output_seek_in_ring(Output& o) {
  uint32_t asked = o.seek_asked.load();
  if (asked == 0 || o.wave_device == nullptr) return false;
  Player& p = *o.player;
  // A few milliseconds at a time, the device fed the old place meanwhile (and without the memory
  // for it, the seek waits).
  const double until = clock_seconds() + seek_slice_ms * 0.001;
  SeekStep step = SeekStep::running;
  do {
    step = seek_aside(p, o.seek_aside, asked - 1, seek_slice_blocks);
  } while (step == SeekStep::running && clock_seconds() < until);
  if (step != SeekStep::arrived) return false;
  // Where the device is once the seek is done: the block it plays and the next are left to it,
  // the rest of the ring is the new place's.
  const uint32_t position = wave_position(o.wave_device);
  const uint32_t playing = ring_block_at(position);
  count_heard(o, position);
  o.write_block.store((playing + 2) % ring_blocks);
  o.fed_blocks = o.heard.load(std::memory_order_relaxed) / block_frames + 2;
  queue_cut(o.events, o.fed_blocks * block_frames);
  o.block_out_start = o.fed_blocks * block_frames;
  o.block_song_start = static_cast<int64_t>(song_block(p)) * block_frames;
  o.seek_out_start.store(o.block_out_start, std::memory_order_release);
  record_place(p);
  while (o.write_block.load() != playing) ring_render_block(o);
  o.audible_block.store(playing);
  // Done, unless another seek was asked meanwhile: that one comes next.
  o.seek_asked.compare_exchange_strong(asked, 0);
  return true;
}

namespace {
// The song's next block into the ring's next slot, `heard` frames of it, heard from output frame
// out_start on; returns the slot.
uint32_t ring_render(Output& o, int32_t heard, int64_t out_start) {
  Player& p = *o.player;
  const uint32_t slot = o.write_block.load() % ring_blocks;
  o.block_out_start = out_start;
  o.block_song_start = static_cast<int64_t>(song_block(p)) * block_frames;
  const uint32_t levels = render_block(p, o.ring + slot * block_frames * 2, heard);
  o.times[slot].store(static_cast<uint32_t>(p.play.seq.elapsed_ms));
  slot_record(o, slot, levels);
  const uint32_t next = (slot + 1) % ring_blocks;
  o.write_block.store(next);
  o.levels[next].store(levels);
  return slot;
}
}  // namespace

uint32_t ring_render_whole(Output& o, int64_t out_start) { return ring_render(o, block_frames, out_start); }

void output_file_place(Output& o, int64_t at) {
  const uint32_t slot = o.write_block.load() % ring_blocks;
  o.block_out_start = at - block_frames;
  o.block_heard_from = at;
  slot_record(o, slot, 0);
}

void output_file_block(Output& o, uint32_t levels) {
  const uint32_t slot = o.write_block.load() % ring_blocks;
  o.times[slot].store(static_cast<uint32_t>(o.player->play.seq.elapsed_ms));
  slot_record(o, slot, levels);
  const uint32_t next = (slot + 1) % ring_blocks;
  o.write_block.store(next);
  o.levels[next].store(levels);
}

void ring_render_block(Output& o) {
  const uint32_t end = o.end_frame.load();
  const uint64_t first = song_block(*o.player) * block_frames;
  int32_t heard = block_frames;
  if (end != 0 && first + block_frames >= end) heard = first + 1 >= end ? 0 : static_cast<int32_t>(end - 1 - first);
  const uint32_t slot = ring_render(o, heard, o.fed_blocks * block_frames);
  ++o.fed_blocks;
  const uint32_t bit = 1u << slot;
  if (end != 0 && first + 1 >= end) {
    o.ring_silent.fetch_or(bit);
  } else {
    o.ring_silent.fetch_and(~bit);
  }
}

bool output_refill(Output& o, uint32_t playing) {
  if (o.write_block.load() == playing) return false;
  o.audible_block.store((o.audible_block.load() + 1) % ring_blocks);
  ring_render_block(o);
  return true;
}

uint32_t output_levels(const Output& o) { return o.levels[o.audible_block.load() % ring_blocks].load(); }

uint32_t output_time_ms(const Output& o) { return o.times[o.audible_block.load() % ring_blocks].load(); }

bool output_slot_position(const Output& o, uint32_t slot, Position* out) {
  const SlotRecord& r = o.slots[slot % ring_blocks];
  for (int32_t attempt = 0; attempt < read_tries; ++attempt) {
    const uint32_t before = r.sequence.load(std::memory_order_acquire);
    if (before == 0) return false;
    if (before & 1) continue;
    Position p{};
    p.block = r.block.load(std::memory_order_acquire);
    p.time_ms = r.time.load(std::memory_order_acquire);
    const uint32_t place = r.place.load(std::memory_order_acquire);
    p.order = static_cast<uint8_t>(place >> 24);
    p.pattern = static_cast<uint8_t>(place >> 16);
    p.row = static_cast<uint16_t>(place);
    const uint32_t pace = r.pace.load(std::memory_order_acquire);
    p.tick = static_cast<uint16_t>(pace >> 16);
    p.speed = static_cast<uint16_t>(pace);
    const uint32_t tempo = r.tempo.load(std::memory_order_acquire);
    p.bpm = static_cast<uint16_t>(tempo >> 16);
    p.channels = static_cast<uint16_t>(tempo);
    for (int32_t k = 0; k < position_channels; ++k) {
      const uint32_t w = r.channel[k].load(std::memory_order_acquire);
      p.channel[k] = PositionChannel{static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    }
    if (r.sequence.load(std::memory_order_acquire) == before) {
      *out = p;
      return true;
    }
  }
  return false;
}

void output_queue_event(Output& o, const XmEvent& e) {
  queue_event(o.events, o.block_out_start + (e.frame - o.block_song_start), e);
}

bool output_heard_position(const Output& o, int64_t heard, Position* out, int64_t* out_start, uint32_t* levels) {
  bool found = false;
  int64_t best = 0;
  for (uint32_t k = 0; k < ring_blocks; ++k) {
    const SlotRecord& r = o.slots[k];
    const int64_t from = r.heard_from.load(std::memory_order_acquire);
    if (from > heard || (found && from <= best)) continue;
    Position p{};
    const uint32_t got_levels = r.levels.load(std::memory_order_acquire);
    const int64_t start = r.out_start.load(std::memory_order_acquire);
    // Read again after the record's own check: a slot rewritten meanwhile is passed.
    if (!output_slot_position(o, k, &p) || r.heard_from.load(std::memory_order_acquire) != from ||
        r.out_start.load(std::memory_order_acquire) != start)
      continue;
    found = true;
    best = from;
    *out = p;
    *out_start = start;
    *levels = got_levels;
  }
  return found;
}

void output_take_events(Output& o) {
  o.player->events = XmEventSink{take_event, &o};
}

void output_clear_positions(Output& o) {
  for (SlotRecord& r : o.slots) {
    const uint32_t sequence = r.sequence.load(std::memory_order_relaxed);
    // Even and back to 0 would let a reader in the middle take a half-cleared record for a whole
    // one, so the slot goes odd first.
    r.sequence.store(sequence | 1, std::memory_order_release);
    r.sequence.store(0, std::memory_order_release);
  }
}

}  // namespace quor::xm
