// SPDX-License-Identifier: MIT
// MOD replay as ProTracker 2.3 plays it, tick by tick on one channel: periods with finetune and
// their limits, the effects' memory (or the lack of it), and ProTracker's quirks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "music/engine/formats.h"
#include "tests/support/mod_modules.h"
#include "tests/unit/xm_support.h"

namespace {
using namespace quor::xm;

// A looped 64-frame saw (1), a one-shot of 2048 frames (2), a looped sample of 1024 frames with
// its loop over the second half (3), a looped saw at finetune -8 (4) and at volume 20 (5), and
// 1024 frames whose loop is the first 256 (6).
ModFileModule module_of(const std::vector<ModFileCell>& rows, uint8_t speed = 6) {
  ModFileModule m;
  ModFileSample saw;
  for (int32_t k = 0; k < 64; ++k) saw.frames.push_back(static_cast<int8_t>(k * 4 - 128));
  saw.loop_length = 64;
  ModFileSample shot;
  shot.frames.assign(2048, 50);
  ModFileSample half;
  half.frames.assign(1024, 30);
  half.loop_start = 512;
  half.loop_length = 512;
  ModFileSample low = saw;
  low.finetune = 8;
  ModFileSample quiet = saw;
  quiet.volume = 20;
  ModFileSample head;
  head.frames.assign(1024, 40);
  head.loop_length = 256;
  m.samples = {saw, shot, half, low, quiet, head};
  ModFilePattern p;
  for (size_t r = 0; r < rows.size(); ++r) p.at(static_cast<int32_t>(r), 0, 4) = rows[r];
  p.at(0, 1, 4) = ModFileCell{0, 0, 0xF, speed, {}};
  m.patterns = {p};
  return m;
}

ModFileCell at(uint8_t note, uint8_t sample, uint8_t effect = 0, uint8_t param = 0) {
  return ModFileCell{note, sample, effect, param, {}};
}
ModFileCell fx(uint8_t effect, uint8_t param) { return ModFileCell{0, 0, effect, param, {}}; }

struct Tick {
  int32_t period;  // the Amiga period heard (a quarter of the replay's)
  int32_t volume;  // heard, 0..64
  bool started;    // a sample started on this tick
  uint32_t offset; // where it started
};

// Channel 0, tick by tick, for `ticks` ticks from the song's start.
std::vector<Tick> play(const ModFileModule& m, int32_t ticks) {
  Player& p = fresh_player();
  const std::vector<uint8_t> bytes = mod_write(m);
  EXPECT_TRUE(song_load_memory(p, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) << p.error;
  std::vector<Tick> out;
  for (int32_t t = 0; t < ticks; ++t) {
    XmChannel& ch = p.play.seq.channels[0];
    replay_tick(p);
    const bool started = (ch.update_flags & flag_start) != 0;
    out.push_back(Tick{(ch.period + ch.period_delta) / 4, ch.volume + ch.volume_delta, started,
                       started ? ch.voice->position : 0});
  }
  return out;
}

std::vector<int32_t> periods(const std::vector<Tick>& ticks) {
  std::vector<int32_t> v;
  for (const Tick& t : ticks) v.push_back(t.period);
  return v;
}
std::vector<int32_t> volumes(const std::vector<Tick>& ticks) {
  std::vector<int32_t> v;
  for (const Tick& t : ticks) v.push_back(t.volume);
  return v;
}

const uint8_t c2 = mod_note(2, 0);

TEST(ModReplay, NotesTakeTheTablesPeriodForTheFinetune) {
  struct Case {
    const char* what;
    std::vector<ModFileCell> rows;
    std::vector<int32_t> periods;  // tick 0 of each row, speed 1
  };
  const Case cases[] = {
      {"finetune 0", {at(c2, 1), at(mod_note(1, 0), 1), at(mod_note(3, 11), 1)}, {428, 856, 113}},
      // The sample's finetune -8, and E5x in the note's cell in place of it.
      {"the sample's finetune", {at(c2, 4), at(mod_note(3, 11), 4)}, {453, 120}},
      {"E5x", {at(c2, 1, 0xE, 0x57), at(c2, 0), at(c2, 1)}, {407, 407, 428}},
      // E5x without a note changes what the next note plays.
      {"E5x alone", {at(c2, 1), fx(0xE, 0x5F), at(c2, 0)}, {428, 428, 431}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(periods(play(module_of(c.rows, 1), static_cast<int32_t>(c.rows.size()))), c.periods);
  }
}

TEST(ModReplay, SlidesStopAtTheLimitsAndKeepNoMemory) {
  struct Case {
    const char* what;
    std::vector<ModFileCell> rows;
    std::vector<int32_t> periods;  // every tick at speed 3
  };
  const Case cases[] = {
      {"1xx up to 113", {at(mod_note(3, 9), 1, 0x1, 0x08), fx(0x1, 0)}, {127, 119, 113, 113, 113, 113}},
      {"2xx down to 856", {at(mod_note(1, 1), 1, 0x2, 0x20), fx(0x2, 0x20)}, {808, 840, 856, 856, 856, 856}},
      // Fine slides act on tick 0 alone, with the same limits, and 0 does nothing.
      {"E1x", {at(c2, 1, 0xE, 0x1F), fx(0xE, 0x10), at(mod_note(3, 11), 1, 0xE, 0x1F)},
       {413, 413, 413, 413, 413, 413, 113, 113, 113}},
      {"E2x", {at(mod_note(1, 0), 1, 0xE, 0x2F), fx(0xE, 0x24)}, {856, 856, 856, 856, 856, 856}},
      // Tone portamento's speed is kept, it slides on ticks other than 0 and stops at the note.
      {"3xx", {at(c2, 1), at(mod_note(2, 2), 0, 0x3, 0x10), fx(0x3, 0)},
       {428, 428, 428, 428, 412, 396, 396, 381, 381}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Tick> ticks = play(module_of(c.rows, 3), static_cast<int32_t>(c.periods.size()));
    EXPECT_EQ(periods(ticks), c.periods);
  }
  // The tone portamento's note did not start a sample.
  const std::vector<Tick> porta = play(module_of({at(c2, 1), at(mod_note(2, 2), 1, 0x3, 0x10)}, 3), 6);
  EXPECT_TRUE(porta[0].started);
  EXPECT_FALSE(porta[3].started);
}

TEST(ModReplay, VibratoAndTremoloFollowProTrackersTables) {
  // Speed 8 (a quarter cycle a tick), depth 8: no vibrato on tick 0; then the sine's 0, 180
  // (x 8 >> 7 = 11) and 255 (15), the period up first, the position going on across rows (the
  // second half down) and back to 0 at a new note.
  const std::vector<Tick> vib = play(module_of({at(c2, 1, 0x4, 0x88), fx(0x4, 0), at(c2, 1, 0x4, 0x88)}, 4), 12);
  EXPECT_EQ(periods(vib), (std::vector<int32_t>{428, 428, 439, 443, 428, 439, 428, 417, 428, 428, 439, 443}));
  // The ramp (E41), depth 15: 0, 64, 128, 192, then 255 - 0 and 255 - 64 down.
  const std::vector<Tick> ramp = play(module_of({at(c2, 1, 0xE, 0x41), at(c2, 1, 0x4, 0x8F), fx(0x4, 0)}, 4), 12);
  EXPECT_EQ(periods(ramp), (std::vector<int32_t>{428, 428, 428, 428, 428, 428, 435, 443, 428, 450, 399, 406}));
  // Tremolo: the volume swung by sine x depth >> 6 and clamped to 0..64; back to the channel's
  // own on the next row's tick 0 and wherever tremolo is not the command.
  const std::vector<Tick> trem = play(module_of({at(c2, 5, 0x7, 0x88), fx(0x7, 0), fx(0, 0)}, 4), 12);
  EXPECT_EQ(volumes(trem), (std::vector<int32_t>{20, 20, 42, 51, 20, 42, 20, 0, 20, 20, 20, 20}));
  // ProTracker's tremolo ramp turns with the vibrato's position, not its own: with the vibrato's
  // standing at 0 the tremolo's second half starts at 0 (its own would start it at 255).
  const std::vector<Tick> trem_ramp = play(module_of({at(c2, 5, 0xE, 0x71), fx(0x7, 0x84), fx(0x7, 0)}, 4), 12);
  EXPECT_EQ(volumes(trem_ramp), (std::vector<int32_t>{20, 20, 20, 20, 20, 20, 24, 28, 20, 32, 20, 16}));
}

TEST(ModReplay, SampleOffsetsAsProTrackerReadsThem) {
  struct Case {
    const char* what;
    std::vector<ModFileCell> rows;
    std::vector<uint32_t> starts;  // where each row's note starts (speed 1)
    std::vector<bool> sounds;
  };
  const Case cases[] = {
      {"9xx and its memory", {at(c2, 2, 0x9, 0x02), at(c2, 2, 0x9, 0x00), at(c2, 2)}, {512, 512, 0}, {true, true, true}},
      // Read before the note and again after it: a note without a sample number starts where the
      // second reading left the channel's start, and moves it on twice more.
      {"without a sample number", {at(c2, 2, 0x9, 0x01), at(c2, 0, 0x9, 0x01), at(c2, 0)}, {256, 768, 1024},
       {true, true, true}},
      // Past the end: a looped sample plays its loop, a one-shot is silent.
      {"past the end", {at(c2, 3, 0x9, 0x08), at(c2, 2, 0x9, 0x08), at(c2, 3)}, {512, 0, 0}, {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Tick> ticks = play(module_of(c.rows, 1), static_cast<int32_t>(c.rows.size()));
    for (size_t r = 0; r < c.rows.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_TRUE(ticks[r].started);
      if (c.sounds[r]) {
        EXPECT_EQ(ticks[r].offset, c.starts[r]);
      }
    }
  }
  // The silent start is the empty sample's.
  Player& p = test_player();
  (void)play(module_of({at(c2, 2, 0x9, 0x08)}, 1), 1);
  EXPECT_EQ(p.play.seq.channels[0].voice->sample, &empty_sample);
}

TEST(ModReplay, RetriggerCutAndDelayCountTheRowsTicks) {
  struct Case {
    const char* what;
    std::vector<ModFileCell> rows;
    std::vector<bool> starts;  // every tick at speed 6
    std::vector<int32_t> volumes;
  };
  const std::vector<int32_t> full(6, 64);
  const Case cases[] = {
      {"E92 with a note", {at(c2, 1, 0xE, 0x92)}, {true, false, true, false, true, false}, full},
      // Without a note the row's tick 0 retriggers too (here a sample number alone).
      {"E93 alone", {ModFileCell{0, 1, 0xE, 0x93, {}}}, {true, false, false, true, false, false}, full},
      {"EC2", {at(c2, 1, 0xE, 0xC2)}, {true, false, false, false, false, false}, {64, 64, 0, 0, 0, 0}},
      {"ED3", {at(c2, 1, 0xE, 0xD3)}, {false, false, false, true, false, false}, full},
      // A delay past the row's ticks never plays the note.
      {"ED9", {at(c2, 1, 0xE, 0xD9)}, {false, false, false, false, false, false}, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Tick> ticks = play(module_of(c.rows, 6), 6);
    for (size_t t = 0; t < 6; ++t) EXPECT_EQ(ticks[t].started, c.starts[t]) << "tick " << t;
    EXPECT_EQ(volumes(ticks), c.volumes);
  }
}

// A delayed note is the channel's period from the row's first tick, though the voice hears it
// only at the next period write: the delay's start, or the next row that writes the period (not
// one with an E command), where a delay the row never reaches leaves the old sample playing.
TEST(ModReplay, ADelayedNoteIsTheChannelsPeriodBeforeTheVoiceHearsIt) {
  const uint8_t c3 = mod_note(3, 0);
  struct Case {
    const char* what;
    std::vector<ModFileCell> rows;
    std::vector<int32_t> periods;  // rows 1 to 3, each 6 ticks
    int32_t starts;                // notes started after row 0's
  };
  const auto rows = [](std::initializer_list<std::pair<int32_t, int32_t>> runs) {
    std::vector<int32_t> v;
    for (const auto& [period, n] : runs) v.insert(v.end(), static_cast<size_t>(n), period);
    return v;
  };
  const Case cases[] = {
      {"ED3", {at(c2, 1), at(c3, 1, 0xE, 0xD3), ModFileCell{}, ModFileCell{}}, rows({{428, 3}, {214, 15}}), 1},
      {"ED9, then a row without an effect", {at(c2, 1), at(c3, 1, 0xE, 0xD9), ModFileCell{}, ModFileCell{}},
       rows({{428, 6}, {214, 12}}), 0},
      {"ED9, then an E command", {at(c2, 1), at(c3, 1, 0xE, 0xD9), fx(0xE, 0xA0), ModFileCell{}},
       rows({{428, 12}, {214, 6}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Tick> ticks = play(module_of(c.rows, 6), 24);
    const std::vector<int32_t> heard = periods(ticks);
    EXPECT_EQ(std::vector<int32_t>(heard.begin(), heard.begin() + 6), rows({{428, 6}}));
    EXPECT_EQ(std::vector<int32_t>(heard.begin() + 6, heard.end()), c.periods);
    int32_t starts = 0;
    for (size_t t = 6; t < ticks.size(); ++t) starts += ticks[t].started ? 1 : 0;
    EXPECT_EQ(starts, c.starts);
  }
}

// A sample whose loop starts at 0 plays whole before its loop: an offset counts to its end.
TEST(ModReplay, ALoopFromTheStartPlaysTheWholeSampleFirst) {
  const struct {
    uint8_t param;
    uint32_t offset;
  } cases[] = {{0x00, 0}, {0x03, 768}, {0x04, 1024}, {0x40, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    const std::vector<Tick> ticks = play(module_of({at(c2, 6, 9, c.param)}), 1);
    EXPECT_TRUE(ticks[0].started);
    EXPECT_EQ(ticks[0].offset, c.offset);
  }
  // Played on, the voice goes through all 1024 frames before it comes back round.
  Player& p = fresh_player();
  const std::vector<uint8_t> bytes = mod_write(module_of({at(c2, 6)}));
  ASSERT_TRUE(song_load_memory(p, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0);
  uint32_t furthest = 0;
  std::vector<int16_t> out(block_frames * 2);
  for (int32_t b = 0; b < 4; ++b) {
    render_block(p, out.data());
    furthest = std::max(furthest, p.play.seq.channels[0].voice->position);
  }
  EXPECT_GT(furthest, 256u);
  EXPECT_LT(furthest, 1024u);
}

TEST(ModReplay, PatternDelayRepeatsTheRowsFirstTickEffects) {
  // EE2 on a row of speed 2: the row lasts 6 ticks, no note starts again, and the fine slide of
  // the same channel's row acts on the first tick of each repeat.
  ModFileModule m = module_of({at(c2, 1, 0xE, 0x12), fx(0xE, 0xE2), at(mod_note(2, 4), 1)}, 2);
  // The delay and the slide in one row: the delay on channel 2, the slide on channel 1.
  m.patterns[0].at(0, 0, 4) = at(c2, 1, 0xE, 0x12);
  m.patterns[0].at(0, 2, 4) = fx(0xE, 0xE2);
  m.patterns[0].at(1, 0, 4) = ModFileCell{};
  const std::vector<Tick> ticks = play(m, 8);
  EXPECT_EQ(periods(ticks), (std::vector<int32_t>{426, 426, 424, 424, 422, 422, 422, 422}));
  int32_t starts = 0;
  for (const Tick& t : ticks) starts += t.started ? 1 : 0;
  EXPECT_EQ(starts, 1);
}

TEST(ModReplay, SpeedBelow32TempoFrom32AndF00DoesNothing) {
  ModFileModule m = module_of({fx(0xF, 0x03), fx(0xF, 0x20), fx(0xF, 0x00), fx(0xF, 0x1F)}, 6);
  Player& p = fresh_player();
  const std::vector<uint8_t> bytes = mod_write(m);
  ASSERT_NE(song_load_memory(p, bytes.data(), static_cast<uint32_t>(bytes.size())), 0) << p.error;
  // Channel 1's F06 comes after channel 0's F03 in row 0.
  replay_tick(p);
  EXPECT_EQ(p.play.seq.speed, 6);
  for (int32_t t = 1; t < 6; ++t) replay_tick(p);
  replay_tick(p);
  EXPECT_EQ(p.play.seq.speed, 6);
  EXPECT_EQ(p.play.position.bpm, 32u);
  EXPECT_EQ(p.play.seq.samples_per_tick, 110250 / 32);
  for (int32_t t = 1; t < 6; ++t) replay_tick(p);
  replay_tick(p);
  EXPECT_EQ(p.play.seq.speed, 6);
  for (int32_t t = 1; t < 6; ++t) replay_tick(p);
  replay_tick(p);
  EXPECT_EQ(p.play.seq.speed, 31);
}

TEST(ModReplay, ASampleNumberAloneSwapsTheSampleAtTheLoopsEnd) {
  // Sample 3 (1024 frames, looped over its second half, some 6 ticks of speed 1 at C-2) plays;
  // a sample number comes alone on the next row. The sample plays on to its loop's end, then the
  // new one's loop plays, or nothing when it is a one-shot.
  for (const uint8_t next : {uint8_t{2}, uint8_t{5}}) {
    SCOPED_TRACE(next);
    Player& p = test_player();
    (void)play(module_of({at(c2, 3), ModFileCell{0, next, 0, 0, {}}}, 1), 2);
    const XmSample* first = p.module.instruments[2].samples[0];
    int16_t out[block_frames * 2];
    for (int32_t b = 0; b < 2; ++b) render_block(p, out);
    EXPECT_EQ(p.play.seq.channels[0].voice->sample, first);
    for (int32_t b = 0; b < 8; ++b) render_block(p, out);
    const XmSample* now = p.play.seq.channels[0].voice->sample;
    if (next == 2) {
      EXPECT_TRUE(now == nullptr || now == &empty_sample);
    } else {
      EXPECT_EQ(now, p.module.instruments[4].samples[0]);
      EXPECT_GE(p.play.seq.channels[0].voice->position, p.module.instruments[4].samples[0]->loop_start);
    }
  }
}

}  // namespace
