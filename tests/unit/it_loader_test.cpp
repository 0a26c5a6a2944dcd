// SPDX-License-Identifier: MIT
// The IT loader: the header's facts and flags, the channels, the orders and the jumps that name
// them, the message, the instruments in both formats, the samples in every stored form (packed
// ones against their plain twins), the packed cells, and files it must refuse or notes as cut
// short.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "music/engine/player.h"
#include "tests/support/it_write.h"
#include "tests/unit/xm_support.h"

using namespace quor::xm;

namespace {
// Writes the module to bytes and loads them into the one test_player() that the tests share. A
// later load replaces the module that an earlier one left there, so read what you need from it
// before loading again.
bool load_it_module(const ItFileModule& m) { return load_bytes(it_write(m)); }

// Sets nothing but the frames, and the other fields keep their defaults. The frames count as 8-bit
// values until is_16bit is set, so the loaded data is these numbers times 256.
ItFileSample sample_of(std::vector<int32_t> frames) {
  ItFileSample s;
  s.frames = std::move(frames);
  return s;
}

// The base that most tests change: one pattern whose first row plays C-5 with instrument 1, and
// one short sample for it to name. The arguments of at() are the row, the channel and the module's
// channel count, so a test that changes the number of channels has to pass the new count.
ItFileModule one_channel() {
  ItFileModule m;
  m.channels = 1;
  m.patterns.resize(1);
  m.patterns[0].at(0, 0, 1).note = it_file_note(5, 0);
  m.patterns[0].at(0, 0, 1).instrument = 1;
  m.samples = {sample_of({0, 10, 20, 30})};
  return m;
}

// Frames that swing by every size of step, so that a packer needs every width.
std::vector<int32_t> rough_frames(size_t n, bool wide) {
  // The seed is fixed, so the same length and width give the same frames on every run and a
  // failure can be repeated. The state is unsigned because the multiplication is meant to wrap at
  // 32 bits.
  std::vector<int32_t> f(n);
  uint32_t state = 1;
  int32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    state = state * 214013 + 2531011;
    // Picks how many bits the next step takes, 0 to 8 for narrow frames and 0 to 16 for wide ones,
    // so small and large steps come up about equally often.
    const int32_t bits = static_cast<int32_t>((state >> 16) % (wide ? 17 : 9));
    // Centres the step on zero: with 3 bits the masked value is 0..7, and taking 4 away gives
    // -4..3. Zero bits needs its own branch, since the shift by bits - 1 would then be negative.
    const int32_t step = bits == 0 ? 0 : static_cast<int32_t>((state >> 8) & ((1u << bits) - 1)) - (1 << (bits - 1));
    const int32_t lo = wide ? -32768 : -128;
    const int32_t hi = wide ? 32767 : 127;
    // Holds the running value inside the sample's width, so a step that would pass the limit is
    // shortened instead of wrapping round.
    v = std::min(hi, std::max(lo, v + step));
    f[k] = v;
  }
  return f;
}

// The number is the file's sample number, counted from 1. The pointer is followed without a check,
// so call this after an ASSERT_TRUE on the load and with a number the module has.
const XmSample& loaded_sample(int32_t n) { return *test_player().module.it_samples[n]; }
}  // namespace

// Sets the header fields one by one and reads them back from the loaded module. The load is an
// ASSERT because the checks below it would otherwise read whatever an earlier test left in the
// player.
TEST(ItLoader, HeaderFacts) {
  ItFileModule m = one_channel();
  m.title = "a title of 25 characters!";
  m.version = 0x0214;
  m.speed = 4;
  m.tempo = 150;
  m.global_volume = 100;
  m.mix_volume = 80;
  m.separation = 64;
  m.linear = false;
  m.old_effects = true;
  m.compatible_gxx = true;
  m.message = "first line\nsecond line";
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.format, ModuleFormat::it);
  EXPECT_STREQ(s.title, "a title of 25 characters!");
  EXPECT_STREQ(s.notes.tracker, "Impulse Tracker 2.14");
  EXPECT_EQ(s.default_speed, 4);
  EXPECT_EQ(s.default_bpm, 150);
  EXPECT_EQ(s.global_volume, 100);
  EXPECT_EQ(s.it.mix_volume, 80);
  EXPECT_EQ(s.it.separation, 64);
  EXPECT_FALSE(s.linear());
  EXPECT_TRUE(s.it.old_effects);
  EXPECT_TRUE(s.it.compatible_gxx);
  // one_channel() leaves instruments off, so this is a sample-mode module, in which a cell's
  // instrument number names a sample directly.
  EXPECT_FALSE(s.it.instruments);
  ASSERT_NE(s.message, nullptr);
  EXPECT_STREQ(s.message, "first line\nsecond line");
  // A whole file must load without a warning; the tests of shortened files rely on that
  // difference.
  EXPECT_STREQ(song_load_warning(test_player()), "");
}

// The top hex digit picks the tracker and the rest is its version: 0x0214 reads as 2.14 and 0x5117
// as OpenMPT 1.17. Schism Tracker is named without a version, and an unknown top digit gives the
// whole number in hex.
TEST(ItLoader, TrackerNames) {
  const struct {
    uint16_t cwt;
    const char* name;
  } cases[] = {{0x0214, "Impulse Tracker 2.14"}, {0x0215, "Impulse Tracker 2.15"}, {0x0100, "Impulse Tracker 1.00"},
               {0x5117, "OpenMPT 1.17"}, {0x1020, "Schism Tracker"}, {0x7000, "unknown (7000)"}};
  for (const auto& c : cases) {
    ItFileModule m = one_channel();
    m.version = c.cwt;
    ASSERT_TRUE(load_it_module(m)) << c.name;
    EXPECT_STREQ(test_player().module.notes.tracker, c.name);
  }
}

TEST(ItLoader, ChannelsPanVolumeDisabledSurround) {
  ItFileModule m;
  m.channels = 5;
  m.patterns.resize(1);
  // A different note in each channel shows which cells survive: channel 4 gets 5 x 12 + 4 + 1 =
  // 65.
  for (int32_t c = 0; c < 5; ++c) m.patterns[0].at(0, c, 5).note = it_file_note(5, c);
  std::array<uint8_t, 64> pan{};
  // The table has 64 entries whatever the channel count. The ones not set below stay in the middle
  // and disabled.
  pan.fill(32 | 128);
  pan[0] = 0;
  pan[1] = 64;
  pan[2] = 100;        // surround: heard in the middle
  pan[3] = 16 | 128;   // disabled: its notes are dropped
  pan[4] = 32;
  m.channel_pan = pan;
  std::array<uint8_t, 64> volume{};
  volume.fill(64);
  volume[1] = 20;
  volume[4] = 99;  // past 64
  m.channel_volume = volume;
  m.samples = {sample_of({1, 2, 3})};
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.channel_count, 5);
  // The file's 0..64 is spread over 0..255, so 32 becomes 128 and 64 becomes 255. Channel 3 is
  // left out because it is disabled.
  const std::pair<int32_t, uint8_t> want_pan[] = {{0, 0}, {1, 255}, {2, 128}, {4, 128}};
  for (const auto& [c, want] : want_pan) EXPECT_EQ(s.channel_panning[c], want) << c;
  EXPECT_EQ(s.it.channel_volume[1], 20);
  EXPECT_EQ(s.it.channel_volume[4], 64);
  // The file does hold a note here, 5 x 12 + 3 + 1 = 64; the loader clears it because the channel
  // is disabled.
  EXPECT_EQ(s.patterns[0].cells[3].note, 0);
  EXPECT_EQ(s.patterns[0].cells[4].note, 65);

  // Without stereo every channel is in the middle.
  m.stereo = false;
  // The same module again, so the pans at the far left and right that were just checked must now
  // come out as 128.
  ASSERT_TRUE(load_it_module(m));
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(test_player().module.channel_panning[c], 128);
}

TEST(ItLoader, PastThirtyTwoChannelsTheFirstPlayWithAWarning) {
  ItFileModule m;
  m.channels = 40;
  m.patterns.resize(1);
  m.patterns[0].at(0, 0, 40).note = it_file_note(5, 0);
  // A note in the last of the 40 channels, which the loader has to drop while it keeps the one in
  // channel 0.
  m.patterns[0].at(0, 39, 40).note = it_file_note(5, 1);
  m.samples = {sample_of({1, 2, 3})};
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.channel_count, 32);
  // The file's own count is kept beside the number of channels that play, so the two differ here.
  EXPECT_EQ(s.header_channels, 40);
  EXPECT_EQ(s.patterns[0].cells[0].note, 61);
  EXPECT_STREQ(song_load_warning(test_player()), "its channels past the 32nd are not played");
}

TEST(ItLoader, OrdersSkipMarkersOutAndJumpsRenumbered) {
  ItFileModule m = one_channel();
  m.patterns.resize(3);
  // Row 0 of pattern 1 holds the jump B04 and nothing else; a volume of 255 stands for an empty
  // volume column.
  m.patterns[1].at(0, 0, 1) = ItFileCell{it_no_note, 0, 255, it_command('B'), 4};
  // 254 is a marker to step over and 255 ends the list, so 0, 1 and 2 are left and the two entries
  // after the 255 are ignored. The file's position 4 has two markers before it and becomes
  // position 2.
  m.orders = {0, 254, 1, 254, 2, 255, 1, 1};
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  ASSERT_EQ(s.song_length, 3);
  EXPECT_EQ(s.order_table[0], 0);
  EXPECT_EQ(s.order_table[1], 1);
  EXPECT_EQ(s.order_table[2], 2);
  // B04 named the file's order 4 (pattern 2), which is now the third.
  EXPECT_EQ(s.patterns[1].cells[0].param, 2);

  // With the markers gone there is nothing left to play, and the load must fail instead of giving
  // a song of length 0.
  m.orders = {254, 255};
  EXPECT_FALSE(load_it_module(m));
  EXPECT_STREQ(test_player().error, "the IT module has no orders to play");
}

TEST(ItLoader, CellsUnpackWithTheirMasks) {
  ItFileModule m;
  m.channels = 2;
  m.patterns.resize(1);
  m.patterns[0].rows = 32;
  ItFilePattern& p = m.patterns[0];
  p.at(0, 0, 2) = ItFileCell{it_file_note(4, 11), 1, 40, it_command('H'), 0x48};
  // The same again: written as "the last" of each field.
  p.at(1, 0, 2) = ItFileCell{it_file_note(4, 11), 1, 40, it_command('H'), 0x48};
  p.at(2, 1, 2) = ItFileCell{it_key_off, 0, 255, 0, 0};
  p.at(3, 1, 2) = ItFileCell{it_key_cut, 0, 200, 0, 0};
  p.at(4, 1, 2) = ItFileCell{it_key_fade, 0, 0, it_command('Z'), 0x7F};
  // The last row of the pattern with the highest note, 9 x 12 + 11 + 1 = 120. The rows from 5 to
  // 30 are empty, so this also shows that the unpacker counts empty rows.
  p.at(31, 0, 2).note = it_file_note(9, 11);
  m.samples = {sample_of({1, 2})};
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmPattern& pattern = test_player().module.patterns[0];
  ASSERT_EQ(pattern.rows, 32);
  // Cells lie row by row with the channels side by side; the 2 is this module's channel count.
  auto cell = [&](int32_t row, int32_t c) { return pattern.cells[row * 2 + c]; };
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(cell(row, 0).note, 4 * 12 + 11 + 1);
    EXPECT_EQ(cell(row, 0).instrument, 1);
    // A loaded volume is the file's plus one: 40 becomes 41, and a volume of 0 becomes 1, which
    // keeps it apart from an empty column.
    EXPECT_EQ(cell(row, 0).volume, 41);
    // Effects are numbered by letter from A = 1, so H is 8 and Z is 26.
    EXPECT_EQ(cell(row, 0).effect, 8);
    EXPECT_EQ(cell(row, 0).param, 0x48);
  }
  EXPECT_EQ(cell(2, 1).note, it_note_off);
  EXPECT_EQ(cell(3, 1).note, it_note_cut);
  EXPECT_EQ(cell(3, 1).volume, 201);
  EXPECT_EQ(cell(4, 1).note, it_note_fade);
  EXPECT_EQ(cell(4, 1).volume, 1);
  EXPECT_EQ(cell(4, 1).effect, 26);
  EXPECT_EQ(cell(31, 0).note, 120);
}

TEST(ItLoader, SampleForms) {
  const std::vector<int32_t> narrow = {0, 127, -128, 5, -5, 64};
  const std::vector<int32_t> wide = {0, 32767, -32768, 1000, -1000, 12};
  struct Case {
    const char* what;
    bool is_16bit, is_signed, stereo;
    std::vector<int32_t> want;
  };
  std::vector<int32_t> narrow_as_16;
  // Loaded frames are 16 bits wide whatever the file stores: 127 becomes 32512 and -128 becomes
  // -32768.
  for (const int32_t v : narrow) narrow_as_16.push_back(v * 256);
  std::vector<int32_t> stereo_mix;
  // Stereo is mixed down to the mean of both sides. The right side is the left one reversed, so
  // frame 1 is (32767 - 1000) >> 1 = 15883, which neither side holds alone.
  for (size_t k = 0; k < wide.size(); ++k) stereo_mix.push_back((wide[k] + wide[wide.size() - 1 - k]) >> 1);
  const Case cases[] = {
      {"8-bit signed", false, true, false, narrow_as_16},
      {"8-bit unsigned", false, false, false, narrow_as_16},
      {"16-bit signed", true, true, false, wide},
      {"16-bit unsigned", true, false, false, wide},
      {"16-bit stereo", true, true, true, stereo_mix},
  };
  for (const Case& c : cases) {
    ItFileModule m = one_channel();
    ItFileSample s = sample_of(c.is_16bit ? wide : narrow);
    s.is_16bit = c.is_16bit;
    s.is_signed = c.is_signed;
    if (c.stereo) s.right.assign(wide.rbegin(), wide.rend());
    s.c5speed = 22050;
    s.volume = 50;
    s.global_volume = 40;
    // The top bit says that the sample has a pan of its own. The loader keeps the byte as stored,
    // so code that reads default_pan has to test and mask that bit itself.
    s.default_pan = 128 | 10;
    s.vibrato_speed = 3;
    s.vibrato_depth = 4;
    s.vibrato_rate = 5;
    s.vibrato_type = 2;
    m.samples = {s};
    ASSERT_TRUE(load_it_module(m)) << c.what << ": " << test_player().error;
    const XmSample& got = loaded_sample(1);
    ASSERT_EQ(got.length, c.want.size()) << c.what;
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(got.data[k], c.want[k]) << c.what << " frame " << k;
    // There is one more frame after the counted ones, so reading data[length] is allowed; without
    // a loop it is silence.
    EXPECT_EQ(got.data[got.length], 0) << c.what << ": the guard of a sample without a loop";
    EXPECT_EQ(got.c2spd, 22050u);
    EXPECT_EQ(got.volume, 50);
    EXPECT_EQ(got.global_volume, 40);
    EXPECT_EQ(got.default_pan, 128 | 10);
    EXPECT_EQ(got.vibrato_speed, 3);
    EXPECT_EQ(got.vibrato_depth, 4);
    EXPECT_EQ(got.vibrato_rate, 5);
    EXPECT_EQ(got.vibrato_type, 2);
  }
}

// The stored forms a writer seldom uses: big-endian 16-bit frames, and frames stored as their
// differences (8- and 16-bit, wrapping in their width).
TEST(ItLoader, BigEndianAndDifferenceFrames) {
  // The convert bits used here are 1 for signed, 2 for big-endian and 4 for differences. In the
  // 8-bit case the sum runs 10, 15, 5, 132, which wraps to -124, and then 3; each is then scaled
  // by 256.
  const struct {
    const char* what;
    bool is_16bit;
    uint8_t convert;
    std::vector<uint8_t> raw;
    std::vector<int16_t> want;
  } cases[] = {
      {"16-bit big-endian", true, 1 | 2, {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00}, {0x1234, -2, -32768}},
      {"8-bit differences", false, 1 | 4, {10, 5, 0xF6, 127, 127}, {10 * 256, 15 * 256, 5 * 256, (132 - 256) * 256, 3 * 256}},
      {"16-bit differences", true, 1 | 4, {0xE8, 0x03, 0xE8, 0x03, 0x30, 0xF8}, {1000, 2000, 0}},
  };
  for (const auto& c : cases) {
    ItFileModule m = one_channel();
    ItFileSample s;
    s.is_16bit = c.is_16bit;
    // The bytes are given by hand and frames stays empty, so the length and the convert flags have
    // to be given too. The length counts frames, not bytes: six bytes of 16-bit data are three
    // frames.
    s.raw_data = c.raw;
    s.stored_length = static_cast<uint32_t>(c.want.size());
    s.stored_convert = c.convert;
    m.samples = {s};
    ASSERT_TRUE(load_it_module(m)) << c.what << ": " << test_player().error;
    const XmSample& got = loaded_sample(1);
    ASSERT_EQ(got.length, c.want.size()) << c.what;
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(got.data[k], c.want[k]) << c.what << " frame " << k;
  }
}

// A packed sample decodes to the frames of its plain twin: both widths, both packings, mono and
// stereo, across more than one block.
TEST(ItLoader, PackedSamplesMatchTheirPlainTwins) {
  for (const bool wide : {false, true}) {
    for (const ItPacking packing : {ItPacking::it214, ItPacking::it215}) {
      for (const bool stereo : {false, true}) {
        const std::string what = std::string(wide ? "16-bit" : "8-bit") +
                                 (packing == ItPacking::it214 ? " 2.14" : " 2.15") + (stereo ? " stereo" : " mono");
        // A packed block holds 0x8000 bytes once unpacked, which is 0x8000 narrow frames or 0x4000
        // wide ones. These lengths therefore need two and three blocks, the last of them only
        // partly filled.
        ItFileSample plain = sample_of(rough_frames(wide ? 0x4000 * 2 + 77 : 0x8000 + 99, wide));
        plain.is_16bit = wide;
        if (stereo) plain.right = rough_frames(plain.frames.size(), wide);
        // Copied after the width and the right side are set, so that the twins differ in their
        // packing and nothing else.
        ItFileSample packed = plain;
        packed.packing = packing;
        ItFileModule m = one_channel();
        m.samples = {plain, packed};
        ASSERT_TRUE(load_it_module(m)) << what << ": " << test_player().error;
        EXPECT_STREQ(song_load_warning(test_player()), "") << what;
        const XmSample& a = loaded_sample(1);
        const XmSample& b = loaded_sample(2);
        ASSERT_EQ(a.length, b.length) << what;
        size_t differ = 0;
        // Counts the differing frames instead of checking them one by one, so a broken decoder
        // reports one number and not tens of thousands of lines.
        for (uint32_t k = 0; k < a.length; ++k) differ += a.data[k] != b.data[k];
        EXPECT_EQ(differ, 0u) << what;
        // The twin is not trivially equal: the frames move.
        EXPECT_NE(a.data[100], a.data[101]) << what;
      }
    }
  }
}

TEST(ItLoader, PackedSampleCutShortKeepsWhatCameWithAWarning) {
  ItFileSample s = sample_of(rough_frames(5000, false));
  s.packing = ItPacking::it214;
  ItFileModule m = one_channel();
  m.samples = {s};
  std::vector<uint8_t> bytes = it_write(m);
  // Cuts into the packed data itself, which this relies on the writer putting at the end of the
  // file.
  bytes.resize(bytes.size() - 1000);
  ASSERT_TRUE(load_bytes(bytes)) << test_player().error;
  EXPECT_STREQ(song_load_warning(test_player()), "the file ends inside the instruments and samples");
  const XmSample& got = loaded_sample(1);
  // The sample keeps the length its header gives, even though the last frames never came. The
  // comparison below stays with the first 100, well before the cut.
  ASSERT_EQ(got.length, 5000u);
  for (uint32_t k = 0; k < 100; ++k) EXPECT_EQ(got.data[k], s.frames[k] * 256) << k;
}

// A loop's end is the first frame after it, so 2..8 is 6 frames long and nothing past frame 8 is
// kept. A sustain loop goes into a second sample, reached through sustained, which is cut at its
// own end: 1..5 gives 5 frames with a loop of 4. The main sample is then what plays once the key
// is let go.
TEST(ItLoader, LoopsAndSustainLoops) {
  const struct {
    const char* what;
    bool loop, ping_pong, sustain, sustain_ping_pong;
    uint8_t loop_type;      // of the sample as it plays after the key is let go
    uint32_t length;        // frames kept
    uint8_t sustain_type;   // of its sustained twin, 0: none
  } cases[] = {
      {"no loop", false, false, false, false, 0, 10, 0},
      {"forward", true, false, false, false, 1, 8, 0},
      {"ping-pong", true, true, false, false, 2, 8, 0},
      {"sustain only", false, false, true, false, 0, 10, 1},
      {"both, sustain ping-pong", true, false, true, true, 1, 8, 2},
  };
  for (const auto& c : cases) {
    ItFileModule m = one_channel();
    ItFileSample s = sample_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    s.loop = c.loop;
    s.ping_pong = c.ping_pong;
    s.loop_start = 2;
    s.loop_end = 8;
    s.sustain = c.sustain;
    s.sustain_ping_pong = c.sustain_ping_pong;
    s.sustain_start = 1;
    s.sustain_end = 5;
    m.samples = {s};
    ASSERT_TRUE(load_it_module(m)) << c.what;
    const XmSample& got = loaded_sample(1);
    EXPECT_EQ(got.loop_type, c.loop_type) << c.what;
    EXPECT_EQ(got.length, c.length) << c.what;
    if (c.loop_type == 1) {
      // The guard of a forward loop repeats the frame the loop goes back to, so reading one frame
      // past the end already gives the right neighbour; here data[8] equals data[2].
      EXPECT_EQ(got.data[got.length], got.data[2]) << c.what << ": the guard is the loop's start";
    }
    if (c.loop_type != 0) {
      EXPECT_EQ(got.loop_start, 2u);
      EXPECT_EQ(got.loop_length, 6u);
    }
    if (c.sustain_type == 0) {
      EXPECT_EQ(got.sustained, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(got.sustained, nullptr) << c.what;
    const XmSample& twin = *got.sustained;
    EXPECT_EQ(twin.loop_type, c.sustain_type) << c.what;
    EXPECT_EQ(twin.loop_start, 1u);
    EXPECT_EQ(twin.loop_length, 4u);
    EXPECT_EQ(twin.length, 5u);
    // The twin carries the number of the sample it belongs to, so both stand for the same sample
    // of the file.
    EXPECT_EQ(twin.number, got.number);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(twin.data[k], static_cast<int16_t>(k * 256));
  }

  // Loops that reach past the data are cut to it; loops that end before they start are none.
  ItFileModule m = one_channel();
  ItFileSample s = sample_of({0, 1, 2, 3});
  s.loop = true;
  s.loop_start = 1;
  s.loop_end = 99;
  s.sustain = true;
  s.sustain_start = 3;
  s.sustain_end = 2;
  m.samples = {s};
  ASSERT_TRUE(load_it_module(m));
  // The end of 99 is held to the 4 frames there are, which leaves frames 1 to 3.
  EXPECT_EQ(loaded_sample(1).loop_length, 3u);
  EXPECT_EQ(loaded_sample(1).sustained, nullptr);
}

TEST(ItLoader, InstrumentsNewFormat) {
  ItFileModule m = one_channel();
  m.instruments = true;
  ItFileInstrument in;
  in.name = "lead";
  in.new_note_action = 3;
  in.duplicate_check = 2;
  in.duplicate_action = 1;
  in.fadeout = 300;
  in.pitch_pan_separation = -8;
  in.pitch_pan_centre = 48;
  in.global_volume = 100;
  in.default_pan = 20;
  in.random_volume = 25;
  in.random_pan = 10;
  in.filter_cutoff = 0x80 | 90;
  in.filter_resonance = 0x80 | 30;
  std::array<std::pair<uint8_t, uint8_t>, 120> keys{};
  // The notes run backwards and the sample changes at key 60, so key 0 gives note 119 with sample
  // 1 and key 119 gives note 0 with sample 2. A table read in the wrong order or with its pairs
  // swapped would not match.
  for (uint8_t k = 0; k < 120; ++k) keys[k] = {static_cast<uint8_t>(119 - k), static_cast<uint8_t>(k < 60 ? 1 : 2)};
  in.keys = keys;
  // The five switches are on, loop, sustain, carry and filter; then come the first and last node
  // of the loop, those of the sustain loop, and the nodes as tick and value.
  in.volume = {true, true, true, false, false, 1, 2, 0, 1, {{0, 64}, {10, 32}, {20, 0}}};
  in.panning = {true, false, false, false, false, 0, 0, 0, 0, {{0, -32}, {5, 32}}};
  in.pitch = {true, false, false, false, true, 0, 0, 0, 0, {{0, 0}, {100, -20}}};
  m.instrument_list = {in};
  m.samples = {sample_of({1, 2}), sample_of({3, 4})};
  m.samples[0].name = "first";
  m.samples[1].name = "second";
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const XmModule& s = test_player().module;
  EXPECT_TRUE(s.it.instruments);
  ASSERT_EQ(s.it_instrument_count, 1);
  const ItInstrument& got = s.it_instruments[0];
  EXPECT_EQ(got.new_note_action, 3);
  EXPECT_EQ(got.duplicate_check, 2);
  EXPECT_EQ(got.duplicate_action, 1);
  EXPECT_EQ(got.fadeout, 300);
  EXPECT_EQ(got.pitch_pan_separation, -8);
  EXPECT_EQ(got.pitch_pan_centre, 48);
  EXPECT_EQ(got.global_volume, 100);
  EXPECT_EQ(got.default_pan, 20);
  EXPECT_EQ(got.random_volume, 25);
  EXPECT_EQ(got.random_pan, 10);
  EXPECT_EQ(got.filter_cutoff, 0x80 | 90);
  EXPECT_EQ(got.filter_resonance, 0x80 | 30);
  EXPECT_EQ(got.note[0], 119);
  EXPECT_EQ(got.sample[0], 1);
  EXPECT_EQ(got.note[119], 0);
  EXPECT_EQ(got.sample[119], 2);
  // On is 1, loop is 2 and sustain is 4, which add up to 7.
  EXPECT_EQ(got.volume.flags, 7);
  EXPECT_EQ(got.volume.nodes, 3);
  EXPECT_EQ(got.volume.tick[1], 10);
  EXPECT_EQ(got.volume.value[1], 32);
  EXPECT_EQ(got.volume.loop_start, 1);
  EXPECT_EQ(got.volume.loop_end, 2);
  EXPECT_EQ(got.volume.sustain_end, 1);
  EXPECT_EQ(got.panning.value[0], -32);
  // 0x80 marks the pitch envelope as one that moves the filter, and the 1 is the on bit.
  EXPECT_EQ(got.pitch.flags, 0x81);
  EXPECT_EQ(got.pitch.value[1], -20);
  EXPECT_EQ(got.pitch.tick[1], 100);
  // What the tools describe: the instrument's name and the two samples its keys name.
  EXPECT_STREQ(s.notes.instrument_names[0], "lead");
  EXPECT_EQ(s.instruments[0].sample_count, 2);
  EXPECT_STREQ(s.notes.sample_names[0][1], "second");
}

TEST(ItLoader, InstrumentsOldFormat) {
  ItFileModule m = one_channel();
  m.instruments = true;
  // A value below 0x0200 makes this the old instrument layout, which the loader has to read field
  // by field in its own way.
  m.compatible = 0x0100;
  ItFileInstrument in;
  in.name = "old";
  in.fadeout = 40;
  in.new_note_action = 2;
  in.duplicate_check = 1;
  in.volume = {true, false, true, false, false, 0, 0, 1, 1, {{0, 64}, {4, 40}, {8, 0}}};
  m.instrument_list = {in};
  ASSERT_TRUE(load_it_module(m)) << test_player().error;
  const ItInstrument& got = test_player().module.it_instruments[0];
  // The loader doubles the old fadeout so that both formats share one scale: 40 of 512 falls as
  // fast as 80 of 1024.
  EXPECT_EQ(got.fadeout, 80) << "the old fade counts from 512";
  EXPECT_EQ(got.new_note_action, 2);
  EXPECT_EQ(got.duplicate_check, 1);
  // The old layout has no global volume and no panning envelope, so the loader fills in full
  // volume and an envelope that is off.
  EXPECT_EQ(got.global_volume, 128);
  EXPECT_EQ(got.volume.flags, 5);
  EXPECT_EQ(got.volume.nodes, 3);
  EXPECT_EQ(got.volume.tick[2], 8);
  EXPECT_EQ(got.volume.value[1], 40);
  EXPECT_EQ(got.panning.flags, 0);
  EXPECT_STREQ(test_player().module.notes.instrument_names[0], "old");
}

TEST(ItLoader, EnvelopesOutOfRangeAreKeptInside) {
  ItFileModule m = one_channel();
  m.instruments = true;
  ItFileInstrument in;
  // A loop past the nodes and a sustain that ends before it starts are not taken; values past
  // the range are held to it.
  in.volume = {true, true, true, false, false, 1, 5, 2, 1, {{0, 100}, {4, 40}}};
  m.instrument_list = {in};
  ASSERT_TRUE(load_it_module(m));
  const ItEnvelope& e = test_player().module.it_instruments[0].volume;
  // All three switches were set, which would be 7; with the loop and the sustain dropped, the on
  // bit is left. The envelope itself still plays.
  EXPECT_EQ(e.flags, 1);
  EXPECT_EQ(e.value[0], 64);
}

TEST(ItLoader, RefusedWithAClearError) {
  const struct {
    const char* what;
    // change edits the module before it is written and keep shortens the bytes afterwards. The
    // header takes 192 bytes, so 100 stops inside it and 193 stops one byte into the tables.
    std::function<void(ItFileModule&)> change;
    size_t keep;  // bytes kept, 0: all
    const char* error;
  } cases[] = {
      {"cut inside the header", [](ItFileModule&) {}, 100, "not an IT module: the file ends inside the song header"},
      {"cut inside the tables", [](ItFileModule&) {}, 193, "not an IT module: the file ends inside its tables"},
      {"too many samples", [](ItFileModule& m) { m.stored_sample_count = 300; }, 0,
       "the IT module has 0 instruments and 300 samples (at most 255 each)"},
      {"too many patterns", [](ItFileModule& m) { m.stored_pattern_count = 300; }, 0,
       "the IT module has 2 orders and 300 patterns (at most 256 each)"},
  };
  for (const auto& c : cases) {
    ItFileModule m = one_channel();
    c.change(m);
    std::vector<uint8_t> bytes = it_write(m);
    if (c.keep != 0) bytes.resize(c.keep);
    EXPECT_FALSE(load_bytes(bytes)) << c.what;
    // Compares the whole text, since a load refused by a different check would also return false.
    EXPECT_STREQ(test_player().error, c.error) << c.what;
  }
}

// Every cut of a module with all its parts either loads with a warning or is refused; none reads
// past what it was given (the sanitizer builds check that).
TEST(ItLoader, EveryCutLoadsOrIsRefused) {
  ItFileModule m = one_channel();
  m.instruments = true;
  m.message = "hello";
  ItFileInstrument in;
  in.volume = {true, false, false, false, false, 0, 0, 0, 0, {{0, 64}, {4, 0}}};
  m.instrument_list = {in};
  ItFileSample packed = sample_of(rough_frames(300, true));
  packed.is_16bit = true;
  packed.packing = ItPacking::it215;
  m.samples = {sample_of({1, 2, 3, 4, 5}), packed};
  const std::vector<uint8_t> whole = it_write(m);
  // Starts with an empty file and stops short of the whole one, so something is missing in every
  // round. Steps of 3 keep the test quick and still reach odd and even lengths.
  for (size_t n = 0; n < whole.size(); n += 3) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    if (load_bytes(bytes)) {
      // A cut file that loads must say that it is incomplete; an empty warning here would pass it
      // off as whole.
      EXPECT_STRNE(song_load_warning(test_player()), "") << n;
      std::vector<int16_t> out(2 * block_frames);
      // Plays one block so that the parts that were cut off are also met by the replay and the
      // mixer, not just by the loader. The buffer holds two values for each frame, left and right.
      render_block(test_player(), out.data());
    } else {
      // A refused file must leave a message, so the first character may not be the terminator.
      EXPECT_NE(test_player().error[0], 0) << n;
    }
  }
}
