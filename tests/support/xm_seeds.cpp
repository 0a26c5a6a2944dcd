// SPDX-License-Identifier: MIT
#include "tests/support/xm_seeds.h"

#include <utility>
#include <vector>

namespace {
std::vector<XmFileInstrument> seed_instruments() {
  std::vector<XmFileInstrument> out;

  // Looping 8-bit with both envelopes (sustain and loop) and auto-vibrato.
  XmFileInstrument a;
  a.name = "loop8";
  XmFileSample s;
  for (int32_t k = 0; k < 2000; ++k) s.frames.push_back(static_cast<int16_t>((k * 37 % 200) - 100));
  s.loop_type = 1;
  s.loop_start = 500;
  s.loop_length = 1500;
  s.volume = 48;
  s.panning = 96;
  a.samples.push_back(s);
  a.volume_envelope.points = {{0, 0}, {4, 64}, {10, 40}, {30, 20}};
  a.volume_envelope.sustain = 2;
  a.volume_envelope.loop_start = 1;
  a.volume_envelope.loop_end = 2;
  a.volume_envelope.type = 7;
  a.panning_envelope.points = {{0, 32}, {8, 64}, {16, 0}};
  a.panning_envelope.type = 5;
  a.panning_envelope.loop_start = 0;
  a.panning_envelope.loop_end = 2;
  a.vibrato_type = 0;
  a.vibrato_sweep = 10;
  a.vibrato_depth = 8;
  a.vibrato_rate = 20;
  a.fadeout = 400;
  out.push_back(a);

  // Ping-pong 16-bit, transposed and fine-tuned, with a plain envelope and a fast fadeout.
  XmFileInstrument b;
  b.name = "pong16";
  XmFileSample t;
  t.is_16bit = true;
  for (int32_t k = 0; k < 1000; ++k) t.frames.push_back(static_cast<int16_t>(k * 65 - 32000));
  t.loop_type = 2;
  t.loop_start = 100;
  t.loop_length = 800;
  t.relative_note = 12;
  t.finetune = 50;
  t.panning = 200;
  b.samples.push_back(t);
  b.volume_envelope.points = {{0, 64}, {20, 0}};
  b.volume_envelope.type = 1;
  b.vibrato_type = 3;
  b.vibrato_depth = 15;
  b.vibrato_rate = 255;
  b.fadeout = 2000;
  out.push_back(b);

  // One-shot 8-bit; the upper notes map to a sample that is not there.
  XmFileInstrument c;
  c.name = "shot";
  XmFileSample u;
  for (int32_t k = 0; k < 700; ++k) u.frames.push_back(static_cast<int16_t>(k % 2 ? 120 : -120));
  u.relative_note = -12;
  u.finetune = -100;
  c.samples.push_back(u);
  for (int32_t n = 60; n < 96; ++n) c.sample_map[static_cast<size_t>(n)] = 5;
  c.vibrato_type = 1;
  c.vibrato_sweep = 0;
  c.vibrato_depth = 4;
  c.vibrato_rate = 64;
  out.push_back(c);
  return out;
}

bool moves_position(uint8_t effect, uint8_t param) {
  return effect == 0xB || effect == 0xD || effect == 0xF ||
         (effect == 0xE && ((param >> 4) == 6 || (param >> 4) == 0xE));
}

uint8_t seed_note(int32_t row, int32_t ch) {
  if ((row + ch) % 17 == 16) return xm_key_off;
  return static_cast<uint8_t>(1 + (row * 7 + ch * 13) % 96);
}

// seed_note into the cell on instrument 1 + k % 3, or on none for a key off.
void put_seed_note(XmFileCell& c, int32_t row, int32_t ch, int32_t k) {
  c.note = seed_note(row, ch);
  c.instrument = static_cast<uint8_t>(c.note == xm_key_off ? 0 : 1 + k % 3);
}

// A module on the seed instruments, fast (BPM 255) so that few blocks reach many rows; the
// orders are the default single pattern until the caller sets its own.
XmFileModule seed_module(const char* title, int32_t channels, uint16_t flags, uint16_t speed) {
  XmFileModule m;
  m.title = title;
  m.channels = static_cast<uint16_t>(channels);
  m.flags = flags;
  m.speed = speed;
  m.bpm = 255;
  m.instruments = seed_instruments();
  return m;
}

struct Lcg {
  uint32_t s;
  uint32_t next(uint32_t n) {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) % n;
  }
};
}  // namespace

XmFileModule xm_seed_commands(uint16_t flags) {
  constexpr int32_t channels = 8, rows = 64, effect_channels = 6;
  std::vector<std::pair<uint8_t, uint8_t>> commands;
  for (int32_t e = 0; e <= 0x23; ++e)
    for (int32_t p = 0; p < 256; ++p)
      if (!moves_position(static_cast<uint8_t>(e), static_cast<uint8_t>(p)))
        commands.emplace_back(static_cast<uint8_t>(e), static_cast<uint8_t>(p));
  const int32_t total_rows = (static_cast<int32_t>(commands.size()) + effect_channels - 1) / effect_channels;
  const int32_t patterns = (total_rows + rows - 1) / rows;

  XmFileModule m = seed_module("every command", channels, flags, 3);
  m.orders.clear();
  for (int32_t p = 0; p < patterns; ++p) {
    m.patterns.push_back(xm_pattern_blank(rows, channels));
    m.orders.push_back(static_cast<uint8_t>(p));
  }
  size_t next = 0;
  for (int32_t r = 0; r < patterns * rows; ++r) {
    XmFilePattern& pat = m.patterns[static_cast<size_t>(r / rows)];
    const int32_t row = r % rows;
    for (int32_t ch = 0; ch < effect_channels; ++ch) {
      XmFileCell& c = pat.at(row, ch, channels);
      if (next < commands.size()) {
        c.effect = commands[next].first;
        c.param = commands[next].second;
        ++next;
      }
      if ((r + ch) % 3 == 0) put_seed_note(c, r, ch, r + ch);
    }
    // Every volume-column byte, on notes and between them.
    XmFileCell& v = pat.at(row, 6, channels);
    v.volume = static_cast<uint8_t>(r % 256);
    if (r % 2 == 0) put_seed_note(v, r, 6, r);
    XmFileCell& w = pat.at(row, 7, channels);
    w.volume = static_cast<uint8_t>(255 - r % 256);
    w.effect = static_cast<uint8_t>(r % 2 == 0 ? 0 : 0xA);
    w.param = static_cast<uint8_t>(r * 29 % 256);
    if (r % 4 == 1) put_seed_note(w, r, 7, r);
  }
  return m;
}

XmFileModule xm_seed_flow(uint32_t seed, uint16_t flags) {
  constexpr int32_t channels = 4, rows = 32;
  XmFileModule m = seed_module("flow", channels, flags, 2);
  m.orders = {0, 1, 2, 3, 1};
  m.restart_position = 1;
  Lcg g{seed};
  for (int32_t p = 0; p < 4; ++p) {
    XmFilePattern pat = xm_pattern_blank(p == 3 ? 9 : rows, channels);
    for (int32_t row = 0; row < pat.rows; ++row)
      for (int32_t ch = 0; ch < channels; ++ch) {
        XmFileCell& c = pat.at(row, ch, channels);
        if (g.next(3) == 0) {
          c.note = static_cast<uint8_t>(1 + g.next(97));
          c.instrument = static_cast<uint8_t>(g.next(4));
        }
        switch (g.next(8)) {
          case 0: c.effect = 0xB, c.param = static_cast<uint8_t>(g.next(8)); break;
          case 1: c.effect = 0xD, c.param = static_cast<uint8_t>(g.next(256)); break;
          case 2: c.effect = 0xE, c.param = static_cast<uint8_t>(0x60 | g.next(16)); break;
          case 3: c.effect = 0xE, c.param = static_cast<uint8_t>(0xE0 | g.next(16)); break;
          case 4: c.effect = 0xF, c.param = static_cast<uint8_t>(g.next(256)); break;
          case 5: c.effect = static_cast<uint8_t>(1 + g.next(2)), c.param = static_cast<uint8_t>(g.next(256)); break;
          default: break;
        }
        c.volume = static_cast<uint8_t>(g.next(256));
      }
    m.patterns.push_back(std::move(pat));
  }
  return m;
}

namespace {
// A row of plain notes on every channel (so that even a module of tone portamentos sounds), then
// 8 channels x 32 rows, cell k = row x 8 + channel getting value k from fill, with notes on every
// third cell.
template <typename Fill>
XmFileModule seed_grid(const char* title, uint16_t flags, Fill fill) {
  constexpr int32_t channels = 8, rows = 32;
  XmFileModule m = seed_module(title, channels, flags, 3);
  XmFilePattern pat = xm_pattern_blank(rows + 1, channels);
  for (int32_t ch = 0; ch < channels; ++ch)
    pat.at(0, ch, channels) = {static_cast<uint8_t>(25 + 7 * ch), static_cast<uint8_t>(1 + ch % 3), 0, 0, 0};
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t ch = 0; ch < channels; ++ch) {
      XmFileCell& c = pat.at(row + 1, ch, channels);
      fill(c, static_cast<uint8_t>(row * channels + ch));
      if ((row + ch) % 3 == 0) put_seed_note(c, row, ch, row + ch);
    }
  m.patterns.push_back(std::move(pat));
  return m;
}
}  // namespace

XmFileModule xm_seed_effect(uint8_t effect, uint16_t flags) {
  return seed_grid("one effect", flags, [&](XmFileCell& c, uint8_t k) {
    c.effect = effect;
    c.param = k;
    // Pattern loops in eight channels nest, replaying the rows before them for far longer than a
    // fuzz run lasts; so the extended commands come in the order E0x..E5x, E7x..EFx, E6x. A
    // row's pattern delay is its last channel's: EEx runs from EEF down, so each row's is short.
    if (effect == 0xE) {
      const int32_t x = k >> 4, y = k & 15;
      const int32_t to = x < 6 ? x : x == 15 ? 6 : x + 1;
      c.param = static_cast<uint8_t>(to << 4 | (to == 0xE ? 15 - y : y));
    }
  });
}

XmFileModule xm_seed_waveforms(uint16_t flags) {
  constexpr int32_t channels = 8;
  XmFileModule m = seed_module("waveforms", channels, flags, 3);
  XmFilePattern pat = xm_pattern_blank(24, channels);
  for (int32_t ch = 0; ch < channels; ++ch) {
    auto at = [&](int32_t row) -> XmFileCell& { return pat.at(row, ch, channels); };
    const auto control = static_cast<uint8_t>(ch);
    const auto note = static_cast<uint8_t>(25 + 7 * ch);
    const auto instrument = static_cast<uint8_t>(1 + ch % 3);
    at(0) = {note, instrument, 0, 0xE, static_cast<uint8_t>(0x40 | control)};
    at(1) = {0, 0, 0, 0xE, static_cast<uint8_t>(0x70 | control)};
    for (int32_t r = 2; r < 24; ++r) {
      XmFileCell& c = at(r);
      const int32_t k = r * channels + ch;
      const auto speed_depth = static_cast<uint8_t>((1 + k * 7 % 15) << 4 | (1 + k * 11 % 15));
      if (r < 10) {
        c = {0, 0, 0, 4, speed_depth};  // vibrato
      } else if (r < 13) {
        c = {0, 0, 0, 6, static_cast<uint8_t>(k % 2 ? 0x02 : 0x20)};  // vibrato going on, with a volume slide
      } else if (r < 16) {
        c = {0, 0, static_cast<uint8_t>(0xB1 + k % 15), 0, 0};  // the volume column's vibrato
      } else {
        c = {0, 0, 0, 7, speed_depth};  // tremolo
      }
      // New notes, with and without an instrument: the controls say whether the positions stay.
      if (r % 5 == 0) c.note = note, c.instrument = r % 10 ? instrument : 0;
    }
  }
  m.patterns.push_back(std::move(pat));
  return m;
}

XmFileModule xm_seed_volume_column(uint16_t flags) {
  return seed_grid("volume column", flags, [](XmFileCell& c, uint8_t k) { c.volume = k; });
}
