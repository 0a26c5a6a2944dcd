// SPDX-License-Identifier: MIT
#include "tests/support/xm_write.h"

#include "tools/out_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
// Appends to a vector it only refers to, so that vector must outlive it. Since it keeps no
// position of its own, xm_write can mix these calls with direct resizes and inserts on the same
// vector.
struct Bytes {
  std::vector<uint8_t>& out;
  void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
  // Low byte first, with higher bits dropped: 0x0104 goes out as 04 01.
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  // Exactly n bytes: the text cut or padded with pad.
  void text(const std::string& s, size_t n, uint8_t pad) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
  }
  void zeros(size_t n) { out.insert(out.end(), n, 0); }
  void put_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// Always throws, so callers need no return after it and the half-built bytes are discarded.
void fail(const std::string& what) { throw std::invalid_argument("xm_write: " + what); }

// The packed form is a mask byte with bit 7 set, then the non-zero fields in order. Note 49 on
// instrument 1 with the rest zero gives 0x83, 49, 1; a blank cell is the single byte 0x80.
void write_cell(Bytes& b, const XmFileCell& c, bool plain) {
  const uint8_t v[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
  if (plain) {
    // Without the packing byte the note itself leads, so it must not have bit 7 set.
    if (c.note & 0x80) fail("a plain cell cannot hold a note of 128 or more");
    for (uint8_t x : v) b.u8(x);
    return;
  }
  uint8_t mask = 0;
  for (int i = 0; i < 5; ++i)
    if (v[i] != 0) mask = static_cast<uint8_t>(mask | (1 << i));
  // A full cell costs the same either way; the plain form is one byte shorter.
  if (mask == 0x1F && !(c.note & 0x80)) {
    for (uint8_t x : v) b.u8(x);
    return;
  }
  // A full cell whose note has bit 7 set also ends here, as 0xFF and its five bytes, because a
  // leading note of that kind would read as a mask.
  b.u8(0x80u | mask);
  for (int i = 0; i < 5; ++i)
    if (v[i] != 0) b.u8(v[i]);
}

// The table always fills 48 bytes: 4 points take 16 and zeros the other 32. The size check has to
// come first, as the unsigned 12 - size would wrap.
void write_envelope_points(Bytes& b, const XmFileEnvelope& e) {
  if (e.points.size() > 12) fail("more than 12 envelope points");
  for (const XmFilePoint& p : e.points) {
    b.u16(p.x);
    b.u16(p.y);
  }
  b.zeros((12 - e.points.size()) * 4);
}

// An override changes the count byte alone; the points written stay the real ones.
uint8_t envelope_count(const XmFileEnvelope& e) {
  return e.stored_count ? *e.stored_count : static_cast<uint8_t>(e.points.size());
}

// The sample's data as stored: differences of consecutive values, the first to 0.
std::vector<uint8_t> sample_bytes(const XmFileSample& s) {
  // Raw data wins before the packing is looked at, so ADPCM passes when it is supplied.
  if (s.raw_data) return *s.raw_data;
  if (s.packing == 0xAD) fail("ADPCM sample data must be given as raw data");
  std::vector<uint8_t> out;
  Bytes b{out};
  uint16_t previous = 0;
  for (int16_t f : s.frames) {
    if (s.is_16bit) {
      const auto v = static_cast<uint16_t>(f);
      b.u16(static_cast<uint16_t>(v - previous));
      previous = v;
    } else {
      // Differences wrap modulo 256, and a reader's wrapping sum restores the values: frames -100,
      // -63 are bytes 156, 193 and are stored as 156, 37.
      const auto v = static_cast<uint8_t>(f);
      b.u8(static_cast<uint8_t>(v - previous));
      previous = v;
    }
  }
  return out;
}
}  // namespace

XmFilePattern xm_pattern_blank(int32_t rows, int32_t channels) {
  XmFilePattern p;
  p.rows = static_cast<uint16_t>(rows);
  p.cells.assign(static_cast<size_t>(rows) * static_cast<size_t>(channels), XmFileCell{});
  return p;
}

std::vector<uint8_t> xm_write(const XmFileModule& m) {
  if (m.orders.size() > 256) fail("more than 256 orders");
  if (m.instruments.size() > 255) fail("more than 255 instruments");
  if (m.patterns.size() > 65535) fail("more than 65535 patterns");
  std::vector<uint8_t> out;
  Bytes b{out};

  b.text("Extended Module: ", 17, 0);
  b.text(m.title, 20, 0);
  b.u8(0x1A);
  b.text(m.tracker, 20, ' ');
  b.u16(m.version);
  // 276 counts this field itself (4), eight 16-bit fields (16) and the 256-byte order table. The
  // text and version before it take 60 bytes.
  const uint32_t header_size = m.stored_header_size ? *m.stored_header_size : 276;
  b.u32(header_size);
  b.u16(m.stored_song_length ? *m.stored_song_length : static_cast<uint32_t>(m.orders.size()));
  b.u16(m.restart_position);
  b.u16(m.channels);
  b.u16(m.stored_pattern_count ? *m.stored_pattern_count : static_cast<uint32_t>(m.patterns.size()));
  b.u16(m.stored_instrument_count ? *m.stored_instrument_count : static_cast<uint32_t>(m.instruments.size()));
  b.u16(m.flags);
  b.u16(m.speed);
  b.u16(m.bpm);
  for (size_t i = 0; i < 256; ++i) b.u8(i < m.orders.size() ? m.orders[i] : 0);
  // A header size other than the usual 276 moves the first pattern; pad or cut to match.
  out.resize(60 + static_cast<size_t>(header_size), 0);

  for (const XmFilePattern& p : m.patterns) {
    const size_t start = out.size();
    const uint32_t header_length = p.header_length ? *p.header_length : 9;
    // A shorter length would make the resize below cut off fields just written, and the packed
    // size patched in at offsets 7 and 8 would land outside the header.
    if (header_length < 9) fail("a pattern header shorter than its 9 bytes");
    b.u32(header_length);
    b.u8(0);
    b.u16(p.stored_rows ? *p.stored_rows : p.rows);
    b.u16(0);  // packed size, filled in below
    out.resize(start + header_length, 0);
    if (!p.cells.empty()) {
      // Checked against the real row count, so a pattern with a false stored_rows still passes.
      if (p.cells.size() != static_cast<size_t>(p.rows) * m.channels) fail("pattern cells are not rows x channels");
      for (const XmFileCell& c : p.cells) write_cell(b, c, m.plain_cells);
    }
    const size_t packed = out.size() - start - header_length;
    if (packed > 0xFFFF) fail("pattern data larger than 65535 bytes");
    const uint32_t stored = p.stored_packed_size ? *p.stored_packed_size : static_cast<uint32_t>(packed);
    // Patched only now because the size is known once the cells are packed: 64 rows of 8 blank
    // cells make 512 bytes, stored as 00 02.
    out[start + 7] = static_cast<uint8_t>(stored);
    out[start + 8] = static_cast<uint8_t>(stored >> 8);
  }

  for (const XmFileInstrument& ins : m.instruments) {
    if (ins.samples.size() > 255) fail("more than 255 samples in an instrument");
    const size_t start = out.size();
    // The whole 263-byte header is written below in either case, and the resize after it cuts it
    // to 29 bytes for an instrument without samples, just past the sample count.
    const uint32_t size = ins.stored_header_size ? *ins.stored_header_size : (ins.samples.empty() ? 29 : 263);
    b.u32(size);
    b.text(ins.name, 22, 0);
    b.u8(0);
    b.u16(ins.stored_sample_count ? *ins.stored_sample_count : static_cast<uint32_t>(ins.samples.size()));
    // The size of one sample header: three 32-bit fields, six single bytes and a 22-byte name.
    b.u32(40);
    for (uint8_t s : ins.sample_map) b.u8(s);
    write_envelope_points(b, ins.volume_envelope);
    write_envelope_points(b, ins.panning_envelope);
    b.u8(envelope_count(ins.volume_envelope));
    b.u8(envelope_count(ins.panning_envelope));
    b.u8(ins.volume_envelope.sustain);
    b.u8(ins.volume_envelope.loop_start);
    b.u8(ins.volume_envelope.loop_end);
    b.u8(ins.panning_envelope.sustain);
    b.u8(ins.panning_envelope.loop_start);
    b.u8(ins.panning_envelope.loop_end);
    b.u8(ins.volume_envelope.type);
    b.u8(ins.panning_envelope.type);
    b.u8(ins.vibrato_type);
    b.u8(ins.vibrato_sweep);
    b.u8(ins.vibrato_depth);
    b.u8(ins.vibrato_rate);
    b.u16(ins.fadeout);
    b.zeros(22);  // reserved
    out.resize(start + size, 0);

    // Encoded data waits here because all of an instrument's sample headers come before the first
    // sample's data.
    std::vector<std::vector<uint8_t>> data;
    for (const XmFileSample& s : ins.samples) {
      data.push_back(sample_bytes(s));
      // Loop bounds are given in frames but stored in bytes: in 16 bits, start 100 and length 800
      // become 200 and 1600. Overrides are already bytes and are not scaled.
      const uint32_t unit = s.is_16bit ? 2 : 1;
      b.u32(s.stored_length ? *s.stored_length : static_cast<uint32_t>(data.back().size()));
      b.u32(s.stored_loop_start ? *s.stored_loop_start : s.loop_start * unit);
      b.u32(s.stored_loop_length ? *s.stored_loop_length : s.loop_length * unit);
      b.u8(s.volume);
      b.u8(static_cast<uint8_t>(s.finetune));
      b.u8(s.stored_type ? *s.stored_type : static_cast<uint32_t>((s.loop_type & 3) | (s.is_16bit ? 0x10 : 0)));
      b.u8(s.panning);
      b.u8(static_cast<uint8_t>(s.relative_note));
      b.u8(s.packing);
      b.text(s.name, 22, 0);
    }
    // The real data goes out whatever stored_length claims, so a huge stated length still makes a
    // small file.
    for (const std::vector<uint8_t>& d : data) out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

std::string file_write_whole(const std::string& path, const std::vector<uint8_t>& bytes) {
  OutFile out;
  std::string err = out.open(path);
  if (!err.empty()) return err;
  // Skipped for an empty vector, whose data() may be null; commit still runs and its result is
  // returned.
  if (!bytes.empty()) out.write(bytes.data(), bytes.size());
  return out.commit();
}
