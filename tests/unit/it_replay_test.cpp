// SPDX-License-Identifier: MIT
// Impulse Tracker's replay rules, tick by tick on small modules: the note-sample table, E/F/G's
// shared memory and compatible Gxx, the envelopes with their loops, sustain and fade, a sample's
// sustain loop let go, the volume's factors, note delay and cut, row delay, tempo slides and the
// per-channel pattern loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "music/engine/player.h"
#include "tests/support/it_modules.h"
#include "tests/support/it_write.h"
#include "tests/unit/xm_support.h"

using namespace quor::xm;

namespace {
ItFileCell cell(int32_t note, uint8_t instrument, char letter = 0, uint8_t info = 0, uint8_t volume = 255) {
  ItFileCell c;
  c.note = note;
  c.instrument = instrument;
  c.volume = volume;
  if (letter != 0) c.command = it_command(letter);
  c.info = info;
  return c;
}
ItFileCell command(char letter, uint8_t info) { return cell(it_no_note, 0, letter, info); }

ItFileSample looped(int32_t value, uint32_t c5speed = 8363) {
  ItFileSample s;
  s.frames.assign(64, value);
  s.loop = true;
  s.loop_end = 64;
  s.c5speed = c5speed;
  return s;
}

// One channel (or more), speed 4, sample mode, a looped sample of volume 64.
ItFileModule module(int32_t channels = 1) {
  ItFileModule m;
  m.channels = channels;
  m.speed = 4;
  m.mix_volume = 128;
  m.patterns.resize(1);
  m.patterns[0].at(63, 0, channels) = ItFileCell{};
  m.samples = {looped(40)};
  return m;
}

Player& load(const ItFileModule& m) {
  EXPECT_TRUE(load_bytes(it_write(m))) << test_player().error;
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
int32_t period_of(const XmChannel& ch) { return ch.period; }
// -1 while the voice plays nothing.
int32_t final_volume(const XmChannel& ch) {
  return ch.voice->sample == nullptr || ch.voice->sample == &empty_sample ? -1 : ch.voice->final_volume;
}
uint64_t step_of(const XmChannel& ch) { return uint64_t{ch.voice->step_whole} << 32 | ch.voice->step_fraction; }
}  // namespace

TEST(ItReplay, TheNoteSampleTableChoosesSampleAndNote) {
  ItFileModule m = module();
  m.instruments = true;
  m.samples = {looped(10, 8363), looped(20, 16726)};
  ItFileInstrument in;
  std::array<std::pair<uint8_t, uint8_t>, 120> keys{};
  for (uint8_t k = 0; k < 120; ++k) keys[k] = {static_cast<uint8_t>(k < 60 ? k : k + 12 > 119 ? 119 : k + 12), static_cast<uint8_t>(k < 60 ? 1 : 2)};
  in.keys = keys;
  m.instrument_list = {in};
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(4, 0), 1);
  m.patterns[0].at(1, 0, 1) = cell(it_file_note(5, 0), 1);
  Player& p = load(m);
  const XmChannel& ch = p.play.seq.channels[0];
  replay_tick(p);
  EXPECT_EQ(ch.it.sample, p.module.it_samples[1]);
  EXPECT_EQ(ch.period, 64 * (120 - 48));
  // 8363 Hz an octave down, at 44100 Hz.
  EXPECT_EQ(step_of(ch), static_cast<uint64_t>(std::nearbyint(4181.5 * 4294967296.0 / 44100)));
  for (int32_t k = 0; k < 4; ++k) replay_tick(p);
  // C-5 plays the second sample, one octave up as its key says: 16726 x 2 Hz.
  EXPECT_EQ(ch.it.sample, p.module.it_samples[2]);
  EXPECT_EQ(ch.period, 64 * (120 - 72));
  EXPECT_EQ(step_of(ch), static_cast<uint64_t>(std::nearbyint(33452 * 4294967296.0 / 44100)));
}

TEST(ItReplay, PitchSlidesShareTheirMemoryUnlessGxxIsCompatible) {
  struct Case {
    const char* what;
    bool compatible;
    std::vector<int32_t> periods;  // after ticks 1..4 of the second row, from 3840
  };
  const Case cases[] = {
      // F08 sets the memory E00 and G00 take: E slides down 32 a tick, G takes 8 x 4 a tick too.
      {"shared", false, {3840 + 32, 3840 + 64, 3840 + 96}},
      {"compatible", true, {3840 + 32, 3840 + 64, 3840 + 96}},
  };
  for (const Case& c : cases) {
    ItFileModule m = module();
    m.compatible_gxx = c.compatible;
    m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1, 'F', 0x08);
    m.patterns[0].at(1, 0, 1) = command('E', 0x00);
    m.patterns[0].at(2, 0, 1) = cell(it_file_note(6, 0), 0, 'G', 0x00);
    Player& p = load(m);
    const std::vector<int32_t> got = ticks(p, 12, period_of);
    // F08 raises by 32 a tick on ticks 1..3.
    EXPECT_EQ(got[3], 3840 - 96) << c.what;
    // E00 repeats 08: back down by 96.
    EXPECT_EQ(got[7], 3840) << c.what;
    // G00: with shared memory it slides at 08 x 4 towards C-6 (3072); with its own, it has none.
    if (c.compatible) {
      EXPECT_EQ(got[11], 3840) << c.what;
    } else {
      EXPECT_EQ(got[11], 3840 - 96) << c.what;
    }
  }
}

TEST(ItReplay, VolumeEnvelopeLoopsHoldsItsSustainAndFades) {
  ItFileModule m = module();
  m.instruments = true;
  m.speed = 3;
  ItFileInstrument in;
  in.fadeout = 256;
  // Sustain loop over nodes 1..2 (ticks 2..4), then on to 0 at tick 8.
  in.volume = {true, false, true, false, false, 0, 0, 1, 2, {{0, 64}, {2, 32}, {4, 48}, {8, 0}}};
  m.instrument_list = {in};
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
  m.patterns[0].at(3, 0, 1) = cell(it_key_off, 0);
  Player& p = load(m);
  const std::vector<int32_t> got = ticks(p, 16, [](const XmChannel& ch) { return ch.it.envelope[0].value / 256; });
  // Ticks 0..8 inside the sustain loop: 64 48 32 40 48 32 40 48 32; the key off at tick 9 lets it
  // run on from where it stands to 0.
  const std::vector<int32_t> want = {64, 48, 32, 40, 48, 32, 40, 48, 32, 40, 48, 36, 24, 12, 0, 0};
  EXPECT_EQ(got, want);
  // At its end (0) the note is over.
  EXPECT_EQ(p.play.seq.channels[0].voice->sample, &empty_sample);
}

TEST(ItReplay, NoteOffWithoutAnEnvelopeFades) {
  ItFileModule m = module();
  m.instruments = true;
  ItFileInstrument in;
  in.fadeout = 256;
  m.instrument_list = {in};
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
  m.patterns[0].at(1, 0, 1) = cell(it_key_off, 0);
  Player& p = load(m);
  const std::vector<int32_t> got = ticks(p, 9, [](const XmChannel& ch) { return ch.it.fade; });
  EXPECT_EQ(got, (std::vector<int32_t>{1024, 1024, 1024, 1024, 768, 512, 256, 0, 0}));
  EXPECT_EQ(p.play.seq.channels[0].voice->sample, &empty_sample);

  // In sample mode a note off neither fades nor stops a looped sample.
  ItFileModule s = module();
  s.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
  s.patterns[0].at(1, 0, 1) = cell(it_key_off, 0);
  Player& q = load(s);
  const std::vector<int32_t> heard = ticks(q, 9, final_volume);
  EXPECT_EQ(heard.back(), heard.front());
  EXPECT_GT(heard.back(), 0);
}

TEST(ItReplay, ASampleLeavesItsSustainLoopWhenLetGo) {
  ItFileModule m = module();
  ItFileSample s;
  s.frames.assign(200, 30);
  s.sustain = true;
  s.sustain_start = 10;
  s.sustain_end = 20;
  s.loop = true;
  s.loop_start = 100;
  s.loop_end = 200;
  m.samples = {s};
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
  m.patterns[0].at(2, 0, 1) = cell(it_key_off, 0);
  Player& p = load(m);
  const XmSample& main = *p.module.it_samples[1];
  ASSERT_NE(main.sustained, nullptr);
  replay_tick(p);
  EXPECT_EQ(p.play.seq.channels[0].voice->sample, main.sustained);
  for (int32_t k = 0; k < 8; ++k) replay_tick(p);
  EXPECT_EQ(p.play.seq.channels[0].voice->sample, &main);
}

TEST(ItReplay, TheVolumeIsTheProductOfItsFactors) {
  struct Case {
    const char* what;
    uint8_t sample_global, channel_volume, global, mix, note_volume;
    int32_t final;  // of 128
  };
  const Case cases[] = {
      {"all full", 64, 64, 128, 128, 64, 128},
      {"mix volume 48", 64, 64, 128, 48, 64, 48},
      {"half the sample's global", 32, 64, 128, 128, 64, 64},
      {"a quarter of the channel's", 64, 16, 128, 128, 64, 32},
      {"global 64 and note 32", 64, 64, 64, 128, 32, 32},
  };
  for (const Case& c : cases) {
    ItFileModule m = module();
    m.samples[0].global_volume = c.sample_global;
    std::array<uint8_t, 64> volume{};
    volume.fill(64);
    volume[0] = c.channel_volume;
    m.channel_volume = volume;
    m.global_volume = c.global;
    m.mix_volume = c.mix;
    m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1, 0, 0, c.note_volume);
    Player& p = load(m);
    replay_tick(p);
    EXPECT_EQ(p.play.seq.channels[0].voice->final_volume, c.final) << c.what;
  }
  // Mxx and Vxx change the factors as the song plays.
  ItFileModule m = module();
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1, 'M', 32);
  m.patterns[0].at(1, 0, 1) = command('V', 32);
  Player& p = load(m);
  const std::vector<int32_t> got = ticks(p, 5, final_volume);
  EXPECT_EQ(got[0], 64);
  EXPECT_EQ(got[4], 16);
}

TEST(ItReplay, DelayCutAndRowDelay) {
  // SD2: the note starts on tick 2; SC1 cuts on tick 1; SE1 plays the row twice.
  ItFileModule m = module();
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1, 'S', 0xD2);
  m.patterns[0].at(1, 0, 1) = command('S', 0xC1);
  m.patterns[0].at(2, 0, 1) = cell(it_file_note(5, 0), 1, 'S', 0xE1);
  Player& p = load(m);
  const std::vector<int32_t> got = ticks(p, 6, final_volume);
  EXPECT_EQ(got, (std::vector<int32_t>{-1, -1, 128, 128, 128, -1}));
  for (int32_t k = 0; k < 2; ++k) replay_tick(p);
  // Row 2 then holds for 8 ticks before row 3.
  for (int32_t k = 0; k < 8; ++k) {
    replay_tick(p);
    EXPECT_EQ(p.play.seq.row, 2) << k;
  }
  replay_tick(p);
  EXPECT_EQ(p.play.seq.row, 3);
}

TEST(ItReplay, TempoSlidesEachTickAfterTheFirst) {
  const struct {
    uint8_t info;
    uint32_t bpm;
  } cases[] = {{0x13, 125 + 9}, {0x04, 125 - 12}, {0x1F, 125 + 45}, {0x40, 64}};
  for (const auto& c : cases) {
    ItFileModule m = module();
    m.patterns[0].at(0, 0, 1) = command('T', c.info);
    Player& p = load(m);
    for (int32_t k = 0; k < 4; ++k) replay_tick(p);
    EXPECT_EQ(p.play.position.bpm, c.bpm) << std::hex << int{c.info};
  }
}

TEST(ItReplay, PatternLoopsArePerChannel) {
  // Channel 0 loops rows 0..1 twice more; channel 1's loop at row 1 is its own.
  ItFileModule m = module(2);
  m.patterns[0].at(0, 0, 2) = command('S', 0xB0);
  m.patterns[0].at(1, 0, 2) = command('S', 0xB2);
  m.patterns[0].at(2, 1, 2) = command('S', 0xB1);
  Player& p = load(m);
  std::vector<int32_t> rows;
  for (int32_t k = 0; k < 9 * 4; ++k) {
    if (p.play.seq.tick == 0) rows.push_back(p.play.seq.jump_row >= 0 ? p.play.seq.jump_row : p.play.seq.row);
    replay_tick(p);
  }
  // Channel 1's loop has no start of its own: row 0.
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 2, 0, 1}));
}

// The pass measure sees IT's loops, each channel's own: the duration counts every row they play.
TEST(ItReplay, PassLengthCountsEachChannelsLoops) {
  const uint64_t tick = 882;  // 125 BPM
  struct Case {
    const char* what;
    std::vector<std::tuple<int32_t, int32_t, ItFileCell>> cells;  // row, channel, cell
    uint64_t ticks;
  };
  const Case cases[] = {
      {"64 rows of speed 4", {}, 64 * 4},
      {"rows 4..7 twice by SB0/SB1", {{4, 0, command('S', 0xB0)}, {7, 0, command('S', 0xB1)}}, (64 + 4) * 4},
      {"a loop on each channel",
       {{4, 0, command('S', 0xB0)}, {7, 0, command('S', 0xB1)}, {10, 1, command('S', 0xB0)}, {11, 1, command('S', 0xB2)}},
       (64 + 4 + 4) * 4},
  };
  for (const Case& c : cases) {
    ItFileModule m = module(2);
    for (const auto& [row, channel, content] : c.cells) m.patterns[0].at(row, channel, 2) = content;
    Player& p = load(m);
    bool capped = false;
    EXPECT_EQ(song_pass_frames(p, pass_cap_frames, &capped), c.ticks * tick) << c.what;
  }
}

// A seek lands where rendering from the start gets to, bit for bit: the IT channel state and
// its voices (sustained twins and all) are in the kept points.
TEST(ItReplay, SeeksAreExact) {
  for (const ItFileModule& m : {it_instrument_module(), it_effects_module()}) {
    Player& p = load(m);
    const int32_t total = 500;
    std::vector<int16_t> whole(static_cast<size_t>(total) * block_frames * 2);
    for (int32_t b = 0; b < total; ++b) render_block(p, whole.data() + static_cast<size_t>(b) * block_frames * 2);
    for (const uint64_t at : {uint64_t{1}, uint64_t{257}, uint64_t{300}, uint64_t{499}}) {
      song_seek(p, at);
      std::vector<int16_t> out(block_frames * 2);
      for (uint64_t b = at; b < static_cast<uint64_t>(total); ++b) {
        render_block(p, out.data());
        ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + static_cast<std::ptrdiff_t>(b * block_frames * 2)))
            << m.title << ": from " << at << ", block " << b;
      }
    }
  }
}

// An envelope with the carry flag goes on from where the last note left it; without, a new note
// starts it again.
TEST(ItReplay, CarryKeepsTheEnvelopeGoing) {
  for (const bool carry : {false, true}) {
    ItFileModule m = module();
    m.instruments = true;
    ItFileInstrument in;
    in.volume = {true, false, false, carry, false, 0, 0, 0, 0, {{0, 64}, {40, 24}}};
    m.instrument_list = {in};
    m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
    m.patterns[0].at(2, 0, 1) = cell(it_file_note(5, 2), 1);
    Player& p = load(m);
    const std::vector<int32_t> got = ticks(p, 10, [](const XmChannel& ch) { return ch.it.envelope[0].value / 256; });
    // Tick 8 is the second note's first: 64 again, or 64 - 8 as the first note's ninth tick.
    EXPECT_EQ(got[8], carry ? 56 : 64) << (carry ? "carry" : "no carry");
    EXPECT_EQ(got[9], carry ? 55 : 63) << (carry ? "carry" : "no carry");
  }
}

// Oxx with SAx: the offset where the note starts; past the sample's end it starts at the
// beginning, or in old-effects mode plays nothing.
TEST(ItReplay, OffsetsAndTheirHighPart) {
  const struct {
    const char* what;
    uint8_t high, offset;
    bool old_effects;
    int32_t position;  // the voice's start, -1 silent
  } cases[] = {
      {"O02", 0, 0x02, false, 0x200},
      {"SA1 O02", 1, 0x02, false, 0x10200},
      {"past the end", 0, 0x30, false, 0},
      {"past the end, old effects", 0, 0x30, true, -1},
  };
  for (const auto& c : cases) {
    ItFileModule m = module();
    m.old_effects = c.old_effects;
    ItFileSample s;
    s.frames.assign(0x11000, 10);
    m.samples = {s};
    if (c.high != 0) m.patterns[0].at(0, 0, 1) = command('S', static_cast<uint8_t>(0xA0 | c.high));
    m.patterns[0].at(1, 0, 1) = cell(it_file_note(5, 0), 1, 'O', c.offset);
    if (c.offset == 0x30) m.samples[0].frames.resize(0x1000);
    Player& p = load(m);
    for (int32_t k = 0; k < 5; ++k) replay_tick(p);
    const XmVoice& v = *p.play.seq.channels[0].voice;
    if (c.position < 0) {
      EXPECT_EQ(v.sample, &empty_sample) << c.what;
    } else {
      EXPECT_EQ(v.sample, p.module.it_samples[1]) << c.what;
      EXPECT_EQ(v.position, static_cast<uint32_t>(c.position)) << c.what;
    }
  }
}

// Random volume and pan variation: within the instrument's spread, not the same on every note,
// the same on every render from the start, and exact across a seek.
TEST(ItReplay, RandomVariationIsBoundedAndRepeatable) {
  ItFileModule m = module();
  m.instruments = true;
  m.speed = 1;
  ItFileInstrument in;
  in.random_volume = 25;
  in.random_pan = 8;
  in.default_pan = 32;
  m.instrument_list = {in};
  m.samples[0].volume = 40;
  for (int32_t row = 0; row < 64; ++row) m.patterns[0].at(row, 0, 1) = cell(it_file_note(5, 0), 1);
  Player& p = load(m);
  auto run = [&] {
    std::vector<int32_t> got;
    for (int32_t k = 0; k < 64; ++k) {
      replay_tick(p);
      got.push_back(p.play.seq.channels[0].volume * 1000 + p.play.seq.channels[0].it.pan);
    }
    return got;
  };
  const std::vector<int32_t> first = run();
  song_start(p);
  EXPECT_EQ(run(), first);
  std::vector<int32_t> volumes, pans;
  for (const int32_t v : first) {
    volumes.push_back(v / 1000);
    pans.push_back(v % 1000);
  }
  EXPECT_GE(*std::min_element(volumes.begin(), volumes.end()), 30);
  EXPECT_LE(*std::max_element(volumes.begin(), volumes.end()), 50);
  EXPECT_GE(*std::min_element(pans.begin(), pans.end()), 128 - 32);
  EXPECT_LE(*std::max_element(pans.begin(), pans.end()), 128 + 32);
  EXPECT_NE(*std::min_element(volumes.begin(), volumes.end()), *std::max_element(volumes.begin(), volumes.end()));
  EXPECT_NE(*std::min_element(pans.begin(), pans.end()), *std::max_element(pans.begin(), pans.end()));

  // The generator is part of what a seek puts back.
  song_start(p);
  const int32_t total = 300;
  std::vector<int16_t> whole(static_cast<size_t>(total) * block_frames * 2);
  for (int32_t b = 0; b < total; ++b) render_block(p, whole.data() + static_cast<size_t>(b) * block_frames * 2);
  // The first seek keeps a point at block 256 on its way; the second starts from it.
  song_seek(p, 299);
  song_seek(p, 270);
  std::vector<int16_t> out(block_frames * 2);
  for (int32_t b = 270; b < total; ++b) {
    render_block(p, out.data());
    ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin() + static_cast<std::ptrdiff_t>(b) * block_frames * 2)) << b;
  }
}

// Between two nodes an envelope moves by fractions of a step each tick, and the voice hears them:
// 64 to 0 over three ticks is 64, 42 2/3, 21 1/3, 0.
TEST(ItReplay, EnvelopesMoveByFractions) {
  ItFileModule m = module();
  m.instruments = true;
  ItFileInstrument in;
  in.volume = {true, false, false, false, false, 0, 0, 0, 0, {{0, 64}, {3, 0}, {10, 0}}};
  m.instrument_list = {in};
  m.patterns[0].at(0, 0, 1) = cell(it_file_note(5, 0), 1);
  Player& p = load(m);
  const std::vector<int32_t> values = ticks(p, 4, [](const XmChannel& ch) { return ch.it.envelope[0].value; });
  EXPECT_EQ(values, (std::vector<int32_t>{64 * 256, 10923, 5462, 0}));
  song_start(p);
  const std::vector<int32_t> heard = ticks(p, 3, final_volume);
  EXPECT_EQ(heard, (std::vector<int32_t>{128, 85, 43}));
}

// The events of an IT row: notes up to B-9 are notes, the cut, off and fade bytes note-offs; a
// portamento's note (G, L, the volume column's) is no new note, a C (a break) does not make one.
TEST(ItReplay, EventsNameItsNotes) {
  ItFileModule m = module(5);
  m.patterns[0].at(0, 0, 5) = cell(it_file_note(9, 11), 1, 'C', 0x10);
  m.patterns[0].at(0, 1, 5) = cell(it_file_note(5, 0), 1, 'G', 0x10);
  m.patterns[0].at(0, 2, 5) = cell(it_file_note(5, 0), 1, 0, 0, 193 + 2);
  m.patterns[0].at(0, 3, 5) = cell(it_key_cut, 0);
  m.patterns[0].at(0, 4, 5) = cell(it_key_fade, 0);
  Player& p = load(m);
  std::vector<XmEvent> events;
  p.events = {[](void* user, const XmEvent& e) { static_cast<std::vector<XmEvent>*>(user)->push_back(e); }, &events};
  std::vector<int16_t> out(block_frames * 2);
  render_block(p, out.data());
  p.events = {nullptr, nullptr};
  std::vector<std::pair<int32_t, int32_t>> got;  // (kind, note) of row 0's cells
  for (const XmEvent& e : events)
    if (e.row == 0 && e.kind != XmEventKind::row) got.emplace_back(static_cast<int32_t>(e.kind), e.channel * 1000 + e.note);
  const std::vector<std::pair<int32_t, int32_t>> want = {{static_cast<int32_t>(XmEventKind::note), 120},
                                                         {static_cast<int32_t>(XmEventKind::note_off), 3000},
                                                         {static_cast<int32_t>(XmEventKind::note_off), 4000}};
  EXPECT_EQ(got, want);
}
