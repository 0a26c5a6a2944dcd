// SPDX-License-Identifier: MIT
// The volume column and the effect commands as the replay calls them: once per played channel,
// on tick 0 of a row and on each of its other ticks. Whatever a handler changes reaches the
// voice through update_channel at the end of the same channel step, as far as update_flags ask.
#pragma once
#include <cstdint>

#include "music/replay.h"

// What a handler sees of its channel's step.
struct XmCommand {
  XmChannel* channel;
  const XmCell* cell;              // the channel's cell in the current row (an empty cell past the pattern)
  uint8_t param;                   // the effect parameter P
  uint8_t x;                       // its high nibble
  uint8_t y;                       // its low nibble
  const XmInstrument* instrument;  // as looked up for this step; never null
  XmSample* sample;                // as looked up for this step; &empty_sample when the note has none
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
