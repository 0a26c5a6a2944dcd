// SPDX-License-Identifier: MIT
#include "tests/support/mod_modules.h"

#include <cmath>

// Computes small waveforms as samples and places note and effect cells in patterns to make MOD
// modules: a plain tone test, a song for a chosen number of channels, and a set of short modules
// by group of effects. The song and the short modules share a kit of four samples, which cells
// name by 1-based position, so the order the kit returns is part of the patterns' meaning.
// Waveforms and noise come from fixed formulas, so repeated calls give equal modules.
ModFileSample mod_sine_cycle(int32_t frames, int32_t peak) {
  ModFileSample s;
  for (int32_t k = 0; k < frames; ++k)
    s.frames.push_back(static_cast<int8_t>(std::lround(peak * std::sin(2 * 3.14159265358979323846 * k / frames))));
  s.loop_start = 0;
  s.loop_length = static_cast<uint32_t>(frames);
  return s;
}

// mod_tone_module chooses the sample by the finetune's sign alone, so values other than 0, 5 and
// -3 would play at the wrong tuning.
std::vector<ModToneNote> mod_tone_notes() {
  return {{mod_note(2, 0), 0}, {mod_note(2, 9), 0}, {mod_note(3, 4), 0}, {mod_note(1, 7), 0},
          {mod_note(2, 0), 5}, {mod_note(1, 9), -3}};
}

ModFileModule mod_tone_module() {
  ModFileModule m;
  m.title = "tone";
  ModFileSample s = mod_sine_cycle(32, 100);
  s.name = "sine";
  ModFileSample up = s;
  up.finetune = 5;
  ModFileSample down = s;
  // Finetune is a signed 4-bit value, so -3 is stored as 13.
  down.finetune = 16 - 3;
  m.samples = {s, up, down};
  m.orders.clear();
  for (const ModToneNote& n : mod_tone_notes()) {
    ModFilePattern p;
    p.at(0, 0, 4) = ModFileCell{n.note, static_cast<uint8_t>(n.finetune == 0 ? 1 : n.finetune > 0 ? 2 : 3), 0, 0, {}};
    // 16 rows, then on to the next.
    p.at(15, 0, 4).effect = 0xD;
    // Taken before the pattern is added, so the count is the new pattern's own index.
    m.orders.push_back(static_cast<uint8_t>(m.patterns.size()));
    m.patterns.push_back(p);
  }
  return m;
}

namespace {
constexpr int32_t channels4 = 4;

ModFileCell note(uint8_t n, uint8_t sample, uint8_t effect = 0, uint8_t param = 0) {
  return ModFileCell{n, sample, effect, param, {}};
}
// Note 0 and sample 0 mean none, so the effect acts on the note already sounding.
ModFileCell fx(uint8_t effect, uint8_t param) { return ModFileCell{0, 0, effect, param, {}}; }

// A looped saw of 64 frames and a one-shot decaying noise burst of 4000 frames, then a looped
// square: sounds whose level and pitch show every change.
std::vector<ModFileSample> kit() {
  ModFileSample saw;
  saw.name = "saw";
  for (int32_t k = 0; k < 64; ++k) saw.frames.push_back(static_cast<int8_t>(k * 4 - 128));
  saw.loop_start = 0;
  saw.loop_length = 64;
  ModFileSample hit;
  hit.name = "hit";
  uint32_t seed = 1;
  for (int32_t k = 0; k < 4000; ++k) {
    seed = seed * 214013 + 2531011;
    const int32_t level = 120 * (4000 - k) / 4000;
    // The subtraction is unsigned and wraps for values below 128; the cast to int32_t makes it
    // -128..127 before the scaling. With the level falling from 120 through 60 at frame 2000 to 0,
    // the result stays within -120..119.
    hit.frames.push_back(static_cast<int8_t>(static_cast<int32_t>((seed >> 16) % 256 - 128) * level / 128));
  }
  ModFileSample square;
  square.name = "square";
  for (int32_t k = 0; k < 40; ++k) square.frames.push_back(static_cast<int8_t>(k < 20 ? 80 : -80));
  square.loop_start = 0;
  square.loop_length = 40;
  square.volume = 48;
  // A long sine with a loop over its second half, for the offsets.
  ModFileSample tone = mod_sine_cycle(32, 100);
  tone.name = "long";
  // 255 further copies of the 32-frame cycle make 8192 frames. The loop from 4096 for 4096 frames
  // ends with the data and starts on a cycle boundary.
  for (int32_t r = 1; r < 256; ++r)
    for (int32_t k = 0; k < 32; ++k) tone.frames.push_back(tone.frames[static_cast<size_t>(k)]);
  tone.loop_start = 4096;
  tone.loop_length = 4096;
  return {saw, hit, square, tone};
}

// Inner lists are rows and their entries channels from 0; rows past 64 and channels past 4 are
// dropped, and cells not given stay empty.
ModFileModule with_rows(const char* title, const std::vector<std::vector<ModFileCell>>& rows) {
  ModFileModule m;
  m.title = title;
  m.samples = kit();
  ModFilePattern p;
  for (size_t r = 0; r < rows.size() && r < 64; ++r)
    for (size_t c = 0; c < rows[r].size() && c < channels4; ++c) p.at(static_cast<int32_t>(r), static_cast<int32_t>(c), channels4) = rows[r][c];
  m.patterns = {p};
  return m;
}
}  // namespace

ModFileModule mod_song_module(int32_t channels) {
  ModFileModule m;
  m.title = "song mod";
  m.channels = channels;
  // The tag has four characters for 1 to 99 channels: 6 gives 6CHN and 12 gives 12CH.
  m.tag = channels == 4 ? "M.K." : channels < 10 ? std::to_string(channels) + "CHN" : std::to_string(channels) + "CH";
  m.samples = kit();
  const uint8_t bass[8] = {mod_note(1, 0), mod_note(1, 0), mod_note(1, 7), mod_note(1, 5),
                           mod_note(1, 3), mod_note(1, 3), mod_note(1, 10), mod_note(1, 7)};
  for (int32_t k = 0; k < 3; ++k) {
    ModFilePattern p;
    for (int32_t r = 0; r < 64; ++r) {
      // Pattern k starts k steps into the bass line: row 0 of pattern 1 plays bass[1], and its row
      // 56 wraps to bass[0].
      if (r % 8 == 0) p.at(r, 0 % channels, channels) = note(bass[(r / 8 + k) % 8], 1, 0x1, 2);
      if (r % 8 == 4) p.at(r, 0 % channels, channels) = fx(0xA, 0x02);
      if (channels > 1 && r % 16 == 0) p.at(r, 1, channels) = note(mod_note(2, 0 + k), 3, 0x0, 0x37);
      if (channels > 1 && r % 16 == 8) p.at(r, 1, channels) = note(mod_note(2, 5 + k), 3, 0x3, 0x10);
      if (channels > 1 && r % 16 == 12) p.at(r, 1, channels) = fx(0x4, 0x46);
      // A semitone higher every four rows, back to the first at row 48, while the volume falls
      // from 64 to 34 at row 60.
      if (channels > 2 && r % 4 == 0) p.at(r, 2, channels) = note(mod_note(3, (r / 4) % 12), 2, 0xC, static_cast<uint8_t>(64 - r / 2));
      if (channels > 2 && r % 4 == 2) p.at(r, 2, channels) = note(mod_note(3, 0), 2, 0xE, 0x93);
      if (channels > 3 && r % 32 == 0) p.at(r, 3, channels) = note(mod_note(2, 7), 4, 0x7, 0x48);
      if (channels > 3 && r % 32 == 16) p.at(r, 3, channels) = note(mod_note(2, 9), 4, 0x9, 0x08);
      // Past the fourth, each channel holds looped notes of its own.
      for (int32_t e = 4; e < channels; ++e)
        if (r % 16 == e % 16) p.at(r, e, channels) = note(mod_note(2, e % 12), e % 2 == 0 ? 1 : 3, 0xA, 0x01);
    }
    // Effect and parameter alone are set: row 32 is a multiple of 8, so the bass note placed above
    // stays, now with a pattern delay.
    if (k == 1) p.at(32, 0, channels).effect = 0xE, p.at(32, 0, channels).param = 0xE2;
    m.patterns.push_back(p);
  }
  // The jump sits on the last row of order 2 and goes to order 3, where play would go anyway.
  m.patterns[2].at(63, 0, channels) = fx(0xB, 3);
  m.orders = {0, 1, 2, 1, 0};
  return m;
}

std::vector<std::pair<std::string, ModFileModule>> mod_behaviour_modules() {
  std::vector<std::pair<std::string, ModFileModule>> all;
  const uint8_t c2 = mod_note(2, 0);
  all.emplace_back("arpeggio", with_rows("arpeggio", {{note(c2, 1, 0x0, 0x47)}, {fx(0x0, 0x47)}, {fx(0x0, 0x37)},
                                                       {fx(0x0, 0x0C)}, {}, {note(mod_note(3, 9), 1, 0x0, 0x3C)},
                                                       {fx(0x0, 0x3C)}, {fx(0x0, 0x3C)}, {}, {fx(0xC, 0)}}));
  all.emplace_back("portamento", with_rows("portamento", {{note(c2, 1, 0x1, 0x10)}, {fx(0x1, 0x20)}, {fx(0x1, 0x40)},
                                                           {fx(0x1, 0x40)}, {fx(0x2, 0x30)}, {fx(0x2, 0x60)},
                                                           {fx(0x2, 0x80)}, {fx(0x2, 0x80)}, {fx(0x1, 0)}, {fx(0xC, 0)}}));
  // A zero parameter goes on with the remembered speed of 8. The later note without a sample sets
  // a new target, and effect 5 slides the volume while the glide goes on.
  all.emplace_back("tone_portamento",
                   with_rows("tone portamento", {{note(mod_note(1, 0), 1)}, {note(mod_note(3, 0), 1, 0x3, 0x08)},
                                                 {fx(0x3, 0)}, {fx(0x3, 0)}, {note(mod_note(1, 5), 0, 0x3, 0x20)},
                                                 {fx(0x5, 0x02)}, {fx(0x5, 0x20)}, {fx(0x5, 0)}, {fx(0xC, 0)}}));
  all.emplace_back("vibrato", with_rows("vibrato", {{note(c2, 1, 0x4, 0x48)}, {fx(0x4, 0)}, {fx(0x4, 0x8F)},
                                                     {fx(0xE, 0x41)}, {note(c2, 1, 0x4, 0x4A)}, {fx(0x4, 0)},
                                                     {fx(0xE, 0x42)}, {note(c2, 1, 0x4, 0x2A)}, {fx(0x6, 0x01)},
                                                     {fx(0x6, 0x10)}, {fx(0xC, 0)}}));
  all.emplace_back("tremolo", with_rows("tremolo", {{note(c2, 3, 0x7, 0x4F)}, {fx(0x7, 0)}, {fx(0x7, 0x88)},
                                                     {fx(0xE, 0x71)}, {note(c2, 3, 0x7, 0x6F)}, {fx(0x7, 0)},
                                                     {fx(0xE, 0x72)}, {note(c2, 3, 0x7, 0x3C)}, {fx(0x7, 0)},
                                                     {}, {fx(0xA, 0x04)}, {fx(0xC, 0)}}));
  // C50 asks for 80, above the top volume of 64, so the last slide starts from wherever the player
  // limits it.
  all.emplace_back("volume", with_rows("volume", {{note(c2, 1, 0xC, 0x40)}, {fx(0xA, 0x08)}, {fx(0xA, 0x04)},
                                                   {fx(0xA, 0x40)}, {fx(0xA, 0x0F)}, {fx(0xC, 0x30)},
                                                   {fx(0xE, 0xA4)}, {fx(0xE, 0xB8)}, {fx(0xE, 0xB8)},
                                                   {fx(0xE, 0xA2)}, {fx(0xC, 0x50)}, {fx(0xA, 0x0F)}}));
  // Units are 256 frames: 04 is 1024, 10 is the loop start at 4096, and 00 recalls the last. 30
  // (12288) lies past sample 4's 8192 frames and 20 (8192) past sample 2's 4000.
  all.emplace_back("offset", with_rows("offset", {{note(c2, 4, 0x9, 0x04)}, {}, {note(c2, 4, 0x9, 0x10)}, {},
                                                   {note(c2, 0, 0x9, 0x00)}, {}, {note(c2, 4, 0x9, 0x30)}, {},
                                                   {note(c2, 2, 0x9, 0x20)}, {}, {fx(0xC, 0)}}));
  // No speed is set, so a row has the default 6 ticks, and the delay of 9 falls past the row's
  // end.
  all.emplace_back("retrigger", with_rows("retrigger", {{note(c2, 2, 0xE, 0x92)}, {note(c2, 2, 0xE, 0x93)},
                                                         {fx(0xE, 0x92)}, {note(c2, 2, 0xE, 0xC2)},
                                                         {note(c2, 2, 0xE, 0xC0)}, {note(c2, 2, 0xE, 0xD3)},
                                                         {note(c2, 1, 0xE, 0xD1)}, {note(mod_note(2, 7), 0, 0xE, 0xD4)},
                                                         {note(c2, 2, 0xE, 0xD9)}, {}, {fx(0xC, 0)}}));
  all.emplace_back("fine", with_rows("fine", {{note(c2, 1, 0xE, 0x14)}, {fx(0xE, 0x1F)}, {fx(0xE, 0x2F)},
                                               {fx(0xE, 0x28)}, {note(mod_note(3, 11), 1, 0xE, 0x1F)},
                                               {note(mod_note(1, 0), 1, 0xE, 0x2F)}, {note(c2, 1, 0xE, 0x53)},
                                               {note(c2, 1, 0xE, 0x5C)}, {}, {fx(0xC, 0)}}));
  // Speed and tempo changes, a pattern delay, a loop, a break into the next pattern's middle
  // and a jump back: the pass's length counts each.
  {
    // F below 0x20 sets the speed, from there on the tempo (0x50 is 80). E60 marks row 2 and E62
    // on row 4 returns twice, so rows 2 to 4 play three times; EE3 holds row 5 for four rows'
    // time. D12 is read as decimal, row 12.
    ModFileModule m = with_rows("flow", {{note(c2, 1, 0xF, 0x03)}, {fx(0xF, 0x50)}, {fx(0xE, 0x60)},
                                         {note(mod_note(2, 4), 1)}, {fx(0xE, 0x62)}, {fx(0xE, 0xE3)},
                                         {fx(0xF, 0x08)}, {fx(0xD, 0x12)}});
    ModFilePattern second;
    second.at(12, 0, channels4) = note(mod_note(2, 7), 1, 0xF, 0x7D);
    second.at(20, 0, channels4) = note(mod_note(2, 9), 3, 0xF, 0x02);
    // Jumps to order 2, the third pattern, so rows 41 to 63 are skipped.
    second.at(40, 0, channels4) = fx(0xB, 0x02);
    ModFilePattern third;
    third.at(2, 0, channels4) = note(c2, 2, 0xF, 0x06);
    third.at(30, 1, channels4) = fx(0xD, 0x00);
    m.patterns.push_back(second);
    m.patterns.push_back(third);
    m.orders = {0, 1, 2};
    all.emplace_back("flow", m);
  }
  return all;
}
