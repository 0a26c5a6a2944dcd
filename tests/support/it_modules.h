// SPDX-License-Identifier: MIT
// IT modules made in code for the peer comparison, the pinned digests and the fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/it_write.h"

// Held notes in sample mode, one every 16 rows at speed 6 and 125 BPM (84672 frames a note), of
// a 32-frame looped sine: C-5, D-5, B-6, G-4 and C-7 at 8363 Hz, C-5 and A-5 of a 16-bit copy at
// 16726 Hz, and C-5 of the sine packed as IT 2.15 packs it. Amiga slides when `linear` is false.
ItFileModule it_tone_module(bool linear);
struct ItToneNote {
  int32_t octave;
  int32_t semitone;
  uint32_t c5speed;
};
std::vector<ItToneNote> it_tone_notes();

// Sample mode, eight channels, each playing one group of commands for two patterns (volume
// slides and the volume column; pitch slides; tone portamento; vibrato; tremor and retrigger;
// arpeggio, note cut, delay and cut notes; tremolo, channel volume, panning and offsets; global
// volume, tempo, speed and row delay), so that each channel alone shows its group.
ItFileModule it_effects_module();

// Instrument mode: volume envelopes with a loop and with a sustain loop let go by a note off,
// a fade, a panning and a pitch envelope, a sample with a sustain loop, the note-sample table
// and pitch-pan separation, on four channels.
ItFileModule it_instrument_module();

// The same module twice, its samples plain or packed (2.14 for 8-bit, 2.15 for 16-bit): what the
// packed one plays must be what the plain one does.
ItFileModule it_packed_module(bool packed);

// The modules above by file name, for quor-xm-modules.
std::vector<std::pair<std::string, std::vector<uint8_t>>> it_check_modules();
