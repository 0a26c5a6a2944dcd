// SPDX-License-Identifier: MIT
// The position record: for every block rendered, where the song stands and what each channel last
// played, filed under the block's ring slot as its song time is, so that a picture can follow
// what is heard now. Part of the player's public face (music/player.h includes it).
#pragma once
#include <cstdint>

constexpr int32_t position_channels = 32;

struct PositionChannel {
  uint8_t note;        // the note last triggered, 1..96 as in a cell; 0 before the first
  uint8_t instrument;  // the instrument it was triggered with, 1-based; 0 before the first
  uint8_t volume;      // the channel volume 0..64 as it was triggered
  uint8_t level;       // the voice's gain at the block's end, 0..128; 0 when it plays nothing
};

struct Position {
  uint32_t block;    // blocks rendered from the song's start before this one
  uint32_t time_ms;  // the song time at the block's end, as music_get_time_ms gives it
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

// What is heard now: the record of the block the sound device plays, output latency counted as
// music_get_time_ms counts it. Any thread; no locks. False when that slot holds no record yet
// (nothing rendered since the song started) or it kept being rewritten while read.
bool music_get_position(Position* out);
// The record filed under ring slot `slot` (0..15), as music_get_position reads it.
bool position_of_slot(uint32_t slot, Position* out);

// ---------------------------------------------------------------------------------------------
// For the player's own rooms.

// What the record needs that the replay does not keep: the tempo in BPM, the tick played last,
// each channel's last trigger, and how many blocks the song has run (rendered or skipped). Song
// state: song_start resets it and a seek restores it.
struct PositionState {
  uint32_t bpm;
  int32_t tick;
  uint32_t blocks;
  PositionChannel channel[position_channels];  // level unused here
};
extern PositionState position_state;

inline void position_tempo(uint32_t bpm) { position_state.bpm = bpm; }
inline void position_tick(int32_t tick) { position_state.tick = tick; }
struct XmChannel;
// A channel's voice has just been started on its note (a channel outside the replay's is not
// recorded).
void position_trigger(const XmChannel& channel);
// Files the record of the block just rendered under ring slot `slot` (render_block).
void position_record(uint32_t slot);
// Empties every slot's record (when a song starts playing through the device or is unloaded).
void position_clear();
