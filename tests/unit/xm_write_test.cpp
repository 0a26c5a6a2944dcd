// SPDX-License-Identifier: MIT
#include "tests/support/xm_write.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {
// Reads a 16-bit little-endian field, low byte first. at() throws when the offset lies past the
// end, so a file that came out too short fails the test rather than reading stray memory.
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
// Two 16-bit halves, the low one first: bytes 14 01 00 00 (hex) give 0x0114 = 276.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
std::string text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// The small song behind the first two tests. Its cells are chosen for the packing: one lacks only
// the effect type, one has every field, one has just a note, and the rest are empty. Changing a
// cell changes the byte list and the sizes worked out from it.
XmFileModule two_channel_module() {
  XmFileModule m;
  m.title = "Test tune";
  m.channels = 2;
  m.speed = 4;
  m.bpm = 120;
  m.restart_position = 1;
  m.orders = {0, 1, 0};
  XmFilePattern p = xm_pattern_blank(3, 2);
  p.at(0, 0, 2) = {xm_note(4, 0), 1, 0x40, 0, 0x37};  // C-4: note 49
  p.at(1, 1, 2) = {1, 2, 3, 4, 5};                    // every field present
  p.at(2, 0, 2) = {xm_key_off, 0, 0, 0, 0};
  m.patterns.push_back(p);
  m.patterns.push_back(XmFilePattern{});  // 64 rows, no data
  return m;
}
}  // namespace

TEST(XmWrite, SongHeaderAndPackedPatterns) {
  const std::vector<uint8_t> b = xm_write(two_channel_module());
  EXPECT_EQ(text(b, 0, 17), "Extended Module: ");
  EXPECT_EQ(text(b, 17, 9), "Test tune");
  EXPECT_EQ(b[26], 0);  // title padded with zeros
  EXPECT_EQ(b[37], 0x1A);
  EXPECT_EQ(le16(b, 58), 0x0104u);
  // The header size is counted from its own field at offset 60, so 60 + 276 = 336 is where the
  // first pattern starts.
  EXPECT_EQ(le32(b, 60), 276u);
  EXPECT_EQ(le16(b, 64), 3u);  // song length
  EXPECT_EQ(le16(b, 66), 1u);  // restart
  EXPECT_EQ(le16(b, 68), 2u);  // channels
  EXPECT_EQ(le16(b, 70), 2u);  // patterns
  EXPECT_EQ(le16(b, 72), 0u);  // instruments
  EXPECT_EQ(le16(b, 74), 1u);  // linear table
  EXPECT_EQ(le16(b, 76), 4u);
  EXPECT_EQ(le16(b, 78), 120u);
  EXPECT_EQ(b[80], 0);
  EXPECT_EQ(b[81], 1);
  EXPECT_EQ(b[82], 0);
  // The order table takes 256 bytes, 80 to 335, whatever the song length; entries after the three
  // orders stay zero.
  EXPECT_EQ(b[335], 0);

  // First pattern right after the 336 bytes of header: 9-byte header, then the packed cells.
  size_t at = 336;
  EXPECT_EQ(le32(b, at), 9u);
  EXPECT_EQ(b[at + 4], 0);
  EXPECT_EQ(le16(b, at + 5), 3u);
  // A packed cell opens with 0x80 plus one bit for each field that follows: 1 note, 2 instrument,
  // 4 volume, 8 effect type, 16 parameter. A cell with all five fields goes without that byte,
  // which works because its note is below 0x80.
  const std::vector<uint8_t> cells = {
      0x80 | 0x01 | 0x02 | 0x04 | 0x10,
      49,
      1,
      0x40,
      0x37,  // row 0 ch 0: no effect type byte
      0x80,  // row 0 ch 1: empty
      0x80,  // row 1 ch 0: empty
      1,
      2,
      3,
      4,
      5,  // row 1 ch 1: full cell, no packing byte
      0x81,
      97,    // row 2 ch 0: key off
      0x80,  // row 2 ch 1
  };
  // 5 + 1 + 1 + 5 + 2 + 1 = 15 bytes for the six cells.
  EXPECT_EQ(le16(b, at + 7), cells.size());
  EXPECT_EQ(
      std::vector<uint8_t>(b.begin() + static_cast<long>(at + 9), b.begin() + static_cast<long>(at + 9 + cells.size())),
      cells);
  // 336 + 9 + 15 = 360, the header of the second pattern.
  at += 9 + cells.size();
  // The pattern without cells: 64 rows and packed size 0, nothing after its header.
  EXPECT_EQ(le16(b, at + 5), 64u);
  EXPECT_EQ(le16(b, at + 7), 0u);
  EXPECT_EQ(b.size(), at + 9);
}

TEST(XmWrite, PlainCellsAndOverrides) {
  XmFileModule m = two_channel_module();
  m.plain_cells = true;
  // The first pattern moves with the stored size: 60 + 280 = 340.
  m.stored_header_size = 280;  // four bytes more before the first pattern
  m.stored_song_length = 300;
  // Only the stored number changes. The cells are still written in full, as the file size at the
  // end of the test shows.
  m.patterns[0].stored_packed_size = 7;
  const std::vector<uint8_t> b = xm_write(m);
  EXPECT_EQ(le16(b, 64), 300u);
  const size_t at = 60 + 280;
  EXPECT_EQ(le16(b, at + 7), 7u);
  // The first ten bytes are row 0: a zero effect type is written out here, and the empty cell is
  // five zeros.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + static_cast<long>(at + 9), b.begin() + static_cast<long>(at + 19)),
            (std::vector<uint8_t>{49, 1, 0x40, 0, 0x37, 0, 0, 0, 0, 0}));
  // Six cells of five bytes follow the first header, then the bare header of the empty pattern:
  // 340 + 9 + 30 + 9 = 388.
  EXPECT_EQ(b.size(), at + 9 + 6 * 5 + 9);
}

TEST(XmWrite, InstrumentsSamplesAndDeltas) {
  XmFileModule m;
  m.channels = 1;
  m.patterns.push_back(xm_pattern_blank(1, 1));
  XmFileInstrument a;
  a.name = "lead";
  a.sample_map[0] = 0;
  a.sample_map[95] = 1;
  a.volume_envelope.points = {{0, 64}, {14, 0}};
  a.volume_envelope.type = 3;
  a.volume_envelope.sustain = 1;
  a.panning_envelope.points = {{0, 32}, {5, 40}, {10, 20}};
  a.panning_envelope.type = 5;
  a.panning_envelope.loop_start = 1;
  a.panning_envelope.loop_end = 2;
  a.vibrato_type = 1;
  a.vibrato_sweep = 2;
  a.vibrato_depth = 3;
  a.vibrato_rate = 4;
  a.fadeout = 0x1234;
  XmFileSample s8;
  s8.frames = {1, 2, 3, -1, 127, -128};
  s8.loop_type = 1;
  s8.loop_start = 2;
  s8.loop_length = 3;
  s8.volume = 48;
  s8.finetune = -28;
  s8.relative_note = 29;
  s8.panning = 0x80;
  XmFileSample s16;
  s16.is_16bit = true;
  s16.frames = {256, 512, -32768, 32767};
  s16.loop_type = 2;
  s16.loop_start = 1;
  s16.loop_length = 2;
  a.samples = {s8, s16};
  XmFileInstrument empty;  // no samples: a 29-byte header
  m.instruments = {a, empty};

  const std::vector<uint8_t> b = xm_write(m);
  EXPECT_EQ(le16(b, 72), 2u);
  // 336 + 9 + 1 = 346. Every offset below builds on this one, so another cell in the pattern would
  // shift them all.
  const size_t ins = 336 + 9 + 1;  // one packed empty cell
  EXPECT_EQ(le32(b, ins), 263u);
  EXPECT_EQ(text(b, ins + 4, 4), "lead");
  EXPECT_EQ(le16(b, ins + 27), 2u);
  // Size of one sample header, which is why the second sample's fields are found 40 bytes after
  // the first's.
  EXPECT_EQ(le32(b, ins + 29), 40u);
  EXPECT_EQ(b[ins + 33], 0);
  EXPECT_EQ(b[ins + 33 + 95], 1);
  // The 96-byte sample map ends at 33 + 96 = 129. Each envelope then has 48 bytes, 12 points of
  // two 16-bit values, so panning starts at 177.
  EXPECT_EQ(le16(b, ins + 129), 0u);
  EXPECT_EQ(le16(b, ins + 131), 64u);
  EXPECT_EQ(le16(b, ins + 133), 14u);
  EXPECT_EQ(le16(b, ins + 135), 0u);
  EXPECT_EQ(le16(b, ins + 177 + 4), 5u);
  EXPECT_EQ(le16(b, ins + 177 + 6), 40u);
  // Point counts, volume before panning; the two envelope types at 233 and 234 keep the same
  // order.
  EXPECT_EQ(b[ins + 225], 2);
  EXPECT_EQ(b[ins + 226], 3);
  EXPECT_EQ(b[ins + 227], 1);
  EXPECT_EQ(b[ins + 231], 1);
  EXPECT_EQ(b[ins + 232], 2);
  EXPECT_EQ(b[ins + 233], 3);
  EXPECT_EQ(b[ins + 234], 5);
  EXPECT_EQ(b[ins + 235], 1);
  EXPECT_EQ(b[ins + 238], 4);
  EXPECT_EQ(le16(b, ins + 239), 0x1234u);

  // The sample headers stand together after the 263-byte instrument header, and the sample data
  // comes only after the last of them.
  const size_t h = ins + 263;
  EXPECT_EQ(le32(b, h), 6u);
  EXPECT_EQ(le32(b, h + 4), 2u);
  EXPECT_EQ(le32(b, h + 8), 3u);
  EXPECT_EQ(b[h + 12], 48);
  EXPECT_EQ(b[h + 13], 0xE4);  // -28
  EXPECT_EQ(b[h + 14], 1);
  EXPECT_EQ(b[h + 16], 29);
  // The 16-bit sample's sizes are in bytes.
  EXPECT_EQ(le32(b, h + 40), 8u);
  // Loop start 1 and length 2 are frames in the module; at two bytes a frame they are stored as 2
  // and 4.
  EXPECT_EQ(le32(b, h + 44), 2u);
  EXPECT_EQ(le32(b, h + 48), 4u);
  // Loop type 2 in the low bits plus 0x10, the mark of a 16-bit sample.
  EXPECT_EQ(b[h + 54], 0x12);

  // Data after both headers: differences, wrapping as bytes and as 16-bit words.
  const size_t d = h + 80;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + static_cast<long>(d), b.begin() + static_cast<long>(d + 6)),
            (std::vector<uint8_t>{1, 1, 1, 0xFC, 0x80, 0x01}));  // -128 - 127 wraps to 1
  EXPECT_EQ(le16(b, d + 6), 256u);
  EXPECT_EQ(le16(b, d + 8), 256u);
  EXPECT_EQ(le16(b, d + 10), 0x7E00u);  // -32768 - 512 wraps
  EXPECT_EQ(le16(b, d + 12), 0xFFFFu);  // 32767 - (-32768) wraps to -1
  // 6 bytes of 8-bit data and 4 words of 16-bit data, 14 in all, lie before the next instrument.
  const size_t e = d + 14;
  EXPECT_EQ(le32(b, e), 29u);
  EXPECT_EQ(le16(b, e + 27), 0u);
  EXPECT_EQ(b.size(), e + 29);
}

// Each refused fault is mended before the next is put in, so every throw can only come from the
// fault just added.
TEST(XmWrite, RefusesWhatCannotBeWritten) {
  XmFileModule m;
  m.channels = 2;
  // Three channels in the pattern against two in the module.
  m.patterns.push_back(xm_pattern_blank(4, 3));
  EXPECT_THROW(xm_write(m), std::invalid_argument);
  m.patterns[0] = xm_pattern_blank(4, 2);
  XmFileInstrument ins;
  ins.volume_envelope.points.resize(13);
  m.instruments.push_back(ins);
  EXPECT_THROW(xm_write(m), std::invalid_argument);
  // Twelve points is the most an envelope has room for, so this checks the limit from its allowed
  // side.
  m.instruments[0].volume_envelope.points.resize(12);
  EXPECT_NO_THROW(xm_write(m));
  // One more than the 256 entries of the order table.
  m.orders.assign(257, 0);
  EXPECT_THROW(xm_write(m), std::invalid_argument);
}
