// SPDX-License-Identifier: MIT
// Scream Tracker 3's replay rules, tick by tick on small modules: periods from C2 speeds, the
// shared effect memory, Dxy's fine and coarse slides and the fast-slide flag, the Amiga limits,
// retrigger, tremor, note cut and delay, ^^, pattern loop and delay, Vxx, Xxx and S8x, offsets.
#include <gtest/gtest.h>

#include <vector>

#include "music/engine/commands_s3m.h"
#include "music/engine/player.h"
#include "tests/support/s3m_write.h"
#include "tests/unit/xm_support.h"

using namespace quor::xm;

namespace {
S3mFileCell cell(uint8_t note, uint8_t instrument, char letter = 0, uint8_t info = 0, uint8_t volume = 255) {
  S3mFileCell c;
  c.note = note;
  c.instrument = instrument;
  c.volume = volume;
  if (letter != 0) c.command = s3m_command(letter);
  c.info = info;
  return c;
}
S3mFileCell command(char letter, uint8_t info) { return cell(s3m_no_note, 0, letter, info); }

// One channel (or more), speed 4, a looped 64-frame sample of volume 32.
S3mFileModule module(int32_t channels = 1) {
  S3mFileModule m;
  m.channels = channels;
  m.speed = 4;
  m.patterns.resize(1);
  m.patterns[0].at(63, 0, channels) = S3mFileCell{};
  S3mFileInstrument in;
  in.frames.assign(64, 40);
  in.loop = true;
  in.loop_end = 64;
  in.volume = 32;
  m.instruments = {in};
  return m;
}

Player& load(const S3mFileModule& m) {
  EXPECT_TRUE(load_bytes(s3m_write(m))) << test_player().error;
  return test_player();
}

// Runs the replay tick by tick, recording what `take` reads of channel 0 after each.
template <typename F>
std::vector<int32_t> ticks(Player& p, int32_t n, F take) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < n; ++k) {
    replay_tick(p);
    out.push_back(take(p.play.seq.channels[0]));
  }
  return out;
}
int32_t volume_of(const XmChannel& ch) { return ch.volume; }
int32_t period_of(const XmChannel& ch) { return ch.period; }
}  // namespace

TEST(S3mReplay, PeriodsFollowTheC2Speed) {
  struct Case {
    int32_t octave, semitone;
    uint32_t c2spd;
    int32_t period;
  };
  for (const Case& c : {Case{4, 0, 8363, 1712}, Case{4, 0, 16726, 856}, Case{5, 0, 8363, 856}, Case{3, 9, 8363, 2032},
                        Case{4, 0, 0, 1712}, Case{7, 11, 8363, 113}}) {
    S3mFileModule m = module();
    m.instruments[0].c2spd = c.c2spd;
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(c.octave, c.semitone), 1);
    Player& p = load(m);
    replay_tick(p);
    EXPECT_EQ(p.play.seq.channels[0].period, c.period) << c.octave << "/" << c.semitone << " at " << c.c2spd;
  }
  // 14317056 / period Hz, as the Amiga table's.
  EXPECT_EQ(channel_frequency(test_player().module, 1712, 0), 8362u);
}

TEST(S3mReplay, VolumeSlides) {
  struct Case {
    const char* what;
    uint16_t flags;
    uint8_t info;
    std::vector<int32_t> volumes;  // after each of the row's 4 ticks and the next row's first
  };
  const Case cases[] = {
      {"D04 down on ticks 1..3", 0, 0x04, {32, 28, 24, 20, 20}},
      {"D30 up", 0, 0x30, {32, 35, 38, 41, 41}},
      {"DF2 fine down once", 0, 0xF2, {30, 30, 30, 30, 28}},
      {"D2F fine up once", 0, 0x2F, {34, 34, 34, 34, 36}},
      {"D22 both nibbles: down", 0, 0x22, {32, 30, 28, 26, 26}},
      {"DF0 up by 15 on tick 0 too", 0, 0xF0, {47, 62, 64, 64, 64}},
      {"D0F down by 15 on tick 0 too", 0, 0x0F, {17, 2, 0, 0, 0}},
      {"fast slides: D04 on tick 0 as well", 64, 0x04, {28, 24, 20, 16, 12}},
      {"fast slides: fine stays once", 64, 0xF2, {30, 30, 30, 30, 28}},
  };
  for (const Case& c : cases) {
    S3mFileModule m = module();
    m.flags = c.flags;
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, 'D', c.info);
    // The next row repeats it from the shared memory.
    m.patterns[0].at(1, 0, 1) = command('D', 0);
    Player& p = load(m);
    EXPECT_EQ(ticks(p, 5, volume_of), c.volumes) << c.what;
  }
}

TEST(S3mReplay, SharedMemory) {
  struct Case {
    const char* what;
    char first;
    uint8_t info;
    char second;
    std::vector<int32_t> periods;  // after the second row's 4 ticks
  };
  const Case cases[] = {
      // E00 takes D's 02: a coarse slide down by 4 x 2 per tick.
      {"E00 after D02", 'D', 0x02, 'E', {1712, 1720, 1728, 1736}},
      // F00 after FF3: fine again, once on tick 0.
      {"F00 after FF3", 'F', 0xF3, 'F', {1688, 1688, 1688, 1688}},
      // F00 after EE4: F's extra fine slide of 4, back to where E's took it from.
      {"F00 after EE4", 'E', 0xE4, 'F', {1712, 1712, 1712, 1712}},
  };
  for (const Case& c : cases) {
    S3mFileModule m = module();
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, c.first, c.info);
    m.patterns[0].at(1, 0, 1) = command(c.second, 0);
    Player& p = load(m);
    ticks(p, 4, period_of);
    EXPECT_EQ(ticks(p, 4, period_of), c.periods) << c.what;
  }
  // G keeps its own speed: G00 after D08 slides at the G given before.
  S3mFileModule m = module();
  m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1);
  m.patterns[0].at(1, 0, 1) = cell(s3m_note(5, 0), 0, 'G', 0x10);
  m.patterns[0].at(2, 0, 1) = command('D', 0x08);
  m.patterns[0].at(3, 0, 1) = command('G', 0);
  Player& p = load(m);
  ticks(p, 12, period_of);
  EXPECT_EQ(ticks(p, 4, period_of), (std::vector<int32_t>{1520, 1456, 1392, 1328}));
}

TEST(S3mReplay, PeriodLimits) {
  // F40 from C-5: up by 256 a tick. The Amiga limits stop it at B-5; without them it ends the
  // note at period 0.
  for (const bool amiga : {true, false}) {
    S3mFileModule m = module();
    m.flags = amiga ? 16 : 0;
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(5, 0), 1, 'F', 0x40);
    m.patterns[0].at(1, 0, 1) = command('F', 0);
    Player& p = load(m);
    const std::vector<int32_t> periods = ticks(p, 8, period_of);
    if (amiga) {
      EXPECT_EQ(periods, (std::vector<int32_t>{856, 600, 452, 452, 452, 452, 452, 452}));
      EXPECT_EQ(p.play.seq.channels[0].voice->sample, test_player().module.instruments[0].samples[0]);
    } else {
      EXPECT_EQ(periods, (std::vector<int32_t>{856, 600, 344, 88, 88, 1, 1, 1}));
      EXPECT_EQ(p.play.seq.channels[0].voice->sample, &empty_sample);
    }
  }
  // E slides down stop at the longest period.
  S3mFileModule m = module();
  m.patterns[0].at(0, 0, 1) = cell(s3m_note(0, 0), 1, 'E', 0x7F);
  for (int32_t r = 1; r < 4; ++r) m.patterns[0].at(r, 0, 1) = command('E', 0);
  Player& p = load(m);
  EXPECT_EQ(ticks(p, 16, period_of).back(), 32767);
}

TEST(S3mReplay, RetriggerTremorAndCuts) {
  // Q42: every 2 ticks other than a row's first, the volume down by 8, counted on over rows.
  {
    S3mFileModule m = module();
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, 'Q', 0x42);
    m.patterns[0].at(1, 0, 1) = command('Q', 0);
    Player& p = load(m);
    EXPECT_EQ(ticks(p, 8, volume_of), (std::vector<int32_t>{32, 32, 24, 24, 24, 16, 16, 8}));
  }
  // I11: on two ticks, off two, over rows; the volume itself stays.
  {
    S3mFileModule m = module();
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, 'I', 0x11);
    m.patterns[0].at(1, 0, 1) = command('I', 0);
    Player& p = load(m);
    auto heard = [](const XmChannel& ch) { return ch.volume + ch.volume_delta; };
    EXPECT_EQ(ticks(p, 8, heard), (std::vector<int32_t>{32, 32, 0, 0, 32, 32, 0, 0}));
    EXPECT_EQ(p.play.seq.channels[0].volume, 32);
  }
  // SC2 cuts on tick 2; SD2 starts the note on tick 2; ^^ stops the sound at once.
  {
    S3mFileModule m = module();
    m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, 'S', 0xC2);
    m.patterns[0].at(1, 0, 1) = cell(s3m_note(5, 0), 1, 'S', 0xD2, 20);
    m.patterns[0].at(2, 0, 1) = cell(s3m_note_cut, 0);
    Player& p = load(m);
    EXPECT_EQ(ticks(p, 4, volume_of), (std::vector<int32_t>{32, 32, 0, 0}));
    EXPECT_EQ(ticks(p, 4, period_of), (std::vector<int32_t>{1712, 1712, 856, 856}));
    EXPECT_EQ(p.play.seq.channels[0].volume, 20);
    ticks(p, 1, period_of);
    EXPECT_EQ(p.play.seq.channels[0].voice->sample, &empty_sample);
  }
}

TEST(S3mReplay, OffsetsWithTheirMemory) {
  S3mFileModule m = module();
  m.instruments[0].frames.assign(2000, 40);
  m.instruments[0].loop = false;
  m.patterns[0].at(0, 0, 1) = cell(s3m_note(4, 0), 1, 'O', 0x04);
  m.patterns[0].at(1, 0, 1) = cell(s3m_note(4, 0), 1, 'O', 0x00);
  m.patterns[0].at(2, 0, 1) = cell(s3m_note(4, 0), 1, 'O', 0x10);
  Player& p = load(m);
  const std::vector<int32_t> starts = ticks(p, 9, [](const XmChannel& ch) {
    return ch.voice->sample == &empty_sample ? -1 : static_cast<int32_t>(ch.voice->position);
  });
  // The position as the row starts (the mixer has not run): 1024, 1024 again from the memory,
  // then past the end: nothing plays.
  EXPECT_EQ(starts[0], 1024);
  EXPECT_EQ(starts[4], 1024);
  EXPECT_EQ(starts[8], -1);
}

TEST(S3mReplay, PanningAndGlobalVolume) {
  S3mFileModule m = module(2);
  m.patterns[0].at(0, 0, 2) = cell(s3m_note(4, 0), 1, 'X', 0x40);
  m.patterns[0].at(1, 0, 2) = command('S', 0x8F);
  m.patterns[0].at(2, 0, 2) = command('X', 0xA4);
  m.patterns[0].at(3, 0, 2) = command('X', 0x80);
  // The second channel's V reaches the first, whose row came before it, at once.
  m.patterns[0].at(1, 1, 2) = command('V', 0x20);
  Player& p = load(m);
  auto panning = [](const XmChannel& ch) { return ch.panning; };
  const std::vector<int32_t> pans = ticks(p, 16, panning);
  EXPECT_EQ(pans[0], 128);
  EXPECT_EQ(pans[4], 255);
  EXPECT_EQ(pans[8], 128);
  EXPECT_EQ(pans[12], 255);
  EXPECT_EQ(p.play.seq.global_volume, 32);
  // Volume 32 at global 32 of 64: 32 x 32 x 255 / 8192 in the voice's 0..128.
  EXPECT_EQ(p.play.seq.channels[0].voice->final_volume, 32);
}

TEST(S3mReplay, PassLengthWithLoopDelayBreakAndOrderMarkers) {
  const uint64_t tick = 882;  // 125 BPM
  struct Case {
    const char* what;
    std::vector<uint8_t> orders;
    std::vector<std::pair<int32_t, S3mFileCell>> cells;  // row, cell of pattern 0
    uint64_t ticks;
  };
  const Case cases[] = {
      {"64 rows of speed 4", {0}, {}, 64 * 4},
      {"skip markers pass, the end marker ends", {254, 0, 254, 255, 0}, {}, 64 * 4},
      {"rows 4..7 twice by SB0/SB1", {0}, {{4, command('S', 0xB0)}, {7, command('S', 0xB1)}}, (64 + 4) * 4},
      {"SE3 repeats a row three times more", {0}, {{10, command('S', 0xE3)}}, (64 + 3) * 4},
      // The next order's row 31 breaks again, back to order 0's row 10, where the pass ends.
      {"C10 breaks to row 10 of the next order", {0, 0}, {{31, command('C', 0x10)}}, (32 + 22) * 4},
      {"A02 from row 32", {0}, {{32, command('A', 0x02)}}, 32 * 4 + 32 * 2},
  };
  for (const Case& c : cases) {
    S3mFileModule m = module();
    m.orders = c.orders;
    for (const auto& [row, content] : c.cells) m.patterns[0].at(row, 0, 1) = content;
    Player& p = load(m);
    bool capped = false;
    EXPECT_EQ(song_pass_frames(p, pass_cap_frames, &capped), c.ticks * tick) << c.what;
  }
}
