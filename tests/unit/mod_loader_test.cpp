// SPDX-License-Identifier: MIT
// The MOD loader: tags and channel counts, 15-sample files told from other data, samples and
// their loops as the trackers clip them, the pattern count from the order table, cut files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/engine/formats.h"
#include "tests/support/mod_modules.h"
#include "tests/unit/xm_support.h"

namespace {
using namespace quor::xm;

Player& load(const std::vector<uint8_t>& bytes) {
  Player& p = fresh_player();
  song_load_memory(p, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return p;
}

ModFileModule small_module(const std::string& tag, int32_t channels) {
  ModFileModule m;
  m.title = "small";
  m.tag = tag;
  m.channels = channels;
  ModFileSample s = mod_sine_cycle(32, 90);
  s.name = "sine";
  m.samples = {s};
  ModFilePattern p;
  for (int32_t c = 0; c < channels; ++c) p.at(0, c, channels) = ModFileCell{mod_note(2, 0), 1, 0, 0, {}};
  m.patterns = {p};
  return m;
}

TEST(ModLoader, TagsNameTheChannelsAndTheTracker) {
  struct Case {
    std::string tag;
    int32_t channels;
    const char* tracker;
  };
  const Case cases[] = {
      {"M.K.", 4, "ProTracker (M.K.)"},  {"M!K!", 4, "ProTracker (M!K!)"},   {"FLT4", 4, "Startrekker (FLT4)"},
      {"4CHN", 4, "FastTracker (4CHN)"}, {"6CHN", 6, "FastTracker (6CHN)"},  {"8CHN", 8, "FastTracker (8CHN)"},
      {"10CH", 10, "FastTracker (10CH)"}, {"32CH", 32, "FastTracker (32CH)"}, {"16CN", 16, "TakeTracker (16CN)"},
      {"CD81", 8, "Octalyser (CD81)"},   {"OKTA", 8, "Oktalyzer (OKTA)"},    {"FLT8", 8, "Startrekker (FLT8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Player& p = load(mod_write(small_module(c.tag, c.channels)));
    ASSERT_TRUE(p.loaded) << p.error;
    EXPECT_EQ(p.module.format, ModuleFormat::mod);
    EXPECT_EQ(p.module.channel_count, c.channels);
    EXPECT_STREQ(p.module.notes.tracker, c.tracker);
    EXPECT_STREQ(p.module.title, "small");
    // Every channel's note in row 0 landed in its own channel.
    for (int32_t k = 0; k < c.channels; ++k) EXPECT_EQ(p.module.patterns[0].cells[k].note, mod_note(2, 0)) << k;
    // Hard left, right, right, left, over and over.
    for (int32_t k = 0; k < c.channels; ++k) EXPECT_EQ(p.module.channel_panning[k], (k % 4 == 0 || k % 4 == 3) ? 0 : 255);
  }
}

TEST(ModLoader, FifteenSampleFilesAreKnownByTheirStructure) {
  ModFileModule m = small_module("", 4);
  Player& p = load(mod_write(m));
  ASSERT_TRUE(p.loaded) << p.error;
  EXPECT_STREQ(p.module.notes.tracker, "Soundtracker (15 samples)");
  EXPECT_EQ(p.module.instruments_present(), 15);
  EXPECT_EQ(p.module.patterns[0].cells[0].note, mod_note(2, 0));
  EXPECT_EQ(p.module.patterns[0].cells[0].instrument, 1);
}

TEST(ModLoader, DataThatIsNoModuleIsRefused) {
  const std::string unknown = "not a module of a format the player knows (XM, MOD, S3M, IT)";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  std::string text;
  while (text.size() < 4000) text += "Hello, this is a text file and not a module at all.\n";
  cases.emplace_back("text", std::vector<uint8_t>(text.begin(), text.end()));
  cases.emplace_back("zeros", std::vector<uint8_t>(4000, 0));
  // A 15-sample header whose numbers are out of range, one way each.
  const std::vector<uint8_t> good = mod_write(small_module("", 4));
  std::vector<uint8_t> loud = good;
  loud[20 + 25] = 65;  // a volume above 64
  cases.emplace_back("volume 65", loud);
  std::vector<uint8_t> orders = good;
  orders[472 + 1] = 64;  // a pattern number no Soundtracker has
  cases.emplace_back("order 64", orders);
  std::vector<uint8_t> named = good;
  named[3] = 7;  // a control character in the title
  cases.emplace_back("control character", named);
  std::vector<uint8_t> length = good;
  length[470] = 0;
  cases.emplace_back("song length 0", length);
  // The patterns the orders name are not all there.
  cases.emplace_back("patterns cut", std::vector<uint8_t>(good.begin(), good.begin() + 600 + 1000));
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Player& p = load(bytes);
    EXPECT_FALSE(p.loaded);
    EXPECT_EQ(std::string(p.error), unknown);
  }
}

TEST(ModLoader, SamplesLoadAsStoredWithTheirLoopsClipped) {
  ModFileModule m = small_module("M.K.", 4);
  ModFileSample s;
  s.name = "ramp";
  for (int32_t k = 0; k < 100; ++k) s.frames.push_back(static_cast<int8_t>(k - 50));
  s.finetune = 13;  // -3
  s.volume = 70;    // above 64: plays at 64
  m.samples = {s, s, s, s};
  m.samples[1].stored_loop_start = 20;  // words: frame 40
  m.samples[1].stored_loop_length_words = 10;
  m.samples[2].stored_loop_start = 30;  // frame 60, 80 frames long: clipped at 100
  m.samples[2].stored_loop_length_words = 40;
  m.samples[3].stored_loop_start = 60;  // past the end: no loop
  m.samples[3].stored_loop_length_words = 4;
  Player& p = load(mod_write(m));
  ASSERT_TRUE(p.loaded) << p.error;
  struct Want {
    uint32_t length, loop_start, loop_length;
    uint8_t loop_type;
  };
  const Want want[] = {{100, 0, 100, 0}, {60, 40, 20, 1}, {100, 60, 40, 1}, {100, 0, 100, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const XmSample& got = *p.module.instruments[i].samples[0];
    EXPECT_EQ(got.length, want[i].length);
    EXPECT_EQ(got.loop_start, want[i].loop_start);
    EXPECT_EQ(got.loop_length, want[i].loop_length);
    EXPECT_EQ(got.loop_type, want[i].loop_type);
    EXPECT_EQ(got.finetune, -3);
    EXPECT_EQ(got.volume, 64);
    EXPECT_EQ(got.data[0], -50 * 256);
    EXPECT_EQ(got.data[got.length - 1], static_cast<int16_t>((static_cast<int32_t>(got.length) - 51) * 256));
    // The guard after the last frame: the loop's first value, or 0.
    EXPECT_EQ(got.data[got.length], got.loop_type == 1 ? got.data[got.loop_start] : 0);
  }
  EXPECT_STREQ(p.module.notes.instrument_names[0], "ramp");
}

// A loop from frame 0 shorter than the sample: every frame, then a copy of the loop to repeat.
TEST(ModLoader, ALoopFromTheStartKeepsTheWholeSampleAndCopiesItsLoop) {
  ModFileModule m = small_module("M.K.", 4);
  ModFileSample s;
  for (int32_t k = 0; k < 100; ++k) s.frames.push_back(static_cast<int8_t>(k - 50));
  s.loop_start = 0;
  s.loop_length = 40;
  m.samples = {s};
  Player& p = load(mod_write(m));
  ASSERT_TRUE(p.loaded) << p.error;
  const XmSample& got = *p.module.instruments[0].samples[0];
  EXPECT_EQ(got.length, 140u);
  EXPECT_EQ(got.loop_start, 100u);
  EXPECT_EQ(got.loop_length, 40u);
  EXPECT_EQ(got.loop_type, 1);
  EXPECT_EQ(got.offset_end, 100u);
  for (uint32_t k = 0; k < 140; ++k)
    ASSERT_EQ(got.data[k], static_cast<int16_t>((static_cast<int32_t>(k < 100 ? k : k - 100) - 50) * 256)) << k;
  EXPECT_EQ(got.data[140], got.data[100]);
}

TEST(ModLoader, ThePatternCountComesFromTheWholeOrderTable) {
  ModFileModule m = small_module("M.K.", 4);
  m.patterns.resize(4);
  m.orders = {0, 1};
  // An entry past the song's length still names a stored pattern, as the trackers count them.
  m.stored_highest_order = 3;
  m.samples[0].frames.assign(64, 7);
  m.samples[0].loop_length = 0;
  Player& p = load(mod_write(m));
  ASSERT_TRUE(p.loaded) << p.error;
  EXPECT_EQ(p.module.pattern_count, 4);
  EXPECT_EQ(p.module.song_length, 2);
  // The sample is read after all four patterns.
  EXPECT_EQ(p.module.instruments[0].samples[0]->data[0], 7 * 256);
  EXPECT_STREQ(song_load_warning(p), "");
}

TEST(ModLoader, AFileCutShortPlaysWhatIsThere) {
  const std::vector<uint8_t> whole = mod_write(small_module("M.K.", 4));
  struct Case {
    size_t keep;
    const char* warning;
  };
  const Case cases[] = {{1084 + 512, "the file ends inside the pattern data"},
                        {1084 + 1024 + 10, "the file ends inside the instruments and samples"},
                        {whole.size(), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    Player& p = load(cut);
    ASSERT_TRUE(p.loaded) << p.error;
    EXPECT_STREQ(song_load_warning(p), c.warning);
    int16_t out[block_frames * 2];
    render_block(p, out);
  }
}

TEST(ModLoader, PeriodsBetweenNotesPlayTheNoteAbove) {
  ModFileModule m = small_module("M.K.", 4);
  ModFilePattern& pat = m.patterns[0];
  pat.at(1, 0, 4).period = 428;  // C-2
  pat.at(2, 0, 4).period = 420;  // between C-2 and C#2: C#2, the first not above it
  pat.at(3, 0, 4).period = 1712;  // an octave below C-1
  pat.at(4, 0, 4).period = 3000;  // lower still: the lowest note there is
  Player& p = load(mod_write(m));
  ASSERT_TRUE(p.loaded) << p.error;
  const XmCell* cells = p.module.patterns[0].cells;
  EXPECT_EQ(cells[4].note, mod_note(2, 0));
  EXPECT_EQ(cells[8].note, mod_note(2, 1));
  EXPECT_EQ(cells[12].note, mod_note(1, 0) - 12);
  EXPECT_EQ(cells[16].note, mod_note(1, 0) - 12);
  EXPECT_EQ(mod_period(0, cells[12].note - 37), 1712);
}

}  // namespace
