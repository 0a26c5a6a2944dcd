// SPDX-License-Identifier: MIT
// The position record: for every block rendered, where the song stands and what each channel last
// played, so that a picture can follow what is heard.
#pragma once
#include <cstdint>

namespace quor::xm {

constexpr int32_t position_channels = 32;

struct PositionChannel {
  uint8_t note;        // the note last triggered, 1..96 as in a cell; 0 before the first
  uint8_t instrument;  // the instrument it was triggered with, 1-based; 0 before the first
  uint8_t volume;      // the channel volume 0..64 as it was triggered
  uint8_t level;       // the voice's gain at the block's end, 0..128; 0 when it plays nothing
};

struct Position {
  uint32_t block;    // blocks rendered from the song's start before this one
  uint32_t time_ms;  // the song time at the block's end, by the replay's own clock
  // The tick sounding at the block's end.
  uint8_t order;
  uint8_t pattern;
  uint16_t row;
  uint16_t tick;
  uint16_t speed;
  uint16_t bpm;
  uint16_t channels;  // how many of channel[] the song plays
  PositionChannel channel[position_channels];
};

// What the record needs that the replay does not keep: the tempo in BPM, the tick played last,
// each channel's last trigger, and how many blocks the song has run (rendered or skipped).
// Playback state: song_start resets it and a seek restores it.
struct PositionState {
  uint32_t bpm;
  int32_t tick;
  uint32_t blocks;
  PositionChannel channel[position_channels];  // level unused here
};

struct Player;
struct XmChannel;
// A channel's voice has just been started on its note.
void position_trigger(Player& p, int32_t channel);
// The record of the block rendered last: where the song stands now.
void position_now(const Player& p, Position* out);

}  // namespace quor::xm
