// SPDX-License-Identifier: MIT
// The song row by row and tick by tick: notes into periods, periods into steps, envelopes,
// fadeout and auto-vibrato, and at the end of every channel step its voice brought up to date.
#include <cmath>
#include <cstdlib>

#include "music/engine/commands.h"
#include "music/engine/formats.h"
#include "music/engine/commands_s3m.h"
#include "music/engine/once.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
// What a row past the end of its pattern, or a pattern slot that does not exist, plays.
const XmCell empty_cell{};
// With no cells behind it, pattern_cell answers each lookup here with empty_cell, so a missing
// pattern runs its rows like a normal one and callers need no null check.
const XmPattern empty_pattern{64, 0, nullptr};
// What a channel plays when the song has no instrument its number could name.
const XmInstrument empty_instrument{};

// The order is range-checked before it indexes the table, and a slot at or past pattern_count
// falls back to empty_pattern. The result refers into the module or to that constant, so it is
// valid only while the module is.
const XmPattern& current_pattern(const Player& p) {
  const XmModule& m = p.module;
  const int32_t order = p.play.seq.order_position;
  if (order < 0 || order > 255) return empty_pattern;
  const int32_t slot = m.order_table[order];
  if (slot >= m.pattern_count || m.patterns == nullptr) return empty_pattern;
  return m.patterns[slot];
}

// Cells lie row after row with channel_count cells to a row: with 8 channels, row 3, channel 2 is
// cell 26. The row is checked here, but the channel is not, so callers must keep it below
// channel_count.
const XmCell& pattern_cell(const Player& p, const XmPattern& pattern, int32_t channel) {
  const int32_t row = p.play.seq.row;
  if (pattern.cells == nullptr || row < 0 || row >= pattern.rows) return empty_cell;
  return pattern.cells[static_cast<size_t>(row) * static_cast<size_t>(p.module.channel_count) +
                       static_cast<size_t>(channel)];
}

// Adds as unsigned because signed overflow is undefined in C++; here the sum wraps round instead.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Takes 64 bits so that a caller can add two 32-bit values without overflow and have the sum
// limited before it is narrowed.
int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

XmCommand command_for(Player& p, XmChannel& ch, const XmCell& cell, const XmInstrument& instrument,
                      const XmSample* sample) {
  XmCommand c{};
  c.player = &p;
  c.channel = &ch;
  c.cell = &cell;
  c.param = cell.param;
  c.x = static_cast<uint8_t>(cell.param >> 4);
  c.y = static_cast<uint8_t>(cell.param & 15);
  c.instrument = &instrument;
  c.sample = sample;
  // These three are copies taken at the moment of the call. process_row calls before it applies
  // the note, the instrument and the volume column, so they hold what the channel had before the
  // row changed it.
  c.row_period = ch.period;
  c.row_volume = ch.volume;
  c.row_panning = ch.panning;
  return c;
}

// 13.375 x 2^((132 - m) / 12), 1/12 as the single-precision constant.
int32_t amiga_q_of(int32_t m) {
  // Going down 12 doubles the value: 48 is 84 below 132, seven octaves, so it gives 13.375 x 128 =
  // 1712.
  return static_cast<int32_t>(std::nearbyint(13.375 * std::exp2((132 - m) * 0.0833333358168602)));
}

// amiga_q_of over every m a note (-1..254) or an arpeggio on one (up to 255 + 15) asks for, each
// neighbour included, worked out once: the same bits, without an exp2 at every lookup.
constexpr int32_t amiga_q_first = -2;
constexpr int32_t amiga_q_last = 271;
struct AmigaQTable {
  int32_t at[amiga_q_last - amiga_q_first + 1];
};
AmigaQTable amiga_q_table;
std::atomic<int> amiga_q_state{0};
void amiga_q_fill(AmigaQTable& t) {
  for (int32_t m = amiga_q_first; m <= amiga_q_last; ++m) t.at[m - amiga_q_first] = amiga_q_of(m);
}

// Falls back to the direct formula when the table is not available or m lies outside it. Both ways
// give the same number, so callers never depend on the table being filled.
int32_t amiga_q(int32_t m) {
  const AmigaQTable* table = table_ready(amiga_q_state, amiga_q_table, amiga_q_fill);
  if (table == nullptr || m < amiga_q_first || m > amiga_q_last) return amiga_q_of(m);
  return table->at[m - amiga_q_first];
}

// The auto-vibrato's sine at its 256 positions, worked out once by the expression it plays.
inline int32_t autovib_sine_of(int32_t p) {
  // The factor is 2 pi / 256, so 256 positions make one cycle. Position 64 gives the peak, 64, and
  // the range -64..64 fits the int8_t.
  return static_cast<int8_t>(std::nearbyint(double{64.0f} * std::sin(p * double{0.024543693f})));
}
struct AutovibSine {
  int8_t at[256];
};
AutovibSine autovib_table;
std::atomic<int> autovib_state{0};
void autovib_fill(AutovibSine& t) {
  for (int32_t p = 0; p < 256; ++p) t.at[p] = static_cast<int8_t>(autovib_sine_of(p));
}

// All shapes stay within -64..64, which update_channel relies on when it shifts the product with
// the depth right by 6.
int32_t autovib_wave(int32_t type, int32_t p) {
  switch (type) {
    case 0: {
      const AutovibSine* sine = table_ready(autovib_state, autovib_table, autovib_fill);
      return sine != nullptr ? sine->at[p & 255] : autovib_sine_of(p & 255);
    }
    case 1: return p < 128 ? 64 : -64;
    // Falling ramp: 0 at position 0, -64 at 127, a jump to 64 at 128, then down to 0 again at 255.
    case 2: return (128 - ((p - 128) & 255)) >> 1;
    // Rising ramp: 0 at position 0, 64 at 128, a jump to -64 at 129, then up to -1 at 255. Any
    // type other than 0, 1 and 2 lands here too.
    default: return (128 - ((-128 - p) & 255)) >> 1;
  }
}

void set_targets(XmVoice& v) {
  const int32_t pan = clamp32(v.final_panning, 0, 255);
  // Both sides round down, so together they can fall one short of the volume: volume 128 at
  // panning 128 gives 64 right and 63 left.
  v.right_target = v.final_volume * pan / 255;
  v.left_target = v.final_volume * (255 - pan) / 255;
}
}  // namespace

void set_tempo(Player& p, uint32_t bpm) {
  p.play.position.bpm = bpm;
  // 2.5 seconds a beat's tick count: 110250 / bpm at 44100 Hz.
  const uint64_t tick_base = static_cast<uint64_t>(p.rate) * 5;
  // At 44100 Hz and 125 BPM this is 220500 / 250 = 882 frames. A tempo of 0 would divide by zero,
  // so it is worked out as 1 BPM.
  const uint32_t frames = static_cast<uint32_t>(bpm == 0 ? tick_base / 2 : tick_base / (uint64_t{2} * bpm));
  // A tick lasts at least one frame, however high the tempo is against the rate.
  p.play.seq.samples_per_tick = frames == 0 ? 1 : static_cast<int32_t>(frames);
}

// Finetune moves the period in 128ths of the distance to the neighbouring note, upwards for
// positive values and downwards for negative ones. Note 48 is 1712 and note 49 is 1616, so
// finetune 64 gives 1712 + ((64 x -96) >> 7) = 1664.
int32_t amiga_period(int32_t n, int32_t ft) {
  const int32_t q = amiga_q(n);
  if (ft >= 0) return q + ((ft * (amiga_q(n + 1) - q)) >> 7);
  return q + ((ft * (q - amiga_q(n - 1))) >> 7);
}

int32_t note_period_of(const Player& p, int32_t n, const XmSample& sample) {
  if (p.module.format == ModuleFormat::s3m) return p.module.rules->period(n, sample.c2spd);
  // Read from the playback's own table and not from the sample, since a set-finetune command
  // changes it while the song plays.
  const int32_t finetune = p.play.seq.finetunes[sample.number];
  // A semitone is 64 units and a higher note has a smaller period. Note 48 without finetune gives
  // 7680 - 3072 = 4608, the period at which channel_frequency's exponent is 0.
  if (p.module.linear()) return 7680 - 64 * n - finetune / 2;
  return amiga_period(n, finetune);
}

uint32_t channel_frequency(const XmModule& module, int32_t period, int32_t period_delta) {
  // The sum is made in 64 bits so that it cannot overflow, and 0 is caught before the divisions
  // below.
  if (int64_t{period} + period_delta == 0) return 0;
  double f;
  if (module.format == ModuleFormat::mod) {
    // A PAL Amiga's clock, for periods four times finer than its own.
    f = static_cast<double>(14187580 / (int64_t{period} + period_delta));
  } else if (module.linear()) {
    // The factor is 1/768, that is 12 semitones of 64 units, so 768 units make an octave. Period
    // 4608 gives 8363 Hz and period 3840 gives twice that.
    const double e = static_cast<double>(4608 - int64_t{period} + period_delta) * 0.0013020833721384406;
    f = std::exp2(e) * 13.375 * 625.2710571289062;
    // Capped at the largest 32-bit value, because converting a larger double to uint32_t is
    // undefined.
    f = f < 4294967295.0 ? std::nearbyint(f) : 4294967295.0;
  } else {
    // Past 143170 (or below 1) the quotient is under 100, which counts as 100; within it 32 bits
    // divide.
    const int64_t at = int64_t{period} + period_delta;
    if (at < 1 || at > 143170) return 100;
    f = static_cast<double>(uint32_t{14317056} / static_cast<uint32_t>(at));
  }
  // Also catches the negative quotients that a negative period sum gives in the MOD branch.
  return f < 100.0 ? 100 : static_cast<uint32_t>(f);
}

const XmInstrument& channel_instrument(const XmModule& module, const XmChannel& channel) {
  if (channel.instrument >= module.instruments_present() || module.instruments == nullptr) return empty_instrument;
  return module.instruments[channel.instrument];
}

// Never returns null: a note outside the map, a map entry of 16 or more and an empty sample slot
// all give empty_sample. The note is tested first because it indexes sample_map.
const XmSample* channel_sample(const XmChannel& channel, const XmInstrument& instrument) {
  if (channel.note >= 96) return &empty_sample;
  const uint8_t s = instrument.sample_map[channel.note];
  if (s < 16 && instrument.samples[s] != nullptr) return instrument.samples[s];
  return &empty_sample;
}

// Puts envelopes, fadeout, key-off and auto-vibrato back to their start, as a row with an
// instrument number needs. It does not set flag_start, so on its own it does not restart the
// voice.
void apply_sample_defaults(XmChannel& ch, const XmSample& sample) {
  ch.volume = sample.volume;
  ch.panning = sample.panning;
  ch.vol_env_value = 64;
  ch.pan_env_value = 32;
  ch.fadeout_volume = 65536;
  ch.vol_env_tick = 0;
  ch.vol_env_point = 0;
  ch.vol_env_slope = 0;
  ch.pan_env_point = 0;
  ch.pan_env_tick = 0;
  ch.pan_env_slope = 0;
  ch.autovib_sweep_pos = 0;
  ch.autovib_pos = 0;
  ch.key_off = 0;
  ch.vol_env_done = 0;
  ch.pan_env_done = 0;
  ch.tremor_pos = 0;
  // The high four bits of wave_control belong to the tremolo, the low four to the vibrato. A value
  // of 4 or more keeps the waveform's position running across notes.
  if ((ch.wave_control >> 4) < 4) ch.trem_pos = 0;
  if ((ch.wave_control & 15) < 4) ch.vib_pos = 0;
  ch.update_flags |= flag_volume | flag_panning;
}

// Plays one tick of an envelope. point is the node being approached, fixed the current value in
// 16.16 fixed point and slope its change per tick. With nodes (0, 64) and (16, 32), the first call
// gives 64 and sets the slope to -2 a tick, so the next calls give 62, 60 and so on until t
// reaches 16 and the node's own value is taken.
void envelope_step(XmChannel& ch, const XmInstrument& in, XmEnvelope kind) {
  const bool vol = kind == XmEnvelope::volume;
  int32_t& t = vol ? ch.vol_env_tick : ch.pan_env_tick;
  int32_t& point = vol ? ch.vol_env_point : ch.pan_env_point;
  int32_t& slope = vol ? ch.vol_env_slope : ch.pan_env_slope;
  int32_t& fixed = vol ? ch.vol_env_fixed : ch.pan_env_fixed;
  int32_t& value = vol ? ch.vol_env_value : ch.pan_env_value;
  uint8_t& done = vol ? ch.vol_env_done : ch.pan_env_done;
  const uint16_t* env = vol ? in.volume_envelope : in.panning_envelope;
  const int32_t points = vol ? in.volume_points : in.panning_points;
  const int32_t n = points > xm_envelope_points ? xm_envelope_points : points;
  const int32_t sustain = vol ? in.volume_sustain : in.panning_sustain;
  const int32_t loop_start = vol ? in.volume_loop_start : in.panning_loop_start;
  const int32_t loop_end = vol ? in.volume_loop_end : in.panning_loop_end;
  const uint8_t type = vol ? in.volume_type : in.panning_type;
  auto x = [&](int32_t i) { return int32_t{env[2 * i]}; };
  auto y = [&](int32_t i) { return int32_t{env[2 * i + 1]}; };

  ch.update_flags |= vol ? flag_volume : flag_panning;
  // The last value stands once the final node has been reached. The update flag is set before
  // this, so the voice's target is still worked out.
  if (done) return;
  int32_t i = point;
  // Covers an envelope without points as well: the held value is repeated and no node is read.
  if (i < 0 || i >= n) {
    value = fixed >> 16;
    t = wrap_add(t, 1);
    return;
  }
  if (t != x(i)) {
    fixed = wrap_add(fixed, slope);
    value = fixed >> 16;
    t = wrap_add(t, 1);
    return;
  }
  // A loop whose start lies past the points is not taken.
  if ((type & 4) && i == loop_end && loop_start < n) {
    // The tick moves back with the index, and the code below then handles the start node as
    // reached on this same tick. The loop's end node therefore never contributes its own value.
    i = loop_start;
    t = x(i);
  }
  value = y(i);
  point = i;
  // Tested after the loop, so an envelope that loops back from its last node does not end here.
  if (i == n - 1) {
    done = 1;
    return;
  }
  // Returns without advancing t, so every later tick meets this same node again and holds its
  // value until key_off is set.
  if ((type & 2) && i == sustain && ch.key_off == 0) return;
  i += 1;
  point = i;
  fixed = static_cast<int32_t>(static_cast<uint32_t>(y(i - 1)) << 16);
  const int32_t dx = x(i) - x(i - 1);
  // The difference is widened before scaling so that it cannot overflow, and two nodes at the same
  // tick get slope 0 instead of a division by zero.
  slope = dx == 0 ? 0 : static_cast<int32_t>((int64_t{y(i) - y(i - 1)} * 65536) / dx);
  value = fixed >> 16;
  t = wrap_add(t, 1);
}

void update_channel(Player& p, XmChannel& ch, const XmSample* sample, const XmInstrument& in) {
  // Auto-vibrato, every tick, whether or not the instrument has one; at depth 0 it moves nothing.
  const int32_t at = ch.autovib_pos & 255;
  if (in.vibrato_depth != 0) {
    // With depth 8 at the wave's peak this is 512, which the shift below turns into 8 period
    // units. A quarter of the way through a sweep it is 128, so 2 units.
    int32_t a = in.vibrato_depth * autovib_wave(in.vibrato_type, at);
    // A sweep that has come to its end scales by sweep / sweep, which leaves a as it is.
    if (in.vibrato_sweep != 0 && ch.autovib_sweep_pos != in.vibrato_sweep) a = a * ch.autovib_sweep_pos / in.vibrato_sweep;
    // Added to what the effects have already put there, which is why the callers run their effects
    // before update_channel.
    ch.period_delta = wrap_add(ch.period_delta, a >> 6);
  }
  ch.autovib_sweep_pos = ch.autovib_sweep_pos + 1 < in.vibrato_sweep ? ch.autovib_sweep_pos + 1 : in.vibrato_sweep;
  ch.update_flags |= flag_pitch;
  ch.autovib_pos = (at + in.vibrato_rate) & 255;

  const bool started = (ch.update_flags & flag_start) != 0;
  if (started) voice_start(p, ch, sample);
  XmVoice& v = *ch.voice;
  // Effects may leave the volume out of range until this point. volume_delta is limited only in
  // the sum below, so a tremolo does not alter the channel's own volume here.
  ch.volume = clamp32(ch.volume, 0, 64);
  // The index comes from pointer subtraction, so ch must be an element of this player's channels
  // array and never a copy.
  if (started) position_trigger(p, static_cast<int32_t>(&ch - p.play.seq.channels));

  if (ch.update_flags & flag_volume) {
    // Each factor within its range, so the product stays within 0..128.
    const int64_t volume = clamp32(int64_t{ch.volume} + ch.volume_delta, 0, 64);
    const int64_t envelope = clamp32(ch.vol_env_value, 0, 64);
    const int64_t fadeout = clamp32(ch.fadeout_volume, 0, 65536);
    const int64_t global = clamp32(p.play.seq.global_volume, 0, 64);
    // With every factor at its maximum the quotient is 127.5, a tie that goes to the even 128.
    // Half volume gives 63.75, so 64.
    const int64_t product = volume * envelope * fadeout * global * 255;
    // product / 2^35 to the nearest, ties to even: in integers what the division in doubles and
    // nearbyint give, since the product and the quotient are exact there.
    const int64_t whole = product >> 35;
    const int64_t rest = product & ((int64_t{1} << 35) - 1);
    constexpr int64_t half = int64_t{1} << 34;
    v.final_volume = static_cast<int32_t>(whole + (rest > half || (rest == half && (whole & 1) != 0) ? 1 : 0));
  }
  if (ch.update_flags & flag_panning) {
    const int64_t panning = ch.panning;
    // The nearer the panning is to an edge, the less the envelope moves it: the factor is 4 at
    // 128, 2 at 192 and 0 at 0 or 255. An envelope value of 32 is the centre and moves nothing.
    const int64_t room = (128 - std::llabs(panning - 128)) >> 5;
    v.final_panning = clamp32(panning + (int64_t{ch.pan_env_value} - 32) * room, 0, 255);
  }
  // Each target depends on both volume and panning, so a change in either one needs both worked
  // out again.
  if (ch.update_flags & (flag_volume | flag_panning)) set_targets(v);
  // Comes after voice_start, so the rewind overrides a start offset set on the same tick.
  if (ch.update_flags & flag_rewind) {
    v.start_offset = 0;
    v.position = 0;
    v.fraction = 0;
  }
  // A period sum of 0 keeps the step the voice has.
  if ((ch.update_flags & flag_pitch) && int64_t{ch.period} + ch.period_delta != 0) {
    XmStepMemo& memo = ch.step_memo;
    // Rate and table type share one number, so a change of either invalidates the memo. A non-zero
    // rate never gives key 0, which keeps a zeroed memo from matching.
    const uint32_t key = static_cast<uint32_t>(p.rate) << 1 | (p.module.linear() ? 1u : 0u);
    if (memo.period != ch.period || memo.period_delta != ch.period_delta || memo.key != key) {
      const uint32_t f = channel_frequency(p.module, ch.period, ch.period_delta);
      // f / rate in 32.32 fixed point, whole and fraction by one division.
      const uint64_t step = (uint64_t{f} << 32) / static_cast<uint32_t>(p.rate);
      memo = {ch.period, ch.period_delta, key, static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step)};
    }
    v.step_whole = memo.step_whole;
    v.step_fraction = memo.step_fraction;
  }
}

const XmPattern* process_row(Player& p) {
  XmSequencer& song = p.play.seq;
  song.jump_seen = false;
  song.row_delay_seen = false;
  const XmPattern& pattern = current_pattern(p);
  const bool s3m = p.module.format == ModuleFormat::s3m;
  // Kept for the comparison after the loop, which shows whether some channel's effect changed it
  // during this row.
  const int32_t global_volume = song.global_volume;
  for (int32_t k = 0; k < p.module.channel_count; ++k) {
    XmChannel& ch = song.channels[k];
    const XmCell& cell = pattern_cell(p, pattern, k);
    if (p.module.format == ModuleFormat::mod) {
      // The format's own handler does the whole channel step, so nothing below may run for this
      // channel as well; mod_row, for one, ends by calling update_channel itself.
      p.module.rules->row(p, ch, cell);
      continue;
    }
    if (p.module.format == ModuleFormat::it) {
      p.module.rules->row(p, ch, cell);
      continue;
    }
    const bool portamento = s3m ? s3m_tone_portamento(cell.effect)
                                : cell.effect == effect_tone_porta || cell.effect == effect_tone_porta_volume_slide;
    const bool has_note = cell.note >= 1 && cell.note <= 96;
    // A tone portamento slides the note that is already sounding, so the channel keeps its
    // instrument and note, and the sample found below is still the old one. Cell numbers count
    // from 1, the channel's from 0.
    if (!portamento) {
      if (cell.instrument != 0) ch.instrument = static_cast<uint8_t>(cell.instrument - 1);
      if (has_note) ch.note = static_cast<uint8_t>(cell.note - 1);
    }
    const XmInstrument& in = channel_instrument(p.module, ch);
    const XmSample* sample = channel_sample(ch, in);
    XmCommand command = command_for(p, ch, cell, in, sample);

    // When a tremolo ends, its last offset becomes part of the channel's volume. This has to
    // happen before volume_delta is cleared below.
    if (!s3m && cell.effect != effect_tremolo && ch.last_effect == effect_tremolo) ch.volume = wrap_add(ch.volume, ch.volume_delta);
    ch.last_effect = cell.effect;
    ch.volume_delta = 0;
    ch.period_delta = 0;
    // Assigned, not added, so nothing requested on the previous tick is carried out twice. The
    // steps below only add bits.
    ch.update_flags = flag_pitch | flag_volume;
    if (has_note) {
      // A cell note of 49 with relative note 12 gives 61, so real note 60. The sum wraps at 8
      // bits, which keeps the real note passed on within -1..254.
      const auto shifted = static_cast<uint8_t>(cell.note + sample->relative_note);
      ch.real_note = static_cast<uint8_t>(shifted - 1);
      ch.note_period = note_period_of(p, int32_t{shifted} - 1, *sample);
      // With a portamento only note_period takes the new note; the sounding period stays where it
      // is.
      if (!portamento) ch.period = ch.note_period;
      ch.update_flags |= flag_start;
    }
    if (cell.instrument != 0) {
      // An S3M channel keeps its panning: its samples have none.
      const int32_t panning = ch.panning;
      apply_sample_defaults(ch, *sample);
      if (s3m) ch.panning = panning;
    }
    // Follows the sample's defaults so that a volume given in the row replaces the sample's own.
    volume_column_row(ch, cell.volume);
    // Follows apply_sample_defaults, which clears key_off; the other way round, a row with both an
    // instrument and a key-off would lose the key-off.
    if (!s3m && (cell.note >= 97 || cell.effect == effect_key_off)) ch.key_off = static_cast<uint8_t>(ch.key_off + 1);
    if (in.volume_type & 1) {
      envelope_step(ch, in, XmEnvelope::volume);
    } else if (ch.key_off != 0) {
      // Without a volume envelope a key-off silences the note at once instead of letting it fade.
      ch.vol_env_value = 0;
    }
    if (in.panning_type & 1) envelope_step(ch, in, XmEnvelope::panning);
    // Starts on the key-off row itself and stops at 0. A fadeout of 1024 takes 64 ticks from the
    // full 65536.
    if (ch.key_off != 0) ch.fadeout_volume = ch.fadeout_volume > in.fadeout ? ch.fadeout_volume - in.fadeout : 0;
    if (s3m) {
      p.module.rules->effect_row(command);
    } else if (cell.effect >= effect_porta_up && cell.effect <= effect_extra_fine_porta) {
      effect_row(command);
    }
    // Has to be last: it turns the volume, panning, period and flags gathered above into the
    // voice's state.
    update_channel(p, ch, sample, in);
  }
  // ST3 applies a new global volume to every channel at once, also to those before its own.
  if (s3m && song.global_volume != global_volume) {
    for (int32_t k = 0; k < p.module.channel_count; ++k) {
      XmChannel& ch = song.channels[k];
      // Replaces the row's flags, so a note started above is not started again and the empty
      // sample passed below is never put on the voice.
      ch.update_flags = flag_volume;
      update_channel(p, ch, &empty_sample, channel_instrument(p.module, ch));
    }
  }
  return &pattern;
}

// Notes and instrument numbers in the cell are not read again for the formats handled here; the
// channel's own from the last row decide. Only effects, envelopes and fadeout move on.
void process_tick(Player& p) {
  XmSequencer& song = p.play.seq;
  const XmPattern& pattern = current_pattern(p);
  for (int32_t k = 0; k < p.module.channel_count; ++k) {
    XmChannel& ch = song.channels[k];
    const XmCell& cell = pattern_cell(p, pattern, k);
    if (p.module.format == ModuleFormat::mod) {
      p.module.rules->tick(p, ch, cell);
      continue;
    }
    if (p.module.format == ModuleFormat::it) {
      p.module.rules->tick(p, ch, cell);
      continue;
    }
    const XmInstrument& in = channel_instrument(p.module, ch);
    const XmSample* sample = channel_sample(ch, in);
    XmCommand command = command_for(p, ch, cell, in, sample);
    // Both offsets last one tick: an effect that is still active sets them anew below, and one
    // that has stopped leaves the channel at its own volume and period.
    ch.volume_delta = 0;
    ch.period_delta = 0;
    ch.update_flags = 0;
    if (in.volume_type & 1) envelope_step(ch, in, XmEnvelope::volume);
    if (in.panning_type & 1) envelope_step(ch, in, XmEnvelope::panning);
    if (ch.key_off != 0) {
      ch.fadeout_volume = ch.fadeout_volume > in.fadeout ? ch.fadeout_volume - in.fadeout : 0;
      // Without a volume envelope nothing before this has set the flag, and the fade would not
      // reach the voice.
      ch.update_flags |= flag_volume;
    }
    volume_column_tick(command);
    if (p.module.format == ModuleFormat::s3m) {
      p.module.rules->effect_tick(command);
    } else if (cell.effect <= effect_tremor) {
      effect_tick(command);
    }
    update_channel(p, ch, sample, in);
  }
}

namespace {
// The row about to play and the notes of its cells, to the player's sink.
void record_row(const Player& p) {
  const XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  XmEvent e{};
  e.frame = p.tick_frame;
  e.kind = XmEventKind::row;
  // An order outside the table is reported as 0, which also keeps the lookup below within bounds.
  const int32_t order = song.order_position < 0 || song.order_position > 255 ? 0 : song.order_position;
  e.order = static_cast<uint8_t>(order);
  e.pattern = m.order_table[order];
  e.row = static_cast<uint16_t>(song.row < 0 ? 0 : song.row > 0xFFFF ? 0xFFFF : song.row);
  p.events.take(p.events.user, e);
  const XmPattern& pattern = current_pattern(p);
  // The row event has already gone out, so a row without cells is still reported, only without
  // notes.
  if (pattern.cells == nullptr || song.row < 0 || song.row >= pattern.rows) return;
  for (int32_t c = 0; c < m.channel_count; ++c) {
    const XmCell& cell = pattern_cell(p, pattern, c);
    // IT: its letters as S3M's, its volume column's portamento (stored one up), notes to 120.
    const bool it = m.format == ModuleFormat::it;
    const bool slides = m.format == ModuleFormat::s3m ? s3m_tone_portamento(cell.effect)
                        : it ? s3m_tone_portamento(cell.effect) || (cell.volume >= 194 && cell.volume <= 203)
                             : cell.effect == effect_tone_porta || cell.effect == effect_tone_porta_volume_slide ||
                                   cell.volume >= 0xF0;
    const int32_t top = it ? it_notes : 96;
    // A note under a tone portamento starts nothing and is left out. Values above top are
    // note-offs and are reported even if the cell slides.
    if (cell.note == 0 || (cell.note <= top && slides)) continue;
    XmEvent n = e;
    n.kind = cell.note <= top ? XmEventKind::note : XmEventKind::note_off;
    n.channel = static_cast<uint8_t>(c);
    n.note = cell.note <= top ? cell.note : 0;
    n.instrument = cell.note <= top ? cell.instrument : 0;
    p.events.take(p.events.user, n);
  }
}
}  // namespace

// Reports the place reached in the middle of a row. With tick 0 and no frames left the row has yet
// to begin, and replay_tick reports it itself when recording, so nothing is sent here.
void record_place(Player& p) {
  const XmSequencer& song = p.play.seq;
  if (p.events.take == nullptr || (song.tick == 0 && song.tick_samples_left <= 0)) return;
  XmEvent e{};
  e.frame = static_cast<int64_t>(song_block(p)) * block_frames;
  e.kind = XmEventKind::row;
  const int32_t order = song.order_position < 0 || song.order_position > 255 ? 0 : song.order_position;
  e.order = static_cast<uint8_t>(order);
  e.pattern = p.module.order_table[order];
  e.row = static_cast<uint16_t>(song.row < 0 ? 0 : song.row > 0xFFFF ? 0xFFFF : song.row);
  p.events.take(p.events.user, e);
}

// A jump is only noted while a row plays and is carried out when the next row begins. Until then
// order_position and row name the row being played, which process_tick needs to read the same
// cells.
void replay_tick(Player& p) {
  XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  if (song.tick == 0) {
    if (song.jump_order >= 0) song.order_position = song.jump_order;
    // Runs after the jump so that the format's rule sees the order about to be played.
    if (m.format == ModuleFormat::s3m) song.order_position = m.rules->order(m, song.order_position);
    if (song.jump_row >= 0) song.row = song.jump_row;
    // Cleared before process_row, so that whatever stands there afterwards was set by this row's
    // effects.
    song.jump_order = -1;
    song.jump_row = -1;
    // The place is settled by now but the row has not been processed, so its event precedes
    // anything the row does.
    if (p.recording && p.events.take != nullptr) record_row(p);
    const XmPattern* pattern = process_row(p);
    const int32_t next = song.jump_row >= 0 ? song.jump_row : song.row + 1;
    // In a pattern of 64 rows, row 62 leads to 63 and the order stays. After row 63 the next would
    // be 64, so the song moves to row 0 of another order.
    if (static_cast<int16_t>(next) < static_cast<int16_t>(pattern->rows)) {
      song.jump_row = next;
    } else {
      if (song.order_position + 1 < m.song_length) {
        song.jump_order = song.order_position + 1;
      } else if (m.restart_position < m.song_length) {
        // At the song's end play resumes at the restart position, or at order 0 when that lies
        // outside the song.
        song.jump_order = m.restart_position;
      } else {
        song.jump_order = 0;
      }
      song.jump_row = 0;
    }
  } else {
    process_tick(p);
  }
  // Published before the counter moves on, so it names the tick just played.
  p.play.position.tick = song.tick;
  song.tick += 1;
  // Speed 6 plays ticks 0 to 5. With 12 extra ticks the row lasts 18, and the additional ones go
  // through process_tick, so the row's notes are not started over by process_row.
  if (song.tick >= song.speed + song.extra_ticks) {
    song.tick = 0;
    song.extra_ticks = 0;
  }
}

}  // namespace quor::xm
