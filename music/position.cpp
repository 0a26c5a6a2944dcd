// SPDX-License-Identifier: MIT
// The position record, filed per ring slot. The rendering thread writes a slot while any other
// thread may read it: every field is a whole 32-bit atomic, and a sequence word (odd while the
// slot is being written) tells a reader that it saw one record whole.
#include "music/position.h"

#include <atomic>
#include <cstdint>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"

PositionState position_state;

namespace {
struct SlotRecord {
  std::atomic<uint32_t> sequence{0};  // 0: never written; odd: being written
  std::atomic<uint32_t> block{0};
  std::atomic<uint32_t> time{0};
  std::atomic<uint32_t> place{0};    // order << 24 | pattern << 16 | row
  std::atomic<uint32_t> pace{0};     // tick << 16 | speed
  std::atomic<uint32_t> tempo{0};    // bpm << 16 | channels
  std::atomic<uint32_t> channel[position_channels];  // note << 24 | instrument << 16 | volume << 8 | level
};
SlotRecord slots[ring_blocks];

uint16_t low16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// How many times a reader tries a slot that keeps changing under it before it gives up.
constexpr int32_t read_tries = 4;
}  // namespace

void position_trigger(const XmChannel& channel) {
  const auto at = reinterpret_cast<uintptr_t>(&channel);
  const auto first = reinterpret_cast<uintptr_t>(replay.channels);
  if (at < first || at >= first + sizeof replay.channels) return;
  PositionChannel& c = position_state.channel[(at - first) / sizeof(XmChannel)];
  // The channel's note is 0..95 and its instrument 0-based; the record counts from 1 as cells do.
  c.note = static_cast<uint8_t>(channel.note + 1);
  c.instrument = static_cast<uint8_t>(channel.instrument + 1);
  c.volume = static_cast<uint8_t>(channel.volume < 0 ? 0 : channel.volume > 64 ? 64 : channel.volume);
}

void position_record(uint32_t slot) {
  SlotRecord& r = slots[slot % ring_blocks];
  const XmSong& song = xm_song;
  const uint32_t sequence = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(sequence + 1, std::memory_order_release);
  // The record counts the block just rendered, which run_block has counted already.
  r.block.store(position_state.blocks - 1, std::memory_order_release);
  r.time.store(static_cast<uint32_t>(song.elapsed_ms), std::memory_order_release);
  const int32_t order = song.order_position < 0 || song.order_position > 255 ? 0 : song.order_position;
  const uint32_t pattern = song.order_table[order];
  r.place.store(static_cast<uint32_t>(order) << 24 | pattern << 16 | low16(song.row), std::memory_order_release);
  r.pace.store(uint32_t{low16(position_state.tick)} << 16 | low16(song.speed), std::memory_order_release);
  const int32_t channels = song.channel_count < position_channels ? song.channel_count : position_channels;
  const uint32_t bpm = position_state.bpm > 0xFFFF ? 0xFFFF : position_state.bpm;
  r.tempo.store(bpm << 16 | static_cast<uint32_t>(channels), std::memory_order_release);
  for (int32_t k = 0; k < position_channels; ++k) {
    uint32_t word = 0;
    if (k < channels) {
      const PositionChannel& c = position_state.channel[k];
      const XmVoice* v = replay.channels[k].voice;
      const int32_t level = v == nullptr || v->sample == nullptr ? 0 : v->final_volume;
      word = uint32_t{c.note} << 24 | uint32_t{c.instrument} << 16 | uint32_t{c.volume} << 8 |
             static_cast<uint32_t>(level < 0 ? 0 : level > 128 ? 128 : level);
    }
    r.channel[k].store(word, std::memory_order_release);
  }
  r.sequence.store(sequence + 2, std::memory_order_release);
}

void position_clear() {
  for (SlotRecord& r : slots) {
    const uint32_t sequence = r.sequence.load(std::memory_order_relaxed);
    // Even and back to 0 would let a reader in the middle take a half-cleared record for a whole
    // one, so the slot goes odd first.
    r.sequence.store(sequence | 1, std::memory_order_release);
    r.sequence.store(0, std::memory_order_release);
  }
}

bool position_of_slot(uint32_t slot, Position* out) {
  const SlotRecord& r = slots[slot % ring_blocks];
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

bool music_get_position(Position* out) { return position_of_slot(player.audible_block.load(), out); }
