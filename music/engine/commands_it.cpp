// SPDX-License-Identifier: MIT
// IT channels as Impulse Tracker 2.14 plays them. The sequencer, the voices and the mixer are the
// replay's own; what differs is each channel's step, done here whole: notes through the
// instrument's note-sample table, the three envelopes, the fade, the volume column and the
// commands A..Z with IT's memories.
//
// Periods: with linear slides 64 units a semitone (note n at 64 (120 - n)), so that a slide of xx
// moves 4 xx units as XM's does; with Amiga slides ST3's periods of the sample's C-5 rate. The
// voice's volume is the product of the note's, the sample's, the instrument's, the channel's,
// the envelope's, the fade's, the global and the mix volume; its pan the channel's with the
// panning envelope, panbrello, the pitch-pan separation and the song's separation.
//
// A new note cuts the note before it, as the new-note action "cut" does: a background voice
// for the other actions is not there yet, so S70..S76 and the instruments' actions sound as cut.
// Surround is heard in the middle.
#include <cmath>

#include "music/engine/commands_s3m.h"
#include "music/engine/formats.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
constexpr uint8_t letter(char c) { return s3m_letter(c); }
constexpr int32_t vol_env = 0;
constexpr int32_t pan_env = 1;
constexpr int32_t pitch_env = 2;
// Envelopes run in 256ths of their nodes' steps, so that a slope between two nodes moves on
// every tick.
constexpr int32_t envelope_unit = 256;

int32_t clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

// IT's waveforms at 256 positions, -64..64: sine, ramp down, square, and for the random one a
// fixed sequence so renders repeat.
int32_t wave(uint8_t type, uint8_t pos) {
  switch (type & 3) {
    case 0: return static_cast<int32_t>(std::nearbyint(64.0 * std::sin(pos * (3.14159265358979323846 / 128))));
    case 1: return 64 - ((pos + 128) & 255) / 2;
    case 2: return pos < 128 ? 64 : 0;
    default: return static_cast<int32_t>((pos * 73u + 41u) % 129u) - 64;
  }
}

const XmSample& sample_of(const XmChannel& ch) { return ch.it.sample != nullptr ? *ch.it.sample : empty_sample; }

// Amiga periods are kept four times finer than ST3's, so that a note's own pitch lands within
// a quarter of a period; every slide and vibrato moves them by four times its units.
constexpr int32_t amiga_fine = 4;
constexpr double amiga_clock = 4.0 * 14317056;
constexpr int32_t amiga_longest = 65535 * amiga_fine;

int32_t fine_of(const Player& p) { return p.module.linear() ? 1 : amiga_fine; }

int32_t period_of(const Player& p, int32_t note, const XmSample& s) {
  if (p.module.linear()) return 64 * (it_notes - note);
  // The note's own frequency, C-5 at the sample's rate in equal steps, as a period.
  const double f = (s.c2spd == 0 ? 8363.0 : static_cast<double>(s.c2spd)) * std::exp2((note - 60) / 12.0);
  const double period = std::nearbyint(amiga_clock / f);
  return period < 1 ? 1 : period > amiga_longest ? amiga_longest : static_cast<int32_t>(period);
}

void stop(Player& p, XmChannel& ch) {
  ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~flag_start);
  ch.it.sample = nullptr;
  voice_start(p, ch, &empty_sample);
}

// A slide of the period by units (up: to a higher pitch): 64 a semitone with linear slides, one
// of ST3's periods with Amiga ones.
void slide(Player& p, XmChannel& ch, int32_t units) {
  if (!p.module.linear()) {
    ch.period = clamp(int64_t{ch.period} - int64_t{units} * amiga_fine, 1, amiga_longest);
    return;
  }
  ch.period = clamp(int64_t{ch.period} - units, -32768, 65535);
}

void volume_slide(int32_t& volume, uint8_t info, bool row, int32_t top) {
  const int32_t x = info >> 4;
  const int32_t y = info & 15;
  if (y == 15 && x != 0) {
    if (row) volume += x;
  } else if (x == 15 && y != 0) {
    if (row) volume -= y;
  } else if (y == 0) {
    // DF0 and D0F slide on the row's first tick as well.
    if (!row || x == 15) volume += x;
  } else if (x == 0) {
    if (!row || y == 15) volume -= y;
  }
  volume = clamp(volume, 0, top);
}

void envelopes_start(XmChannel& ch) {
  const ItInstrument* in = ch.it.instrument;
  for (int32_t k = 0; k < 3; ++k) {
    ItEnvelopeState& e = ch.it.envelope[k];
    const ItEnvelope* env = in == nullptr ? nullptr : k == 0 ? &in->volume : k == 1 ? &in->panning : &in->pitch;
    const bool carry = env != nullptr && (env->flags & 8) != 0;
    e.on = env != nullptr && (env->flags & 1) ? 1 : 0;
    if (!carry) {
      e.tick = 0;
      e.ended = 0;
    }
    e.value = k == vol_env ? 64 * envelope_unit : 0;
  }
}

// The envelope's value at its position, then the position one tick on: held in the sustain loop
// while the key is down, sent round its loop, and stopped at its last node.
void envelope_tick(XmChannel& ch, int32_t k) {
  ItEnvelopeState& e = ch.it.envelope[k];
  const ItInstrument* in = ch.it.instrument;
  if (in == nullptr || !e.on) return;
  const ItEnvelope& env = k == 0 ? in->volume : k == 1 ? in->panning : in->pitch;
  const int32_t n = env.nodes;
  if (n == 0) return;
  const int32_t t = e.tick;
  int32_t i = 0;
  while (i + 1 < n && env.tick[i + 1] <= t) ++i;
  if (i + 1 >= n || t <= env.tick[i]) {
    e.value = env.value[i] * envelope_unit;
  } else {
    const int32_t x0 = env.tick[i];
    const int32_t x1 = env.tick[i + 1];
    const int32_t y0 = env.value[i];
    const int32_t y1 = env.value[i + 1];
    e.value = x1 == x0 ? y1 * envelope_unit : y0 * envelope_unit + (y1 - y0) * envelope_unit * (t - x0) / (x1 - x0);
  }
  int32_t next = t + 1;
  if ((env.flags & 4) && !ch.it.key_off) {
    if (next > env.tick[env.sustain_end]) next = env.tick[env.sustain_start];
  } else if (env.flags & 2) {
    if (next > env.tick[env.loop_end]) next = env.tick[env.loop_start];
  } else if (next > env.tick[n - 1]) {
    next = env.tick[n - 1];
    if (!e.ended && k == vol_env) {
      // At the end of the volume envelope the note fades, and one that ends at 0 is over.
      ch.it.fading = 1;
      if (env.value[n - 1] == 0) ch.it.fade = 0;
    }
    e.ended = 1;
  }
  e.tick = next;
}

void key_off(XmChannel& ch) {
  ch.it.key_off = 1;
  const ItInstrument* in = ch.it.instrument;
  // Without a volume envelope (or in one that loops), letting go starts the fade.
  if (in == nullptr || !ch.it.envelope[vol_env].on || (in->volume.flags & 2)) ch.it.fading = 1;
  // The sample leaves its sustain loop for its loop.
  XmVoice& v = *ch.voice;
  const XmSample& s = sample_of(ch);
  if (v.sample != nullptr && s.sustained != nullptr && v.sample == s.sustained) {
    v.sample = &s;
    if (s.loop_type != 2) v.backwards = 0;
    if (v.position >= s.length && s.loop_type == 0) v.sample = &empty_sample;
  }
}

// The channel's state into its voice.
void to_voice(Player& p, XmChannel& ch) {
  const XmModule& m = p.module;
  const bool started = (ch.update_flags & flag_start) != 0;
  const XmSample& s = sample_of(ch);
  if (started) {
    voice_start(p, ch, s.sustained != nullptr ? s.sustained : &s);
    position_trigger(p, static_cast<int32_t>(&ch - p.play.seq.channels));
  }
  XmVoice& v = *ch.voice;
  ch.volume = clamp(ch.volume, 0, 64);
  const ItInstrument* in = ch.it.instrument;
  const int64_t note_volume = clamp(int64_t{ch.volume} + ch.volume_delta, 0, 64);
  const int64_t envelope = ch.it.envelope[vol_env].on ? clamp(ch.it.envelope[vol_env].value, 0, 64 * envelope_unit)
                                                      : 64 * envelope_unit;
  const int64_t rest = note_volume * s.global_volume * (in == nullptr ? 128 : in->global_volume) *
                       clamp(ch.it.channel_volume, 0, 64) * clamp(ch.it.fade, 0, 1024) *
                       clamp(p.play.seq.global_volume, 0, 128) * m.it.mix_volume;
  // Every factor at its top gives 2^63: a side's gain of 256 (256/255), twice an XM voice's,
  // which is as loud as Impulse Tracker's mix is heard at its mix volume. The voice's level
  // for the position record is half of it, XM's 0..128.
  const double level = static_cast<double>(rest) * static_cast<double>(envelope) / 36028797018963968.0;
  v.final_volume = static_cast<int32_t>(std::nearbyint(level / 2));

  int32_t pan = ch.it.pan + ch.it.pan_delta;
  if (ch.it.envelope[pan_env].on) {
    const int32_t room = 128 - (pan > 128 ? pan - 128 : 128 - pan);
    pan += ch.it.envelope[pan_env].value * room / (32 * envelope_unit);
  }
  if (in != nullptr && in->pitch_pan_separation != 0) {
    pan += (int32_t{ch.it.note} - in->pitch_pan_centre) * in->pitch_pan_separation / 2;
  }
  pan = clamp(pan, 0, 256);
  pan = 128 + (pan - 128) * m.it.separation / 128;
  v.final_panning = clamp(pan, 0, 255);
  // Each side's gain from the whole product, rounded once, so that a quiet note keeps its pan.
  v.right_target = static_cast<int32_t>(std::nearbyint(level * v.final_panning / 255.0));
  v.left_target = static_cast<int32_t>(std::nearbyint(level * (255 - v.final_panning) / 255.0));

  // The pitch: the period with its slides, the vibratos and the pitch envelope (in 32nds of a
  // semitone, as IT's nodes count).
  int64_t period = int64_t{ch.period} + ch.period_delta;
  double f;
  const double pitch_env_semitones = ch.it.envelope[pitch_env].on && in != nullptr && !(in->pitch.flags & 128)
                                         ? ch.it.envelope[pitch_env].value / (2.0 * envelope_unit)
                                         : 0.0;
  if (m.linear()) {
    f = static_cast<double>(s.c2spd) * std::exp2((64.0 * 60 - static_cast<double>(period)) / 768.0 +
                                                 pitch_env_semitones / 12.0);
  } else {
    if (period < 1) period = 1;
    f = amiga_clock / static_cast<double>(period) * std::exp2(pitch_env_semitones / 12.0);
  }
  // The step in 32.32 fixed point, from the frequency unrounded: a low note keeps its pitch.
  const double step_real = f * 4294967296.0 / p.rate;
  const uint64_t step = step_real < 1.8e19 ? static_cast<uint64_t>(std::nearbyint(step_real)) : uint64_t{1} << 63;
  v.step_whole = static_cast<uint32_t>(step >> 32);
  v.step_fraction = static_cast<uint32_t>(step);
  // A fade that has come to 0 ends the note.
  if (ch.it.fade <= 0 && v.sample != nullptr && v.sample != &empty_sample) {
    ch.it.sample = nullptr;
    voice_start(p, ch, &empty_sample);
  }
}

// The sample's vibrato, each tick: its depth rises by the rate (in 256ths) to the full depth.
void sample_vibrato(const Player& p, XmChannel& ch) {
  const XmSample& s = sample_of(ch);
  if (s.vibrato_depth == 0) return;
  const int32_t full = s.vibrato_depth * 256;
  ch.it.autovib_depth = clamp(ch.it.autovib_depth + s.vibrato_rate, 0, full);
  // The waveform's rise lowers the period: the pitch goes up first.
  ch.period_delta -= (wave(s.vibrato_type, ch.it.autovib_pos) * (ch.it.autovib_depth >> 8) * fine_of(p)) >> 6;
  ch.it.autovib_pos = static_cast<uint8_t>(ch.it.autovib_pos + s.vibrato_speed);
}

void vibrato(Player& p, XmChannel& ch, int32_t fine) {
  const int32_t depth = ch.vib_depth * (fine ? 1 : 4);
  const int32_t shift = p.module.it.old_effects ? 5 : 6;
  // The position moves on first; the waveform's rise raises the pitch (lowers it in
  // old-effects mode).
  ch.it.vib_pos = static_cast<uint8_t>(ch.it.vib_pos + 4 * ch.vib_speed);
  const int32_t delta = (wave(ch.wave_control & 3, ch.it.vib_pos) * depth * fine_of(p)) >> shift;
  ch.period_delta += p.module.it.old_effects ? delta : -delta;
}

// Tremor: on for x ticks, off for y (each at least 1; one more of each in old-effects mode),
// counted on over rows.
void tremor(const Player& p, XmChannel& ch) {
  const uint8_t info = ch.it.tremor_memory;
  const int32_t extra = p.module.it.old_effects ? 1 : 0;
  const int32_t on = (info >> 4) + extra < 1 ? 1 : (info >> 4) + extra;
  const int32_t off = (info & 15) + extra < 1 ? 1 : (info & 15) + extra;
  ch.it.tremor_count = static_cast<uint8_t>(ch.it.tremor_count % (on + off));
  if (ch.it.tremor_count >= on) ch.volume_delta = -64;
  ch.it.tremor_count = static_cast<uint8_t>(ch.it.tremor_count + 1);
}

// Retrigger every y ticks, the volume changed by x's rule each time.
void retrigger(XmChannel& ch) {
  const uint8_t info = ch.it.retrig_memory;
  const int32_t interval = info & 15;
  if (interval == 0) return;
  ch.retrig_count = static_cast<uint8_t>(ch.retrig_count + 1);
  if (ch.retrig_count < interval) return;
  ch.retrig_count = 0;
  ch.update_flags |= flag_start;
  const int64_t v = ch.volume;
  static constexpr int8_t add[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  int64_t to = v + add[info >> 4];
  if ((info >> 4) == 6) to = v * 2 / 3;
  if ((info >> 4) == 7) to = v / 2;
  if ((info >> 4) == 14) to = v * 3 / 2;
  if ((info >> 4) == 15) to = v * 2;
  ch.volume = clamp(to, 0, 64);
}

void tremolo(XmChannel& ch) {
  ch.volume_delta = (wave(ch.wave_control >> 4, ch.it.trem_pos) * ch.trem_depth) >> 5;
  ch.it.trem_pos = static_cast<uint8_t>(ch.it.trem_pos + 4 * ch.trem_speed);
}

// Panbrello, on every tick: the pan swings by up to twice the depth of IT's 0..64 steps.
void panbrello(XmChannel& ch) {
  ch.it.pan_delta = (wave(ch.it.panbrello_wave, ch.it.panbrello_pos) * ch.it.panbrello_depth) >> 3;
  ch.it.panbrello_pos = static_cast<uint8_t>(ch.it.panbrello_pos + ch.it.panbrello_speed);
}

void tone_portamento(Player& p, XmChannel& ch, int32_t speed) {
  const int64_t step = 4 * int64_t{speed} * fine_of(p);
  const int32_t target = ch.porta_target;
  int64_t period = ch.period;
  if (period < target) {
    period = period + step > target ? target : period + step;
  } else if (period > target) {
    period = period - step < target ? target : period - step;
  }
  ch.period = static_cast<int32_t>(period);
}

uint8_t remember(uint8_t& memory, uint8_t value) {
  if (value != 0) memory = value;
  return memory;
}

// The classic 15-bit linear congruential generator, its state in the song's playback (a seek
// puts it back with the rest).
uint32_t random_draw(XmSequencer& song) {
  song.random_state = song.random_state * 214013u + 2531011u;
  return (song.random_state >> 16) & 0x7FFF;
}

constexpr uint8_t column_porta_speed[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

// The cell's note, instrument and volume-column set values: tick 0 of a row, or a delay's tick.
void start_cell(Player& p, XmChannel& ch, const XmCell& cell) {
  const XmModule& m = p.module;
  const bool porta = cell.effect == letter('G') || cell.effect == letter('L') || (cell.volume >= 194 && cell.volume <= 203);
  const bool has_note = cell.note >= 1 && cell.note <= it_notes;
  if (cell.instrument != 0) ch.instrument = static_cast<uint8_t>(cell.instrument - 1);
  const ItInstrument* in = nullptr;
  if (m.it.instruments && ch.instrument < m.it_instrument_count) in = &m.it_instruments[ch.instrument];
  if (has_note || cell.instrument != 0) {
    const int32_t key = has_note ? cell.note - 1 : ch.it.note;
    int32_t number = 0;
    int32_t note = key;
    if (m.it.instruments) {
      if (in != nullptr) {
        number = in->sample[key];
        note = in->note[key];
      }
    } else {
      number = ch.instrument + 1;
    }
    const XmSample* s = number >= 1 && number <= m.it_sample_count ? m.it_samples[number] : nullptr;
    if (s != nullptr && s->length == 0) s = nullptr;
    if (has_note) {
      ch.it.note = static_cast<uint8_t>(key);
      ch.note = static_cast<uint8_t>(key);  // for the position record
      if (s != nullptr || !porta) {
        ch.it.played_note = static_cast<uint8_t>(note);
        const XmSample& to = s != nullptr ? *s : sample_of(ch);
        ch.porta_target = period_of(p, note, to);
      }
      if (porta && ch.it.sample != nullptr && ch.voice->sample != nullptr && ch.voice->sample != &empty_sample) {
        // Slides to the note; the sample playing goes on.
      } else {
        ch.it.sample = s;
        ch.it.instrument = in;
        ch.period = ch.porta_target;
        ch.update_flags |= flag_start;
        if (s == nullptr) stop(p, ch);
        ch.it.fade = 1024;
        ch.it.fading = 0;
        ch.it.key_off = 0;
        ch.it.autovib_depth = 0;
        ch.it.autovib_pos = 0;
        if ((ch.wave_control & 4) == 0) ch.it.vib_pos = 0;
        envelopes_start(ch);
      }
    }
    if (cell.instrument != 0 && s != nullptr) {
      ch.volume = s->volume;
      if (s->default_pan & 128) {
        ch.it.pan = (s->default_pan & 127) * 4;
      } else if (in != nullptr && (in->default_pan & 128) == 0 && m.it.instruments) {
        ch.it.pan = in->default_pan * 4;
      }
      // The instrument's random variation: the volume by up to its percentage either way, the
      // pan by up to its steps, from the song's own generator so that every render is the same.
      if (in != nullptr && has_note && in->random_volume != 0) {
        const int32_t spread = in->random_volume;
        const int32_t by = static_cast<int32_t>(random_draw(p.play.seq) % static_cast<uint32_t>(2 * spread + 1)) - spread;
        ch.volume = clamp(ch.volume + ch.volume * by / 100, 0, 64);
      }
      if (in != nullptr && has_note && in->random_pan != 0) {
        const int32_t spread = in->random_pan;
        const int32_t by = static_cast<int32_t>(random_draw(p.play.seq) % static_cast<uint32_t>(2 * spread + 1)) - spread;
        ch.it.pan = clamp(ch.it.pan + 4 * by, 0, 256);
      }
    }
  }
  if (cell.note == it_note_off) key_off(ch);
  if (cell.note == it_note_cut) stop(p, ch);
  if (cell.note == it_note_fade) ch.it.fading = 1;
  const int32_t v = cell.volume - 1;
  if (v >= 0 && v <= 64) ch.volume = v;
  if (v >= 128 && v <= 192) ch.it.pan = (v - 128) * 4;
}

void column_row(Player& p, XmChannel& ch, uint8_t column) {
  const int32_t v = column - 1;
  if (v >= 65 && v <= 74) ch.volume = clamp(int64_t{ch.volume} + remember(ch.it.column_memory, static_cast<uint8_t>(v - 65)), 0, 64);
  if (v >= 75 && v <= 84) ch.volume = clamp(int64_t{ch.volume} - remember(ch.it.column_memory, static_cast<uint8_t>(v - 75)), 0, 64);
  if (v >= 85 && v <= 104) remember(ch.it.column_memory, static_cast<uint8_t>(v >= 95 ? v - 95 : v - 85));
  if (v >= 105 && v <= 124) remember(ch.it.pitch_memory, static_cast<uint8_t>(4 * (v >= 115 ? v - 115 : v - 105)));
  if (v >= 193 && v <= 202) {
    const uint8_t speed = column_porta_speed[v - 193];
    if (p.module.it.compatible_gxx) {
      remember(ch.it.tone_memory, speed);
    } else {
      remember(ch.it.pitch_memory, speed);
    }
  }
  if (v >= 203 && v <= 212) {
    if (v > 203) ch.vib_depth = static_cast<uint8_t>(v - 203);
    vibrato(p, ch, 0);
  }
}

void column_tick(Player& p, XmChannel& ch, uint8_t column) {
  const int32_t v = column - 1;
  if (v >= 85 && v <= 94) ch.volume = clamp(int64_t{ch.volume} + ch.it.column_memory, 0, 64);
  if (v >= 95 && v <= 104) ch.volume = clamp(int64_t{ch.volume} - ch.it.column_memory, 0, 64);
  if (v >= 105 && v <= 114) slide(p, ch, -4 * int32_t{ch.it.pitch_memory});
  if (v >= 115 && v <= 124) slide(p, ch, 4 * int32_t{ch.it.pitch_memory});
  if (v >= 193 && v <= 202) tone_portamento(p, ch, p.module.it.compatible_gxx ? ch.it.tone_memory : ch.it.pitch_memory);
  if (v >= 203 && v <= 212) vibrato(p, ch, 0);
}

uint8_t tone_speed(const Player& p, XmChannel& ch, uint8_t param) {
  return p.module.it.compatible_gxx ? remember(ch.it.tone_memory, param) : remember(ch.it.pitch_memory, param);
}

void pattern_loop(XmSequencer& song, XmChannel& ch, uint8_t y) {
  if (y == 0) {
    ch.loop_row = song.row;
    return;
  }
  if (ch.loop_count == 0) {
    ch.loop_count = y;
  } else if (--ch.loop_count == 0) {
    // A loop done starts the next one after it.
    ch.loop_row = song.row + 1;
    return;
  }
  song.jump_row = ch.loop_row;
}

void effect_row(Player& p, XmChannel& ch, const XmCell& cell) {
  XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  const uint8_t param = cell.param;
  switch (cell.effect) {
    case letter('A'):
      if (param != 0) song.speed = param;
      break;
    case letter('B'):
      song.jump_row = 0;
      song.jump_order = param < m.song_length ? param : 0;
      song.jump_seen = true;
      break;
    case letter('C'):
      song.jump_row = param;
      if (!song.jump_seen) song.jump_order = song.order_position + 1 < m.song_length ? song.order_position + 1 : 0;
      break;
    case letter('D'): volume_slide(ch.volume, remember(ch.it.volume_memory, param), true, 64); break;
    case letter('E'):
    case letter('F'): {
      const uint8_t info = remember(ch.it.pitch_memory, param);
      const int32_t sign = cell.effect == letter('F') ? 1 : -1;
      if ((info >> 4) == 15) slide(p, ch, sign * 4 * (info & 15));
      if ((info >> 4) == 14) slide(p, ch, sign * (info & 15));
      break;
    }
    case letter('G'): tone_speed(p, ch, param); break;
    case letter('H'):
    case letter('U'):
      if (param >> 4) ch.vib_speed = param >> 4;
      if (param & 15) ch.vib_depth = param & 15;
      // The vibrato moves on every tick, the row's first too (in old-effects mode not).
      if (!m.it.old_effects) vibrato(p, ch, cell.effect == letter('U'));
      break;
    case letter('I'):
      remember(ch.it.tremor_memory, param);
      tremor(p, ch);
      break;
    case letter('J'): remember(ch.it.arpeggio_memory, param); break;
    case letter('K'):
      vibrato(p, ch, 0);
      volume_slide(ch.volume, remember(ch.it.volume_memory, param), true, 64);
      break;
    case letter('L'): volume_slide(ch.volume, remember(ch.it.volume_memory, param), true, 64); break;
    case letter('M'):
      if (param <= 64) ch.it.channel_volume = param;
      break;
    case letter('N'): volume_slide(ch.it.channel_volume, remember(ch.it.channel_memory, param), true, 64); break;
    case letter('O'): {
      if (param != 0) ch.offset_memory = param;
      if (!(ch.update_flags & flag_start) || cell.note < 1 || cell.note > it_notes) break;
      const uint32_t offset = static_cast<uint32_t>(ch.it.offset_high) << 16 | static_cast<uint32_t>(ch.offset_memory) << 8;
      const XmSample& s = sample_of(ch);
      if (offset < s.length) {
        ch.voice->start_offset = offset;
      } else if (m.it.old_effects) {
        stop(p, ch);
      }
      break;
    }
    case letter('P'): {
      int32_t pan = ch.it.pan / 4;
      const uint8_t info = remember(ch.it.pan_memory, param);
      const int32_t x = info >> 4;
      const int32_t y = info & 15;
      if (x == 15 && y != 0) pan += y;
      if (y == 15 && x != 0) pan -= x;
      ch.it.pan = clamp(pan, 0, 64) * 4;
      break;
    }
    case letter('Q'):
      remember(ch.it.retrig_memory, param);
      // The count runs on over rows; a note starts it again after its first tick.
      if (cell.note < 1 || cell.note > it_notes) retrigger(ch);
      break;
    case letter('R'):
      if (param >> 4) ch.trem_speed = param >> 4;
      if (param & 15) ch.trem_depth = param & 15;
      tremolo(ch);
      break;
    case letter('S'): {
      const uint8_t y = param & 15;
      switch (param >> 4) {
        case 3: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | (y & 7)); break;
        case 4: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | ((y & 7) << 4)); break;
        case 5: ch.it.panbrello_wave = y & 3; break;
        case 6: song.extra_ticks += y; break;
        case 7:
          if (y >= 7 && y <= 12) ch.it.envelope[(y - 7) / 2].on = (y & 1) ? 0 : 1;
          break;
        case 8: ch.it.pan = y * 17 * 256 / 255; break;
        case 9:
          if (y == 1) ch.it.pan = 128;
          break;
        case 0xA: ch.it.offset_high = y; break;
        case 0xB: pattern_loop(song, ch, y); break;
        case 0xE:
          // The first row delay of a row counts; S6x's ticks add to it.
          if (!song.row_delay_seen) {
            song.extra_ticks += y * song.speed;
            song.row_delay_seen = true;
          }
          break;
        default: break;
      }
      break;
    }
    case letter('T'): {
      const uint8_t info = remember(ch.it.tempo_memory, param);
      if (info >= 0x20) set_tempo(p, info);
      break;
    }
    case letter('V'):
      if (param <= 128) song.global_volume = param;
      break;
    case letter('W'): {
      int32_t g = song.global_volume;
      volume_slide(g, remember(ch.it.global_memory, param), true, 128);
      song.global_volume = g;
      break;
    }
    case letter('X'): ch.it.pan = param; break;
    case letter('Y'):
      if (param >> 4) ch.it.panbrello_speed = param >> 4;
      if (param & 15) ch.it.panbrello_depth = param & 15;
      panbrello(ch);
      break;
    default: break;
  }
}

void effect_tick(Player& p, XmChannel& ch, const XmCell& cell) {
  XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  const int32_t tick = song.tick;
  switch (cell.effect) {
    case letter('D'): volume_slide(ch.volume, ch.it.volume_memory, false, 64); break;
    case letter('E'):
    case letter('F'): {
      const uint8_t info = ch.it.pitch_memory;
      if ((info >> 4) < 14) slide(p, ch, (cell.effect == letter('F') ? 4 : -4) * int32_t{info});
      break;
    }
    case letter('G'): tone_portamento(p, ch, m.it.compatible_gxx ? ch.it.tone_memory : ch.it.pitch_memory); break;
    case letter('H'): vibrato(p, ch, 0); break;
    case letter('U'): vibrato(p, ch, 1); break;
    case letter('I'): tremor(p, ch); break;
    case letter('J'): {
      const uint8_t info = ch.it.arpeggio_memory;
      const int32_t phase = tick % 3;
      const int32_t semitones = phase == 0 ? 0 : phase == 1 ? info >> 4 : info & 15;
      if (m.linear()) {
        ch.period_delta -= 64 * semitones;
      } else {
        const XmSample& s = sample_of(ch);
        ch.period_delta += period_of(p, ch.it.played_note + semitones, s) - period_of(p, ch.it.played_note, s);
      }
      break;
    }
    case letter('K'):
      vibrato(p, ch, 0);
      volume_slide(ch.volume, ch.it.volume_memory, false, 64);
      break;
    case letter('L'):
      tone_portamento(p, ch, m.it.compatible_gxx ? ch.it.tone_memory : ch.it.pitch_memory);
      volume_slide(ch.volume, ch.it.volume_memory, false, 64);
      break;
    case letter('N'): volume_slide(ch.it.channel_volume, ch.it.channel_memory, false, 64); break;
    case letter('P'): {
      int32_t pan = ch.it.pan / 4;
      const uint8_t info = ch.it.pan_memory;
      const int32_t x = info >> 4;
      const int32_t y = info & 15;
      if (x == 0) pan += y;
      if (y == 0) pan -= x;
      ch.it.pan = clamp(pan, 0, 64) * 4;
      break;
    }
    case letter('Q'): retrigger(ch); break;
    case letter('R'): tremolo(ch); break;
    case letter('S'): {
      const uint8_t y = cell.param & 15;
      if ((cell.param >> 4) == 0xC && tick == (y == 0 ? 1 : y)) stop(p, ch);
      break;
    }
    case letter('T'): {
      const uint8_t info = ch.it.tempo_memory;
      if (info >= 0x20) break;
      const int32_t bpm = static_cast<int32_t>(p.play.position.bpm) + ((info >> 4) == 1 ? (info & 15) : -(info & 15));
      if ((info >> 4) <= 1) set_tempo(p, static_cast<uint32_t>(clamp(bpm, 32, 255)));
      break;
    }
    case letter('W'): {
      int32_t g = song.global_volume;
      volume_slide(g, ch.it.global_memory, false, 128);
      song.global_volume = g;
      break;
    }
    case letter('Y'): panbrello(ch); break;
    default: break;
  }
}

// The per-tick part every tick shares: envelopes, the fade, the sample's vibrato.
void every_tick(const Player& p, XmChannel& ch) {
  for (int32_t k = 0; k < 3; ++k) envelope_tick(ch, k);
  // In sample mode nothing fades: a note off only lets the sample leave its sustain loop.
  if (ch.it.fading && ch.it.instrument != nullptr) ch.it.fade = clamp(int64_t{ch.it.fade} - ch.it.instrument->fadeout, 0, 1024);
  sample_vibrato(p, ch);
}

bool delayed(const XmCell& cell) { return cell.effect == letter('S') && (cell.param >> 4) == 0xD && (cell.param & 15) != 0; }

void row_step(Player& p, XmChannel& ch, const XmCell& cell) {
  start_cell(p, ch, cell);
  column_row(p, ch, cell.volume);
  effect_row(p, ch, cell);
}
}  // namespace

void it_start(Player& p) {
  const XmModule& m = p.module;
  p.play.seq.random_state = 1;
  for (int32_t k = 0; k < m.channel_count && k < xm_max_channels; ++k) {
    XmChannel& ch = p.play.seq.channels[k];
    ch.it.channel_volume = m.it.channel_volume[k];
    ch.it.pan = m.channel_panning[k] == 255 ? 256 : m.channel_panning[k];
    ch.it.fade = 1024;
    ch.it.envelope[vol_env].value = 64 * envelope_unit;
  }
}

void it_row(Player& p, XmChannel& ch, const XmCell& cell) {
  ch.volume_delta = 0;
  ch.period_delta = 0;
  ch.it.pan_delta = 0;
  ch.update_flags = 0;
  if (cell.note >= 1 && cell.note <= it_notes) ch.retrig_count = 0;
  ch.it.delayed = delayed(cell) ? 1 : 0;
  if (!ch.it.delayed) row_step(p, ch, cell);
  every_tick(p, ch);
  to_voice(p, ch);
}

void it_tick(Player& p, XmChannel& ch, const XmCell& cell) {
  ch.volume_delta = 0;
  ch.period_delta = 0;
  ch.it.pan_delta = 0;
  ch.update_flags = 0;
  const int32_t tick = p.play.seq.tick;
  if (ch.it.delayed) {
    if (tick == (cell.param & 15)) {
      ch.it.delayed = 0;
      row_step(p, ch, cell);
    }
  } else if (p.play.seq.speed <= 0 || tick % p.play.seq.speed != 0) {
    // The first tick of each repeat of a delayed row slides no more than tick 0 does.
    column_tick(p, ch, cell.volume);
    effect_tick(p, ch, cell);
  }
  every_tick(p, ch);
  to_voice(p, ch);
}

const FormatRules it_rules{it_row, it_tick, it_start, nullptr, nullptr, nullptr, nullptr};

}  // namespace quor::xm
