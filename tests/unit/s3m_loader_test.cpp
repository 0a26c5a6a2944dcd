// SPDX-License-Identifier: MIT
// The S3M loader: the header's facts, the channels, the orders, the samples in every stored
// form, the cells, AdLib left silent, and files it must refuse or notes as cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "music/engine/player.h"
#include "tests/support/s3m_write.h"
#include "tests/unit/xm_support.h"

using namespace quor::xm;

namespace {
// Checks what the S3M loader makes of modules built in memory: a test edits an S3mFileModule,
// s3m_write turns it into file bytes, and load_bytes loads those into the one shared test player.
// The checks then read that player's module, notes, sequencer, error text or load warning. As the
// loads share one player, results have to be read before the next load. Some tests edit one module
// and load it again, so fields set earlier still apply.
bool load_s3m_module(const S3mFileModule& m) { return load_bytes(s3m_write(m)); }

S3mFileInstrument sample_of(std::vector<int32_t> frames) {
  S3mFileInstrument in;
  in.frames = std::move(frames);
  return in;
}

S3mFileModule one_channel() {
  S3mFileModule m;
  m.channels = 1;
  m.patterns.resize(1);
  m.instruments = {sample_of({0, 0, 0, 0})};
  return m;
}
}  // namespace

TEST(S3mLoader, HeaderFacts) {
  S3mFileModule m = one_channel();
  m.title = "a title of 27 characters ok";
  m.version = 0x1320;
  m.speed = 4;
  m.tempo = 150;
  m.global_volume = 50;
  m.master_volume = 40;
  ASSERT_TRUE(load_s3m_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.format, ModuleFormat::s3m);
  EXPECT_STREQ(s.title, "a title of 27 characters ok");
  EXPECT_STREQ(s.notes.tracker, "Scream Tracker 3.20");
  EXPECT_EQ(s.default_speed, 4);
  EXPECT_EQ(s.default_bpm, 150);
  EXPECT_EQ(s.notes.global_volume, 50);
  EXPECT_EQ(s.notes.master_volume, 40);
  EXPECT_TRUE(s.notes.stereo);
  // The header's global volume is more than a note: it also sets the level the sequencer starts
  // with.
  EXPECT_EQ(test_player().play.seq.global_volume, 50);
  EXPECT_FALSE(s.linear());

  struct Case {
    uint16_t version;
    uint16_t flags;
    const char* tracker;
    bool fast;
    bool amiga;
  };
  // Version 0x1300 turns on fast volume slides with no flag set, while 0x1301 gets them here from
  // flag 64. Flag 16 selects the Amiga limits. The version's top digit picks the tracker and the
  // other three its number, so 0x3214 is Impulse Tracker 2.14; an unknown one shows its hex
  // digits.
  for (const Case& c : {Case{0x1300, 0, "Scream Tracker 3.00", true, false}, Case{0x1301, 64, "Scream Tracker 3.01", true, false},
                        Case{0x1320, 16, "Scream Tracker 3.20", false, true}, Case{0x3214, 0, "Impulse Tracker 2.14", false, false},
                        Case{0x9999, 0, "unknown (9999)", false, false}}) {
    m.version = c.version;
    m.flags = c.flags;
    ASSERT_TRUE(load_s3m_module(m));
    EXPECT_STREQ(test_player().module.notes.tracker, c.tracker);
    EXPECT_EQ(test_player().module.s3m.fast_volume_slides, c.fast) << c.tracker;
    EXPECT_EQ(test_player().module.s3m.amiga_limits, c.amiga) << c.tracker;
  }
}

TEST(S3mLoader, ChannelsPanningAndAdlib) {
  S3mFileModule m = one_channel();
  m.channels = 6;
  std::array<uint8_t, 32> settings{};
  settings.fill(255);
  // L1, R1, disabled L2, AdLib melody 1, R2, AdLib bass drum.
  settings[0] = 0;
  settings[1] = 8;
  settings[2] = 0x81;
  settings[3] = 16;
  settings[4] = 9;
  settings[5] = 25;
  m.channel_settings = settings;
  // File channel 4 is the third that plays, because channels 2 and 3 drop out, so this note must
  // turn up at index 2 of row 0, as 4 * 12 + 0 + 1 = 49.
  m.patterns[0].at(0, 4, 6).note = s3m_note(4, 0);
  m.patterns[0].at(0, 4, 6).instrument = 1;
  m.patterns[0].at(0, 2, 6).note = s3m_note(5, 0);
  ASSERT_TRUE(load_s3m_module(m));
  const XmModule& s = test_player().module;
  // Only the PCM channels that are on play; their cells keep their order.
  EXPECT_EQ(s.channel_count, 3);
  EXPECT_EQ(s.patterns[0].cells[2].note, 49);
  EXPECT_EQ(s.patterns[0].cells[2].instrument, 1);
  EXPECT_EQ(s.patterns[0].cells[0].note, 0);
  EXPECT_EQ(s.patterns[0].cells[1].note, 0);
  // By default left channels sit at 3 and right ones at 12 on a scale of 0 to 15; times 17
  // stretches that to 0..255, giving 51 and 204.
  EXPECT_EQ(s.channel_panning[0], 3 * 17);
  EXPECT_EQ(s.channel_panning[1], 12 * 17);
  EXPECT_EQ(s.channel_panning[2], 12 * 17);
  EXPECT_EQ(test_player().play.seq.channels[1].panning, 12 * 17);
  EXPECT_STREQ(s.notes.adlib_channels, "A1 BD");
  EXPECT_STREQ(song_load_warning(test_player()), "its AdLib instruments and channels are left silent");

  // The panning table overrides where its bit 5 says so; a mono module plays every channel in
  // the middle.
  std::array<uint8_t, 32> panning{};
  panning[0] = 0x20 | 7;
  panning[1] = 0x05;
  m.panning = panning;
  ASSERT_TRUE(load_s3m_module(m));
  EXPECT_EQ(test_player().module.channel_panning[0], 7 * 17);
  EXPECT_EQ(test_player().module.channel_panning[1], 12 * 17);
  // The table is still set, so this also shows that mono wins over it: channel 0 goes from 119 to
  // 128.
  m.stereo = false;
  ASSERT_TRUE(load_s3m_module(m));
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(test_player().module.channel_panning[c], 128);
}

TEST(S3mLoader, OrdersStopAtTheEndMarkerAndKeepSkips) {
  S3mFileModule m = one_channel();
  m.patterns.resize(3);
  // 254 is a skip and 255 the end. Four entries come before the 255, so the length is 4 and the
  // two 1s don't count. The skips stay in the table, which keeps positions equal to the file's.
  m.orders = {254, 2, 254, 0, 255, 1, 1};
  ASSERT_TRUE(load_s3m_module(m));
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.song_length, 4);
  EXPECT_EQ(s.order_table[0], 254);
  EXPECT_EQ(s.order_table[3], 0);
  // The replay starts on the first order that is not a skip.
  render_unheard(test_player());
  EXPECT_EQ(test_player().play.seq.order_position, 1);

  for (const std::vector<uint8_t>& none : {std::vector<uint8_t>{}, std::vector<uint8_t>{255, 0}, std::vector<uint8_t>{254, 254}}) {
    m.orders = none;
    EXPECT_FALSE(load_s3m_module(m));
    EXPECT_STREQ(test_player().error, "the S3M module has no orders to play");
  }
}

TEST(S3mLoader, SampleForms) {
  struct Case {
    const char* what;
    uint16_t format;  // 1 signed, 2 unsigned
    bool wide;
    bool stereo;
    std::vector<int32_t> left;
    std::vector<int32_t> right;
    std::vector<int16_t> want;
  };
  // Frames are given as signed values whatever the stored form, and 8-bit ones come out times 256:
  // 127 gives 32512. The stereo mean keeps its half: (20 + 21) / 2 * 256 = 5248, where halving
  // first in whole numbers would give 5120. At 16 bits an odd sum rounds down: -3 and -4 give -4.
  const Case cases[] = {
      {"8-bit unsigned", 2, false, false, {-128, 0, 127}, {}, {-32768, 0, 32512}},
      {"8-bit signed", 1, false, false, {-128, 0, 127}, {}, {-32768, 0, 32512}},
      {"16-bit unsigned", 2, true, false, {-32768, 1, 32767}, {}, {-32768, 1, 32767}},
      {"16-bit signed", 1, true, false, {-32768, -2, 32767}, {}, {-32768, -2, 32767}},
      {"8-bit stereo: the mean of its sides", 2, false, true, {100, -100, 20}, {0, -50, 21}, {12800, -19200, 5248}},
      {"16-bit stereo", 1, true, true, {1000, -3}, {3000, -4}, {2000, -4}},
  };
  for (const Case& c : cases) {
    S3mFileModule m = one_channel();
    m.sample_format = c.format;
    m.instruments[0] = sample_of(c.left);
    m.instruments[0].is_16bit = c.wide;
    m.instruments[0].right = c.right;
    m.instruments[0].c2spd = 22050;
    ASSERT_TRUE(load_s3m_module(m)) << c.what;
    const XmSample& s = *test_player().module.instruments[0].samples[0];
    ASSERT_EQ(s.length, c.want.size()) << c.what;
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(s.data[k], c.want[k]) << c.what << " frame " << k;
    EXPECT_EQ(s.data[s.length], 0) << c.what << ": the guard of a sample without a loop";
    EXPECT_EQ(s.c2spd, 22050u);
  }
}

TEST(S3mLoader, LoopsAreClippedToTheData) {
  struct Case {
    uint32_t start, end;
    uint8_t type;
    uint32_t want_start, want_length;
  };
  // An end of 100 is cut to the 8 frames there are, leaving 8 - 2 = 6. A loop that is empty (5..5)
  // or begins at the end of the data (8..9) is dropped: type 0, with start and length spanning the
  // whole sample.
  for (const Case& c : {Case{2, 6, 1, 2, 4}, Case{2, 100, 1, 2, 6}, Case{8, 9, 0, 0, 8}, Case{5, 5, 0, 0, 8}}) {
    S3mFileModule m = one_channel();
    m.instruments[0] = sample_of({10, 20, 30, 40, 50, 60, 70, 80});
    m.instruments[0].loop = true;
    m.instruments[0].loop_start = c.start;
    m.instruments[0].loop_end = c.end;
    ASSERT_TRUE(load_s3m_module(m));
    const XmSample& s = *test_player().module.instruments[0].samples[0];
    EXPECT_EQ(s.loop_type, c.type) << c.start << ".." << c.end;
    EXPECT_EQ(s.loop_start, c.want_start) << c.start << ".." << c.end;
    EXPECT_EQ(s.loop_length, c.want_length) << c.start << ".." << c.end;
    // The guard after the last frame is the loop's first, for the interpolation.
    EXPECT_EQ(s.data[8], c.type == 1 ? s.data[c.want_start] : 0);
  }
}

TEST(S3mLoader, CellsInXmNumbering) {
  S3mFileModule m = one_channel();
  m.instruments.resize(2);
  S3mFilePattern& p = m.patterns[0];
  // Volume 0 is a real setting and becomes 0x10, which keeps it distinct from 0, an empty volume
  // column. Notes count from 1, so octave 7, semitone 11 on the next row gives 7 * 12 + 11 + 1 =
  // 96.
  p.at(0, 0, 1) = S3mFileCell{s3m_note(0, 0), 1, 0, s3m_command('A'), 3};
  p.at(1, 0, 1) = S3mFileCell{s3m_note(7, 11), 2, 64, s3m_command('Z'), 0x80};
  // Volume 99 is above the top of 64 and is held to it: 0x10 + 64 = 0x50.
  p.at(2, 0, 1) = S3mFileCell{s3m_note_cut, 0, 99, 0, 0};
  // Semitone 13 is past 11, instrument 9 is past the two that exist, 255 means no volume and
  // command 27 lies after Z. Those four become 0, while the parameter 5 is kept.
  p.at(3, 0, 1) = S3mFileCell{s3m_note(4, 13), 9, 255, 27, 5};
  ASSERT_TRUE(load_s3m_module(m));
  const XmCell* cells = test_player().module.patterns[0].cells;
  struct Want {
    uint8_t note, instrument, volume, effect, param;
  };
  const Want want[] = {{1, 1, 0x10, 1, 3}, {96, 2, 0x50, 26, 0x80}, {xm_note_cut, 0, 0x50, 0, 0}, {0, 0, 0, 0, 5}};
  for (int32_t r = 0; r < 4; ++r) {
    EXPECT_EQ(cells[r].note, want[r].note) << "row " << r;
    EXPECT_EQ(cells[r].instrument, want[r].instrument) << "row " << r;
    EXPECT_EQ(cells[r].volume, want[r].volume) << "row " << r;
    EXPECT_EQ(cells[r].effect, want[r].effect) << "row " << r;
    EXPECT_EQ(cells[r].param, want[r].param) << "row " << r;
  }
}

TEST(S3mLoader, AdlibInstrumentsAreNamedAndSilent) {
  S3mFileModule m = one_channel();
  m.instruments.resize(2);
  m.instruments[1].type = 2;
  m.instruments[1].name = "organ";
  ASSERT_TRUE(load_s3m_module(m));
  const XmModule& s = test_player().module;
  EXPECT_STREQ(s.notes.instrument_names[1], "organ");
  // The instrument keeps its slot and name but has no sample, so instrument numbers in the cells
  // still match.
  EXPECT_EQ(s.instruments[1].sample_count, 0);
  EXPECT_EQ(s.notes.adlib_instruments, 1);
  EXPECT_STREQ(song_load_warning(test_player()), "its AdLib instruments and channels are left silent");
}

TEST(S3mLoader, BadAndShortFiles) {
  // The fixed S3M header takes 96 bytes, so the first 60 end inside it.
  const std::vector<uint8_t> whole = s3m_write(one_channel());
  // Cut inside the header: refused, and nothing stays loaded.
  EXPECT_FALSE(load_bytes(std::vector<uint8_t>(whole.begin(), whole.begin() + 60)));
  EXPECT_STREQ(test_player().error, "not an S3M module: the file ends inside the song header");
  EXPECT_FALSE(test_player().loaded);

  S3mFileModule many = one_channel();
  many.stored_instrument_count = 300;
  EXPECT_FALSE(load_s3m_module(many));
  EXPECT_STREQ(test_player().error, "the S3M module has 300 instruments (at most 255)");

  // Cut inside the sample data: it plays what is there and says so.
  S3mFileModule m = one_channel();
  m.instruments[0] = sample_of(std::vector<int32_t>(1000, 50));
  std::vector<uint8_t> bytes = s3m_write(m);
  bytes.resize(bytes.size() - 500);
  ASSERT_TRUE(load_bytes(bytes));
  EXPECT_STREQ(song_load_warning(test_player()), "the file ends inside the instruments and samples");
  const XmSample& s = *test_player().module.instruments[0].samples[0];
  EXPECT_EQ(s.data[0], 50 * 256);
  // The frames are stored as one byte each here, so losing 500 bytes takes the tail of the 1000,
  // and the lost frames read as 0.
  EXPECT_EQ(s.data[999], 0);

  // A pattern whose pointer leads past the end is empty, and noted.
  S3mFileModule far = one_channel();
  far.patterns[0].raw = std::vector<uint8_t>(10, 0);
  // The pattern has ten bytes but declares 60000, more than the file holds. The load still
  // succeeds and leaves only a warning.
  far.patterns[0].stored_length = 60000;
  ASSERT_TRUE(load_s3m_module(far));
  EXPECT_STREQ(song_load_warning(test_player()), "the file ends inside the pattern data");
}
