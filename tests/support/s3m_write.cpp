// SPDX-License-Identifier: MIT
#include "tests/support/s3m_write.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// Low byte first, written in place: the buffer must already reach past `at + 1`.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Copies no terminator or padding, so a short text relies on the bytes after it being zero
// already.
void put_text(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t size) {
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), size));
}
// Pads to the next paragraph (16 bytes) and returns its number, the parapointer of what follows.
uint32_t paragraph(std::vector<uint8_t>& b) {
  // Rounds up, leaving an aligned size alone: 100 bytes become 112, paragraph 7, and 96 stay 96,
  // paragraph 6. The block must be appended straight after the call for the number to hold.
  b.resize((b.size() + 15) / 16 * 16);
  return static_cast<uint32_t>(b.size() / 16);
}

std::vector<uint8_t> pack(const S3mFilePattern& pattern, int32_t channels) {
  // Raw bytes skip the size check and the packing.
  if (pattern.raw) return *pattern.raw;
  if (!pattern.cells.empty() && pattern.cells.size() != static_cast<size_t>(64 * channels))
    throw std::invalid_argument("a pattern's cells are not 64 rows x the channels");
  std::vector<uint8_t> out;
  for (int32_t row = 0; row < 64; ++row) {
    // A pattern without cells still gets its 64 row ends.
    for (int32_t c = 0; c < channels && !pattern.cells.empty(); ++c) {
      const S3mFileCell& cell = pattern.cells[static_cast<size_t>(row * channels + c)];
      // The low five bits are the channel and the top three say which fields follow, in the order
      // tested below. Channel 3 with a note and a command but no volume gives 3 + 32 + 128 = 163,
      // then four bytes.
      uint8_t what = static_cast<uint8_t>(c);
      if (cell.note != s3m_no_note || cell.instrument != 0) what |= 32;
      if (cell.volume != 255) what |= 64;
      if (cell.command != 0 || cell.info != 0) what |= 128;
      // An empty cell must write nothing: on channel 0 its byte would be 0, which is the end of a
      // row.
      if ((what & 0xE0) == 0) continue;
      out.push_back(what);
      if (what & 32) {
        out.push_back(cell.note);
        out.push_back(cell.instrument);
      }
      if (what & 64) out.push_back(cell.volume);
      if (what & 128) {
        out.push_back(cell.command);
        out.push_back(cell.info);
      }
    }
    out.push_back(0);
  }
  return out;
}

void put_frames(std::vector<uint8_t>& b, const std::vector<int32_t>& frames, bool wide, bool is_unsigned) {
  for (const int32_t v : frames) {
    if (wide) {
      // Unsigned data is shifted by half the range, so -32768 becomes 0 and silence becomes 32768;
      // the 8-bit branch does the same with 128.
      const auto u = static_cast<uint16_t>(v + (is_unsigned ? 32768 : 0));
      b.push_back(static_cast<uint8_t>(u));
      b.push_back(static_cast<uint8_t>(u >> 8));
    } else {
      b.push_back(static_cast<uint8_t>(v + (is_unsigned ? 128 : 0)));
    }
  }
}
}  // namespace

// Lays out the header, orders, pointer table, optional panning, instrument headers, patterns and
// sample data in that order. Pointers are filled in as each block is placed, because its paragraph
// is known only then.
std::vector<uint8_t> s3m_write(const S3mFileModule& m) {
  if (m.channels < 0 || m.channels > 32) throw std::invalid_argument("more than 32 channels");
  const size_t orders = m.orders.size();
  const size_t instruments = m.instruments.size();
  const size_t patterns = m.patterns.size();
  std::vector<uint8_t> b(96, 0);
  put_text(b, 0, m.title, 27);
  b[28] = 0x1A;
  b[29] = 16;
  // The stored counts alter these three fields alone; the tables below are sized by the real
  // counts.
  put16(b, 32, m.stored_order_count.value_or(static_cast<uint16_t>(orders)));
  put16(b, 34, m.stored_instrument_count.value_or(static_cast<uint16_t>(instruments)));
  put16(b, 36, m.stored_pattern_count.value_or(static_cast<uint16_t>(patterns)));
  put16(b, 38, m.flags);
  put16(b, 40, m.version);
  put16(b, 42, m.sample_format);
  put_text(b, 44, m.tag.value_or("SCRM"), 4);
  b[48] = m.global_volume;
  b[49] = m.speed;
  b[50] = m.tempo;
  b[51] = static_cast<uint8_t>((m.master_volume & 0x7F) | (m.stereo ? 0x80 : 0));
  b[52] = 16;
  b[53] = m.panning ? 252 : 0;
  std::array<uint8_t, 32> settings{};
  settings.fill(255);
  // Even channels take 0 upwards and odd ones 8 upwards: channels 0 to 3 get 0, 8, 1, 9. The
  // unused entries stay 255.
  for (int32_t c = 0; c < m.channels; ++c) settings[static_cast<size_t>(c)] = static_cast<uint8_t>(c % 2 == 0 ? c / 2 : 8 + c / 2);
  if (m.channel_settings) settings = *m.channel_settings;
  std::memcpy(b.data() + 64, settings.data(), 32);
  b.insert(b.end(), m.orders.begin(), m.orders.end());
  // Kept as an offset, since growing the vector can move its storage.
  const size_t pointers = b.size();
  b.resize(b.size() + 2 * (instruments + patterns));
  if (m.panning) b.insert(b.end(), m.panning->begin(), m.panning->end());

  // Offsets of the 80-byte headers, reserved zeroed here and filled in the last loop, once the
  // sample positions are known.
  std::vector<size_t> headers;
  for (size_t i = 0; i < instruments; ++i) {
    put16(b, pointers + 2 * i, paragraph(b));
    headers.push_back(b.size());
    b.resize(b.size() + 80);
  }
  for (size_t k = 0; k < patterns; ++k) {
    put16(b, pointers + 2 * (instruments + k), paragraph(b));
    const std::vector<uint8_t> data = pack(m.patterns[k], m.channels);
    const size_t at = b.size();
    b.resize(at + 2);
    // The length counts its own two bytes as well as the packed data.
    put16(b, at, m.patterns[k].stored_length.value_or(static_cast<uint16_t>(data.size() + 2)));
    b.insert(b.end(), data.begin(), data.end());
  }
  const bool is_unsigned = m.sample_format == 2;
  for (size_t i = 0; i < instruments; ++i) {
    const S3mFileInstrument& in = m.instruments[i];
    const size_t h = headers[i];
    b[h] = in.type;
    put_text(b, h + 1, in.filename, 12);
    put_text(b, h + 48, in.name, 27);
    b[h + 28] = in.volume;
    put32(b, h + 32, in.c2spd);
    // Other types keep their header but get no sample data, loop or flags.
    if (in.type != 1) {
      put_text(b, h + 76, "SCRI", 4);
      continue;
    }
    put_text(b, h + 76, "SCRS", 4);
    if (!in.right.empty() && in.right.size() != in.frames.size())
      throw std::invalid_argument("a stereo sample's sides differ in length");
    const uint32_t data = paragraph(b);
    // An override changes only the pointer written; the data still goes at the paragraph just
    // padded to.
    const uint32_t pointer = in.stored_pointer.value_or(data);
    // The 24-bit paragraph number has its top byte first, then the low 16 bits low byte first:
    // 0x012345 is stored as 01 45 23.
    b[h + 13] = static_cast<uint8_t>(pointer >> 16);
    put16(b, h + 14, pointer & 0xFFFF);
    // Counts the frames of one side, not bytes, so stereo and 16-bit samples do not raise it.
    put32(b, h + 16, in.stored_length.value_or(static_cast<uint32_t>(in.frames.size())));
    put32(b, h + 20, in.loop_start);
    put32(b, h + 24, in.loop_end);
    b[h + 30] = in.packing;
    // Bit 0 is the loop, bit 1 stereo and bit 2 16-bit, so a looped stereo 16-bit sample has 7.
    b[h + 31] = static_cast<uint8_t>((in.loop ? 1 : 0) | (in.right.empty() ? 0 : 2) | (in.is_16bit ? 4 : 0));
    if (in.raw_data) {
      // Raw data stands in for both sides, while the length and flags above still come from the
      // description.
      b.insert(b.end(), in.raw_data->begin(), in.raw_data->end());
    } else {
      put_frames(b, in.frames, in.is_16bit, is_unsigned);
      // The right side follows the whole left side rather than alternating with it; for mono it is
      // empty and adds nothing.
      put_frames(b, in.right, in.is_16bit, is_unsigned);
    }
  }
  return b;
}
