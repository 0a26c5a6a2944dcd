// SPDX-License-Identifier: MIT
// MOD modules made in code for the checks: the peer comparison, the pinned outputs, the fuzz
// seeds and the benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/mod_write.h"

// A looped single-cycle wave of `frames` frames (a sine rounded to 8 bits at the given peak).
ModFileSample mod_sine_cycle(int32_t frames, int32_t peak);
// Held notes, one per 16-row pattern at speed 6 and 125 BPM: C-2, A-2, E-3, G-1 on a 32-frame
// sine; then C-2 and A-1 on the same wave at finetune +5 and -3.
ModFileModule mod_tone_module();
struct ModToneNote {
  uint8_t note;
  int32_t finetune;  // -8..7
};
std::vector<ModToneNote> mod_tone_notes();
// A 4-channel piece using the effects ProTracker has: bass with portamento and slides, chords
// by arpeggio, a lead with vibrato, tremolo and tone portamento, drums with retrigger, cut and
// delay, offsets, a loop and a pattern delay, over three patterns in five orders.
ModFileModule mod_song_module(int32_t channels = 4);
// One module per behaviour, for the peer comparison: name and module.
std::vector<std::pair<std::string, ModFileModule>> mod_behaviour_modules();
