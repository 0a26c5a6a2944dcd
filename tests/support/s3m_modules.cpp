// SPDX-License-Identifier: MIT
#include "tests/support/s3m_modules.h"

#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;

S3mFileInstrument sine(int32_t amplitude, bool wide, uint32_t c2spd) {
  S3mFileInstrument in;
  in.name = "sine";
  in.is_16bit = wide;
  for (int32_t k = 0; k < 32; ++k) in.frames.push_back(static_cast<int32_t>(std::lround(amplitude * std::sin(2 * pi * k / 32))));
  in.loop = true;
  in.loop_start = 0;
  in.loop_end = 32;
  in.c2spd = c2spd;
  return in;
}

// A square-ish wave with some harmonics, looped over 64 frames.
S3mFileInstrument pad() {
  S3mFileInstrument in;
  in.name = "pad";
  for (int32_t k = 0; k < 64; ++k) {
    const double t = 2 * pi * k / 64;
    in.frames.push_back(static_cast<int32_t>(std::lround(60 * std::sin(t) + 25 * std::sin(3 * t) + 12 * std::sin(5 * t))));
  }
  in.loop = true;
  in.loop_end = 64;
  in.volume = 48;
  return in;
}

struct Noise {
  uint32_t state = 12345;
  int32_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF) - 16384;
  }
};

// A one-shot 16-bit drum at 16726 Hz.
S3mFileInstrument kick() {
  S3mFileInstrument in;
  in.name = "kick";
  in.is_16bit = true;
  in.c2spd = 16726;
  double phase = 0;
  for (int32_t k = 0; k < 6000; ++k) {
    const double t = k / 16726.0;
    phase += 2 * pi * (50 + 120 * std::exp(-t * 30)) / 16726.0;
    in.frames.push_back(static_cast<int32_t>(std::lround(30000 * std::sin(phase) * std::exp(-t * 7))));
  }
  return in;
}

S3mFileInstrument snare() {
  S3mFileInstrument in;
  in.name = "snare";
  Noise noise;
  for (int32_t k = 0; k < 3000; ++k) {
    const double t = k / 8363.0;
    in.frames.push_back(static_cast<int32_t>(std::lround((noise.next() / 180.0 + 30 * std::sin(2 * pi * 180 * t)) * std::exp(-t * 12))));
  }
  return in;
}

// A stereo saw, the right side half a cycle on.
S3mFileInstrument stereo_saw() {
  S3mFileInstrument in;
  in.name = "stereo saw";
  for (int32_t k = 0; k < 64; ++k) {
    in.frames.push_back(k * 3 - 96);
    in.right.push_back(((k + 32) % 64) * 3 - 96);
  }
  in.loop = true;
  in.loop_end = 64;
  return in;
}

S3mFileCell note(int32_t octave, int32_t semitone, uint8_t instrument, uint8_t volume = 255) {
  S3mFileCell c;
  c.note = s3m_note(octave, semitone);
  c.instrument = instrument;
  c.volume = volume;
  return c;
}

S3mFileCell with(S3mFileCell c, char letter, uint8_t info) {
  c.command = s3m_command(letter);
  c.info = info;
  return c;
}

S3mFileCell command(char letter, uint8_t info) { return with(S3mFileCell{}, letter, info); }
}  // namespace

std::vector<S3mToneNote> s3m_tone_notes() {
  return {{4, 0, 8363}, {4, 2, 8363}, {5, 11, 8363}, {3, 7, 8363}, {6, 0, 8363},
          {4, 0, 16726}, {4, 9, 16726}, {4, 0, 8363}};
}

S3mFileModule s3m_tone_module() {
  S3mFileModule m;
  m.title = "s3m tone";
  m.channels = 1;
  m.instruments = {sine(100, false, 8363), sine(25600, true, 16726), sine(100, false, 8363)};
  // The third is stereo: both sides the same sine.
  m.instruments[2].right = m.instruments[2].frames;
  m.instruments[2].name = "stereo sine";
  const std::vector<S3mToneNote> notes = s3m_tone_notes();
  const size_t patterns = (notes.size() + 3) / 4;
  m.patterns.resize(patterns);
  m.orders.clear();
  for (size_t k = 0; k < notes.size(); ++k) {
    const uint8_t instrument = k < 5 ? 1 : k < 7 ? 2 : 3;
    m.patterns[k / 4].at(static_cast<int32_t>(k % 4) * 16, 0, 1) = note(notes[k].octave, notes[k].semitone, instrument);
  }
  for (size_t k = 0; k < patterns; ++k) m.orders.push_back(static_cast<uint8_t>(k));
  // The last pattern ends after its notes.
  if (notes.size() % 4 != 0) m.patterns.back().at(static_cast<int32_t>(notes.size() % 4) * 16 - 1, 0, 1) = command('C', 0);
  return m;
}

S3mFileModule s3m_effects_module() {
  S3mFileModule m;
  m.title = "s3m effects";
  m.channels = 8;
  // The saw's two sides the same: played as one, a stereo sample is the mean of its sides.
  m.instruments = {sine(100, false, 8363), pad(), kick(), snare(), stereo_saw()};
  m.instruments[4].right = m.instruments[4].frames;
  m.patterns.resize(2);
  const int32_t n = 8;
  auto at = [&](int32_t pattern, int32_t row, int32_t channel) -> S3mFileCell& {
    return m.patterns[static_cast<size_t>(pattern)].at(row, channel, n);
  };
  for (int32_t pt = 0; pt < 2; ++pt) {
    // 0: volume slides, their shared memory and the fine ones.
    at(pt, 0, 0) = with(note(4, 0, 2), 'D', 0x04);
    for (int32_t r = 1; r < 8; ++r) at(pt, r, 0) = command('D', 0);
    at(pt, 8, 0) = with(note(4, 4, 2, 20), 'D', 0x30);
    for (int32_t r = 9; r < 14; ++r) at(pt, r, 0) = command('D', 0);
    at(pt, 16, 0) = with(note(4, 7, 2), 'D', 0xF4);
    for (int32_t r = 17; r < 24; ++r) at(pt, r, 0) = command('D', 0);
    at(pt, 24, 0) = with(note(4, 0, 2, 8), 'D', 0x6F);
    for (int32_t r = 25; r < 32; ++r) at(pt, r, 0) = command('D', 0);
    at(pt, 32, 0) = with(note(5, 0, 2), 'D', 0x0F);
    at(pt, 40, 0) = with(note(4, 9, 2, 0), 'D', 0xF0);
    at(pt, 48, 0) = with(note(4, 5, 2), 'D', 0x22);
    for (int32_t r = 49; r < 56; ++r) at(pt, r, 0) = command('D', 0);
    // 1: portamento up and down, coarse, fine and extra fine, and their memory.
    at(pt, 0, 1) = with(note(4, 0, 1), 'F', 0x04);
    for (int32_t r = 1; r < 8; ++r) at(pt, r, 1) = command('F', 0);
    at(pt, 8, 1) = with(note(5, 0, 1), 'E', 0x06);
    for (int32_t r = 9; r < 16; ++r) at(pt, r, 1) = command('E', 0);
    at(pt, 16, 1) = with(note(4, 7, 1), 'F', 0xF3);
    for (int32_t r = 17; r < 24; ++r) at(pt, r, 1) = command('F', 0);
    at(pt, 24, 1) = with(note(4, 7, 1), 'E', 0xE8);
    for (int32_t r = 25; r < 32; ++r) at(pt, r, 1) = command('E', 0);
    at(pt, 32, 1) = with(note(3, 0, 1), 'F', 0x40);
    for (int32_t r = 33; r < 40; ++r) at(pt, r, 1) = command('F', 0);
    // 2: tone portamento, its own memory, and L.
    at(pt, 0, 2) = note(3, 0, 1);
    at(pt, 4, 2) = with(note(4, 0, 0), 'G', 0x08);
    for (int32_t r = 5; r < 12; ++r) at(pt, r, 2) = command('G', 0);
    at(pt, 16, 2) = with(note(3, 5, 0), 'G', 0x00);
    for (int32_t r = 17; r < 24; ++r) at(pt, r, 2) = command('G', 0);
    at(pt, 32, 2) = with(note(4, 5, 0), 'L', 0x01);
    for (int32_t r = 33; r < 40; ++r) at(pt, r, 2) = command('L', 0);
    // 3: vibrato, fine vibrato and K, the waveforms. Two octaves above the other channels: a tone
    // in unison with another would make the mix's level hang on the two players' phases.
    at(pt, 0, 3) = with(note(6, 0, 1), 'H', 0x48);
    for (int32_t r = 1; r < 12; ++r) at(pt, r, 3) = command('H', 0);
    at(pt, 16, 3) = with(note(6, 7, 1), 'U', 0x6F);
    for (int32_t r = 17; r < 24; ++r) at(pt, r, 3) = command('U', 0);
    at(pt, 28, 3) = command('S', 0x32);
    at(pt, 32, 3) = with(note(6, 4, 1), 'H', 0x38);
    for (int32_t r = 33; r < 40; ++r) at(pt, r, 3) = command('K', 0x02);
    // 4: tremor and retrigger with volume change.
    at(pt, 0, 4) = with(note(4, 0, 1), 'I', 0x21);
    for (int32_t r = 1; r < 12; ++r) at(pt, r, 4) = command('I', 0);
    at(pt, 16, 4) = with(note(4, 0, 4, 64), 'Q', 0x23);
    for (int32_t r = 17; r < 24; ++r) at(pt, r, 4) = command('Q', 0);
    at(pt, 32, 4) = with(note(4, 0, 4, 8), 'Q', 0x92);
    for (int32_t r = 33; r < 40; ++r) at(pt, r, 4) = command('Q', 0);
    at(pt, 48, 4) = with(note(4, 0, 3), 'Q', 0x05);
    // 5: arpeggio and its memory, note cut, note delay, ^^.
    at(pt, 0, 5) = with(note(4, 0, 1), 'J', 0x47);
    for (int32_t r = 1; r < 8; ++r) at(pt, r, 5) = command('J', 0);
    at(pt, 16, 5) = with(note(4, 0, 4), 'S', 0xC3);
    at(pt, 20, 5) = with(note(4, 4, 4), 'S', 0xD3);
    at(pt, 24, 5) = note(4, 7, 1);
    at(pt, 28, 5).note = s3m_note_cut;
    at(pt, 32, 5) = with(note(5, 0, 1), 'S', 0xD2);
    at(pt, 36, 5) = with(note(4, 7, 1), 'S', 0xC4);
    // 6: tremolo, panning by S8x and X, and offsets with their memory.
    at(pt, 0, 6) = with(note(4, 0, 5), 'R', 0x48);
    for (int32_t r = 1; r < 12; ++r) at(pt, r, 6) = command('R', 0);
    at(pt, 16, 6) = with(note(4, 0, 5), 'S', 0x80);
    at(pt, 20, 6) = command('S', 0x8F);
    at(pt, 24, 6) = command('X', 0x40);
    at(pt, 28, 6) = command('X', 0x80);
    at(pt, 32, 6) = with(note(4, 0, 3), 'O', 0x04);
    at(pt, 36, 6) = with(note(4, 0, 3), 'O', 0x00);
    at(pt, 40, 6) = with(note(4, 0, 3), 'O', 0x08);
    at(pt, 44, 6) = with(note(4, 0, 3), 'O', 0xF0);
    // 7: no notes, the song's commands: global volume, speed and tempo, pattern loop and delay.
    at(pt, 0, 7) = command('V', 0x30);
    at(pt, 8, 7) = command('V', 0x40);
    at(pt, 12, 7) = command('T', 0x60);
    at(pt, 16, 7) = command('S', 0xB0);
    at(pt, 18, 7) = command('S', 0xB1);
    at(pt, 20, 7) = command('A', 0x04);
    at(pt, 24, 7) = command('S', 0xE2);
    at(pt, 28, 7) = command('A', 0x06);
    at(pt, 30, 7) = command('T', 0x7D);
    // Each group's notes end before the next starts, so that each channel's envelope shows them.
    for (int32_t c = 1; c < 7; ++c)
      for (int32_t r : {14, 30, 46, 62}) at(pt, r, c).note = s3m_note_cut;
  }
  // The second pattern ends early, by a break into the first's row 48, which the end then follows.
  at(1, 55, 7) = command('C', 0x48);
  m.orders = {0, 254, 1, 255};
  return m;
}

S3mFileModule s3m_song_module(int32_t channels) {
  S3mFileModule m;
  m.title = "s3m song " + std::to_string(channels);
  // A disabled channel between the others, and a last one for the song's commands.
  m.channels = channels + 2;
  std::array<uint8_t, 32> settings{};
  settings.fill(255);
  std::array<uint8_t, 32> panning{};
  for (int32_t c = 0; c < m.channels; ++c) {
    settings[static_cast<size_t>(c)] = static_cast<uint8_t>(c % 2 == 0 ? c / 2 : 8 + c / 2);
    panning[static_cast<size_t>(c)] = static_cast<uint8_t>(0x20 | ((c * 5 + 2) % 16));
  }
  settings[2] = static_cast<uint8_t>(settings[2] | 0x80);
  m.channel_settings = settings;
  m.panning = panning;
  m.tempo = 140;
  m.speed = 5;
  m.instruments = {sine(90, false, 8363), pad(), kick(), snare(), stereo_saw()};
  m.instruments[4].right = m.instruments[4].frames;
  const int32_t n = m.channels;
  m.patterns.resize(3);
  const int32_t bass[8] = {0, 0, 7, 5, 0, 3, 5, 7};
  const int32_t lead[16] = {0, 4, 7, 11, 12, 11, 7, 4, 2, 5, 9, 12, 14, 12, 9, 5};
  for (int32_t pt = 0; pt < 3; ++pt) {
    S3mFilePattern& p = m.patterns[static_cast<size_t>(pt)];
    for (int32_t r = 0; r < 64; ++r) {
      // Drums on channel 0 and 1, the disabled channel 2 would play a loud note, bass on 3,
      // chords and lead on the rest.
      if (r % 8 == 0) p.at(r, 0, n) = note(4, 0, 3);
      if (r % 8 == 4) p.at(r, 1, n) = note(4, 0, 4, 40);
      if (r % 16 == 2) p.at(r, 2, n) = note(5, 0, 1, 64);
      if (channels >= 4 && r % 4 == 0) p.at(r, 3, n) = with(note(2, bass[(r / 8 + pt) % 8], 2), 'D', r % 8 == 4 ? 0x02 : 0);
      for (int32_t c = 4; c < n - 1; ++c) {
        const int32_t voice = c - 4;
        if (voice % 3 == 2) {
          // A lead with vibrato and slides.
          if (r % 2 == 0) {
            const int32_t s = lead[(r / 2 + voice) % 16];
            p.at(r, c, n) = with(note(4 + s / 12, s % 12, 1, 48), r % 8 == 6 ? 'G' : 'H', r % 8 == 6 ? 0x20 : 0x34);
          } else {
            p.at(r, c, n) = command(r % 4 == 1 ? 'H' : 'D', 0x01);
          }
        } else if (r % 16 == 0) {
          const int32_t s = (voice * 4 + pt * 5) % 12;
          p.at(r, c, n) = with(note(3 + voice % 2, s, voice % 3 == 0 ? 2 : 5, 36), 'J', 0x37);
        } else if (r % 16 == 12) {
          p.at(r, c, n) = command('D', 0x03);
        }
      }
    }
  }
  // The last channel has no notes, only the song's commands.
  m.patterns[2].at(63, n - 1, n) = command('V', 0x30);
  m.patterns[1].at(32, n - 1, n) = command('T', 0x90);
  m.orders = {0, 1, 254, 2, 1, 255};
  return m;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> s3m_check_modules() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> all;
  all.emplace_back("s3m_tone.s3m", s3m_write(s3m_tone_module()));
  all.emplace_back("s3m_effects.s3m", s3m_write(s3m_effects_module()));
  all.emplace_back("s3m_song8.s3m", s3m_write(s3m_song_module(8)));
  return all;
}
