// SPDX-License-Identifier: MIT
// The replay: periods and frequencies, tempo, the order progression, envelopes, fadeout and the
// final volume and panning, on modules built in code and on channels set up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/xm_seeds.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
// Where the test player's song stands.
XmSequencer& seq() { return test_player().play.seq; }

// A song of one channel whose instrument 1 has one sample, and a cell on row 0.
XmFileModule tone_module(const XmFileSample& s, XmFileCell cell, uint16_t flags = 1) {
  XmFileModule m = blank_module(1, 16);
  m.flags = flags;
  m.speed = 4;
  m.bpm = 120;
  m.patterns[0].at(0, 0, 1) = cell;
  m.instruments = {instrument_with(s)};
  return m;
}

TEST(XmReplay, NotePeriodAndFrequency) {
  XmFileSample s = flat_sample(1000, 10);
  s.relative_note = 29;
  s.finetune = -28;
  ASSERT_TRUE(load_module_of(tone_module(s, {49, 1, 0, 0, 0})));
  Player& p = test_player();
  replay_tick(p);
  const XmChannel& ch = seq().channels[0];
  EXPECT_EQ(ch.real_note, 77);
  EXPECT_EQ(ch.period, 2766);  // 7680 - 64 x 77 + 14
  EXPECT_EQ(ch.note_period, 2766);
  EXPECT_EQ(channel_frequency(p.module, 2766, 0), 44092u);
  EXPECT_EQ(ch.voice->step_whole, 0u);
  EXPECT_EQ(ch.voice->step_fraction, static_cast<uint32_t>((uint64_t{44092} << 32) / 44100));
  EXPECT_EQ(ch.voice->sample, p.module.instruments[0].samples[0]);
  EXPECT_EQ(ch.volume, 64);
  EXPECT_EQ(ch.voice->final_volume, 128);
}

TEST(XmReplay, PeriodsInBothModes) {
  Player& p = fresh_player();
  XmModule& m = p.module;
  // A sample's period counts with its finetune as the playback has it.
  XmSample s{};
  s.number = 1;
  int8_t& finetune = p.play.seq.finetunes[s.number];
  m.song_flags = 1;
  finetune = 10;
  EXPECT_EQ(note_period_of(p, -1, s), 7744 - 5);  // relative note -1 at note 1
  finetune = -127;
  EXPECT_EQ(note_period_of(p, 0, s), 7680 + 63);
  m.song_flags = 0;
  finetune = 0;
  EXPECT_EQ(amiga_period(48, 0), 1712);
  EXPECT_EQ(amiga_period(0, 0), 27392);
  EXPECT_EQ(note_period_of(p, 48, s), 1712);
  // Finetune moves the period by ft/128 of the way to the neighbouring semitone.
  const int32_t up = amiga_period(49, 0), down = amiga_period(47, 0);
  EXPECT_EQ(amiga_period(48, 64), 1712 + ((64 * (up - 1712)) >> 7));
  EXPECT_EQ(amiga_period(48, -64), 1712 + ((-64 * (1712 - down)) >> 7));
  finetune = 64;
  EXPECT_EQ(note_period_of(p, 48, s), amiga_period(48, 64));
  // The sample's loaded finetune is not the one that counts.
  s.finetune = -64;
  EXPECT_EQ(note_period_of(p, 48, s), amiga_period(48, 64));
  // Frequencies: Amiga divides, both raise to 100 Hz and skip a period sum of 0.
  EXPECT_EQ(channel_frequency(m, 1712, 0), 14317056u / 1712);
  EXPECT_EQ(channel_frequency(m, 1700, 12), 14317056u / 1712);
  EXPECT_EQ(channel_frequency(m, 200000, 0), 100u);
  EXPECT_EQ(channel_frequency(m, -5, 0), 100u);
  EXPECT_EQ(channel_frequency(m, 5, -5), 0u);
  // Around the end of 100 Hz and past 32 bits of period sum.
  EXPECT_EQ(channel_frequency(m, 1, 0), 14317056u);
  EXPECT_EQ(channel_frequency(m, 143170 / 2, 0), 200u);
  EXPECT_EQ(channel_frequency(m, 143170, 0), 100u);
  EXPECT_EQ(channel_frequency(m, 143171, 0), 100u);
  EXPECT_EQ(channel_frequency(m, 1 << 30, 1 << 30), 100u);
  EXPECT_EQ(channel_frequency(m, -(1 << 30), INT32_MIN), 100u);
  m.song_flags = 1;
  EXPECT_EQ(channel_frequency(m, 4608, 0), 8363u);
  EXPECT_EQ(channel_frequency(m, 4608, 768), 16726u);  // the offset is subtracted from the period
  EXPECT_EQ(channel_frequency(m, 100000, 0), 100u);
  EXPECT_EQ(channel_frequency(m, -2000000000, 0), 4294967295u);
}

// Every note and arpeggio an Amiga period is asked for, and past them on both sides, gives the
// semitone formula's value.
TEST(XmReplay, AmigaPeriodsOfEveryNote) {
  auto q = [](int32_t m) { return static_cast<int32_t>(std::nearbyint(13.375 * std::exp2((132 - m) * 0.0833333358168602))); };
  int32_t bad = 0;
  for (int32_t n = -6; n <= 280; ++n) {
    for (int32_t ft : {-128, -1, 0, 1, 127}) {
      const int32_t want = ft >= 0 ? q(n) + ((ft * (q(n + 1) - q(n))) >> 7) : q(n) + ((ft * (q(n) - q(n - 1))) >> 7);
      bad += amiga_period(n, ft) != want;
    }
  }
  EXPECT_EQ(bad, 0);
}

// The step a voice plays at for a channel's period and offset, worked out in full.
struct Step {
  uint32_t whole, fraction;
  bool operator==(const Step& o) const { return whole == o.whole && fraction == o.fraction; }
};
Step step_of(const Player& p, int32_t period, int32_t period_delta) {
  const uint32_t f = channel_frequency(p.module, period, period_delta);
  const auto rate = static_cast<uint32_t>(p.rate);
  return {f / rate, static_cast<uint32_t>((uint64_t{f % rate} << 32) / rate)};
}
Step voice_step(const XmChannel& ch) { return {ch.voice->step_whole, ch.voice->step_fraction}; }

// The step worked out once is used again only while everything it came from stands: each input
// changed on its own between two updates, from one channel state.
TEST(XmReplay, VoiceStepFollowsEachInputOfTheFrequency) {
  struct Case {
    const char* name;
    std::function<void(Player&, XmChannel&)> change;
  };
  const Case cases[] = {
      {"period", [](Player&, XmChannel& ch) { ch.period += 3; }},
      {"offset", [](Player&, XmChannel& ch) { ch.period_delta -= 8; }},
      // The linear table subtracts the offset, so the same sum is another pitch.
      {"period and offset, same sum", [](Player&, XmChannel& ch) { ch.period += 16, ch.period_delta -= 16; }},
      {"period and offset, same difference", [](Player&, XmChannel& ch) { ch.period += 16, ch.period_delta += 16; }},
      {"rate", [](Player& p, XmChannel&) { ASSERT_TRUE(player_set_rate(p, 48000)); }},
      {"frequency table", [](Player& p, XmChannel&) { p.module.song_flags ^= 1; }},
      {"voice", [](Player& p, XmChannel& ch) { ch.voice = &p.play.voices[ch.voice->index ^ 32]; }},
      {"nothing", [](Player&, XmChannel&) {}},
  };
  for (uint16_t linear : {uint16_t{1}, uint16_t{0}}) {
    for (const Case& c : cases) {
      Player& p = fresh_player();
      song_start(p);
      p.module.song_flags = linear;
      XmInstrument in{};
      XmChannel& ch = p.play.seq.channels[0];
      ch.period = 1700;
      ch.period_delta = 12;
      ch.update_flags = flag_pitch;
      update_channel(p, ch, &empty_sample, in);
      ASSERT_EQ(voice_step(ch), step_of(p, 1700, 12));
      c.change(p, ch);
      ch.update_flags = flag_pitch;
      update_channel(p, ch, &empty_sample, in);
      EXPECT_EQ(voice_step(ch), step_of(p, ch.period, ch.period_delta)) << c.name << ", linear " << linear;
      // And back to where it began.
      ASSERT_TRUE(player_set_rate(p, mix_rate));
      p.module.song_flags = linear;
      ch.period = 1700;
      ch.period_delta = 12;
      ch.update_flags = flag_pitch;
      update_channel(p, ch, &empty_sample, in);
      EXPECT_EQ(voice_step(ch), step_of(p, 1700, 12)) << c.name << " and back, linear " << linear;
    }
  }
  // A period sum of 0 leaves the voice's step as it was, and the next pitch is worked out anew.
  Player& p = fresh_player();
  song_start(p);
  XmInstrument in{};
  XmChannel& ch = p.play.seq.channels[0];
  ch.period = 1700;
  ch.update_flags = flag_pitch;
  update_channel(p, ch, &empty_sample, in);
  const Step before = voice_step(ch);
  ch.period_delta = -1700;
  ch.update_flags = flag_pitch;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(voice_step(ch), before);
  ch.period = 1800;
  ch.period_delta = 0;
  ch.update_flags = flag_pitch;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(voice_step(ch), step_of(p, 1800, 0));
}

// Songs whose every command, waveform and volume-column byte moves the pitch, in both frequency
// modes and with the output rate changed twice on the way: after every tick each channel's voice
// plays the step of the period and offset it has then.
TEST(XmReplay, VoiceStepFollowsTheChannelEveryTick) {
  std::vector<XmFileModule> songs;
  for (uint16_t flags : {uint16_t{1}, uint16_t{0}}) {
    songs.push_back(xm_seed_commands(flags));
    songs.push_back(xm_seed_waveforms(flags));
    songs.push_back(xm_seed_volume_column(flags));
    for (int32_t e : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0xE, 0x21}) songs.push_back(xm_seed_effect(static_cast<uint8_t>(e), flags));
  }
  for (size_t k = 0; k < songs.size(); ++k) {
    ASSERT_TRUE(load_module_of(songs[k]));
    Player& p = test_player();
    int32_t bad = 0, period_moves = 0, offset_moves = 0;
    std::vector<std::pair<int32_t, int32_t>> last(xm_max_channels, {0, 0});
    for (int32_t t = 0; t < 3000; ++t) {
      if (t == 1000 || t == 2000) {
        ASSERT_TRUE(player_set_rate(p, t == 1000 ? 22050 : 96000));
      }
      replay_tick(p);
      for (int32_t c = 0; c < p.module.channel_count; ++c) {
        const XmChannel& ch = seq().channels[c];
        period_moves += ch.period != last[c].first;
        offset_moves += ch.period_delta != last[c].second;
        last[c] = {ch.period, ch.period_delta};
        if (int64_t{ch.period} + ch.period_delta != 0) bad += !(voice_step(ch) == step_of(p, ch.period, ch.period_delta));
      }
    }
    EXPECT_EQ(bad, 0) << "song " << k;
    EXPECT_GT(period_moves + offset_moves, 100) << "song " << k;
  }
  ASSERT_TRUE(player_set_rate(test_player(), mix_rate));
}

TEST(XmReplay, SetTempo) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 110250}, {255, 432}, {120, 918}, {125, 882}, {65535, 1}};
  Player& p = fresh_player();
  for (const auto& [bpm, frames] : cases) {
    set_tempo(p, bpm);
    EXPECT_EQ(p.play.seq.samples_per_tick, frames) << bpm;
  }
}

// (order position, row) of every row played, at speed 1.
std::vector<std::pair<int32_t, int32_t>> rows_played(int32_t count) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t k = 0; k < count; ++k) {
    replay_tick(test_player());
    out.emplace_back(seq().order_position, seq().row);
  }
  return out;
}

TEST(XmReplay, OrderProgressionAndRestart) {
  XmFileModule m;
  m.channels = 2;
  m.speed = 1;
  m.patterns = {xm_pattern_blank(2, 2), xm_pattern_blank(3, 2)};
  m.orders = {0, 1, 0};
  m.restart_position = 1;
  ASSERT_TRUE(load_module_of(m));
  using R = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(rows_played(10), (R{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {1, 0}, {1, 1}, {1, 2}}));
  // A restart position not below the song length goes back to 0.
  m.restart_position = 3;
  ASSERT_TRUE(load_module_of(m));
  EXPECT_EQ(rows_played(8), (R{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {0, 0}}));
}

TEST(XmReplay, RowsLastSpeedTicksAndSpeedZeroActsAsOne) {
  XmFileModule m = blank_module(1, 128);
  m.speed = 3;
  ASSERT_TRUE(load_module_of(m));
  for (int32_t k = 0; k < 3 * 127; ++k) replay_tick(test_player());
  EXPECT_EQ(seq().row, 126);
  EXPECT_EQ(seq().tick, 0);
  for (int32_t k = 0; k < 3; ++k) replay_tick(test_player());
  EXPECT_EQ(seq().row, 127);
  replay_tick(test_player());
  EXPECT_EQ(seq().row, 0);
  EXPECT_EQ(seq().order_position, 0);  // one order position: round again

  seq().speed = 0;
  seq().tick = 0;
  replay_tick(test_player());
  EXPECT_EQ(seq().tick, 0);
  EXPECT_EQ(seq().row, 1);
}

// Rows that do not exist play as empty rows: a jump past the end of a pattern, a pattern of 0
// rows, an order entry naming a slot the song does not have.
TEST(XmReplay, RowsOutsideThePatternPlayEmpty) {
  XmFileModule m = blank_module(2, 4);
  m.speed = 1;
  XmFilePattern none;
  none.stored_rows = 0;
  m.patterns.push_back(none);
  m.patterns[0].at(3, 0, 2) = {49, 1, 0, 0, 0};
  m.orders = {0, 1, 0};
  m.instruments = {instrument_with(flat_sample(100, 50))};
  ASSERT_TRUE(load_module_of(m));
  ASSERT_EQ(test_player().module.patterns[1].rows, 0);
  seq().jump_row = 100;
  replay_tick(test_player());
  EXPECT_EQ(seq().row, 100);
  EXPECT_EQ(seq().channels[0].voice->sample, nullptr);
  using R = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(rows_played(3), (R{{1, 0}, {2, 0}, {2, 1}}));

  // Song length 0 and an order entry past the slots: 64 empty rows.
  m.orders = {7};
  m.stored_song_length = 0;
  ASSERT_TRUE(load_module_of(m));
  EXPECT_EQ(rows_played(66).back(), (std::pair<int32_t, int32_t>{0, 1}));
}

TEST(XmReplay, NotesWithoutInstrumentsOrSamplesAreSilent) {
  // No instruments at all: the cell's instrument loads as 0 and the channel names nothing.
  XmFileModule m = blank_module(2, 4);
  m.patterns[0].at(0, 0, 2) = {49, 1, 0, 0, 0};
  m.patterns[0].at(1, 1, 2) = {60, 0, 0x40, 0, 0};
  ASSERT_TRUE(load_module_of(m));
  std::vector<int16_t> block(2 * block_frames);
  for (int32_t b = 0; b < ring_blocks; ++b) {
    render_block(test_player(), block.data());
    for (int32_t k = 0; k < 2 * block_frames; ++k) ASSERT_EQ(block[k], 0) << "block " << b;
  }
  EXPECT_EQ(seq().channels[0].voice->sample, nullptr);

  // A note mapped to sample 5 of an instrument with one sample plays the empty sample.
  XmFileInstrument in = instrument_with(flat_sample(100, 50));
  in.sample_map.fill(5);
  m.instruments = {in};
  ASSERT_TRUE(load_module_of(m));
  replay_tick(test_player());
  EXPECT_EQ(channel_sample(seq().channels[0], channel_instrument(test_player().module, seq().channels[0])),
            &empty_sample);
}

TEST(XmReplay, EnvelopeSlopesInFixedPoint) {
  XmInstrument in{};
  in.volume_points = 2;
  in.volume_type = 1;
  const uint16_t env[] = {0, 64, 14, 0};
  std::copy(std::begin(env), std::end(env), in.volume_envelope);
  XmChannel ch{};
  std::vector<int32_t> values;
  for (int32_t t = 0; t < 17; ++t) {
    envelope_step(ch, in, XmEnvelope::volume);
    values.push_back(ch.vol_env_value);
  }
  const int32_t slope = -4194304 / 14;
  EXPECT_EQ(ch.vol_env_slope, slope);
  for (int32_t t = 1; t < 14; ++t) EXPECT_EQ(values[t], (4194304 + t * slope) >> 16) << t;
  EXPECT_EQ(values[0], 64);
  EXPECT_EQ(values[1], 59);
  EXPECT_EQ(values[2], 54);
  EXPECT_EQ(values[14], 0);
  EXPECT_EQ(values[16], 0);
  EXPECT_EQ(ch.vol_env_done, 1);
  EXPECT_EQ(ch.update_flags & flag_volume, flag_volume);
}

TEST(XmReplay, EnvelopeSustainLoopAndBadLoopPoints) {
  XmInstrument in{};
  in.panning_points = 3;
  in.panning_type = 1 | 2 | 4;
  in.panning_sustain = 1;
  in.panning_loop_start = 0;
  in.panning_loop_end = 2;
  const uint16_t env[] = {0, 0, 2, 20, 4, 40};
  std::copy(std::begin(env), std::end(env), in.panning_envelope);
  XmChannel ch{};
  auto run = [&](int32_t ticks) {
    std::vector<int32_t> v;
    for (int32_t t = 0; t < ticks; ++t) {
      envelope_step(ch, in, XmEnvelope::panning);
      v.push_back(ch.pan_env_value);
    }
    return v;
  };
  // Up to the sustain point, then held.
  EXPECT_EQ(run(6), (std::vector<int32_t>{0, 10, 20, 20, 20, 20}));
  // Released: on to the loop end, which jumps to the loop start without showing its own value.
  ch.key_off = 1;
  EXPECT_EQ(run(6), (std::vector<int32_t>{20, 30, 0, 10, 20, 30}));

  // A loop start or end past the points is not taken, nor a sustain point past them; the
  // envelope ends at its last point.
  struct Bad {
    uint8_t loop_start, loop_end, sustain;
  };
  for (const Bad b : {Bad{40, 2, 0}, Bad{0, 40, 0}, Bad{255, 255, 200}}) {
    in.panning_loop_start = b.loop_start;
    in.panning_loop_end = b.loop_end;
    in.panning_sustain = b.sustain;
    in.panning_type = b.sustain != 0 ? 1 | 2 | 4 : 1 | 4;
    ch = XmChannel{};
    EXPECT_EQ(run(7), (std::vector<int32_t>{0, 10, 20, 30, 40, 40, 40})) << int{b.loop_start} << " " << int{b.loop_end};
    EXPECT_EQ(ch.pan_env_done, 1);
  }
}

TEST(XmReplay, FinalVolumeAndPanning) {
  Player& p = fresh_player();
  song_start(p);
  XmInstrument in{};
  XmChannel& ch = p.play.seq.channels[0];
  ch.volume = 64;
  ch.vol_env_value = 64;
  ch.fadeout_volume = 65536;
  ch.pan_env_value = 32;
  ch.panning = 128;
  ch.update_flags = flag_volume | flag_panning;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(ch.voice->final_volume, 128);
  EXPECT_EQ(ch.voice->final_panning, 128);
  EXPECT_EQ(ch.voice->right_target, 64);
  EXPECT_EQ(ch.voice->left_target, 63);

  // The panning envelope at 64 moves a centred channel by 4 x 32, clamped to 255.
  ch.pan_env_value = 64;
  ch.update_flags = flag_panning;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(ch.voice->final_panning, 255);
  EXPECT_EQ(ch.voice->right_target, 128);
  EXPECT_EQ(ch.voice->left_target, 0);

  // Volume clamped to 0..64 and stored; half of everything rounds as it should.
  ch.volume = 100;
  ch.fadeout_volume = 32768;
  ch.update_flags = flag_volume;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(ch.volume, 64);
  EXPECT_EQ(ch.voice->final_volume, 64);  // 63.75 rounds up
  ch.volume = -7;
  ch.update_flags = flag_volume;
  update_channel(p, ch, &empty_sample, in);
  EXPECT_EQ(ch.volume, 0);
  EXPECT_EQ(ch.voice->final_volume, 0);
}

// The final volume is the product over 2^35 rounded to the nearest, ties to even, as the
// quotient in doubles rounds: over every volume, envelope and global volume, with fadeouts at
// and around the halves.
TEST(XmReplay, FinalVolumeRoundsAsTheQuotientInDoubles) {
  Player& p = fresh_player();
  song_start(p);
  XmInstrument in{};
  XmChannel& ch = p.play.seq.channels[0];
  ch.pan_env_value = 32;
  int32_t bad = 0;
  for (int32_t fadeout : {0, 1, 255, 16384, 32767, 32768, 32769, 49151, 65535, 65536}) {
    for (int32_t global = 0; global <= 64; ++global) {
      for (int32_t envelope = 0; envelope <= 64; ++envelope) {
        for (int32_t volume = 0; volume <= 64; ++volume) {
          p.play.seq.global_volume = global;
          ch.volume = volume;
          ch.vol_env_value = envelope;
          ch.fadeout_volume = fadeout;
          ch.update_flags = flag_volume;
          update_channel(p, ch, &empty_sample, in);
          const double product = double{255} * volume * envelope * fadeout * global;
          bad += ch.voice->final_volume != static_cast<int32_t>(std::nearbyint(product / 34359738368.0));
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(XmReplay, KeyOffCutsOrFadesTheNote) {
  // Without a volume envelope the note is silent from the tick of the key off.
  XmFileModule m = blank_module(1, 4);
  m.speed = 2;
  m.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
  m.patterns[0].at(1, 0, 1) = {97, 0, 0, 0, 0};
  XmFileInstrument plain = instrument_with(flat_sample(100, 50));
  plain.fadeout = 1000;
  m.instruments = {plain};
  ASSERT_TRUE(load_module_of(m));
  replay_tick(test_player());
  replay_tick(test_player());
  EXPECT_EQ(seq().channels[0].voice->final_volume, 128);
  replay_tick(test_player());
  EXPECT_EQ(seq().channels[0].key_off, 1);
  EXPECT_EQ(seq().channels[0].voice->final_volume, 0);

  // With one, the sustain no longer holds and the fadeout falls by twice the stored value a tick.
  XmFileInstrument shaped = plain;
  shaped.volume_envelope.points = {{0, 64}, {100, 64}};
  shaped.volume_envelope.type = 1 | 2;
  shaped.volume_envelope.sustain = 0;
  m.instruments = {shaped};
  ASSERT_TRUE(load_module_of(m));
  replay_tick(test_player());
  replay_tick(test_player());
  EXPECT_EQ(seq().channels[0].fadeout_volume, 65536);
  replay_tick(test_player());
  EXPECT_EQ(seq().channels[0].fadeout_volume, 65536 - 2000);
  replay_tick(test_player());
  EXPECT_EQ(seq().channels[0].fadeout_volume, 65536 - 4000);
  EXPECT_EQ(seq().channels[0].vol_env_tick, 2);
  EXPECT_GT(seq().channels[0].voice->final_volume, 100);
}

TEST(XmReplay, AutoVibratoMovesThePeriodEveryTick) {
  XmFileSample s = flat_sample(100, 50);
  XmFileModule m = tone_module(s, {49, 1, 0, 0, 0});
  m.instruments[0].vibrato_type = 1;  // square: +64 for positions below 128
  m.instruments[0].vibrato_depth = 8;
  m.instruments[0].vibrato_rate = 64;
  ASSERT_TRUE(load_module_of(m));
  std::vector<int32_t> deltas;
  for (int32_t t = 0; t < 4; ++t) {
    replay_tick(test_player());
    deltas.push_back(seq().channels[0].period_delta);
  }
  EXPECT_EQ(deltas, (std::vector<int32_t>{8, 8, -8, -8}));
  EXPECT_EQ(seq().channels[0].autovib_pos, 0);
}

// The sine at rate 32 reads 0, 45, 64, 45, 0, -45, -64, -45 (times depth 15: 675, 960), scaled
// by a sweep's ticks so far until it is done; depth 0 moves nothing but the position still runs.
TEST(XmReplay, AutoVibratoSineAndSweep) {
  struct Case {
    uint8_t depth, sweep;
    std::vector<int32_t> deltas;
  };
  const Case cases[] = {
      {15, 0, {0, 10, 15, 10, 0, -11, -15, -11, 0}},
      {15, 4, {0, 2, 7, 7, 0, -11, -15, -11, 0}},  // 675 / 4 = 168, 960 / 2 = 480, 2025 / 4 = 506
      {15, 1, {0, 10, 15, 10, 0, -11, -15, -11, 0}},
      {0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    XmFileModule m = tone_module(flat_sample(100, 50), {49, 1, 0, 0, 0});
    m.speed = 31;
    m.instruments[0].vibrato_type = 0;
    m.instruments[0].vibrato_depth = c.depth;
    m.instruments[0].vibrato_sweep = c.sweep;
    m.instruments[0].vibrato_rate = 32;
    ASSERT_TRUE(load_module_of(m));
    std::vector<int32_t> deltas;
    for (size_t t = 0; t < c.deltas.size(); ++t) {
      replay_tick(test_player());
      deltas.push_back(seq().channels[0].period_delta);
    }
    EXPECT_EQ(deltas, c.deltas) << int{c.depth} << " " << int{c.sweep};
    EXPECT_EQ(seq().channels[0].autovib_pos, 32);
    EXPECT_EQ(seq().channels[0].autovib_sweep_pos, c.sweep);
  }
}
}  // namespace
