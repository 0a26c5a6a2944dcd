// SPDX-License-Identifier: MIT
// Scream Tracker 3's rules where they differ from XM's: its periods, its order markers and its
// commands A..Z (a cell's effect 1..26), which the replay calls in place of XM's for an S3M
// module, once per played channel on tick 0 of a row and on each of its other ticks.
#pragma once
#include <cstdint>

#include "music/engine/commands.h"

namespace quor::xm {

// The S3M command letters as cells store them.
constexpr uint8_t s3m_letter(char c) { return static_cast<uint8_t>(c - 'A' + 1); }

// ST3's period of note n (0 is C-0) for a sample played at c2spd Hz on C-4; 0 for a note too
// high to have one.
int32_t s3m_period(int32_t n, uint32_t c2spd);
// Whether the command slides to its note rather than starting it (G, L).
inline bool s3m_tone_portamento(uint8_t effect) { return effect == s3m_letter('G') || effect == s3m_letter('L'); }
// The order position that plays from `order` on: past the skip markers (254), and back to the
// first when the song's end comes first.
int32_t s3m_order(const XmModule& module, int32_t order);

void s3m_effect_row(XmCommand& command);
void s3m_effect_tick(XmCommand& command);

}  // namespace quor::xm
