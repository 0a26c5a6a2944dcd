// SPDX-License-Identifier: MIT
// MOD channels as ProTracker 2.3 plays them. The sequencer, the voices and the mixer are the
// replay's own; what differs is each channel's step. Periods are kept four times finer than the
// Amiga's (as the XM replay keeps its Amiga periods), so that the frequency, the voices and the
// seek points work alike.
//
// ProTracker writes the voice's period register only at certain points, and what it wrote last
// stands until the next write: so period_delta (vibrato, arpeggio, glissando) is kept from tick
// to tick, and cleared where ProTracker writes the channel's own period again. The tremolo's
// offset lasts its tick only.
//
// A sample number without a note that starts (no note, a tone portamento, a delay) changes the
// sample the way the Amiga's sound hardware does: what plays goes on to the end of its loop (or
// of a one-shot sample), then the new sample's loop plays, or silence when it has none.
#include "music/engine/commands.h"
#include "music/engine/formats.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
// ProTracker's table: rows by finetune 0..7, then -8..-1; C-1 to B-3.
constexpr int16_t period_table[16][36] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};
constexpr int32_t table_entries = 16 * 36;

constexpr uint8_t sine_table[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The slides stop at B-3 and C-1 of finetune 0, whatever the channel's finetune.
constexpr int32_t period_min = 4 * 113;
constexpr int32_t period_max = 4 * 856;
constexpr uint32_t past_end = 0xFFFFFFFF;

int32_t at_most(int32_t v, int32_t hi) { return v > hi ? hi : v; }
int32_t at_least(int32_t v, int32_t lo) { return v < lo ? lo : v; }

// The table entry at a flat index (rows one after another), as ProTracker reads on past a row's
// end; kept within the table.
int32_t table_at(int32_t index) {
  const int32_t i = index < 0 ? 0 : index >= table_entries ? table_entries - 1 : index;
  return period_table[i / 36][i % 36];
}

// The index in the flat table of the first entry of the finetune's row (and the one after it, as
// ProTracker's search runs one past) that is not above the period; -1 when none is.
int32_t table_find(int32_t finetune, int32_t period) {
  const int32_t first = (finetune & 15) * 36;
  for (int32_t i = first; i <= first + 36 && i < table_entries; ++i)
    if (period_table[i / 36][i % 36] <= period) return i;
  return -1;
}

int32_t counter_of(const Player& p) {
  const XmSequencer& song = p.play.seq;
  return song.speed > 0 ? song.tick % song.speed : song.tick;
}

void set_volume(XmChannel& ch, int32_t v) {
  ch.volume = v;
  ch.volume_delta = 0;
}

void volume_slide(XmChannel& ch, uint8_t param) {
  const int32_t up = param >> 4;
  set_volume(ch, up != 0 ? at_most(ch.volume + up, 64) : at_least(ch.volume - (param & 15), 0));
}

// Moves the channel's start on by the offset (the parameter's memory), as ProTracker does each
// time it reads the command: an offset at or past the end leaves nothing of the sample before its
// loop.
uint32_t offset_end(const XmSample& s) { return s.offset_end != 0 ? s.offset_end : s.length; }

void sample_offset(XmChannel& ch, const XmSample& s, uint8_t param) {
  if (param != 0) ch.offset_memory = param;
  if (ch.sample_start == past_end) return;
  const uint64_t next = uint64_t{ch.sample_start} + uint64_t{static_cast<uint32_t>(ch.offset_memory)} * 256;
  ch.sample_start = next < offset_end(s) ? static_cast<uint32_t>(next) : past_end;
}

// The sample from the channel's start: past the end, the loop if there is one, else silence.
void trigger(XmChannel& ch, const XmSample& s, const XmSample*& play) {
  ch.update_flags |= flag_start;
  ch.swap_pending = 0;
  if (ch.sample_start != past_end && ch.sample_start < offset_end(s)) {
    ch.voice->start_offset = ch.sample_start;
  } else if (s.loop_type == 1) {
    ch.voice->start_offset = s.loop_start;
  } else {
    play = &empty_sample;
  }
}

// The new sample's loop in place of the old, once the old has played to its loop's end: seen at
// the first tick after its position comes round (or whenever its loop is shorter than a tick).
void sample_swap(const Player& p, XmChannel& ch, const XmSample& s, const XmSample*& play) {
  if (ch.swap_pending == 0 || (ch.update_flags & flag_start) != 0) return;
  const XmVoice& v = *ch.voice;
  // The sample's frames a tick goes through.
  const uint64_t step = uint64_t{v.step_whole} << 32 | v.step_fraction;
  const uint64_t tick_frames = (step >> 16) * static_cast<uint64_t>(p.play.seq.samples_per_tick) >> 16;
  // A voice that has fallen silent is not started again.
  if (v.sample == &s || v.sample == nullptr) {
    ch.swap_pending = 0;
    return;
  }
  const bool round = v.position < ch.swap_mark || (v.sample->loop_type == 1 && v.sample->loop_length <= tick_frames);
  if (!round) {
    ch.swap_mark = v.position;
    return;
  }
  ch.swap_pending = 0;
  ch.update_flags |= flag_start;
  if (s.loop_type == 1) {
    ch.voice->start_offset = s.loop_start;
  } else {
    play = &empty_sample;
  }
}

void tone_portamento(XmChannel& ch) {
  if (ch.porta_target == 0) return;
  const int32_t step = 4 * ch.porta_speed;
  if (ch.period > ch.porta_target) {
    ch.period -= step;
    if (ch.period <= ch.porta_target) ch.period = ch.porta_target, ch.porta_target = 0;
  } else {
    ch.period += step;
    if (ch.period >= ch.porta_target) ch.period = ch.porta_target, ch.porta_target = 0;
  }
  ch.period_delta = 0;
  if (ch.glissando != 0) {
    const int32_t i = table_find(ch.finetune, ch.period / 4);
    if (i >= 0) ch.period_delta = 4 * table_at(i) - ch.period;
  }
}

// The waveform's value 0..255 at a position (the position's byte, 64 steps of 4 to a cycle).
int32_t wave_value(int32_t wave, int8_t position, int8_t ramp_sign) {
  const int32_t index = (static_cast<uint8_t>(position) >> 2) & 31;
  switch (wave & 3) {
    case 0: return sine_table[index];
    case 1: return ramp_sign < 0 ? 255 - index * 8 : index * 8;
    default: return 255;
  }
}

void vibrato(XmChannel& ch) {
  const int32_t d = (wave_value(ch.wave_control, ch.vib_pos, ch.vib_pos) * ch.vib_depth) >> 7;
  ch.period_delta = 4 * (ch.vib_pos >= 0 ? d : -d);
  ch.vib_pos = static_cast<int8_t>(ch.vib_pos + 4 * ch.vib_speed);
}

void tremolo(XmChannel& ch) {
  // ProTracker's ramp takes its direction from the vibrato's position, not the tremolo's.
  const int32_t d = (wave_value(ch.wave_control >> 4, ch.trem_pos, ch.vib_pos) * ch.trem_depth) >> 6;
  const int32_t v = at_least(at_most(ch.trem_pos >= 0 ? ch.volume + d : ch.volume - d, 64), 0);
  ch.volume_delta = v - ch.volume;
  ch.trem_pos = static_cast<int8_t>(ch.trem_pos + 4 * ch.trem_speed);
}

void arpeggio(const Player& p, XmChannel& ch, uint8_t param) {
  const int32_t phase = counter_of(p) % 3;
  if (phase == 0) {
    ch.period_delta = 0;
    return;
  }
  const int32_t i = table_find(ch.finetune, ch.period / 4);
  if (i < 0) return;
  const int32_t semitones = phase == 1 ? param >> 4 : param & 15;
  ch.period_delta = 4 * table_at(i + semitones) - ch.period;
}

// The E commands, on every tick: those that act on the counter's first tick only check it.
void extended(Player& p, XmChannel& ch, const XmCell& cell, const XmSample& s, const XmSample*& play, bool row) {
  XmSequencer& song = p.play.seq;
  const int32_t counter = counter_of(p);
  const int32_t y = cell.param & 15;
  const bool note = cell.note >= 1 && cell.note <= 96;
  switch (cell.param >> 4) {
    case extended_fine_porta_up:
      if (counter == 0) ch.period = at_least(ch.period - 4 * y, period_min), ch.period_delta = 0;
      break;
    case extended_fine_porta_down:
      if (counter == 0) ch.period = at_most(ch.period + 4 * y, period_max), ch.period_delta = 0;
      break;
    case 0x3: ch.glissando = static_cast<uint8_t>(y); break;
    case extended_vibrato_control: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0xF0) | y); break;
    case extended_finetune: ch.finetune = static_cast<uint8_t>(y); break;
    case extended_pattern_loop:
      if (!row) break;
      if (y == 0) {
        ch.loop_row = song.row;
        break;
      }
      ch.loop_count = ch.loop_count == 0 ? y : ch.loop_count - 1;
      if (ch.loop_count != 0) song.jump_row = ch.loop_row;
      break;
    case extended_tremolo_control: ch.wave_control = static_cast<uint8_t>((ch.wave_control & 0x0F) | y << 4); break;
    case extended_retrigger:
      // Tick 0 of a row with a note has started it already.
      if (y != 0 && !(counter == 0 && note) && counter % y == 0) trigger(ch, s, play);
      break;
    case extended_fine_volume_up:
      if (counter == 0) set_volume(ch, at_most(ch.volume + y, 64));
      break;
    case extended_fine_volume_down:
      if (counter == 0) set_volume(ch, at_least(ch.volume - y, 0));
      break;
    case extended_note_cut:
      if (counter == y) set_volume(ch, 0);
      break;
    case extended_note_delay:
      if (counter == y && note) {
        ch.period = ch.note_period;
        ch.period_delta = 0;
        trigger(ch, s, play);
      }
      break;
    case extended_pattern_delay:
      if (row) song.extra_ticks = y * song.speed;
      break;
    default: break;
  }
}
}  // namespace

int32_t mod_period(int32_t finetune, int32_t n) {
  const int16_t* row = period_table[finetune & 15];
  if (n < 0) return 2 * row[(n < -12 ? -12 : n) + 12];
  if (n >= 36) return row[(n > 47 ? 47 : n) - 12] / 2;
  return row[n];
}

void mod_start(Player& p) {
  const XmModule& m = p.module;
  const int32_t separation = at_least(at_most(p.separation, 100), 0);
  for (int32_t k = 0; k < xm_max_channels; ++k) {
    XmChannel& ch = p.play.seq.channels[k];
    ch.panning = 128 + (m.channel_panning[k] - 128) * separation / 100;
    ch.vol_env_value = 64;
    ch.pan_env_value = 32;
    ch.fadeout_volume = 65536;
  }
}

void mod_row(Player& p, XmChannel& ch, const XmCell& cell) {
  XmSequencer& song = p.play.seq;
  const XmModule& m = p.module;
  const uint8_t effect = cell.effect;
  const uint8_t param = cell.param;
  const int32_t x = param >> 4;
  const int32_t y = param & 15;
  ch.update_flags = flag_pitch | flag_volume | flag_panning;
  if (cell.instrument != 0) {
    ch.instrument = static_cast<uint8_t>(cell.instrument - 1);
    const XmSample& s = *channel_sample(ch, channel_instrument(m, ch));
    ch.finetune = static_cast<uint8_t>(s.finetune & 15);
    set_volume(ch, s.volume);
    ch.sample_start = 0;
    ch.swap_pending = 1;
    ch.swap_mark = ch.voice->position;
  }
  ch.volume_delta = 0;
  const XmInstrument& in = channel_instrument(m, ch);
  const XmSample& s = *channel_sample(ch, in);
  const XmSample* play = &s;
  const bool note = cell.note >= 1 && cell.note <= 96;
  const bool delayed = effect == effect_extended && x == extended_note_delay;
  if (note) {
    const int32_t n = cell.note - 37;
    if (effect == effect_extended && x == extended_finetune) ch.finetune = static_cast<uint8_t>(y);
    if (effect == effect_tone_porta || effect == effect_tone_porta_volume_slide) {
      ch.porta_target = 4 * mod_period(ch.finetune, n);
      if (ch.porta_target == ch.period) ch.porta_target = 0;
      ch.period_delta = 0;
    } else {
      // ProTracker reads an offset before the note starts and again after it.
      if (effect == effect_sample_offset) sample_offset(ch, s, param);
      ch.note = static_cast<uint8_t>(cell.note - 1);
      ch.note_period = 4 * mod_period(ch.finetune, n);
      if (!delayed) {
        ch.period = ch.note_period;
        ch.period_delta = 0;
        if ((ch.wave_control & 0x04) == 0) ch.vib_pos = 0;
        if ((ch.wave_control & 0x40) == 0) ch.trem_pos = 0;
        trigger(ch, s, play);
      } else if (ch.period != 0) {
        // A delayed note is the channel's period at once, but the voice is told only at its next
        // period write: the old note sounds on as it was until the delay starts the new one, and
        // where the delay never comes (at or past the speed), the old sample takes the new
        // note's pitch from the next row that writes it.
        const int32_t sounding = ch.period + ch.period_delta;
        ch.period = ch.note_period;
        ch.period_delta = sounding - ch.period;
      }
    }
  } else if (effect != effect_sample_offset && effect < effect_position_jump) {
    ch.period_delta = 0;
  }
  switch (effect) {
    case effect_sample_offset: sample_offset(ch, s, param); break;
    case effect_position_jump:
      song.jump_row = 0;
      song.jump_order = param < m.song_length ? param : 0;
      song.jump_seen = true;
      break;
    case effect_volume: set_volume(ch, at_most(param, 64)); break;
    case effect_pattern_break: {
      const int32_t row = 10 * x + y;
      song.jump_row = row > 63 ? 0 : row;
      if (!song.jump_seen) song.jump_order = song.order_position + 1 < m.song_length ? song.order_position + 1 : 0;
      break;
    }
    case effect_extended: extended(p, ch, cell, s, play, true); break;
    case effect_speed_tempo:
      if (param == 0) break;
      if (param < 32) {
        song.speed = param;
      } else {
        set_tempo(p, param);
      }
      break;
    default: break;
  }
  sample_swap(p, ch, s, play);
  update_channel(p, ch, play, in);
}

void mod_tick(Player& p, XmChannel& ch, const XmCell& cell) {
  const XmInstrument& in = channel_instrument(p.module, ch);
  const XmSample& s = *channel_sample(ch, in);
  const XmSample* play = &s;
  const uint8_t param = cell.param;
  ch.update_flags = flag_pitch | flag_volume | flag_panning;
  ch.volume_delta = 0;
  switch (cell.effect) {
    case effect_arpeggio:
      if (param == 0) {
        ch.period_delta = 0;
      } else {
        arpeggio(p, ch, param);
      }
      break;
    case effect_porta_up:
      ch.period = at_least(ch.period - 4 * param, period_min);
      ch.period_delta = 0;
      break;
    case effect_porta_down:
      ch.period = at_most(ch.period + 4 * param, period_max);
      ch.period_delta = 0;
      break;
    case effect_tone_porta:
      if (param != 0) ch.porta_speed = param;
      tone_portamento(ch);
      break;
    case effect_vibrato:
      if ((param >> 4) != 0) ch.vib_speed = param >> 4;
      if ((param & 15) != 0) ch.vib_depth = param & 15;
      vibrato(ch);
      break;
    case effect_tone_porta_volume_slide:
      tone_portamento(ch);
      volume_slide(ch, param);
      break;
    case effect_vibrato_volume_slide:
      vibrato(ch);
      volume_slide(ch, param);
      break;
    case effect_extended: extended(p, ch, cell, s, play, false); break;
    case effect_tremolo:
      ch.period_delta = 0;
      if ((param >> 4) != 0) ch.trem_speed = param >> 4;
      if ((param & 15) != 0) ch.trem_depth = param & 15;
      tremolo(ch);
      break;
    case effect_volume_slide:
      ch.period_delta = 0;
      volume_slide(ch, param);
      break;
    default: ch.period_delta = 0; break;
  }
  sample_swap(p, ch, s, play);
  update_channel(p, ch, play, in);
}

const FormatRules mod_rules{mod_row, mod_tick, mod_start, nullptr, nullptr, nullptr, nullptr};

}  // namespace quor::xm
