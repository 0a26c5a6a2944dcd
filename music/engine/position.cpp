// SPDX-License-Identifier: MIT
// The position record of the block rendered last, from the replay's state and what it noted.
#include "music/engine/position.h"

#include "music/engine/player.h"

namespace quor::xm {

namespace {
uint16_t low16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }
}  // namespace

void position_trigger(Player& p, int32_t channel) {
  if (channel < 0 || channel >= position_channels) return;
  const XmChannel& ch = p.play.seq.channels[channel];
  PositionChannel& c = p.play.position.channel[channel];
  // The channel's note is 0..95 and its instrument 0-based; the record counts from 1 as cells do.
  c.note = static_cast<uint8_t>(ch.note + 1);
  c.instrument = static_cast<uint8_t>(ch.instrument + 1);
  c.volume = static_cast<uint8_t>(ch.volume < 0 ? 0 : ch.volume > 64 ? 64 : ch.volume);
}

void position_now(const Player& p, Position* out) {
  const XmSequencer& song = p.play.seq;
  const PositionState& state = p.play.position;
  Position r{};
  // The record counts the block just rendered, which the block's run has counted already.
  r.block = state.blocks - 1;
  r.time_ms = static_cast<uint32_t>(song.elapsed_ms);
  const int32_t order = song.order_position < 0 || song.order_position > 255 ? 0 : song.order_position;
  r.order = static_cast<uint8_t>(order);
  r.pattern = p.module.order_table[order];
  r.row = low16(song.row);
  r.tick = low16(state.tick);
  r.speed = low16(song.speed);
  r.bpm = static_cast<uint16_t>(state.bpm > 0xFFFF ? 0xFFFF : state.bpm);
  const int32_t channels = p.module.channel_count < position_channels ? p.module.channel_count : position_channels;
  r.channels = static_cast<uint16_t>(channels);
  for (int32_t k = 0; k < channels; ++k) {
    const XmVoice* v = song.channels[k].voice;
    const int32_t level = v == nullptr || v->sample == nullptr ? 0 : v->final_volume;
    r.channel[k] = state.channel[k];
    r.channel[k].level = static_cast<uint8_t>(level < 0 ? 0 : level > 128 ? 128 : level);
  }
  *out = r;
}

}  // namespace quor::xm
