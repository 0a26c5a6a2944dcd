// SPDX-License-Identifier: MIT
// The volume column and the effect commands as the replay calls them: once per played channel,
// on tick 0 of a row and on each of its other ticks. Whatever a handler changes reaches the
// voice through update_channel at the end of the same channel step, as far as update_flags ask.
#pragma once
#include <cstdint>

#include "music/engine/replay.h"

namespace quor::xm {

// Effect numbers as a cell stores them; the letters past F count on (G is 0x10).
enum : uint8_t {
  effect_arpeggio = 0x0,
  effect_porta_up = 0x1,
  effect_porta_down = 0x2,
  effect_tone_porta = 0x3,
  effect_vibrato = 0x4,
  effect_tone_porta_volume_slide = 0x5,
  effect_vibrato_volume_slide = 0x6,
  effect_tremolo = 0x7,
  effect_panning = 0x8,
  effect_sample_offset = 0x9,
  effect_volume_slide = 0xA,
  effect_position_jump = 0xB,
  effect_volume = 0xC,
  effect_pattern_break = 0xD,
  effect_extended = 0xE,
  effect_speed_tempo = 0xF,
  effect_global_volume = 0x10,
  effect_global_volume_slide = 0x11,
  effect_key_off = 0x14,
  effect_envelope_position = 0x15,
  effect_panning_slide = 0x19,
  effect_multi_retrigger = 0x1B,
  effect_tremor = 0x1D,
  effect_extra_fine_porta = 0x21,
};
// The extended command's kind, its parameter's high nibble.
enum : uint8_t {
  extended_fine_porta_up = 0x1,
  extended_fine_porta_down = 0x2,
  extended_vibrato_control = 0x4,
  extended_finetune = 0x5,
  extended_pattern_loop = 0x6,
  extended_tremolo_control = 0x7,
  extended_panning = 0x8,
  extended_retrigger = 0x9,
  extended_fine_volume_up = 0xA,
  extended_fine_volume_down = 0xB,
  extended_note_cut = 0xC,
  extended_note_delay = 0xD,
  extended_pattern_delay = 0xE,
};

// What a handler sees of its channel's step.
struct XmCommand {
  Player* player;
  XmChannel* channel;
  const XmCell* cell;              // the channel's cell in the current row (an empty cell past the pattern)
  uint8_t param;                   // the effect parameter P
  uint8_t x;                       // its high nibble
  uint8_t y;                       // its low nibble
  const XmInstrument* instrument;  // as looked up for this step; never null
  const XmSample* sample;          // as looked up for this step; &empty_sample when the note has none
  // The channel's period, volume and panning as the row began (tick 0 only).
  int32_t row_period;
  int32_t row_volume;
  int32_t row_panning;
};

// Volume column on tick 0 (also replayed by the note delay command).
void volume_column_row(XmChannel& channel, uint8_t v);
// Volume column on the other ticks.
void volume_column_tick(XmCommand& command);
// The effect's tick-0 handler, for effect types 1 to 0x21 (0 has none).
void effect_row(XmCommand& command);
// The effect's handler for the other ticks, for effect types 0 to 0x1D.
void effect_tick(XmCommand& command);

}  // namespace quor::xm
