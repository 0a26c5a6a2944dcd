// SPDX-License-Identifier: MIT
// Scream Tracker 3.2's commands. Periods are ST3's (four times the Amiga's, C-4 at 1712 for a
// sample of 8363 Hz), so a slide of xx moves the period by 4 xx and an extra-fine one by x.
// Most commands share one memory per channel: a zero parameter repeats the last non-zero one
// given to any of them (D, E, F, I, J, K, L, Q, R, S). G keeps its own speed, H and U their
// nibbles, O its offset.
#include "music/engine/commands_s3m.h"
#include "music/engine/formats.h"

#include <cmath>

#include "music/engine/player.h"

namespace quor::xm {

namespace {
constexpr int32_t note_table[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

// The Amiga's range, C-3 to B-5 at 8363 Hz, for modules that ask for it. Otherwise a slide
// down to period 0 ends the note, and one up stops at the longest period.
constexpr int32_t amiga_low = 452;
constexpr int32_t amiga_high = 3424;
constexpr int32_t period_high = 32767;

constexpr uint8_t letter(char c) { return s3m_letter(c); }

bool shares_memory(uint8_t effect) {
  switch (effect) {
    case letter('D'):
    case letter('E'):
    case letter('F'):
    case letter('I'):
    case letter('J'):
    case letter('K'):
    case letter('L'):
    case letter('Q'):
    case letter('R'):
    case letter('S'): return true;
    default: return false;
  }
}

int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

void set_period(Player& p, XmChannel& ch, int64_t period) {
  ch.period_delta = 0;
  ch.update_flags |= flag_pitch;
  if (p.module.s3m.amiga_limits) {
    ch.period = clamp(period, amiga_low, amiga_high);
    return;
  }
  ch.period = clamp(period, 1, period_high);
  if (period < 1) {
    ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~flag_start);
    voice_start(p, ch, &empty_sample);
  }
}

void set_volume(XmChannel& ch, int64_t volume) {
  ch.volume = clamp(volume, 0, 64);
  ch.update_flags |= flag_volume;
}

// |256 sin(p pi / 32)| over positions -32..31, the constants in single precision.
int32_t sine_wave(int32_t p) {
  constexpr double step = static_cast<float>(3.14159265358979323846 / 32);
  return static_cast<int32_t>(std::fabs(std::nearbyint(256.0 * std::sin(p * step))));
}

// The waveform's value at a position -32..31, signed: sine, ramp down, square (3 plays as the
// square: ST3's random waveform has no sequence worth pinning).
int32_t wave(uint8_t type, int8_t position) {
  const int32_t p = position;
  switch (type & 3) {
    case 0: return p >= 0 ? sine_wave(p) : -sine_wave(p);
    case 1: return -8 * p;
    default: return p >= 0 ? 255 : -255;
  }
}

void advance(int8_t& position, uint8_t speed) {
  int32_t p = position + speed;
  while (p > 31) p -= 64;
  position = static_cast<int8_t>(p);
}

// vib_depth holds four times H's depth (U's as it is), so both scale alike.
void vibrato(XmChannel& ch, bool step) {
  ch.period_delta = (wave(ch.wave_control & 15, ch.vib_pos) * ch.vib_depth) >> 7;
  ch.update_flags |= flag_pitch;
  if (step) advance(ch.vib_pos, ch.vib_speed);
}

// Full depth (15) swings the volume by up to 30 of its 64 steps.
void tremolo(XmChannel& ch) {
  const int32_t d = (wave(ch.wave_control >> 4, ch.trem_pos) * ch.trem_depth) >> 7;
  const int32_t v = clamp(ch.volume, 0, 64);
  ch.volume_delta = clamp(d, -v, 64 - v);
  ch.update_flags |= flag_volume;
  advance(ch.trem_pos, ch.trem_speed);
}

// On for x + 1 ticks, off for y + 1, counted on over rows.
void tremor(XmChannel& ch) {
  const int32_t on = ch.tremor_on + 1;
  const int32_t cycle = on + ch.tremor_off + 1;
  if (ch.tremor_pos >= cycle) ch.tremor_pos = 0;
  if (ch.tremor_pos >= on) ch.volume_delta = -clamp(ch.volume, 0, 64);
  ch.tremor_pos = static_cast<uint8_t>(ch.tremor_pos + 1);
  ch.update_flags |= flag_volume;
}

void tone_portamento(Player& p, XmChannel& ch) {
  const int64_t step = 4 * int64_t{ch.porta_speed};
  int64_t period = ch.period;
  if (period < ch.porta_target) {
    period = period + step > ch.porta_target ? ch.porta_target : period + step;
  } else {
    period = period - step < ch.porta_target ? ch.porta_target : period - step;
  }
  set_period(p, ch, period);
}

// Dxy on tick 0: DxF slides up x and DFy down y once (DFF is up); the plain slides only where
// the module asks for fast slides.
void volume_slide_row(const Player& p, XmChannel& ch, uint8_t info) {
  const int32_t x = info >> 4;
  const int32_t y = info & 15;
  if (y == 15 && x != 0) {
    set_volume(ch, int64_t{ch.volume} + x);
  } else if (x == 15 && y != 0) {
    set_volume(ch, int64_t{ch.volume} - y);
  } else if (p.module.s3m.fast_volume_slides || info == 0xF0 || info == 0x0F) {
    // DF0 and D0F slide by 15 on tick 0 as well.
    set_volume(ch, y == 0 ? int64_t{ch.volume} + x : int64_t{ch.volume} - y);
  }
}

// Dxy on the other ticks: D0y down, Dx0 up; with both nibbles set (and neither F) ST3 slides down.
void volume_slide_tick(XmChannel& ch, uint8_t info) {
  const int32_t x = info >> 4;
  const int32_t y = info & 15;
  if ((y == 15 && x != 0) || (x == 15 && y != 0)) return;
  set_volume(ch, y == 0 ? int64_t{ch.volume} + x : int64_t{ch.volume} - y);
}

void retrigger(XmCommand& c, uint8_t info) {
  XmChannel& ch = *c.channel;
  const int32_t interval = info & 15;
  if (interval == 0) return;
  ch.retrig_count = static_cast<uint8_t>(ch.retrig_count + 1);
  if (ch.retrig_count < interval) return;
  ch.retrig_count = 0;
  ch.update_flags |= flag_start | flag_pitch;
  const int64_t v = ch.volume;
  int64_t to = v;
  switch (info >> 4) {
    case 1: to = v - 1; break;
    case 2: to = v - 2; break;
    case 3: to = v - 4; break;
    case 4: to = v - 8; break;
    case 5: to = v - 16; break;
    case 6: to = v * 2 / 3; break;
    case 7: to = v / 2; break;
    case 9: to = v + 1; break;
    case 10: to = v + 2; break;
    case 11: to = v + 4; break;
    case 12: to = v + 8; break;
    case 13: to = v + 16; break;
    case 14: to = v * 3 / 2; break;
    case 15: to = v * 2; break;
    default: break;
  }
  set_volume(ch, to);
}

void arpeggio(XmCommand& c, uint8_t info) {
  XmChannel& ch = *c.channel;
  const int32_t phase = c.player->play.seq.tick % 3;
  const int32_t semitones = phase == 0 ? 0 : phase == 1 ? info >> 4 : info & 15;
  const int32_t base = s3m_period(ch.real_note, c.sample->c2spd);
  const int32_t to = s3m_period(ch.real_note + semitones, c.sample->c2spd);
  ch.period_delta = to == 0 ? 0 : to - base;
  ch.update_flags |= flag_pitch;
}

// ST3's pattern loop is the song's, not a channel's: its row and count are kept on channel 0.
void pattern_loop(XmSequencer& song, uint8_t y) {
  XmChannel& state = song.channels[0];
  if (y == 0) {
    state.loop_row = song.row;
    return;
  }
  state.loop_count = state.loop_count == 0 ? y : state.loop_count - 1;
  if (state.loop_count != 0) song.jump_row = state.loop_row;
}

void sample_offset(XmCommand& c) {
  XmChannel& ch = *c.channel;
  if (c.param != 0) ch.offset_memory = c.param * 256;
  if (!(ch.update_flags & flag_start)) return;
  const auto offset = static_cast<uint32_t>(ch.offset_memory);
  if (offset < c.sample->length) {
    ch.voice->start_offset = offset;
  } else {
    // Past the end the note has nothing to play.
    ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~flag_start);
    voice_start(*c.player, ch, &empty_sample);
  }
}

void special_row(XmCommand& c, uint8_t info) {
  XmChannel& ch = *c.channel;
  XmSequencer& song = c.player->play.seq;
  const uint8_t y = info & 15;
  switch (info >> 4) {
    case 3: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | y); break;
    case 4: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | (y << 4)); break;
    case 8:
      ch.panning = y * 17;
      ch.update_flags |= flag_panning;
      break;
    case 0xB: pattern_loop(song, y); break;
    case 0xD:
      if (y == 0) break;
      // Nothing of the row's note reaches the voice before its tick.
      ch.period = c.row_period;
      ch.volume = c.row_volume;
      ch.panning = c.row_panning;
      ch.update_flags = 0;
      break;
    case 0xE:
      if (song.extra_ticks == 0) song.extra_ticks = y * song.speed;
      break;
    default: break;
  }
}

void special_tick(XmCommand& c, uint8_t info) {
  XmChannel& ch = *c.channel;
  const int32_t y = info & 15;
  const int32_t tick = c.player->play.seq.tick;
  switch (info >> 4) {
    case 0xC:
      if (tick == y) set_volume(ch, 0);
      break;
    case 0xD:
      if (y == 0) break;
      if (tick == y) {
        const XmCell& cell = *c.cell;
        if (cell.instrument != 0) {
          const int32_t panning = ch.panning;
          apply_sample_defaults(ch, *c.sample);
          ch.panning = panning;
        }
        if (cell.note >= 1 && cell.note <= 96) {
          ch.period = ch.note_period;
          ch.update_flags |= flag_start | flag_pitch;
        }
        volume_column_row(ch, cell.volume);
        ch.update_flags |= flag_volume | flag_panning;
      } else if (tick < y) {
        ch.update_flags = 0;
      }
      break;
    default: break;
  }
}
}  // namespace

int32_t s3m_period(int32_t n, uint32_t c2spd) {
  if (n < 0) n = 0;
  const int32_t octave = n / 12;
  if (octave > 10) return 0;
  const int64_t rate = c2spd == 0 ? 8363 : c2spd;
  return static_cast<int32_t>(int64_t{8363 * 16} * note_table[n % 12] / (rate << octave));
}

int32_t s3m_order(const XmModule& m, int32_t order) {
  for (int32_t k = 0; k <= 256; ++k) {
    if (order < 0 || order >= m.song_length) order = 0;
    if (m.order_table[order] != 254) return order;
    ++order;
  }
  return 0;
}

void s3m_effect_row(XmCommand& c) {
  XmChannel& ch = *c.channel;
  Player& p = *c.player;
  XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  const XmCell& cell = *c.cell;
  if (cell.note == xm_note_cut) {
    ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~flag_start);
    voice_start(p, ch, &empty_sample);
  }
  if (cell.note >= 1 && cell.note <= 96) ch.retrig_count = 0;
  uint8_t info = c.param;
  if (shares_memory(cell.effect)) {
    if (info != 0) ch.s3m_memory = info;
    info = ch.s3m_memory;
  }
  const uint8_t x = info >> 4;
  const uint8_t y = info & 15;
  switch (cell.effect) {
    case letter('A'):
      if (info != 0) song.speed = info;
      break;
    case letter('B'):
      song.jump_row = 0;
      song.jump_order = info < m.song_length ? info : 0;
      song.jump_seen = true;
      break;
    case letter('C'): {
      const int32_t row = 10 * x + y;
      song.jump_row = row < 64 ? row : 0;
      if (!song.jump_seen) song.jump_order = song.order_position + 1 < m.song_length ? song.order_position + 1 : 0;
      break;
    }
    case letter('D'): volume_slide_row(p, ch, info); break;
    case letter('E'):
      if (x == 15) set_period(p, ch, int64_t{ch.period} + 4 * y);
      if (x == 14) set_period(p, ch, int64_t{ch.period} + y);
      break;
    case letter('F'):
      if (x == 15) set_period(p, ch, int64_t{ch.period} - 4 * y);
      if (x == 14) set_period(p, ch, int64_t{ch.period} - y);
      break;
    case letter('G'):
      if (info != 0) ch.porta_speed = info;
      ch.porta_target = ch.note_period;
      ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~(flag_start | flag_pitch));
      break;
    case letter('H'):
    case letter('U'):
      if (x != 0) ch.vib_speed = x;
      if (y != 0) ch.vib_depth = static_cast<uint8_t>(cell.effect == letter('H') ? 4 * y : y);
      vibrato(ch, false);
      break;
    case letter('I'):
      ch.tremor_on = x;
      ch.tremor_off = y;
      tremor(ch);
      break;
    case letter('K'):
      vibrato(ch, false);
      volume_slide_row(p, ch, info);
      break;
    case letter('L'):
      ch.porta_target = ch.note_period;
      ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~(flag_start | flag_pitch));
      volume_slide_row(p, ch, info);
      break;
    case letter('O'): sample_offset(c); break;
    case letter('R'):
      if (x != 0) ch.trem_speed = x;
      if (y != 0) ch.trem_depth = y;
      break;
    case letter('S'): special_row(c, info); break;
    case letter('T'):
      if (info >= 0x20) set_tempo(p, info);
      break;
    case letter('V'): song.global_volume = info > 64 ? 64 : info; break;
    case letter('X'):
      if (info <= 0x80) {
        ch.panning = info * 2 > 255 ? 255 : info * 2;
        ch.update_flags |= flag_panning;
      } else if (info == 0xA4) {
        ch.panning = 128;
        ch.update_flags |= flag_panning;
      }
      break;
    default: break;
  }
}

void s3m_effect_tick(XmCommand& c) {
  XmChannel& ch = *c.channel;
  Player& p = *c.player;
  const uint8_t effect = c.cell->effect;
  const uint8_t info = shares_memory(effect) ? ch.s3m_memory : c.param;
  const uint8_t x = info >> 4;
  const uint8_t y = info & 15;
  // A row a pattern delay repeats takes its tick-0 slides again on each repeat.
  const XmSequencer& song = p.play.seq;
  const bool repeat = song.speed > 0 && song.tick >= song.speed && song.tick % song.speed == 0;
  switch (effect) {
    case letter('D'):
      if (repeat) {
        volume_slide_row(p, ch, info);
      } else {
        volume_slide_tick(ch, info);
      }
      break;
    case letter('E'):
      if (x < 14 && !repeat) set_period(p, ch, int64_t{ch.period} + 4 * int64_t{info});
      if (x == 15 && repeat) set_period(p, ch, int64_t{ch.period} + 4 * y);
      if (x == 14 && repeat) set_period(p, ch, int64_t{ch.period} + y);
      break;
    case letter('F'):
      if (x < 14 && !repeat) set_period(p, ch, int64_t{ch.period} - 4 * int64_t{info});
      if (x == 15 && repeat) set_period(p, ch, int64_t{ch.period} - 4 * y);
      if (x == 14 && repeat) set_period(p, ch, int64_t{ch.period} - y);
      break;
    case letter('G'): tone_portamento(p, ch); break;
    case letter('H'):
    case letter('U'): vibrato(ch, true); break;
    case letter('I'): tremor(ch); break;
    case letter('J'): arpeggio(c, info); break;
    case letter('K'):
      vibrato(ch, true);
      if (repeat) {
        volume_slide_row(p, ch, info);
      } else {
        volume_slide_tick(ch, info);
      }
      break;
    case letter('L'):
      tone_portamento(p, ch);
      if (repeat) {
        volume_slide_row(p, ch, info);
      } else {
        volume_slide_tick(ch, info);
      }
      break;
    case letter('Q'): retrigger(c, info); break;
    case letter('R'): tremolo(ch); break;
    case letter('S'): special_tick(c, info); break;
    default: break;
  }
}

const FormatRules s3m_rules{nullptr, nullptr, nullptr, s3m_period, s3m_effect_row, s3m_effect_tick, s3m_order};

}  // namespace quor::xm
