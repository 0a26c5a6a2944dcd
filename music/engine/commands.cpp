// SPDX-License-Identifier: MIT
// The volume column and the effect commands. The replay calls these at their fixed points in
// each channel step; a command type without an entry here does nothing.
//
// Slides have no limits of their own, so a period or a panning driven on for hours could leave
// 32 bits; they stop at +-2^30 instead, far beyond anything audible, and the frequency and final
// panning are clamped where they are used.
#include "music/engine/commands.h"

#include <cmath>
#include <cstdlib>

#include "music/engine/once.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
// Held in 64 bits so that slide compares it with its 64-bit sum without narrowing first.
constexpr int64_t far_limit = int64_t{1} << 30;

// The sum is made in 64 bits, so even a value near the int32 limits cannot overflow before it is
// cut back. No musical range is applied: a caller that needs 0..64 or 0..255 clamps as well.
int32_t slide(int32_t value, int64_t by) {
  const int64_t v = int64_t{value} + by;
  return static_cast<int32_t>(v < -far_limit ? -far_limit : v > far_limit ? far_limit : v);
}

int32_t at_most(int32_t v, int32_t hi) { return v > hi ? hi : v; }
int32_t at_least(int32_t v, int32_t lo) { return v < lo ? lo : v; }
// The volume as the update will use it.
int32_t clamp_volume(int32_t v) { return at_least(at_most(v, 64), 0); }

// A 32-bit value from a 64-bit computation, wrapping as the 32-bit arithmetic would.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Waveform positions run over -32..31: one cycle is 64 steps.
void advance(int8_t& position, uint8_t speed) {
  // The speed is unsigned, so a position only moves forward and only the top needs wrapping: 30 +
  // 5 = 35 becomes -29. The loop is for speeds above 64, which can pass the end more than once.
  int32_t p = position + speed;
  while (p > 31) p -= 64;
  position = static_cast<int8_t>(p);
}

// |256 sin(p pi / 32)|, the constants in single precision, for every position a waveform's int8
// can hold, worked out once.
inline int32_t sine_of(int32_t p) {
  constexpr double step = static_cast<float>(3.14159265358979323846 / 32);
  constexpr double scale = 256.0f;
  // The sign is dropped here because the callers take it from the position. The peak is 256, at p
  // = 16 and p = -16.
  return static_cast<int32_t>(std::fabs(std::nearbyint(scale * std::sin(p * step))));
}
struct SineWave {
  // The peak of 256 does not fit in a byte, hence 16 bits. Position p sits at index p + 128.
  uint16_t at[256];
};
SineWave sine_table;
std::atomic<int> sine_state{0};
void sine_fill(SineWave& t) {
  for (int32_t p = -128; p < 128; ++p) t.at[p + 128] = static_cast<uint16_t>(sine_of(p));
}

// When the shared table is not to be had, the value is worked out on the spot by the function that
// fills the table, so both ways agree.
int32_t sine_wave(int8_t p) {
  const SineWave* sine = table_ready(sine_state, sine_table, sine_fill);
  return sine != nullptr ? sine->at[p + 128] : sine_of(p);
}

// The vibrato's ramp (waveform 1): 8 |p|, so that with the sign taken from the position the
// offset falls in a straight line from +d at -32 through 0 to nearly -d at 31, then jumps back.
int32_t ramp_wave(int32_t p) { return at_most(8 * std::abs(p), 256); }

// Sets the pitch offset from the current position without moving it; vibrato_tick does the moving.
// The row step calls this directly, so a row's first offset repeats the position where the last
// tick stopped.
void vibrato_apply(XmChannel& ch) {
  const int32_t p = ch.vib_pos;
  int32_t w;
  switch (ch.wave_control & 3) {
    case 0: w = sine_wave(ch.vib_pos); break;
    case 1: w = ramp_wave(p); break;
    default: w = 255; break;
  }
  // The mask rounds the offset down to a multiple of 4, the unit in which the portamentos step.
  // Depth 15 at the sine's peak gives 15 * 256 >> 5 = 120; depth 1 on the square wave gives 255 >>
  // 5 = 7, which becomes 4.
  const int32_t d = ((ch.vib_depth * w) >> 5) & ~3;
  // The offset goes into period_delta and leaves the period itself alone, so nothing has to be
  // undone when the vibrato ends.
  ch.period_delta = p >= 0 ? -d : d;
  ch.update_flags |= flag_pitch;
}

void vibrato_tick(XmChannel& ch) {
  // Offset first, then advance: the other way round would skip the position the row step or the
  // last tick left.
  vibrato_apply(ch);
  advance(ch.vib_pos, ch.vib_speed);
}

// Moves the period toward porta_target, which the row step must have set, and never past it. With
// speed 3 the step is 12, so a period of 1000 with target 1010 lands on 1010 rather than 1012. At
// the target it stays put.
void tone_porta_step(XmChannel& ch) {
  ch.update_flags |= flag_pitch;
  ch.period_delta = 0;
  const int64_t step = 4 * int64_t{ch.porta_speed};
  if (ch.period < ch.porta_target) {
    const int64_t p = int64_t{ch.period} + step;
    ch.period = p > ch.porta_target ? ch.porta_target : static_cast<int32_t>(p);
  } else {
    const int64_t p = int64_t{ch.period} - step;
    ch.period = p < ch.porta_target ? ch.porta_target : static_cast<int32_t>(p);
  }
}

// The tremolo's amount: depth 0..15 times the waveform 0..256, over 64, so full depth swings the
// volume by up to 60 of its 64 steps.
void tremolo_step(XmChannel& ch) {
  const int32_t p = ch.trem_pos;
  int32_t w;
  // Tremolo has the high half of wave_control, vibrato the low half. Waveform 3 is a sine here,
  // but a square in vibrato_apply.
  switch ((ch.wave_control >> 4) & 3) {
    // The cast makes negative positions 224..255, so the ramp climbs from 0 to 248 in each half of
    // the cycle: -32 gives 1792 % 256 = 0, and -1 gives 2040 % 256 = 248.
    case 1: w = (static_cast<uint8_t>(p) * 8) % 256; break;
    case 2: w = 255; break;
    default: w = sine_wave(ch.trem_pos); break;
  }
  const int32_t d = (ch.trem_depth * w) >> 6;
  // Within what the volume will be once it is clamped, so the sum stays in 0..64.
  const int32_t v = clamp_volume(ch.volume);
  // With volume 50 and d = 60, the upward half adds only 14 and the downward half takes 50.
  ch.volume_delta = p >= 0 ? at_most(d, 64 - v) : at_least(-d, -v);
  advance(ch.trem_pos, ch.trem_speed);
  ch.update_flags |= flag_volume;
}

void tremor_step(XmChannel& ch) {
  ch.update_flags |= flag_volume;
  // Off means silent, also when a volume-column slide has just taken the volume out of 0..64.
  if (ch.tremor_pos > ch.tremor_on) ch.volume_delta = -clamp_volume(ch.volume);
  const auto next = static_cast<uint8_t>(ch.tremor_pos + 1);
  // This is the last position of the cycle, not its length. With on 2 and off 1 it is 4: positions
  // 0, 1 and 2 sound, 3 and 4 are silent, so each part lasts one tick more than its number.
  const auto cycle = static_cast<uint8_t>(ch.tremor_on + ch.tremor_off + 1);
  ch.tremor_pos = next > cycle ? 0 : next;
}

// The high digit wins: 0x21 slides up by 2 and its low digit is ignored. The amount comes from the
// memory the row step filled, so a parameter of 0 repeats the last slide.
void volume_slide(XmChannel& ch) {
  const int32_t up = ch.vol_slide_memory >> 4;
  ch.volume = up != 0 ? slide(ch.volume, up) : slide(ch.volume, -(ch.vol_slide_memory & 15));
  ch.update_flags |= flag_volume;
}

// Unlike a channel's volume, this one is held within 0..64 at once. Its slide memory belongs to
// the song, so a 0 parameter in one channel repeats a slide given in another.
void global_volume_slide(XmSequencer& song) {
  const int32_t up = song.global_volume_slide >> 4;
  if (up != 0) {
    song.global_volume = at_most(song.global_volume + up, 64);
  } else {
    song.global_volume = at_least(song.global_volume - (song.global_volume_slide & 15), 0);
  }
}

// Only the side it moves toward is clamped. The volume column's slides can leave the panning
// outside 0..255, and sliding up from below 0 does not snap it to 0.
void panning_slide(XmChannel& ch) {
  const int32_t up = ch.pan_slide_memory >> 4;
  if (up != 0) {
    ch.panning = at_most(slide(ch.panning, up), 255);
  } else {
    ch.panning = at_least(slide(ch.panning, -(ch.pan_slide_memory & 15)), 0);
  }
  ch.update_flags |= flag_panning;
}

void arpeggio(XmCommand& c) {
  XmChannel& ch = *c.channel;
  const Player& p = *c.player;
  const int32_t phase = p.play.seq.tick % 3;
  const int32_t semitones = phase == 0 ? 0 : phase == 1 ? c.x : c.y;
  if (p.module.linear()) {
    ch.period_delta = 64 * semitones;
  } else {
    // Amiga periods are not evenly spaced, so the offset is the difference between two computed
    // periods. The finetune comes from the sequencer's table, where the set-finetune command
    // writes, so the arpeggio follows a change made during play.
    const int32_t r = ch.real_note;
    const int32_t finetune = p.play.seq.finetunes[c.sample->number];
    ch.period_delta = amiga_period(r + semitones, finetune) - amiga_period(r, finetune);
  }
  ch.update_flags |= flag_pitch;
}

void sample_offset(XmCommand& c) {
  XmChannel& ch = *c.channel;
  int32_t off = ch.offset_memory;
  if (c.param != 0) {
    off = c.param * 256;
    ch.offset_memory = off;
  }
  // Added in 64 bits so that the sum cannot wrap. With a loop start of 1000 and length 3000,
  // parameter 0x0F (3840) is accepted and 0x10 (4096) is not; an offset equal to the end is
  // refused too.
  const uint64_t loop_end = uint64_t{c.sample->loop_start} + c.sample->loop_length;
  if (off >= 0 && static_cast<uint64_t>(off) < loop_end) {
    ch.voice->start_offset = static_cast<uint32_t>(off);
  } else {
    // Past the end: the note is not started, the voice it had plays again from its start.
    ch.update_flags = static_cast<uint8_t>((ch.update_flags & ~flag_start) | flag_rewind);
  }
}

void multi_retrigger(XmChannel& ch, int32_t tick) {
  // An interval of 0 turns the retrigger off, and testing it first also keeps it out of the
  // modulo.
  if (ch.retrig_interval == 0 || tick % ch.retrig_interval != 0) return;
  ch.update_flags |= flag_start;
  const int32_t code = ch.retrig_volume & 15;
  if (code == 0) return;
  ch.update_flags |= flag_volume;
  // 64 bits, because a volume at the slide limit times 3 would leave 32.
  const int64_t v = ch.volume;
  int64_t to = v;
  switch (code) {
    case 1: to = v - 1; break;
    case 2: to = v - 2; break;
    case 3: to = v - 4; break;
    case 4: to = v - 8; break;
    case 5: to = v - 16; break;
    // The scaling codes truncate: 50 becomes 33 here, and 75 under code 14, above 64 until the
    // volume is clamped for use.
    case 6: to = v * 2 / 3; break;
    case 7: to = v >> 1; break;
    case 9: to = v + 1; break;
    case 10: to = v + 2; break;
    case 11: to = v + 4; break;
    case 12: to = v + 8; break;
    case 13: to = v + 16; break;
    case 14: to = (v * 3) >> 1; break;
    case 15: to = v * 2; break;
    default: break;
  }
  // Sliding from 0 serves as a plain clamp, so that repeated doubling stops at the limit.
  ch.volume = slide(0, to);
}

void envelope_position(XmCommand& c) {
  XmChannel& ch = *c.channel;
  const XmInstrument& in = *c.instrument;
  if (!(in.volume_type & 1)) return;
  // The count is cut to the array's capacity, so a larger count in the instrument cannot read past
  // the points.
  const int32_t n = at_most(in.volume_points, xm_envelope_points);
  if (n == 0) return;
  auto x = [&](int32_t i) { return int64_t{in.volume_envelope[2 * i]}; };
  auto y = [&](int32_t i) { return int64_t{in.volume_envelope[2 * i + 1]}; };
  const int64_t target = c.param;
  int32_t i = 0;
  while (i <= n - 2 && target > x(i + 1)) ++i;
  // The target lies beyond the last point, or there is just one point and so no segment: the last
  // point's value is held and no slope is set.
  if (i > n - 2) {
    ch.vol_env_value = static_cast<int32_t>(y(n - 1));
    ch.vol_env_done = static_cast<uint8_t>(ch.vol_env_done + 1);
    return;
  }
  const int64_t dx = x(i + 1) - x(i);
  // Slope and value are 16.16 fixed point. From (0, 64) to (10, 32) the slope is -209715; target 5
  // gives 4194304 - 1048575 = 3145729, which is 48 after the shift. Two points at the same tick
  // get slope 0 instead of a division by zero.
  const int64_t slope = dx == 0 ? 0 : (y(i + 1) - y(i)) * 65536 / dx;
  ch.vol_env_done = 0;
  ch.vol_env_tick = static_cast<int32_t>(target);
  ch.vol_env_slope = wrap32(slope);
  // Reads the slope just stored, after its wrap, so the store above must come first.
  ch.vol_env_fixed = wrap32(y(i) * 65536 + (target - x(i)) * ch.vol_env_slope);
  ch.vol_env_value = ch.vol_env_fixed >> 16;
  ch.vol_env_point = i + 1;
}

void pattern_loop(XmSequencer& song, XmChannel& ch, uint8_t y) {
  if (y == 0) {
    ch.loop_row = song.row;
    return;
  }
  // A count of 0 means no loop is running, so y is loaded; otherwise one repeat is used up. With y
  // = 2 the count goes 2, 1, 0 and jumps twice, so the rows play three times.
  ch.loop_count = ch.loop_count == 0 ? y : ch.loop_count - 1;
  if (ch.loop_count != 0) song.jump_row = ch.loop_row;
}

void extended_row(XmCommand& c) {
  XmChannel& ch = *c.channel;
  const uint8_t y = c.y;
  switch (c.x) {
    case extended_fine_porta_up:
      if (y != 0) ch.fine_up_memory = y;
      ch.period = slide(ch.period, -4 * int64_t{ch.fine_up_memory});
      break;
    case extended_fine_porta_down:
      if (y != 0) ch.fine_down_memory = y;
      ch.period = slide(ch.period, 4 * int64_t{ch.fine_down_memory});
      break;
    case extended_vibrato_control: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | y); break;
    case extended_finetune:
      // The shared silent sample stays as it is.
      if (c.sample != &empty_sample) c.player->play.seq.finetunes[c.sample->number] = static_cast<int8_t>(y);
      break;
    case extended_pattern_loop: pattern_loop(c.player->play.seq, ch, y); break;
    case extended_tremolo_control: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | (y << 4)); break;
    case extended_panning:
      ch.panning = y * 16;
      ch.update_flags |= flag_panning;
      break;
    case extended_fine_volume_up:
      // Both fine slides share one signed memory holding the amount to subtract: up 3 stores -3,
      // and 50 becomes 53. With y = 0 either command repeats the last slide, its direction
      // included.
      if (y != 0) ch.fine_vol_memory = static_cast<int8_t>(-y);
      ch.volume = slide(ch.volume, -ch.fine_vol_memory);
      break;
    case extended_fine_volume_down:
      if (y != 0) ch.fine_vol_memory = static_cast<int8_t>(y);
      ch.volume = slide(ch.volume, -ch.fine_vol_memory);
      break;
    case extended_note_delay:
      // The row's own changes are held back: the channel takes the row_ values carried in the
      // command and asks for no update. extended_tick brings the note in on tick y.
      ch.period = c.row_period;
      ch.volume = c.row_volume;
      ch.panning = c.row_panning;
      ch.update_flags = 0;
      break;
    // Counted with the speed in force at this moment: y = 2 at speed 6 adds 12 ticks.
    case extended_pattern_delay: c.player->play.seq.extra_ticks = y * c.player->play.seq.speed; break;
    default: break;
  }
}

void extended_tick(XmCommand& c) {
  XmChannel& ch = *c.channel;
  const int32_t y = c.y;
  const int32_t tick = c.player->play.seq.tick;
  switch (c.x) {
    case extended_retrigger:
      if (y != 0 && tick % y == 0) ch.update_flags |= flag_start | flag_volume | flag_pitch;
      break;
    case extended_note_cut:
      if (tick == y) {
        ch.volume = 0;
        ch.update_flags |= flag_volume;
      }
      break;
    case extended_note_delay:
      if (tick == y) {
        // The order matters: the volume column comes last so that it acts on top of the sample's
        // defaults, and so that a tone portamento there can take flag_start off again.
        apply_sample_defaults(ch, *c.sample);
        ch.period = ch.note_period;
        ch.update_flags |= flag_start | flag_pitch;
        volume_column_row(ch, c.cell->volume);
      } else {
        ch.update_flags = 0;
      }
      break;
    default: break;
  }
}
}  // namespace

void volume_column_row(XmChannel& ch, uint8_t v) {
  const int32_t y = v & 15;
  // 0x10..0x50 set volumes 0..64, so 0x30 is 32. 0x51..0x5F match nothing below and do nothing.
  if (v >= 0x10 && v <= 0x50) {
    ch.volume = v - 0x10;
    return;
  }
  switch (v >> 4) {
    // 6 and 7 slide here and again on each volume_column_tick; 8 and 9 have no entry there, so
    // they act once a row.
    case 6: ch.volume = slide(ch.volume, -y); break;
    case 7: ch.volume = slide(ch.volume, y); break;
    case 8: ch.volume = slide(ch.volume, -y); break;
    case 9: ch.volume = slide(ch.volume, y); break;
    case 0xA: ch.vib_speed = static_cast<uint8_t>(y); break;
    case 0xB: ch.vib_depth = static_cast<uint8_t>(y); break;
    case 0xC:
      ch.panning = y * 16;
      ch.update_flags |= flag_panning;
      break;
    case 0xD:
      ch.panning = slide(ch.panning, -y);
      ch.update_flags |= flag_panning;
      break;
    case 0xE:
      ch.panning = slide(ch.panning, y);
      ch.update_flags |= flag_panning;
      break;
    case 0xF:
      // The digit counts in sixteenths of the full range: 2 gives speed 32, a step of 128 per
      // tick. 0 keeps the speed already set.
      if (y != 0) ch.porta_speed = static_cast<uint8_t>(y * 16);
      ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~flag_start);
      ch.porta_target = ch.note_period;
      break;
    default: break;
  }
}

void volume_column_tick(XmCommand& c) {
  XmChannel& ch = *c.channel;
  const uint8_t v = c.cell->volume;
  const int32_t y = v & 15;
  switch (v >> 4) {
    case 6:
      ch.volume = slide(ch.volume, -y);
      ch.update_flags |= flag_volume;
      break;
    case 7:
      ch.volume = slide(ch.volume, y);
      ch.update_flags |= flag_volume;
      break;
    case 0xB:
      // No memory here: a digit of 0 really sets depth 0, whereas effect_vibrato keeps the old
      // depth.
      ch.vib_depth = static_cast<uint8_t>(y);
      vibrato_tick(ch);
      break;
    case 0xD:
      ch.panning = slide(ch.panning, -y);
      ch.update_flags |= flag_panning;
      break;
    case 0xE:
      ch.panning = slide(ch.panning, y);
      ch.update_flags |= flag_panning;
      break;
    case 0xF: tone_porta_step(ch); break;
    default: break;
  }
}

void effect_row(XmCommand& c) {
  XmChannel& ch = *c.channel;
  XmSequencer& song = c.player->play.seq;
  const XmModule& m = c.player->module;
  const uint8_t p = c.param;
  switch (c.cell->effect) {
    case effect_porta_up:
      if (p != 0) ch.porta_up_memory = p;
      break;
    case effect_porta_down:
      if (p != 0) ch.porta_down_memory = p;
      break;
    case effect_tone_porta:
      if (p != 0) ch.porta_speed = p;
      ch.porta_target = ch.note_period;
      // Without a start or a pitch update the old note sounds on at its own period, and the ticks
      // then glide it to the target.
      ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~(flag_start | flag_pitch));
      break;
    case effect_vibrato:
      if (c.x != 0) ch.vib_speed = c.x;
      if (c.y != 0) ch.vib_depth = c.y;
      vibrato_apply(ch);
      break;
    case effect_tone_porta_volume_slide:
      // The parameter is the volume slide's alone; the glide goes on at the last porta_speed.
      if (p != 0) ch.vol_slide_memory = p;
      ch.porta_target = ch.note_period;
      ch.update_flags = static_cast<uint8_t>(ch.update_flags & ~(flag_start | flag_pitch));
      break;
    case effect_vibrato_volume_slide:
      if (p != 0) ch.vol_slide_memory = p;
      vibrato_apply(ch);
      break;
    case effect_tremolo:
      if (c.x != 0) ch.trem_speed = c.x;
      if (c.y != 0) ch.trem_depth = c.y;
      break;
    case effect_panning:
      ch.panning = p;
      ch.update_flags |= flag_panning;
      break;
    case effect_sample_offset: sample_offset(c); break;
    case effect_volume_slide:
      if (p != 0) ch.vol_slide_memory = p;
      break;
    case effect_position_jump:
      song.jump_row = 0;
      // An order past the end of the song goes back to the first.
      song.jump_order = p < m.song_length ? p : 0;
      song.jump_seen = true;
      break;
    case effect_volume: ch.volume = p; break;
    case effect_pattern_break:
      // The two digits are read as decimal: 0x15 is row 15, not 21. After a position jump in the
      // same row the break changes the row but keeps the jump's order.
      song.jump_row = 10 * c.x + c.y;
      if (!song.jump_seen) song.jump_order = song.order_position + 1 < m.song_length ? song.order_position + 1 : 0;
      break;
    case effect_extended: extended_row(c); break;
    case effect_speed_tempo:
      if (p < 32) {
        song.speed = p;
      } else {
        set_tempo(*c.player, p);
      }
      break;
    case effect_global_volume: song.global_volume = at_most(p, 64); break;
    case effect_global_volume_slide:
      if (p != 0) song.global_volume_slide = p;
      break;
    case effect_envelope_position: envelope_position(c); break;
    case effect_panning_slide:
      if (p != 0) {
        ch.pan_slide_memory = p;
        ch.update_flags |= flag_panning;
      }
      break;
    case effect_multi_retrigger:
      if (p != 0) {
        // Both digits are replaced together: 0x93 restarts every 3 ticks and adds 1 to the volume,
        // while 0x90 turns the retrigger off.
        ch.retrig_interval = c.y;
        ch.retrig_volume = c.x;
      }
      break;
    case effect_tremor:
      if (p != 0) {
        ch.tremor_on = c.x;
        ch.tremor_off = c.y;
      }
      // The row step counts as a tick of the tremor too, so its cycle runs on across rows.
      tremor_step(ch);
      break;
    case effect_extra_fine_porta:
      if (c.x == 1) {
        if (c.y != 0) ch.xfine_up_memory = c.y;
        // Not multiplied by 4, so one unit is a quarter of a fine portamento's.
        ch.period = slide(ch.period, -int64_t{ch.xfine_up_memory});
      } else if (c.x == 2) {
        if (c.y != 0) ch.xfine_down_memory = c.y;
        ch.period = slide(ch.period, ch.xfine_down_memory);
      }
      break;
    default: break;
  }
}

void effect_tick(XmCommand& c) {
  XmChannel& ch = *c.channel;
  switch (c.cell->effect) {
    case effect_arpeggio:
      if (c.param != 0) arpeggio(c);
      break;
    case effect_porta_up:
      // The floor of 56 holds for this slide alone; the fine portamentos can go below it. At speed
      // 16 the step is 64, so a period of 100 stops at 56 instead of 36.
      ch.period = at_least(slide(ch.period, -4 * int64_t{ch.porta_up_memory}), 56);
      ch.period_delta = 0;
      ch.update_flags |= flag_pitch;
      break;
    case effect_porta_down:
      ch.period = slide(ch.period, 4 * int64_t{ch.porta_down_memory});
      ch.period_delta = 0;
      ch.update_flags |= flag_pitch;
      break;
    case effect_tone_porta: tone_porta_step(ch); break;
    case effect_vibrato: vibrato_tick(ch); break;
    case effect_tone_porta_volume_slide:
      tone_porta_step(ch);
      volume_slide(ch);
      break;
    case effect_vibrato_volume_slide:
      vibrato_tick(ch);
      volume_slide(ch);
      break;
    case effect_tremolo: tremolo_step(ch); break;
    case effect_volume_slide: volume_slide(ch); break;
    case effect_extended: extended_tick(c); break;
    case effect_global_volume_slide: global_volume_slide(c.player->play.seq); break;
    case effect_panning_slide: panning_slide(ch); break;
    case effect_multi_retrigger: multi_retrigger(ch, c.player->play.seq.tick); break;
    case effect_tremor: tremor_step(ch); break;
    default: break;
  }
}

}  // namespace quor::xm
