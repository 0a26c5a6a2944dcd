// SPDX-License-Identifier: MIT
#include "tests/support/it_modules.h"

#include <cmath>

namespace {
// Builds IT modules as plain descriptions: waveforms are computed into samples, note and command
// cells are placed in patterns by row and channel, and envelopes are attached to instruments. The
// module functions return descriptions that can still be altered, as the packed variant does with
// the instrument module; the last function passes them to it_write for their bytes. Cells and
// instruments name samples by 1-based place in the module's list, so reordering a list changes
// what is heard.
constexpr double pi = 3.14159265358979323846;

// One cycle fills the 32 frames, so C-5 sounds at c5speed / 32: 8363 gives about 261 Hz. The
// amplitude must fit the chosen width, at most 127 when `wide` is false.
ItFileSample sine(int32_t amplitude, bool wide, uint32_t c5speed) {
  ItFileSample s;
  s.name = "sine";
  s.is_16bit = wide;
  for (int32_t k = 0; k < 32; ++k) s.frames.push_back(static_cast<int32_t>(std::lround(amplitude * std::sin(2 * pi * k / 32))));
  s.loop = true;
  s.loop_end = 32;
  s.c5speed = c5speed;
  return s;
}

// The partials peak at no more than 60 + 25 + 12 = 97, inside the 8-bit range. Each makes a whole
// number of cycles in 64 frames, so the loop joins without a step.
ItFileSample pad() {
  ItFileSample s;
  s.name = "pad";
  for (int32_t k = 0; k < 64; ++k) {
    const double t = 2 * pi * k / 64;
    s.frames.push_back(static_cast<int32_t>(std::lround(60 * std::sin(t) + 25 * std::sin(3 * t) + 12 * std::sin(5 * t))));
  }
  s.loop = true;
  s.loop_end = 64;
  s.volume = 48;
  return s;
}

// A one-shot 16-bit drum at 16726 Hz.
ItFileSample kick() {
  ItFileSample s;
  s.name = "kick";
  s.is_16bit = true;
  s.c5speed = 16726;
  double phase = 0;
  for (int32_t k = 0; k < 6000; ++k) {
    const double t = k / 16726.0;
    // The phase is summed frame by frame because the frequency falls, from 170 Hz at the start
    // towards 50 Hz; multiplying the current frequency by t would bend the pitch wrongly.
    phase += 2 * pi * (50 + 120 * std::exp(-t * 30)) / 16726.0;
    s.frames.push_back(static_cast<int32_t>(std::lround(30000 * std::sin(phase) * std::exp(-t * 7))));
  }
  return s;
}

ItFileCell note(int32_t octave, int32_t semitone, uint8_t instrument, uint8_t volume = 255) {
  ItFileCell c;
  c.note = it_file_note(octave, semitone);
  c.instrument = instrument;
  c.volume = volume;
  return c;
}

ItFileCell with(ItFileCell c, char letter, uint8_t info) {
  c.command = it_command(letter);
  c.info = info;
  return c;
}

ItFileCell command(char letter, uint8_t info) { return with(ItFileCell{}, letter, info); }
ItFileCell key(int32_t byte) {
  ItFileCell c;
  c.note = byte;
  return c;
}
}  // namespace

// it_tone_module picks the sample from a note's place in this list, so entries 0..4 must stay at
// 8363, 5 and 6 at 16726 and 7 at 8363.
std::vector<ItToneNote> it_tone_notes() {
  return {{5, 0, 8363}, {5, 2, 8363}, {6, 11, 8363}, {4, 7, 8363}, {7, 0, 8363}, {5, 0, 16726}, {5, 9, 16726}, {5, 0, 8363}};
}

ItFileModule it_tone_module(bool linear) {
  ItFileModule m;
  m.title = linear ? "it tone" : "it tone amiga";
  m.linear = linear;
  m.channels = 1;
  m.samples = {sine(100, false, 8363), sine(25600, true, 16726), sine(25600, true, 8363)};
  m.samples[2].packing = ItPacking::it215;
  const std::vector<ItToneNote> notes = it_tone_notes();
  // Four notes to a 64-row pattern, rounded up: 8 notes give (8 + 3) / 4 = 2 patterns, and note 6
  // lands in pattern 1 at row 32.
  const size_t patterns = (notes.size() + 3) / 4;
  m.patterns.resize(patterns);
  m.orders.clear();
  for (size_t k = 0; k < notes.size(); ++k) {
    const uint8_t sample = k < 5 ? 1 : k < 7 ? 2 : 3;
    m.patterns[k / 4].at(static_cast<int32_t>(k % 4) * 16, 0, 1) = note(notes[k].octave, notes[k].semitone, sample);
  }
  for (size_t k = 0; k < patterns; ++k) m.orders.push_back(static_cast<uint8_t>(k));
  m.orders.push_back(255);
  return m;
}

ItFileModule it_effects_module() {
  ItFileModule m;
  m.title = "it effects";
  m.channels = 8;
  m.samples = {pad(), sine(110, false, 8363), kick()};
  m.patterns.resize(2);
  // The 8 must equal m.channels: it is the stride of the row-major cells, and it_write rejects a
  // pattern of another size.
  auto at = [&](int32_t pattern, int32_t row, int32_t channel) -> ItFileCell& { return m.patterns[static_cast<size_t>(pattern)].at(row, channel, 8); };
  // Both patterns get the same cells, so the second starts with the command memories the first
  // left behind.
  for (int32_t p = 0; p < 2; ++p) {
    // 0: volume slides and their memory, fine ones, the volume column's slides.
    at(p, 0, 0) = with(note(5, 0, 1, 64), 'D', 0x04);
    at(p, 8, 0) = command('D', 0x00);
    at(p, 16, 0) = command('D', 0x30);
    at(p, 24, 0) = command('D', 0xF2);
    at(p, 28, 0) = command('D', 0x2F);
    at(p, 32, 0).volume = 95 + 3;  // slide down 3
    at(p, 40, 0).volume = 85 + 2;  // slide up 2
    at(p, 48, 0).volume = 75 + 8;  // fine down 8
    at(p, 56, 0).volume = 20;
    // 1: pitch slides, fine and extra fine, E/F sharing their memory, the column's slides.
    at(p, 0, 1) = with(note(5, 0, 2), 'F', 0x04);
    at(p, 8, 1) = command('E', 0x00);
    at(p, 16, 1) = command('E', 0xF4);
    at(p, 20, 1) = command('F', 0xE8);
    at(p, 24, 1).volume = 105 + 3;
    at(p, 32, 1).volume = 115 + 2;
    at(p, 40, 1) = command('F', 0x08);
    // 2: tone portamento and its memory.
    at(p, 0, 2) = note(4, 0, 2);
    at(p, 8, 2) = with(note(5, 0, 2), 'G', 0x08);
    // The note is a new target for the glide, not a fresh attack; the zero keeps the speed of 8
    // from row 8.
    at(p, 16, 2) = with(note(4, 7, 2), 'G', 0x00);
    at(p, 24, 2) = note(5, 5, 2, 193 + 3);
    at(p, 40, 2) = with(note(4, 0, 2), 'L', 0x02);
    // 3: vibrato, fine vibrato, the column's vibrato, vibrato with a slide.
    at(p, 0, 3) = with(note(5, 4, 2), 'H', 0x48);
    at(p, 16, 3) = command('H', 0x00);
    at(p, 24, 3) = command('U', 0x6F);
    at(p, 32, 3).volume = 203 + 5;
    at(p, 40, 3) = command('K', 0x02);
    // 4: tremor and retrigger.
    at(p, 0, 4) = with(note(4, 0, 1), 'I', 0x21);
    at(p, 16, 4) = with(note(5, 0, 3), 'Q', 0x03);
    at(p, 32, 4) = with(note(5, 0, 3), 'Q', 0x82);
    at(p, 48, 4) = with(note(5, 0, 3), 'Q', 0xF4);
    // 5: arpeggio, note cut, delay, ^^^ and ===.
    at(p, 0, 5) = with(note(5, 0, 2), 'J', 0x47);
    at(p, 16, 5) = with(note(5, 0, 2), 'S', 0xC3);
    at(p, 24, 5) = with(note(5, 7, 2), 'S', 0xD2);
    at(p, 32, 5) = note(5, 0, 2);
    at(p, 36, 5) = key(it_key_cut);
    at(p, 40, 5) = note(5, 2, 2);
    at(p, 44, 5) = key(it_key_off);
    // 6: tremolo, channel volume, panning, offsets.
    at(p, 0, 6) = with(note(5, 0, 1), 'R', 0x48);
    at(p, 16, 6) = with(note(5, 0, 1), 'M', 0x20);
    at(p, 20, 6) = command('N', 0x02);
    at(p, 24, 6) = with(note(5, 0, 1), 'X', 0x10);
    at(p, 28, 6) = command('P', 0x40);
    // The offset counts in units of 256 frames: 8 * 256 = 2048, inside the kick's 6000.
    at(p, 32, 6) = with(note(5, 0, 3), 'O', 0x08);
    at(p, 40, 6) = with(note(5, 0, 3), 'S', 0x8C);
    at(p, 48, 6).volume = 128 + 10;
    // 7: global volume, tempo, speed, pattern loop and delay.
    at(p, 0, 7) = with(note(4, 0, 1, 32), 'V', 0x60);
    at(p, 8, 7) = command('W', 0x04);
    at(p, 16, 7) = command('T', 0x10 | 4);
    at(p, 20, 7) = command('T', 0x03);
    at(p, 24, 7) = command('A', 5);
    at(p, 40, 7) = command('S', 0xE2);
    // Tempo 125 and speed 6 are put back before the pattern ends, so the next one starts with the
    // module's default timing.
    at(p, 48, 7) = command('T', 125);
    at(p, 50, 7) = command('A', 6);
    at(p, 56, 7) = command('W', 0xF0);
  }
  // Each channel in a key of its own, so that no two tones sound in unison and the mix's level
  // does not hang on the players' phases.
  constexpr int32_t shift[8] = {0, 13, -11, 4, 0, 18, -6, 9};
  for (ItFilePattern& pattern : m.patterns) {
    for (size_t k = 0; k < pattern.cells.size(); ++k) {
      ItFileCell& c = pattern.cells[k];
      // Cells lie row by row, eight to a row, so k % 8 is the channel. The range test leaves out
      // the empty note (-1) and the key bytes from 120 up: a cut on channel 5 would become 254 +
      // 18 = 272, written as byte 16.
      if (c.note >= 0 && c.note < 120) c.note += shift[k % 8];
    }
  }
  m.orders = {0, 1, 255};
  return m;
}

ItFileModule it_instrument_module() {
  ItFileModule m;
  m.title = "it instruments";
  m.message = "Four instruments, each with\nits own envelopes.";
  m.instruments = true;
  m.channels = 4;
  ItFileSample held = pad();
  held.loop = false;
  held.frames.clear();
  for (int32_t k = 0; k < 4000; ++k) {
    // The wave repeats every 64 frames, and both loops, 1000..1064 and 3000..3064, are one period
    // long, so they repeat without a step. A held note stays in the first until the key is
    // released, then runs on to the second.
    const double t = 2 * pi * k / 64;
    held.frames.push_back(static_cast<int32_t>(std::lround(80 * std::sin(t) + 20 * std::sin(2 * t))));
  }
  held.name = "held";
  held.sustain = true;
  held.sustain_start = 1000;
  held.sustain_end = 1064;
  held.loop = true;
  held.loop_start = 3000;
  held.loop_end = 3064;
  m.samples = {pad(), sine(110, false, 8363), kick(), held};
  // 1: a looping volume envelope.
  ItFileInstrument looped;
  looped.name = "looped";
  looped.sample = 1;
  // Positional: on, loop, sustain, carry, filter, loop start and end, sustain start and end,
  // nodes. Loop ends are node indices, so 1 and 3 cycle ticks 4 to 36.
  looped.volume = {true, true, false, false, false, 1, 3, 0, 0, {{0, 0}, {4, 64}, {20, 16}, {36, 64}}};
  // 2: a sustain loop let go by a note off, then a fade.
  ItFileInstrument sustained;
  sustained.name = "sustained";
  sustained.sample = 2;
  sustained.fadeout = 64;
  // Nodes 1 and 2 (ticks 6 to 12) repeat while the key is held; the note off lets it go on to node
  // 3, level 30.
  sustained.volume = {true, false, true, false, false, 0, 0, 1, 2, {{0, 64}, {6, 40}, {12, 56}, {40, 30}}};
  sustained.panning = {true, true, false, false, false, 0, 1, 0, 0, {{0, -32}, {24, 32}}};
  // 3: a pitch envelope, pitch-pan separation and a note-sample table with two samples.
  ItFileInstrument pitched;
  pitched.name = "pitched";
  std::array<std::pair<uint8_t, uint8_t>, 120> keys{};
  // Keys below 60 play sample 2 and the rest sample 1. The patterns below play this instrument in
  // octave 2, keys 24 to 28, so it is sample 2 that sounds.
  for (uint8_t k = 0; k < 120; ++k) keys[k] = {k, static_cast<uint8_t>(k < 60 ? 2 : 1)};
  pitched.keys = keys;
  pitched.pitch = {true, false, false, false, false, 0, 0, 0, 0, {{0, 0}, {12, 16}, {24, -8}}};
  pitched.pitch_pan_separation = 8;
  pitched.pitch_pan_centre = 60;
  pitched.global_volume = 96;
  // 4: a sample's own sustain loop, let go; a fade without an envelope.
  ItFileInstrument drums;
  drums.name = "held sample";
  drums.sample = 4;
  drums.fadeout = 128;
  drums.default_pan = 10;
  m.instrument_list = {looped, sustained, pitched, drums};
  m.patterns.resize(2);
  auto at = [&](int32_t pattern, int32_t row, int32_t channel) -> ItFileCell& { return m.patterns[static_cast<size_t>(pattern)].at(row, channel, 4); };
  for (int32_t p = 0; p < 2; ++p) {
    at(p, 0, 0) = note(5, 0, 1);
    at(p, 32, 0) = note(4, 7, 1);
    at(p, 0, 1) = note(5, 4, 2);
    at(p, 16, 1) = key(it_key_off);
    at(p, 32, 1) = note(5, 7, 2);
    at(p, 40, 1) = key(it_key_fade);
    // Low, so that the pitch envelope's sweep passes no other channel's pitch (which would make
    // the level of the side they share hang on the players' phases).
    at(p, 0, 2) = note(2, 0, 3);
    at(p, 16, 2) = note(2, 4, 3);
    at(p, 32, 2) = note(2, 2, 3);
    at(p, 48, 2) = key(it_key_cut);
    at(p, 0, 3) = note(5, 9, 4);
    at(p, 24, 3) = key(it_key_off);
    at(p, 40, 3) = note(5, 11, 4);
    at(p, 52, 3) = key(it_key_off);
  }
  m.orders = {0, 1, 255};
  return m;
}

ItFileModule it_packed_module(bool packed) {
  ItFileModule m = it_instrument_module();
  m.title = packed ? "it packed" : "it plain";
  for (ItFileSample& s : m.samples) {
    // The width alone picks the method: the 16-bit kick gets 2.15 and the three 8-bit samples
    // 2.14. The frames themselves are not touched.
    if (packed) s.packing = s.is_16bit ? ItPacking::it215 : ItPacking::it214;
  }
  return m;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> it_check_modules() {
  return {{"it_tone.it", it_write(it_tone_module(true))},
          {"it_tone_amiga.it", it_write(it_tone_module(false))},
          {"it_effects.it", it_write(it_effects_module())},
          {"it_instruments.it", it_write(it_instrument_module())},
          {"it_plain.it", it_write(it_packed_module(false))},
          {"it_packed.it", it_write(it_packed_module(true))}};
}
