// SPDX-License-Identifier: MIT
// The volume column and the effect commands, tick by tick on small modules built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "music/engine/mixer.h"
#include "music/engine/player.h"
#include "music/engine/replay.h"
#include "music/engine/seek.h"
#include "music/engine/song.h"
#include "tests/support/xm_seeds.h"
#include "tests/support/xm_write.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
// Where the test player's song stands.
XmSequencer& seq() { return test_player().play.seq; }

constexpr uint8_t c4 = xm_note(4, 0);
constexpr uint8_t e4 = xm_note(4, 4);
// Linear periods: real note n is cell note - 1 here (relative note 0).
constexpr int32_t period_c4 = 7680 - 64 * 48;
constexpr int32_t period_e4 = 7680 - 64 * 52;

// What one tick left behind.
struct Tick {
  int32_t tick;  // the tick that was played
  int32_t order;
  int32_t row;
  int32_t global_volume;
  int32_t speed;
  XmChannel ch[2];
  XmVoice voice[2];  // each channel's current voice
  int32_t voice_index[2];
};

struct Fixture {
  XmFileModule m;
  int32_t channels;
  bool mix = false;                          // mix each tick's frames, so voices move
  std::function<void(int32_t tick)> before;  // runs before each tick, to put state out of range

  explicit Fixture(int32_t channel_count = 1, int32_t rows = 16, int32_t patterns = 1) : channels(channel_count) {
    m.channels = static_cast<uint16_t>(channel_count);
    m.speed = 4;
    m.bpm = 120;
    m.orders.clear();
    for (int32_t p = 0; p < patterns; ++p) {
      m.patterns.push_back(xm_pattern_blank(rows, channel_count));
      m.orders.push_back(static_cast<uint8_t>(p));
    }
    // A 3000-frame sample without a loop, at half volume so that slides show both ways.
    XmFileInstrument in;
    XmFileSample s;
    s.frames.assign(3000, 40);
    s.volume = 32;
    s.panning = 128;
    in.samples.push_back(s);
    m.instruments.push_back(in);
  }
  XmFileCell& at(int32_t row, int32_t ch, int32_t pattern = 0) {
    return m.patterns.at(static_cast<size_t>(pattern)).at(row, ch, channels);
  }
  // A cell; a note (not a key off) comes with instrument 1.
  Fixture& cell(int32_t row, int32_t ch, uint8_t note, uint8_t volume, uint8_t effect, uint8_t param,
                int32_t pattern = 0) {
    at(row, ch, pattern) = {note, static_cast<uint8_t>(note >= 1 && note <= 96 ? 1 : 0), volume, effect, param};
    return *this;
  }
  void load() { ASSERT_TRUE(load_bytes(xm_write(m))) << test_player().error; }
  std::vector<Tick> play(int32_t ticks) {
    load();
    std::vector<Tick> out;
    std::vector<float> scratch;
    for (int32_t k = 0; k < ticks; ++k) {
      if (before) before(k);
      Tick t{};
      t.tick = seq().tick;
      replay_tick(test_player());
      t.order = seq().order_position;
      t.row = seq().row;
      t.global_volume = seq().global_volume;
      t.speed = seq().speed;
      for (int32_t c = 0; c < channels && c < 2; ++c) {
        t.ch[c] = seq().channels[c];
        t.voice[c] = *seq().channels[c].voice;
        t.voice_index[c] = seq().channels[c].voice->index;
      }
      out.push_back(t);
      if (mix) {
        scratch.assign(static_cast<size_t>(seq().samples_per_tick) * 2, 0.0f);
        mix_voices(test_player(), scratch.data(), seq().samples_per_tick);
      }
    }
    return out;
  }
};

template <typename T>
std::vector<int32_t> series(const std::vector<Tick>& ticks, T XmChannel::*f, int32_t ch = 0) {
  std::vector<int32_t> out;
  for (const Tick& t : ticks) out.push_back(static_cast<int32_t>(t.ch[ch].*f));
  return out;
}

std::vector<int32_t> rows_played(const std::vector<Tick>& ticks) {
  std::vector<int32_t> out;
  for (const Tick& t : ticks)
    if (t.tick == 0) out.push_back(t.row);
  return out;
}
}  // namespace

TEST(Effects, ArpeggioInBothFrequencyModes) {
  // Linear: 64 per semitone, by tick modulo 3, plain on tick 0 (and tick 3 at speed 4).
  for (uint8_t p : {uint8_t{0x37}, uint8_t{0x47}}) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0, p).cell(1, 0, 0, 0, 0, p);
    const int32_t x = 64 * (p >> 4), y = 64 * (p & 15);
    EXPECT_EQ(series(f.play(8), &XmChannel::period_delta), (std::vector<int32_t>{0, x, y, 0, 0, x, y, 0}));
  }
  // Amiga: the difference of the notes' Amiga periods, from real note 48 (period 1712).
  Fixture f;
  f.m.flags = 0;
  f.cell(0, 0, c4, 0, 0, 0x37);
  const std::vector<Tick> t = f.play(4);
  EXPECT_EQ(amiga_period(48, 0), 1712);
  EXPECT_EQ(t[0].ch[0].period, 1712);
  EXPECT_EQ(series(t, &XmChannel::period_delta),
            (std::vector<int32_t>{0, amiga_period(51, 0) - 1712, amiga_period(55, 0) - 1712, 0}));
  EXPECT_LT(t[1].ch[0].period_delta, 0);  // higher notes, smaller periods
}

TEST(Effects, VolumeColumn) {
  struct Case {
    uint8_t v;
    int32_t volume;   // after a row of six ticks, from the sample's 32
    int32_t panning;  // from the sample's 128
  };
  const Case cases[] = {
      {0x10, 0, 128},  {0x30, 32, 128}, {0x50, 64, 128}, {0x51, 32, 128}, {0x62, 20, 128}, {0x72, 44, 128},
      {0x82, 30, 128}, {0x92, 34, 128}, {0xC3, 32, 48},  {0xD2, 32, 116}, {0xE2, 32, 140}, {0x0F, 32, 128},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m.speed = 6;
    f.cell(0, 0, c4, c.v, 0, 0);
    const std::vector<Tick> t = f.play(6);
    EXPECT_EQ(t[5].ch[0].volume, c.volume) << std::hex << int{c.v};
    EXPECT_EQ(t[5].ch[0].panning, c.panning) << std::hex << int{c.v};
  }
  // Vibrato speed 4 from 0xA4, then depth 8 from 0xB8: the sine at positions 0, 4, 8 on ticks
  // 1 to 3 (|256 sin(4 pi / 32)| = 98, |256 sin(8 pi / 32)| = 181).
  Fixture f;
  f.cell(0, 0, c4, 0xA4, 0, 0).cell(1, 0, 0, 0xB8, 0, 0);
  const std::vector<Tick> t = f.play(8);
  EXPECT_EQ(t[0].ch[0].vib_speed, 4);
  EXPECT_EQ(t[4].ch[0].vib_depth, 8);
  EXPECT_EQ(series(t, &XmChannel::period_delta),
            (std::vector<int32_t>{0, 0, 0, 0, 0, 0, -((8 * 98 >> 5) & ~3), -((8 * 181 >> 5) & ~3)}));
  EXPECT_EQ(t[7].ch[0].vib_pos, 12);
}

TEST(Effects, VolumeColumnTonePortamento) {
  // With a note the pitch goes to the new note at once, and the sample is not restarted.
  {
    Fixture f;
    f.cell(0, 0, c4, 0, 0, 0).cell(1, 0, e4, 0xF2, 0, 0);
    const std::vector<Tick> t = f.play(8);
    EXPECT_EQ(t[3].ch[0].period, period_c4);
    EXPECT_EQ(t[4].ch[0].period, period_e4);
    EXPECT_EQ(t[4].ch[0].porta_target, period_e4);
    EXPECT_EQ(t[4].ch[0].porta_speed, 0x20);
    EXPECT_EQ(t[4].voice_index[0], t[3].voice_index[0]) << "the sample was restarted";
    EXPECT_EQ(t[7].ch[0].period, period_e4);
  }
  // Without a note it slides toward the last note's period, 4 x 32 a tick, and stops there.
  {
    Fixture f;
    f.cell(0, 0, c4, 0, 0, 0).cell(1, 0, e4, 0, 3, 0).cell(2, 0, 0, 0xF2, 0, 0);
    const std::vector<Tick> t = f.play(12);
    const int32_t a = period_c4, b = period_e4;
    EXPECT_EQ(t[7].ch[0].note_period, b);
    EXPECT_EQ(series(t, &XmChannel::period), (std::vector<int32_t>{a, a, a, a, a, a, a, a, a, a - 128, b, b}));
  }
}

TEST(Effects, PortamentoAndFineSlides) {
  struct Case {
    uint8_t effect, param;
    std::vector<int32_t> periods;  // ticks 0 to 3 from C-4
  };
  const int32_t p = period_c4;
  const Case cases[] = {
      {1, 0x10, {p, p - 64, p - 128, p - 192}},
      {2, 0x10, {p, p + 64, p + 128, p + 192}},
      {0xE, 0x13, {p - 12, p - 12, p - 12, p - 12}},
      {0xE, 0x23, {p + 12, p + 12, p + 12, p + 12}},
      {0x21, 0x13, {p - 3, p - 3, p - 3, p - 3}},
      {0x21, 0x23, {p + 3, p + 3, p + 3, p + 3}},
      {0x21, 0x33, {p, p, p, p}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.cell(0, 0, c4, 0, c.effect, c.param);
    EXPECT_EQ(series(f.play(4), &XmChannel::period), c.periods) << int{c.effect} << " " << int{c.param};
  }
  // The memories: E10, E20, X10, X20 and 100 repeat the last non-zero parameter.
  Fixture f;
  f.cell(0, 0, c4, 0, 0xE, 0x12).cell(1, 0, 0, 0, 0xE, 0x10).cell(2, 0, 0, 0, 0x21, 0x25);
  f.cell(3, 0, 0, 0, 0x21, 0x20).cell(4, 0, 0, 0, 1, 0x01).cell(5, 0, 0, 0, 1, 0);
  const std::vector<Tick> t = f.play(24);
  EXPECT_EQ(t[7].ch[0].period, p - 16);
  EXPECT_EQ(t[15].ch[0].period, p - 6);
  EXPECT_EQ(t[23].ch[0].period, p - 6 - 24);
  // Portamento up stops at 56.
  Fixture g;
  g.m.speed = 31;
  g.cell(0, 0, xm_note(7, 11), 0, 1, 0xFF);
  const std::vector<Tick> u = g.play(31);
  EXPECT_EQ(u[1].ch[0].period, 7680 - 64 * 95 - 4 * 255);
  EXPECT_EQ(u[30].ch[0].period, 56);
}

TEST(Effects, TonePortamentoWithVolumeSlide) {
  // C-4, then E-4 as a portamento note at speed 0x20 (128 a tick), then 5xy going on at that
  // speed with a volume slide down by 2 and its memory.
  Fixture f;
  f.cell(0, 0, c4, 0, 0, 0).cell(1, 0, e4, 0, 3, 0x20).cell(2, 0, 0, 0, 5, 0x02).cell(3, 0, 0, 0, 5, 0);
  const std::vector<Tick> t = f.play(16);
  const int32_t a = period_c4, b = period_e4;
  EXPECT_EQ((std::vector<int32_t>{t[4].ch[0].period, t[5].ch[0].period, t[6].ch[0].period, t[7].ch[0].period}),
            (std::vector<int32_t>{a, a - 128, b, b}));
  EXPECT_EQ(t[4].voice_index[0], t[3].voice_index[0]) << "a portamento note does not restart";
  EXPECT_EQ(t[11].ch[0].volume, 32 - 6);
  EXPECT_EQ(t[15].ch[0].volume, 32 - 12);
  // Axy: a non-zero x slides up and wins; A00 repeats; a portamento down the other way.
  Fixture g;
  g.cell(0, 0, c4, 0, 0xA, 0x31).cell(1, 0, 0, 0, 0xA, 0).cell(2, 0, 0, 0, 0xA, 0x04);
  const std::vector<Tick> u = g.play(12);
  EXPECT_EQ(u[3].ch[0].volume, 41);
  EXPECT_EQ(u[7].ch[0].volume, 50);
  EXPECT_EQ(u[11].ch[0].volume, 38);
}

TEST(Effects, VibratoWaveforms) {
  // 488 after E4x: depth 8, positions 0, 0, 8, 16 on ticks 0 to 3.
  struct Case {
    uint8_t control;
    std::vector<int32_t> deltas;
  };
  const Case cases[] = {
      {0, {0, 0, -44, -64}},      // sine: 0, 0, 181, 256
      {1, {0, 0, -16, -32}},      // ramp: 8 |p|
      {2, {-60, -60, -60, -60}},  // square: 255
      {3, {-60, -60, -60, -60}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.at(0, 0) = {0, 0, 0, 0xE, static_cast<uint8_t>(0x40 | c.control)};
    f.cell(1, 0, c4, 0, 4, 0x88);
    const std::vector<Tick> t = f.play(8);
    EXPECT_EQ(t[4].ch[0].wave_control, c.control);
    EXPECT_EQ((std::vector<int32_t>{t[4].ch[0].period_delta, t[5].ch[0].period_delta, t[6].ch[0].period_delta,
                                    t[7].ch[0].period_delta}),
              c.deltas)
        << "control " << int{c.control};
  }
  // Below position 0 the offset turns positive: at speed 15 the positions run 0, 15, 30, -19.
  Fixture f;
  f.m.speed = 6;
  f.cell(0, 0, c4, 0, 4, 0xF4).cell(1, 0, 0, 0, 6, 0x01);
  const std::vector<Tick> t = f.play(12);
  // w = 0, 0, 255, 50, 245, 98; then 601 goes on from position 11: 226, 226, 142, 198, 181, 162.
  EXPECT_EQ(series(t, &XmChannel::period_delta),
            (std::vector<int32_t>{0, 0, -28, -4, 28, 12, -28, -28, -16, 24, 20, -20}));
  // 6xy slides the volume down by 1 on ticks 1 to 5.
  EXPECT_EQ(t[11].ch[0].volume, 27);
}

TEST(Effects, TremoloWaveformsAndTheOffsetKept) {
  // 7F4 from volume 32: depth 4, positions 0, 15, 30, -19, -4 on ticks 1 to 5.
  struct Case {
    uint8_t control;
    std::vector<int32_t> deltas;
  };
  const Case cases[] = {
      {0, {0, 15, 3, -15, -6}},     // sine: 0, 255, 50, 245, 98
      {1, {0, 7, 15, -6, -14}},     // (p as a byte x 8) mod 256: 0, 120, 240, 104, 224
      {2, {15, 15, 15, -15, -15}},  // 255
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m.speed = 6;
    f.at(0, 0) = {0, 0, 0, 0xE, static_cast<uint8_t>(0x70 | c.control)};
    f.cell(1, 0, c4, 0, 7, 0xF4);
    const std::vector<Tick> t = f.play(12);
    const std::vector<int32_t> deltas = series(t, &XmChannel::volume_delta);
    EXPECT_EQ(std::vector<int32_t>(deltas.begin() + 7, deltas.end()), c.deltas) << "control " << int{c.control};
  }
  // Limited to the room within 0..64; the next row without tremolo keeps the last offset.
  Fixture f;
  f.cell(0, 0, c4, 0x3C, 7, 0x4F).cell(1, 0, 0, 0, 0, 0);
  const std::vector<Tick> t = f.play(5);
  EXPECT_EQ(t[2].ch[0].volume_delta, 64 - 44);  // 15 x 98 >> 6 = 22, room 20
  EXPECT_EQ(t[3].ch[0].volume_delta, 64 - 44);
  EXPECT_EQ(t[4].ch[0].volume, 64);
}

TEST(Effects, PanningVolumeSpeedTempoAndGlobalVolume) {
  Fixture f(2);
  f.cell(0, 0, c4, 0, 8, 0x40).cell(0, 1, c4, 0, 0xC, 0x99);
  f.cell(1, 0, 0, 0, 0xE, 0x8F).cell(1, 1, 0, 0, 0x10, 0x50);
  f.cell(2, 0, 0, 0, 0xF, 0x03).cell(2, 1, 0, 0, 0x10, 0x30);
  f.cell(3, 0, 0, 0, 0x11, 0x20).cell(3, 1, 0, 0, 0x11, 0);  // both channels slide: +4 a tick
  f.cell(4, 0, 0, 0, 0xF, 0xFF).cell(4, 1, 0, 0, 0x11, 0x05);
  const std::vector<Tick> t = f.play(17);
  EXPECT_EQ(t[0].ch[0].panning, 0x40);
  EXPECT_EQ(t[0].ch[1].volume, 64);  // 0x99, clamped when it is used
  EXPECT_EQ(t[4].ch[0].panning, 0xF0);
  EXPECT_EQ(t[4].global_volume, 64);  // 0x50 is cut to 64
  EXPECT_EQ(t[8].speed, 3);
  EXPECT_EQ(t[8].global_volume, 48);
  EXPECT_EQ(t[10].global_volume, 48);
  EXPECT_EQ(t[11].global_volume, 48);
  EXPECT_EQ(t[12].global_volume, 52);
  EXPECT_EQ(t[13].global_volume, 56);
  EXPECT_EQ(t[16].global_volume, 46);
  EXPECT_EQ(seq().samples_per_tick, 110250 / 255);
  // The slide reaches the voice only when its final volume is next recomputed: here on tick 0
  // of the row, at global volume 56 (128 x 56 / 64, rounded).
  EXPECT_EQ(t[16].voice[1].final_volume, 112);
}

TEST(Effects, PanningSlide) {
  Fixture f;
  f.cell(0, 0, c4, 0xCF, 0x19, 0x40).cell(1, 0, 0, 0, 0x19, 0).cell(2, 0, 0, 0xC1, 0x19, 0x07);
  f.cell(3, 0, 0, 0, 0x19, 0x07);
  const std::vector<Tick> t = f.play(16);
  EXPECT_EQ(t[3].ch[0].panning, 240 + 12);
  EXPECT_EQ(t[7].ch[0].panning, 255);  // at most 255
  EXPECT_EQ(t[11].ch[0].panning, 0);   // 16 - 21, at least 0
  EXPECT_EQ(t[15].ch[0].panning, 0);
  EXPECT_EQ(t[3].voice[0].final_panning, 252);
}

TEST(Effects, SampleOffset) {
  // 908 on a 3000-frame sample starts it at frame 2048.
  {
    Fixture f;
    f.cell(0, 0, c4, 0, 9, 0x08);
    const std::vector<Tick> t = f.play(1);
    EXPECT_EQ(t[0].voice[0].position, 2048u);
    EXPECT_EQ(t[0].voice[0].start_offset, 0u);
  }
  // 910 (frame 4096, past the end): no new note; the playing voice starts over from frame 0
  // with the sample it had. 900 repeats the memory. Without a note, the offset waits.
  {
    Fixture f;
    f.mix = true;
    f.cell(0, 0, c4, 0, 0, 0).cell(1, 0, c4, 0x20, 9, 0x10).cell(2, 0, c4, 0, 9, 0).cell(3, 0, 0, 0, 9, 0x04);
    f.cell(4, 0, c4, 0, 0, 0);
    const std::vector<Tick> t = f.play(17);
    EXPECT_GT(t[3].voice[0].position, 500u);
    EXPECT_EQ(t[4].voice[0].position, 0u);
    EXPECT_EQ(t[4].voice_index[0], t[3].voice_index[0]);
    EXPECT_EQ(t[4].voice[0].sample, t[3].voice[0].sample);
    EXPECT_EQ(t[4].voice[0].final_volume, 32);  // the new row's volume 16, full envelope
    EXPECT_GT(t[7].voice[0].position, 500u);
    EXPECT_EQ(t[8].voice[0].position, 0u);
    EXPECT_EQ(t[8].voice_index[0], t[3].voice_index[0]);
    EXPECT_EQ(t[12].voice[0].start_offset, 1024u);
    EXPECT_EQ(t[16].voice[0].position, 1024u);
    EXPECT_NE(t[16].voice_index[0], t[3].voice_index[0]);
  }
}

TEST(Effects, Tremor) {
  // 1D21: on for 3 ticks, off for 2, counting on across rows.
  Fixture f;
  f.cell(0, 0, c4, 0, 0x1D, 0x21).cell(1, 0, 0, 0, 0x1D, 0).cell(2, 0, 0, 0, 0x1D, 0x21);
  const std::vector<Tick> t = f.play(12);
  EXPECT_EQ(series(t, &XmChannel::volume_delta), (std::vector<int32_t>{0, 0, 0, -32, -32, 0, 0, 0, -32, -32, 0, 0}));
  EXPECT_EQ(t[3].voice[0].final_volume, 0);
  EXPECT_EQ(t[5].voice[0].final_volume, 64);
}

TEST(Effects, MultiRetrigger) {
  // 1B83 at speed 6: the sample restarts on tick 3 of each row only, the volume unchanged.
  Fixture f;
  f.m.speed = 6;
  f.mix = true;
  f.cell(0, 0, c4, 0, 0x1B, 0x83).cell(1, 0, 0, 0, 0x1B, 0);
  const std::vector<Tick> t = f.play(12);
  std::vector<int32_t> restarts;
  for (size_t k = 1; k < t.size(); ++k)
    if (t[k].voice_index[0] != t[k - 1].voice_index[0]) restarts.push_back(static_cast<int32_t>(k));
  EXPECT_EQ(restarts, (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(t[3].voice[0].position, 0u);
  EXPECT_EQ(t[11].ch[0].volume, 32);
  // The volume codes, applied at each restart.
  struct Case {
    uint8_t x;
    int32_t volume;
  };
  for (const Case& c : {Case{1, 31}, Case{3, 28}, Case{5, 16}, Case{6, 21}, Case{7, 16}, Case{9, 33}, Case{0xB, 36},
                        Case{0xD, 48}, Case{0xE, 48}, Case{0xF, 64}, Case{0, 32}}) {
    Fixture g;
    g.m.speed = 6;
    g.cell(0, 0, c4, 0, 0x1B, static_cast<uint8_t>(c.x << 4 | 3));
    EXPECT_EQ(g.play(6)[5].ch[0].volume, c.volume) << "code " << int{c.x};
  }
}

TEST(Effects, RetriggerNoteCutAndNoteDelay) {
  // E92 at speed 6 restarts on ticks 2 and 4.
  {
    Fixture f;
    f.m.speed = 6;
    f.cell(0, 0, c4, 0, 0xE, 0x92);
    const std::vector<Tick> t = f.play(6);
    std::vector<int32_t> restarts;
    for (size_t k = 1; k < t.size(); ++k)
      if (t[k].voice_index[0] != t[k - 1].voice_index[0]) restarts.push_back(static_cast<int32_t>(k));
    EXPECT_EQ(restarts, (std::vector<int32_t>{2, 4}));
  }
  // EC2 cuts on tick 2; EC0 never cuts.
  for (uint8_t y : {uint8_t{0}, uint8_t{2}}) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0xE, static_cast<uint8_t>(0xC0 | y));
    const std::vector<Tick> t = f.play(4);
    const std::vector<int32_t> want =
        y == 0 ? std::vector<int32_t>{32, 32, 32, 32} : std::vector<int32_t>{32, 32, 0, 0};
    EXPECT_EQ(series(t, &XmChannel::volume), want);
  }
  // ED2: the note and its volume column arrive on tick 2; until then the previous note goes on.
  {
    Fixture f;
    f.cell(0, 0, e4, 0x18, 0, 0).cell(1, 0, c4, 0x30, 0xE, 0xD2);
    const std::vector<Tick> t = f.play(8);
    EXPECT_EQ(t[4].ch[0].volume, 8);
    EXPECT_EQ(t[4].ch[0].period, period_e4);
    EXPECT_EQ(t[4].voice_index[0], t[3].voice_index[0]);
    EXPECT_EQ(t[5].voice_index[0], t[3].voice_index[0]);
    EXPECT_NE(t[6].voice_index[0], t[3].voice_index[0]);
    EXPECT_EQ(t[6].ch[0].volume, 32);
    EXPECT_EQ(t[6].ch[0].period, period_c4);
  }
  // ED0 never plays its note.
  {
    Fixture f;
    f.cell(0, 0, c4, 0, 0xE, 0xD0);
    for (const Tick& t : f.play(4)) EXPECT_EQ(t.voice[0].sample, nullptr);
  }
}

// Key off as an effect releases the note on tick 0 whatever its parameter says.
TEST(Effects, KeyOffEffectWhateverItsParameter) {
  for (uint8_t p : {uint8_t{0x00}, uint8_t{0x02}, uint8_t{0xFF}}) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0, 0);
    f.at(1, 0) = {0, 0, 0, 0x14, p};
    const std::vector<Tick> t = f.play(8);
    EXPECT_EQ(t[3].ch[0].key_off, 0) << int{p};
    EXPECT_EQ(t[3].voice[0].final_volume, 64) << int{p};
    EXPECT_EQ(t[4].ch[0].key_off, 1) << int{p};
    // Without a volume envelope the released note is cut at once.
    EXPECT_EQ(t[4].voice[0].final_volume, 0) << int{p};
    EXPECT_EQ(t[7].voice[0].final_volume, 0) << int{p};
  }
}

// A cell that names an instrument puts the tremor count back to 0, and the vibrato and tremolo
// positions too unless their controls are 4 or more; a note alone keeps all three.
TEST(Effects, NewInstrumentResetsTheWaveformPositions) {
  struct Case {
    uint8_t control;
    bool instrument;
    int32_t position;  // on tick 0 of the third row, after 3 steps of 4 in the second
  };
  for (const Case& c : {Case{0, true, 0}, Case{1, true, 0}, Case{4, true, 12}, Case{5, true, 12}, Case{0, false, 12}}) {
    for (bool tremolo : {false, true}) {
      Fixture f;
      const uint8_t effect = tremolo ? 7 : 4;
      f.at(0, 0) = {0, 0, 0, 0xE, static_cast<uint8_t>((tremolo ? 0x70 : 0x40) | c.control)};
      f.cell(1, 0, c4, 0, effect, 0x48);
      f.at(2, 0) = {c4, static_cast<uint8_t>(c.instrument ? 1 : 0), 0, effect, 0};
      const std::vector<Tick> t = f.play(9);
      EXPECT_EQ(tremolo ? t[7].ch[0].trem_pos : t[7].ch[0].vib_pos, 12);
      EXPECT_EQ(tremolo ? t[8].ch[0].trem_pos : t[8].ch[0].vib_pos, c.position)
          << (tremolo ? "tremolo" : "vibrato") << " control " << int{c.control} << " instrument " << c.instrument;
    }
  }
  // 1D21 is off on the fourth tick; the next row starts the count again only with an instrument.
  for (bool instrument : {true, false}) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0x1D, 0x21);
    f.at(1, 0) = {c4, static_cast<uint8_t>(instrument ? 1 : 0), 0, 0x1D, 0};
    const std::vector<Tick> t = f.play(5);
    EXPECT_EQ(t[3].ch[0].volume_delta, -32);
    EXPECT_EQ(t[4].ch[0].volume_delta, instrument ? 0 : -32) << instrument;
  }
}

// The effect types without an action, the extended commands without one on tick 0 (and E90,
// which never retriggers), and an envelope position on an instrument without a volume envelope:
// the channel, its voice and the song go exactly as under the plain note.
TEST(Effects, CommandsWithoutAnActionChangeNothing) {
  auto run = [](uint8_t effect, uint8_t param) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0, 0);
    for (int32_t r = 1; r < 4; ++r) f.at(r, 0) = {0, 0, 0, effect, param};
    std::vector<std::vector<int64_t>> out;
    for (const Tick& t : f.play(16)) {
      const XmChannel& c = t.ch[0];
      const XmVoice& v = t.voice[0];
      out.push_back({c.period,
                     c.period_delta,
                     c.volume,
                     c.volume_delta,
                     c.panning,
                     c.update_flags,
                     c.vib_pos,
                     c.trem_pos,
                     c.tremor_pos,
                     c.key_off,
                     c.vol_env_value,
                     c.fadeout_volume,
                     v.final_volume,
                     v.final_panning,
                     v.step_whole,
                     v.step_fraction,
                     t.voice_index[0],
                     t.order,
                     t.row,
                     t.speed,
                     t.global_volume,
                     seq().samples_per_tick});
    }
    return out;
  };
  const auto plain = run(0, 0);
  const uint8_t cases[][2] = {
      {0x12, 0xFF}, {0x13, 0xFF}, {0x15, 0x10}, {0x16, 0xFF}, {0x17, 0xFF}, {0x18, 0xFF}, {0x1A, 0xFF},
      {0x1C, 0xFF}, {0x1E, 0xFF}, {0x1F, 0xFF}, {0x20, 0xFF}, {0x21, 0x0F}, {0x21, 0xFF}, {0x22, 0xFF},
      {0x23, 0x12}, {0x80, 0xFF}, {0xFF, 0xFF}, {0xE, 0x0F},  {0xE, 0x3F},  {0xE, 0x90},  {0xE, 0xFF},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c[0], c[1]), plain) << std::hex << int{c[0]} << " " << int{c[1]};
}

TEST(Effects, SharedFineVolumeMemory) {
  struct Case {
    uint8_t first, second;
    int32_t volume;  // after both rows, from 32
  };
  for (const Case& c : {Case{0xA4, 0xB0, 40}, Case{0xB2, 0xA0, 28}, Case{0xA4, 0xA0, 40}, Case{0xB3, 0xB0, 26}}) {
    Fixture f;
    f.cell(0, 0, c4, 0, 0xE, c.first).cell(1, 0, 0, 0, 0xE, c.second);
    EXPECT_EQ(f.play(8)[7].ch[0].volume, c.volume) << std::hex << int{c.first} << " " << int{c.second};
  }
}

TEST(Effects, SetFinetuneCountsFromTheNextNote) {
  Fixture f;
  f.cell(0, 0, c4, 0, 0xE, 0x58).cell(1, 0, c4, 0, 0, 0);
  const std::vector<Tick> t = f.play(5);
  EXPECT_EQ(t[0].ch[0].period, period_c4);
  EXPECT_EQ(t[4].ch[0].period, period_c4 - 4);
  // The command changed the playback's finetune of the sample, not the module's; a restart and a
  // seek to the start give the loaded one back, and the song plays as loaded.
  Player& p = test_player();
  const XmSample& s = *p.module.instruments[0].samples[0];
  EXPECT_EQ(s.finetune, 0);
  EXPECT_EQ(seq().finetunes[s.number], 8);
  song_start(p);
  EXPECT_EQ(seq().finetunes[s.number], 0);
  replay_tick(p);
  EXPECT_EQ(seq().channels[0].period, period_c4);
  for (int32_t k = 0; k < 4; ++k) replay_tick(p);
  EXPECT_EQ(seq().finetunes[s.number], 8);
  EXPECT_EQ(seq().channels[0].period, period_c4 - 4);
  song_seek(p, 0);
  EXPECT_EQ(seq().finetunes[s.number], 0);
  replay_tick(p);
  EXPECT_EQ(seq().channels[0].period, period_c4);
}

TEST(Effects, EnvelopePosition) {
  // Points (0, 64), (10, 0), (20, 32): 0x15 with 5 lands halfway down the first segment, with 15
  // halfway up the second, with 25 past the end.
  struct Case {
    uint8_t p;
    int32_t value, point, done;
  };
  for (const Case& c : {Case{5, 32, 1, 0}, Case{15, 15, 2, 0}, Case{20, 31, 2, 0}, Case{25, 32, 0, 1}}) {
    Fixture f;
    XmFileEnvelope& e = f.m.instruments[0].volume_envelope;
    e.points = {{0, 64}, {10, 0}, {20, 32}};
    e.type = 1;
    f.cell(0, 0, c4, 0, 0x15, c.p);
    const std::vector<Tick> t = f.play(2);
    EXPECT_EQ(t[0].ch[0].vol_env_value, c.value) << int{c.p};
    if (c.done == 0) {
      EXPECT_EQ(t[0].ch[0].vol_env_point, c.point) << int{c.p};
      EXPECT_EQ(t[0].ch[0].vol_env_tick, c.p);
    }
    EXPECT_EQ(t[0].ch[0].vol_env_done != 0, c.done != 0) << int{c.p};
  }
}

TEST(Effects, PatternDelaySpeedZeroAndPatternLoop) {
  // EE2 at speed 4: the row lasts 12 ticks, A01 in the other channel running on ticks 1 to 11.
  {
    Fixture f(2);
    f.cell(0, 0, 0, 0, 0xE, 0xE2).cell(0, 1, c4, 0, 0xA, 0x01);
    const std::vector<Tick> t = f.play(13);
    EXPECT_EQ(t[11].row, 0);
    EXPECT_EQ(t[11].ch[1].volume, 32 - 11);
    EXPECT_EQ(t[12].row, 1);
    EXPECT_EQ(t[12].tick, 0);
  }
  // F00: speed 0, every tick starts a row; a pattern delay then adds nothing.
  {
    Fixture f;
    f.cell(1, 0, 0, 0, 0xF, 0x00).cell(2, 0, 0, 0, 0xE, 0xE5);
    EXPECT_EQ(rows_played(f.play(10)), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  }
  // E60 on row 1, E63 on row 3: rows 1 to 3 play four times.
  {
    Fixture f;
    f.m.speed = 1;
    f.cell(1, 0, 0, 0, 0xE, 0x60).cell(3, 0, 0, 0, 0xE, 0x63);
    EXPECT_EQ(rows_played(f.play(15)), (std::vector<int32_t>{0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5}));
  }
}

TEST(Effects, PositionJumpAndPatternBreak) {
  struct Case {
    XmFileCell ch0, ch1;
    int32_t order, row;
  };
  const Case cases[] = {
      {{0, 0, 0, 0xB, 2}, {0, 0, 0, 0xD, 0x03}, 2, 3},  // break after a jump keeps the jump's order
      {{0, 0, 0, 0xD, 0x03}, {0, 0, 0, 0xB, 2}, 2, 0},  // a later jump sets the row back to 0
      {{0, 0, 0, 0xD, 0x05}, {}, 1, 5},
      {{0, 0, 0, 0xD, 0x09}, {}, 1, 0},  // row 9 is not below the 8 rows being left
      {{0, 0, 0, 0xB, 7}, {}, 0, 0},     // past the song length: order 0
      {{0, 0, 0, 0xB, 3}, {}, 3, 0},
  };
  for (const Case& c : cases) {
    Fixture f(2, 8, 4);
    f.at(0, 0) = c.ch0;
    f.at(0, 1) = c.ch1;
    const std::vector<Tick> t = f.play(5);
    EXPECT_EQ(t[4].order, c.order) << int{c.ch0.effect} << " " << int{c.ch1.effect};
    EXPECT_EQ(t[4].row, c.row) << int{c.ch0.effect} << " " << int{c.ch1.effect};
  }
  // A pattern break from the last order position goes to order 0.
  Fixture f(1, 8, 2);
  f.at(0, 0, 1) = {0, 0, 0, 0xD, 0x02};
  const std::vector<Tick> t = f.play(4 * 9 + 1);
  EXPECT_EQ(t[36].order, 0);
  EXPECT_EQ(t[36].row, 2);
}

// Commands that drive state far out of range: the song plays on, nothing overflows (the asan
// build runs these with the undefined-behaviour checks on) and nothing hangs.
TEST(Effects, OutOfRangeStateKeepsPlaying) {
  // Periods pushed through 0 and on, in both frequency modes, on a looping sample.
  for (uint16_t flags : {uint16_t{1}, uint16_t{0}}) {
    for (uint8_t param : {uint8_t{0x1F}, uint8_t{0x2F}}) {
      Fixture f;
      f.m.flags = flags;
      f.m.speed = 1;
      f.mix = true;
      XmFileSample& s = f.m.instruments[0].samples[0];
      s.loop_type = 1;
      s.loop_length = 3000;
      f.cell(0, 0, c4, 0, 0xE, param);
      for (int32_t r = 1; r < 16; ++r) f.cell(r, 0, 0, 0, 0xE, param);
      // From near the 32-bit limits: one slide would overflow.
      f.before = [&](int32_t k) {
        if (k == 3) seq().channels[0].period = param == 0x1F ? INT32_MIN + 5 : INT32_MAX - 5;
        if (k == 8) seq().channels[0].period = 0;
      };
      const std::vector<Tick> t = f.play(40);
      EXPECT_EQ(t[3].ch[0].period, param == 0x1F ? -(1 << 30) : (1 << 30));
      EXPECT_EQ(t[8].ch[0].period, param == 0x1F ? -60 : 60);
      EXPECT_EQ(t[39].row, 39 % 16);
      // Linear mode far below 0 is the top of the frequency range; everything else 100 Hz.
      const XmVoice& v = t[3].voice[0];
      if (flags == 1 && param == 0x1F) {
        EXPECT_EQ(v.step_whole, 4294967295u / 44100);
      } else {
        EXPECT_EQ(v.step_whole, 0u);
        EXPECT_EQ(v.step_fraction, static_cast<uint32_t>((uint64_t{100} << 32) / 44100));
      }
    }
  }
  // Volume and panning far out of range, sliding on.
  {
    Fixture f;
    f.cell(0, 0, c4, 0xEF, 0xA, 0xF0).cell(1, 0, 0, 0xDF, 0xA, 0x0F).cell(2, 0, 0, 0x7F, 0xE, 0xAF);
    f.cell(3, 0, 0, 0, 0x1B, 0xF1);
    f.before = [&](int32_t k) {
      XmChannel& ch = seq().channels[0];
      if (k == 1) ch.volume = INT32_MAX - 3, ch.panning = INT32_MAX - 3;
      if (k == 5) ch.panning = INT32_MIN + 3;
      if (k == 9 || k == 13) ch.volume = INT32_MAX;
    };
    const std::vector<Tick> t = f.play(16);
    EXPECT_EQ(t[1].ch[0].volume, 64);
    EXPECT_EQ(t[1].ch[0].panning, 1 << 30);
    EXPECT_EQ(t[1].voice[0].final_panning, 255);
    EXPECT_EQ(t[5].ch[0].panning, -(1 << 30));
    EXPECT_EQ(t[5].voice[0].final_panning, 0);
    EXPECT_EQ(t[9].ch[0].volume, 64);
    EXPECT_EQ(t[13].ch[0].volume, 64);
  }
  // Tremor's off ticks stay silent when a volume-column slide has taken the volume below 0 in
  // the same tick (0x6F from 32: 17, 2, -13, -15 before the clamp), and neither tremor nor
  // tremolo trips over the most negative volume there is.
  {
    Fixture f;
    f.cell(0, 0, c4, 0x6F, 0x1D, 0x00).cell(1, 0, 0, 0, 0x1D, 0).cell(2, 0, 0, 0, 7, 0xFF);
    f.before = [&](int32_t k) {
      if (k == 5 || k == 9) seq().channels[0].volume = INT32_MIN;
    };
    const std::vector<Tick> t = f.play(12);
    EXPECT_EQ(t[0].voice[0].final_volume, 34);
    EXPECT_EQ(t[1].voice[0].final_volume, 0);
    EXPECT_EQ(t[3].voice[0].final_volume, 0);
    EXPECT_EQ(t[5].voice[0].final_volume, 0);
    EXPECT_EQ(t[9].voice[0].final_volume, 0);
    EXPECT_EQ(t[11].ch[0].volume, 0);
  }
  // A jump back to the same row on every row, and pattern loops that never end: the song keeps
  // going, round and round, and rendering keeps producing blocks.
  {
    Fixture f;
    f.cell(0, 0, c4, 0, 0xB, 0);
    f.load();
    for (int32_t k = 0; k < 50; ++k) render_unheard(test_player());
    EXPECT_EQ(seq().row, 0);
    EXPECT_GT(seq().elapsed_ms, 1000);
  }
  {
    Fixture f;
    f.m.speed = 1;
    f.cell(0, 0, c4, 0, 0xE, 0x60).cell(1, 0, 0, 0, 0xE, 0x62).cell(2, 0, 0, 0, 0xE, 0x63);
    const std::vector<int32_t> rows = rows_played(f.play(400));
    for (int32_t r : rows) EXPECT_LE(r, 2);
    EXPECT_EQ(rows.size(), 400u);
  }
}

// Every volume-column byte and every effect with every parameter, in both frequency modes, on
// sounding channels: the song walks through every row in order and the mix stays finite.
TEST(Effects, EveryCommandWithEveryParameterPlaysThrough) {
  for (uint16_t flags : {uint16_t{1}, uint16_t{0}}) {
    const XmFileModule m = xm_seed_commands(flags);
    ASSERT_TRUE(load_bytes(xm_write(m)));
    std::vector<float> scratch;
    int32_t expect_order = 0, expect_row = 0, bad = 0;
    const int32_t rows = static_cast<int32_t>(m.patterns.size()) * 64;
    for (int32_t k = 0; k < rows * 3; ++k) {
      const bool row_start = seq().tick == 0;
      replay_tick(test_player());
      if (row_start) {
        bad += seq().order_position != expect_order || seq().row != expect_row;
        if (++expect_row == 64) expect_row = 0, ++expect_order;
      }
      scratch.assign(static_cast<size_t>(seq().samples_per_tick) * 2, 0.0f);
      mix_voices(test_player(), scratch.data(), seq().samples_per_tick);
      for (float x : scratch) bad += !(x == x) || std::fabs(x) > 1e7f;
    }
    EXPECT_EQ(bad, 0) << "flags " << flags;
    EXPECT_EQ(expect_order, static_cast<int32_t>(m.patterns.size()));
  }
}

// Jumps, breaks, loops, delays and speed changes in random places: it keeps rendering.
TEST(Effects, RandomFlowCommandsKeepPlaying) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    ASSERT_TRUE(load_bytes(xm_write(xm_seed_flow(seed, static_cast<uint16_t>(seed & 1)))));
    for (int32_t k = 0; k < 200; ++k) render_unheard(test_player());
    // Song time runs a little slow by design (whole milliseconds per chunk), so allow 10 %.
    EXPECT_GE(seq().elapsed_ms, 200 * 1024 * 900 / 44100) << seed;
    EXPECT_LT(seq().order_position, 5) << seed;
  }
}

// The fuzz seeds of one effect type (or the volume column, or the waveforms) each: every cell is
// reached within the few blocks a fuzz run renders, whatever the flow commands do, and the mix
// stays finite.
TEST(Effects, OneEffectSeedsPlayWithinAFuzzRun) {
  for (uint16_t flags : {uint16_t{1}, uint16_t{0}}) {
    for (int32_t e = -2; e <= 0x23; ++e) {
      const XmFileModule m = e == -2   ? xm_seed_waveforms(flags)
                             : e == -1 ? xm_seed_volume_column(flags)
                                       : xm_seed_effect(static_cast<uint8_t>(e), flags);
      ASSERT_TRUE(load_bytes(xm_write(m)));
      int32_t bad = 0, furthest = 0;
      bool wrapped = false;  // past the last row and round to row 0
      for (int32_t b = 0; b < 64; ++b) {
        const int32_t row = seq().row;
        render_unheard(test_player());
        wrapped = wrapped || seq().row < row;
        furthest = std::max(furthest, seq().row);
        for (float x : test_player().mix_scratch.left) bad += !(x == x);
        for (float x : test_player().mix_scratch.right) bad += !(x == x);
      }
      EXPECT_EQ(bad, 0) << "effect " << e;
      if (e != 0xB && e != 0xD && e != 0xE && e != 0xF) {
        EXPECT_TRUE(wrapped) << "effect " << e << " flags " << flags;
      }
      // The extended commands' pattern loops come last and never end, but everything before them
      // is played: row 31 holds the first of them.
      if (e == 0xE) {
        EXPECT_GE(furthest, 31) << "flags " << flags;
      }
    }
  }
}
