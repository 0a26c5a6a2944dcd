// SPDX-License-Identifier: MIT
// The loader on modules built in code: header, pattern slots, cells, instruments, samples and the
// failures it reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "music/engine/source.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
// The module the test player holds.
const XmModule& module() { return test_player().module; }

const XmCell& cell_at(int32_t pattern, int32_t row, int32_t channel) {
  return module().patterns[pattern].cells[row * module().channel_count + channel];
}

TEST(XmLoader, HeaderFieldsAndTitle) {
  XmFileModule m = blank_module(8, 128);
  m.title = "Tab\there\xE9 ok ~\x7F";
  m.speed = 4;
  m.bpm = 120;
  m.restart_position = 2;
  m.orders = {0, 0, 0};
  m.flags = 1;
  ASSERT_TRUE(load_module_of(m));
  EXPECT_STREQ(module().title, "Tabhere ok ~\x7F");
  EXPECT_EQ(module().channel_count, 8);
  EXPECT_EQ(module().song_length, 3);
  EXPECT_EQ(module().restart_position, 2);
  EXPECT_EQ(module().default_speed, 4);
  EXPECT_EQ(module().default_bpm, 120);
  EXPECT_EQ(module().song_flags, 1);
  EXPECT_EQ(module().pattern_count, 1);
  EXPECT_EQ(module().patterns[0].rows, 128);
}

TEST(XmLoader, OrderTablePastTheStoredPatternsAddsEmptySlots) {
  XmFileModule m;
  m.channels = 2;
  for (int32_t p = 0; p < 15; ++p) m.patterns.push_back(xm_pattern_blank(4, 2));
  m.patterns[14].at(3, 1, 2).note = 49;
  m.orders = {0, 20, 3};
  ASSERT_TRUE(load_module_of(m));
  ASSERT_EQ(module().pattern_count, 21);
  EXPECT_EQ(cell_at(14, 3, 1).note, 49);
  for (int32_t p = 15; p <= 20; ++p) {
    const XmPattern& pat = module().patterns[p];
    EXPECT_EQ(pat.rows, 64);
    EXPECT_EQ(pat.packed_size, 0);
    ASSERT_NE(pat.cells, nullptr);
    for (int32_t k = 0; k < 64 * 2; ++k) EXPECT_EQ(pat.cells[k].note, 0);
  }
}

TEST(XmLoader, CellsUnpackAndPackedSizeZeroReadsNothing) {
  XmFileModule m;
  m.channels = 3;
  XmFilePattern empty;
  empty.rows = 5;  // written with packed size 0 and no data
  XmFilePattern full = xm_pattern_blank(2, 3);
  full.at(0, 0, 3) = {49, 1, 0x40, 0x0F, 0x06};  // all five bytes: unpacked form
  full.at(0, 2, 3) = {97, 0, 0, 0, 0};           // key off, note only
  full.at(1, 1, 3) = {0, 0, 0, 0x0C, 0x20};      // effect and parameter only
  m.patterns = {empty, full};
  m.instruments.push_back(instrument_with(flat_sample(4, 0)));
  ASSERT_TRUE(load_module_of(m));
  ASSERT_NE(module().patterns[0].cells, nullptr);
  for (int32_t k = 0; k < 5 * 3; ++k) EXPECT_EQ(module().patterns[0].cells[k].note, 0);
  const XmCell& a = cell_at(1, 0, 0);
  EXPECT_EQ(a.note, 49);
  EXPECT_EQ(a.instrument, 1);
  EXPECT_EQ(a.volume, 0x40);
  EXPECT_EQ(a.effect, 0x0F);
  EXPECT_EQ(a.param, 0x06);
  EXPECT_EQ(cell_at(1, 0, 2).note, 97);
  EXPECT_EQ(cell_at(1, 1, 1).effect, 0x0C);
  EXPECT_EQ(cell_at(1, 1, 1).param, 0x20);
  EXPECT_EQ(cell_at(1, 1, 0).effect, 0);
  // The instrument after the patterns was found where decoding stopped.
  EXPECT_EQ(module().instruments[0].samples[0]->length, 4u);
}

// Files written by trackers other than FastTracker II: more channels than are played (every
// stored cell is read, the first 32 of each row kept), and pattern headers longer than 9 bytes
// (read as long as they say). Either way the patterns after the first and the instruments after
// the patterns are where the file has them, and nothing is taken for a file cut short.
TEST(XmLoader, StoredChannelsPastThePlayedAndLongerPatternHeaders) {
  struct Case {
    const char* what;
    uint16_t channels;
    uint32_t header_length;
  };
  for (const Case& c : {Case{"40 channels", 40, 9}, Case{"13-byte pattern headers", 8, 13},
                        Case{"both", 40, 13}}) {
    SCOPED_TRACE(c.what);
    XmFileModule m;
    m.channels = c.channels;
    for (int32_t k = 0; k < 2; ++k) {
      XmFilePattern pat = xm_pattern_blank(16 + k * 16, c.channels);
      pat.header_length = c.header_length;
      for (int32_t row = 0; row < pat.rows; ++row)
        for (int32_t ch = 0; ch < c.channels; ++ch)
          pat.at(row, ch, c.channels) = {static_cast<uint8_t>(1 + (row + ch + k) % 96), 1, 0, 0, 0};
      m.patterns.push_back(pat);
    }
    m.orders = {0, 1};
    m.instruments.push_back(instrument_with(flat_sample(7, 100)));
    ASSERT_TRUE(load_module_of(m));
    const int32_t played = c.channels < 32 ? c.channels : 32;
    EXPECT_EQ(module().channel_count, played);
    EXPECT_EQ(module().header_channels, c.channels);
    EXPECT_EQ(module().patterns[1].rows, 32);
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t row : {0, 15})
        for (int32_t ch : {0, played - 1}) EXPECT_EQ(cell_at(k, row, ch).note, 1 + (row + ch + k) % 96) << k;
    ASSERT_EQ(module().instruments[0].sample_count, 1);
    EXPECT_EQ(module().instruments[0].samples[0]->length, 7u);
    EXPECT_EQ(module().notes.cut, XmCut::none);
  }
}

TEST(XmLoader, InstrumentNumberAboveTheCountLoadsAsNone) {
  XmFileModule m = blank_module(2, 1);
  m.patterns[0].at(0, 0, 2).instrument = 9;
  m.patterns[0].at(0, 1, 2).instrument = 6;
  for (int32_t i = 0; i < 6; ++i) m.instruments.push_back(instrument_with(flat_sample(2, 0)));
  ASSERT_TRUE(load_module_of(m));
  EXPECT_EQ(cell_at(0, 0, 0).instrument, 0);
  EXPECT_EQ(cell_at(0, 0, 1).instrument, 6);
}

TEST(XmLoader, InstrumentWithoutSamplesConsumesItsStatedHeader) {
  for (uint32_t header : {29u, 40u, 263u}) {
    XmFileModule m = blank_module();
    XmFileInstrument none;
    none.stored_header_size = header;
    XmFileSample s = flat_sample(3, 5);
    s.volume = 33;
    m.instruments = {none, instrument_with(s)};
    ASSERT_TRUE(load_module_of(m)) << header;
    EXPECT_EQ(module().instruments[0].sample_count, 0);
    EXPECT_EQ(module().instruments[0].samples[0], nullptr);
    ASSERT_EQ(module().instruments[1].sample_count, 1) << header;
    EXPECT_EQ(module().instruments[1].samples[0]->volume, 33) << header;
    EXPECT_EQ(module().instruments[1].samples[0]->data[2], 5 * 256) << header;
  }
}

TEST(XmLoader, InstrumentFieldsEnvelopesAndFadeout) {
  XmFileModule m = blank_module();
  XmFileInstrument in = instrument_with(flat_sample(2, 0));
  in.sample_map[48] = 3;
  in.volume_envelope.points = {{0, 64}, {14, 0}};
  in.volume_envelope.type = 5;
  in.volume_envelope.loop_end = 1;
  in.panning_envelope.points = {{0, 32}};  // one point: no envelope
  in.panning_envelope.type = 1;
  in.vibrato_type = 2;
  in.vibrato_sweep = 3;
  in.vibrato_depth = 4;
  in.vibrato_rate = 5;
  in.fadeout = 0x9000;
  XmFileInstrument many = instrument_with(flat_sample(2, 0));
  many.volume_envelope.points = {{0, 1}, {1, 2}};
  many.volume_envelope.stored_count = 200;
  many.volume_envelope.type = 1;
  m.instruments = {in, many};
  ASSERT_TRUE(load_module_of(m));
  const XmInstrument& a = module().instruments[0];
  EXPECT_EQ(a.sample_map[48], 3);
  EXPECT_EQ(a.volume_points, 2);
  EXPECT_EQ(a.volume_envelope[2], 14);
  EXPECT_EQ(a.volume_envelope[1], 64);
  EXPECT_EQ(a.volume_type, 5);
  EXPECT_EQ(a.volume_loop_end, 1);
  EXPECT_EQ(a.panning_type, 0);
  EXPECT_EQ(a.vibrato_type, 2);
  EXPECT_EQ(a.vibrato_sweep, 3);
  EXPECT_EQ(a.vibrato_depth, 4);
  EXPECT_EQ(a.vibrato_rate, 5);
  EXPECT_EQ(a.fadeout, 0x2000);  // doubled in 16 bits
  // The tables hold 12 points, so a larger stated count is cut to them.
  EXPECT_EQ(module().instruments[1].volume_points, 12);
}

TEST(XmLoader, SampleHeadersAndData) {
  XmFileModule m = blank_module();
  XmFileSample wide = flat_sample(500, 0, true);
  wide.loop_type = 1;
  wide.loop_start = 100;
  wide.loop_length = 200;
  XmFileSample zero_loop = flat_sample(10, 0);
  zero_loop.loop_type = 1;
  zero_loop.loop_start = 4;
  zero_loop.loop_length = 0;
  XmFileSample diffs;
  diffs.raw_data = std::vector<uint8_t>{1, 1, 1};
  XmFileSample wide_diffs;
  wide_diffs.is_16bit = true;
  wide_diffs.raw_data = std::vector<uint8_t>{0x00, 0x80, 0xFF, 0xFF, 0x02, 0x00};  // -32768, -1, +2
  XmFileSample pingpong;
  pingpong.frames = {1, 2, 3, 4};
  pingpong.loop_type = 2;
  pingpong.loop_start = 1;
  pingpong.loop_length = 2;
  XmFileSample forward = pingpong;
  forward.loop_type = 1;
  XmFileSample three = pingpong;
  three.stored_type = 3;
  XmFileSample past_end = pingpong;
  past_end.stored_loop_length = 10;
  XmFileInstrument in;
  in.samples = {wide, zero_loop, diffs, wide_diffs, pingpong, forward, three, past_end};
  in.samples[0].finetune = -28;
  in.samples[0].relative_note = 29;
  in.samples[0].panning = 7;
  in.samples[0].volume = 40;
  m.instruments = {in};
  ASSERT_TRUE(load_module_of(m));
  XmSample* const* s = module().instruments[0].samples;
  ASSERT_EQ(module().instruments[0].sample_count, 8);
  EXPECT_EQ(s[0]->length, 500u);  // 1000 bytes of 16-bit data
  EXPECT_EQ(s[0]->loop_start, 100u);
  EXPECT_EQ(s[0]->loop_length, 200u);
  EXPECT_EQ(s[0]->is_16bit, 1);
  EXPECT_EQ(s[0]->finetune, -28);
  EXPECT_EQ(s[0]->relative_note, 29);
  EXPECT_EQ(s[0]->panning, 7);
  EXPECT_EQ(s[0]->volume, 40);
  // Loop type 1 of length 0: no loop, the loop covering the whole sample.
  EXPECT_EQ(s[1]->loop_type, 0);
  EXPECT_EQ(s[1]->loop_start, 0u);
  EXPECT_EQ(s[1]->loop_length, 10u);
  // Differences 1, 1, 1.
  EXPECT_EQ(s[2]->data[0], 256);
  EXPECT_EQ(s[2]->data[1], 512);
  EXPECT_EQ(s[2]->data[2], 768);
  EXPECT_EQ(s[2]->data[3], 0);  // no loop: guard 0
  // 16-bit differences wrap in 16 bits.
  EXPECT_EQ(s[3]->length, 3u);
  EXPECT_EQ(s[3]->data[0], -32768);
  EXPECT_EQ(s[3]->data[1], 32767);
  EXPECT_EQ(s[3]->data[2], -32767);
  // Guards: ping-pong repeats the last value, forward the loop start's, type 3 has none.
  EXPECT_EQ(s[4]->loop_type, 2);
  EXPECT_EQ(s[4]->data[4], 4 * 256);
  EXPECT_EQ(s[5]->data[4], 2 * 256);
  EXPECT_EQ(s[6]->loop_type, 3);
  EXPECT_EQ(s[6]->data[4], 0);
  // A loop reaching past the data is cut to the data.
  EXPECT_EQ(s[7]->loop_start, 1u);
  EXPECT_EQ(s[7]->loop_length, 3u);
}

TEST(XmLoader, AdpcmSamples) {
  XmFileModule m = blank_module();
  std::vector<uint8_t> raw = {0, 1, 2, 3, 0xFF, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Indices low nibble first: +1, +2 | +3, -1 | -2, -128 (wraps) | +1 and a value past the end.
  for (int32_t b : {0x21, 0x43, 0x65, 0x21}) raw.push_back(static_cast<uint8_t>(b));
  XmFileSample s;
  s.packing = 0xAD;
  s.stored_length = 7;
  s.raw_data = raw;
  s.loop_type = 2;
  s.loop_start = 0;
  s.loop_length = 7;
  m.instruments = {instrument_with(s)};
  ASSERT_TRUE(load_module_of(m));
  const XmSample& a = *module().instruments[0].samples[0];
  const int32_t want[] = {1, 3, 6, 5, 3, -125, -124};
  for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(a.data[k], want[k] * 256) << k;
  EXPECT_EQ(a.data[7], -124 * 256);  // the ping-pong guard, over the odd byte's second value
}

TEST(XmLoader, TruncatedModulesStillLoad) {
  XmFileModule m = blank_module(2, 8);
  m.patterns[0].at(7, 1, 2).note = 49;
  XmFileSample s;
  s.frames = {10, 20, 30, 40, 50, 60};
  m.instruments = {instrument_with(s)};
  const std::vector<uint8_t> whole = xm_write(m);
  // Cut inside the sample data: the rest of the data keeps the last value (no more differences).
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 3);
  ASSERT_TRUE(load_bytes(cut));
  const XmSample& a = *module().instruments[0].samples[0];
  EXPECT_EQ(a.length, 6u);
  EXPECT_EQ(a.data[2], 30 * 256);
  EXPECT_EQ(a.data[3], 30 * 256);
  EXPECT_EQ(a.data[5], 30 * 256);
  // Cut inside the pattern: the cells that are missing are empty, the instrument is all zero.
  cut.assign(whole.begin(), whole.begin() + 336 + 9 + 3);
  ASSERT_TRUE(load_bytes(cut));
  EXPECT_EQ(cell_at(0, 7, 1).note, 0);
  EXPECT_EQ(module().instruments[0].sample_count, 0);
}

// A file that ends inside the 336-byte song header is refused, from memory and from a file: its
// speed, tempo and orders would be made up. One byte more than the header is a module again.
TEST(XmLoader, AFileCutInsideTheSongHeaderIsNoModule) {
  const std::vector<uint8_t> whole = xm_write(blank_module(2, 8));
  const std::string id = "Extended Module: ";
  const std::vector<uint8_t> cases[] = {
      {'E', 'x', 't', 'e'},
      std::vector<uint8_t>(id.begin(), id.end()),
      std::vector<uint8_t>(whole.begin(), whole.begin() + 335),
  };
  const std::string path = testing::TempDir() + "xm_header_cut_test.xm";
  for (const std::vector<uint8_t>& bytes : cases) {
    EXPECT_FALSE(load_bytes(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(std::string(test_player().error), "not an XM module: the file ends inside the song header")
        << bytes.size();
    EXPECT_EQ(module().heap.blocks, nullptr) << bytes.size();
    ASSERT_EQ(file_write_whole(path, bytes), "");
    EXPECT_EQ(song_load_file(test_player(), path.c_str()), 0) << bytes.size() << " bytes from a file";
    EXPECT_EQ(std::string(test_player().error), "not an XM module: the file ends inside the song header")
        << bytes.size();
  }
  std::remove(path.c_str());
  const std::vector<uint8_t> header_and_a_byte(whole.begin(), whole.begin() + 337);
  EXPECT_TRUE(load_bytes(header_and_a_byte));
  EXPECT_EQ(module().notes.cut, XmCut::patterns);
  song_unload(test_player());
}

// An empty last instrument whose header says 29 or 33 bytes ends a complete file there: nothing
// the loader needs is missing, so nothing is noted, and the song loads exactly as with bytes to
// spare after it.
TEST(XmLoader, AFileEndingAfterAShortEmptyInstrumentIsWhole) {
  for (const uint32_t header : {29u, 33u}) {
    XmFileModule m = blank_module(2, 8);
    XmFileInstrument empty;
    empty.name = "empty";
    empty.stored_header_size = header;
    m.instruments = {instrument_with(flat_sample(16, 9)), empty};
    const std::vector<uint8_t> whole = xm_write(m);
    std::vector<uint8_t> padded = whole;
    padded.resize(whole.size() + 230, 0);
    ASSERT_TRUE(load_bytes(padded)) << header;
    const XmInstrument first = module().instruments[0], last = module().instruments[1];
    const std::vector<int16_t> data(first.samples[0]->data, first.samples[0]->data + 17);

    ASSERT_TRUE(load_bytes(whole)) << header;
    EXPECT_EQ(module().notes.cut, XmCut::none) << header;
    EXPECT_STREQ(module().notes.instrument_names[1], "empty");
    EXPECT_EQ(std::memcmp(module().instruments[1].sample_map, last.sample_map,
                          sizeof(XmInstrument) - offsetof(XmInstrument, sample_map)),
              0)
        << header;
    EXPECT_EQ(
        std::vector<int16_t>(module().instruments[0].samples[0]->data, module().instruments[0].samples[0]->data + 17),
        data)
        << header;
    EXPECT_EQ(module().instruments[1].sample_count, 0);

    // Without the high byte of the sample count the header is cut; the unused sample header
    // size after it (bytes 29 to 32) is not needed.
    const std::vector<uint8_t> short_one(whole.begin(), whole.end() - (header - 28));
    ASSERT_TRUE(load_bytes(short_one)) << header;
    EXPECT_EQ(module().notes.cut, XmCut::instruments) << header << " cut at 28";
    if (header == 33) {
      ASSERT_TRUE(load_bytes(std::vector<uint8_t>(whole.begin(), whole.end() - 4)));
      EXPECT_EQ(module().notes.cut, XmCut::none) << "cut at 29";
    }
  }
  song_unload(test_player());
}

// What the loader notes for tools besides the song: names as text, and the part of the module
// in which the bytes ran out, the same from memory and from a file.
TEST(XmLoader, NamesAndWhereTheBytesRanOut) {
  XmFileModule m = blank_module(2, 8);
  m.tracker = "FastTracker v2.00   ";
  m.patterns[0].at(7, 1, 2).note = 49;
  XmFileSample s = flat_sample(6, 10);
  s.name =
      "a\x01"
      "b\xFF c  ";
  m.instruments = {instrument_with(s), instrument_with(s)};
  m.instruments[0].name = "  Lead  ";
  m.instruments[1].name = std::string(22, 'x');
  const std::vector<uint8_t> whole = xm_write(m);
  ASSERT_TRUE(load_bytes(whole));
  EXPECT_STREQ(module().notes.tracker, "FastTracker v2.00");
  EXPECT_STREQ(module().notes.instrument_names[0], "  Lead");
  EXPECT_STREQ(module().notes.instrument_names[1], std::string(22, 'x').c_str());
  EXPECT_STREQ(module().notes.sample_names[1][0], "ab c");

  const struct {
    size_t bytes;
    XmCut cut;
  } cases[] = {
      {336 + 9 + 3, XmCut::patterns},
      {whole.size() - 3, XmCut::instruments},
      {whole.size(), XmCut::none},
  };
  char path[] = "/tmp/quor_notes_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const auto& c : cases) {
    ASSERT_LE(c.bytes, whole.size());
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.bytes));
    ASSERT_TRUE(load_bytes(cut)) << c.bytes;
    EXPECT_EQ(module().notes.cut, c.cut) << c.bytes << " bytes from memory";
    std::FILE* f = std::fopen(path, "wb");
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
    ASSERT_NE(song_load_file(test_player(), path), 0) << c.bytes;
    EXPECT_EQ(module().notes.cut, c.cut) << c.bytes << " bytes from a file";
  }
  unlink(path);
  song_unload(test_player());
}

TEST(XmLoader, FailuresSayWhy) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  cases.push_back({"not XM", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, "not a module of a format the player knows (XM, MOD, S3M, IT)"});
  cases.push_back({"empty", {}, "not a module of a format the player knows (XM, MOD, S3M, IT)"});
  {
    XmFileModule m = blank_module();
    XmFileInstrument in = instrument_with(flat_sample(2, 0));
    in.stored_sample_count = 17;
    m.instruments = {instrument_with(flat_sample(2, 0)), in};
    cases.push_back({"17 samples", xm_write(m), "instrument 2 has 17 samples (at most 16)"});
  }
  {
    XmFileModule m = blank_module();
    XmFileSample s;
    s.is_16bit = true;
    s.packing = 0xAD;
    s.raw_data = std::vector<uint8_t>(20, 0);
    m.instruments = {instrument_with(s)};
    cases.push_back({"16-bit ADPCM", xm_write(m), "sample 1 of instrument 1 is marked 16-bit ADPCM"});
  }
  {
    // Each sample claims 100 MB of frames, 200 MB as 16-bit values; the second passes the limit.
    XmFileModule m = blank_module();
    XmFileSample s = flat_sample(4, 0);
    s.stored_length = 100000000;
    XmFileInstrument in;
    in.samples = {s, s, s};
    m.instruments = {in};
    cases.push_back({"samples too large", xm_write(m), "the module needs more than 256 MiB of memory"});
  }
  {
    // 200 patterns of 65535 rows of 32 channels: about 2 GB of cells.
    XmFileModule m = blank_module(32, 1);
    m.patterns[0].stored_rows = 65535;
    m.patterns[0].stored_packed_size = 0;
    m.patterns[0].cells.clear();
    m.patterns.resize(200, m.patterns[0]);
    cases.push_back({"patterns too large", xm_write(m), "the module needs more than 256 MiB of memory"});
  }
  for (const Case& c : cases) {
    EXPECT_FALSE(load_bytes(c.bytes)) << c.name;
    EXPECT_EQ(std::string(test_player().error), c.reason) << c.name;
    EXPECT_EQ(module().heap.blocks, nullptr) << c.name;
    EXPECT_STREQ(module().title, "") << c.name;
  }
}

TEST(XmSource, MemoryReadsAndSeeksStopAtTheEnd) {
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  XmSource s{};
  s.kind = SourceKind::memory;
  s.data = bytes;
  s.size = 6;
  uint8_t out[4] = {9, 9, 9, 9};
  source_read(s, out, 4);
  EXPECT_EQ(source_seek(s, 0, 1), 4u);
  EXPECT_FALSE(s.short_read);
  // Two bytes are left: they are copied, the rest stays, the position moves by the request.
  source_read(s, out, 4);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(s.position, 8u);
  EXPECT_TRUE(s.short_read);
  out[0] = 9;
  source_read(s, out, 1);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(s.position, 8u);
  // Asking for the position cuts it to the end.
  EXPECT_EQ(source_seek(s, 0, 1), 6u);
  EXPECT_EQ(source_seek(s, 2, 0), 2u);
  EXPECT_EQ(source_seek(s, 3, 1), 5u);
  EXPECT_EQ(source_seek(s, 100, 0), 6u);
}

TEST(XmSource, FileSourceLoadsLikeMemoryAndReportsMissingFiles) {
  XmFileModule m = blank_module(4, 16);
  m.title = "from a file";
  m.patterns[0].at(3, 2, 4).note = 50;
  m.instruments = {instrument_with(flat_sample(100, 7))};
  const std::string path = testing::TempDir() + "xm_source_test.xm";
  ASSERT_EQ(file_write_whole(path, xm_write(m)), "");
  Player& p = fresh_player();
  ASSERT_NE(song_load_file(p, path.c_str()), 0) << p.error;
  EXPECT_STREQ(module().title, "from a file");
  EXPECT_EQ(cell_at(0, 3, 2).note, 50);
  EXPECT_EQ(module().instruments[0].samples[0]->data[99], 7 * 256);
  EXPECT_EQ(p.source.file, nullptr);  // closed after the load
  std::remove(path.c_str());

  EXPECT_EQ(song_load_file(p, path.c_str()), 0);
  EXPECT_EQ(std::string(p.error), "cannot open: No such file or directory");
  EXPECT_FALSE(p.loaded);
  EXPECT_EQ(song_load_file(p, testing::TempDir().c_str()), 0);
  EXPECT_EQ(std::string(p.error), "cannot read: Is a directory");
  // A path is no resource name: program files hold no resources here.
  EXPECT_EQ(song_load_resource(p, nullptr, path.c_str()), 0);
  EXPECT_EQ(std::string(p.error), "no such raw-data resource");
}
}  // namespace
