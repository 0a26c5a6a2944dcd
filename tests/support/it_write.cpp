// SPDX-License-Identifier: MIT
#include "tests/support/it_write.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// Turns a module description into the bytes of an IT file. it_write appends the parts one after
// another to a growing buffer, reserves the offset tables early and fills in an offset when the
// part it points to is about to be appended. The helpers either write little-endian fields into a
// block that must already be large enough, or return a finished block for a pattern, an instrument
// or a sample's data. The `stored_*` overrides replace a field's derived value but not the data
// around it.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Longer text is cut at `size`, and a full field then has no terminator; shorter text leaves the
// bytes after it as they were, zero in a fresh block.
void put_text(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t size) {
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), size));
}

std::vector<uint8_t> pack_pattern(const ItFilePattern& pattern, int32_t channels) {
  if (pattern.raw) return *pattern.raw;
  if (!pattern.cells.empty() && pattern.cells.size() != static_cast<size_t>(pattern.rows * channels))
    throw std::invalid_argument("a pattern's cells are not rows x the channels");
  std::vector<uint8_t> out;
  // Each channel's last mask and fields, so repeats are written as IT writes them.
  uint8_t last_mask[64] = {};
  ItFileCell last[64];
  for (auto& c : last) c = ItFileCell{};
  bool seen[64] = {};
  for (int32_t row = 0; row < pattern.rows; ++row) {
    for (int32_t c = 0; c < channels && !pattern.cells.empty(); ++c) {
      const ItFileCell& cell = pattern.cells[static_cast<size_t>(row * channels + c)];
      uint8_t mask = 0;
      // Low bits say which fields follow, high bits that the channel's last value is reused. On
      // channel 0, C-5 with instrument 1 gives mask 3 and bytes 129, 3, 60, 1; the same cell again
      // gives mask 48 and bytes 129, 48; a third time the single byte 1.
      if (cell.note != it_no_note) mask |= cell.note == last[c].note && seen[c] ? 16 : 1;
      if (cell.instrument != 0) mask |= cell.instrument == last[c].instrument && seen[c] ? 32 : 2;
      if (cell.volume != 255) mask |= cell.volume == last[c].volume && seen[c] ? 64 : 4;
      if (cell.command != 0 || cell.info != 0)
        mask |= cell.command == last[c].command && cell.info == last[c].info && seen[c] ? 128 : 8;
      if (mask == 0) continue;
      // Channel numbers start at 1, since a 0 ends the row; bit 7 says that a mask byte follows.
      if (mask == last_mask[c] && seen[c]) {
        out.push_back(static_cast<uint8_t>(c + 1));
      } else {
        out.push_back(static_cast<uint8_t>((c + 1) | 128));
        out.push_back(mask);
      }
      last_mask[c] = mask;
      seen[c] = true;
      // A field's memory moves only when the field is written, so it matches what a reader of the
      // stream remembers.
      if (mask & 1) out.push_back(static_cast<uint8_t>(last[c].note = cell.note));
      if (mask & 2) out.push_back(last[c].instrument = cell.instrument);
      if (mask & 4) out.push_back(last[c].volume = cell.volume);
      if (mask & 8) {
        out.push_back(last[c].command = cell.command);
        out.push_back(last[c].info = cell.info);
      }
    }
    out.push_back(0);
  }
  return out;
}

// Bits, lowest first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t at = 0;
  // Appends the low n bits of v and ignores those above. A byte is added when its first bit
  // arrives, zero or not, so put(5, 3) and then put(1, 1) leave one byte, 0x0D, its unused bits
  // zero.
  void put(uint32_t v, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
      if ((at >> 3) >= bytes.size()) bytes.push_back(0);
      if ((v >> k) & 1) bytes[at >> 3] = static_cast<uint8_t>(bytes[at >> 3] | 1 << (at & 7));
      ++at;
    }
  }
};

// Whether difference d can be written as a value in width w: it fits the width's signed range
// and is none of the width's values that change the width.
bool fits(int32_t d, int32_t w, bool wide) {
  const int32_t top = wide ? 17 : 9;
  // The full width has a spare top bit as its marker, so a folded difference fits, and a search
  // upward from width 1 ends here.
  if (w == top) return true;
  const uint32_t mask = (1u << w) - 1;
  const int32_t lo = -(1 << (w - 1));
  const int32_t hi = (1 << (w - 1)) - 1;
  if (d < lo || d > hi) return false;
  const uint32_t v = static_cast<uint32_t>(d) & mask;
  // The lowest negative value is the width's escape: width 3 holds -3..3, and width 1 nothing but
  // 0.
  if (w < 7) return v != 1u << (w - 1);
  // From width 7 a band around the middle is reserved. For 8-bit data at width 7 the border is 63
  // - 4 = 59, so 60..67 are taken: 59 and -60 (stored as 68) fit, 60 and -61 (67) do not.
  const uint32_t border = ((wide ? 0xFFFFu : 0xFFu) >> (top - w)) - (wide ? 8u : 4u);
  return !(v > border && v <= border + (wide ? 16u : 8u));
}

void change_width(BitWriter& bits, int32_t& width, int32_t to, bool wide) {
  const int32_t top = wide ? 17 : 9;
  // The width in force is not a possible target, so the numbers above it move down by one: from
  // width 5, 4 is code 4 and 7 is code 6. `to` must therefore differ from `width`.
  const int32_t code = to < width ? to : to - 1;  // 1.. in the width's own numbering
  if (width < 7) {
    bits.put(1u << (width - 1), width);
    bits.put(static_cast<uint32_t>(code - 1), wide ? 4 : 3);
  } else if (width < top) {
    // Escape and target share one value: from 8 to 3 in 8-bit data the border is 127 - 4 = 123,
    // and 123 + 3 = 126 is written in 8 bits.
    const uint32_t border = ((wide ? 0xFFFFu : 0xFFu) >> (top - width)) - (wide ? 8u : 4u);
    bits.put(border + static_cast<uint32_t>(code), width);
  } else {
    // At full width the top bit marks a change and the rest hold the target less one: 9 to 3
    // writes 0x102.
    bits.put((1u << (top - 1)) | static_cast<uint32_t>(to - 1), top);
  }
  width = to;
}
}  // namespace

std::vector<uint8_t> it_pack(const std::vector<int32_t>& frames, bool wide, bool twice) {
  std::vector<uint8_t> out;
  const size_t per_block = wide ? 0x4000 : 0x8000;
  const int32_t top = wide ? 17 : 9;
  const int32_t wrap = wide ? 65536 : 256;
  // Wraps a difference into the sample's signed range: for 8 bits 100 - (-100) = 200 becomes -56,
  // and adding that to -100 modulo 256 still arrives at 100.
  auto fold = [&](int32_t x) {
    x &= wrap - 1;
    return x >= wrap / 2 ? x - wrap : x;
  };
  for (size_t first = 0; first < frames.size(); first += per_block) {
    const size_t n = std::min(per_block, frames.size() - first);
    BitWriter bits;
    // Width and both predictors start anew in each block, so a block unpacks without the one
    // before it.
    int32_t width = top;
    int32_t previous = 0;
    int32_t previous_difference = 0;
    for (size_t k = 0; k < n; ++k) {
      const int32_t value = frames[first + k];
      int32_t d = fold(value - previous);
      previous = value;
      if (twice) {
        const int32_t dd = fold(d - previous_difference);
        previous_difference = d;
        d = dd;
      }
      // The narrowest width that holds it, and a change only when the width in force cannot.
      int32_t need = 1;
      while (!fits(d, need, wide)) ++need;
      // Besides the forced change, the width is narrowed when that saves at least three bits a
      // value: a first 0 at width 9 changes to width 1. Neither case asks for the width already in
      // force, which change_width could not encode.
      if (!fits(d, width, wide) || need + 2 < width) change_width(bits, width, need, wide);
      // At full width the mask leaves out the top bit, which would otherwise turn a negative
      // difference into a width change: -1 in 8-bit data is written as 0x0FF.
      bits.put(static_cast<uint32_t>(d) & ((1u << (width < top ? width : top - 1)) - 1), width);
    }
    const size_t length = bits.bytes.size();
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
  }
  return out;
}

namespace {
void put_frames(std::vector<uint8_t>& b, const std::vector<int32_t>& frames, bool wide, bool is_signed) {
  for (const int32_t v : frames) {
    if (wide) {
      const auto u = static_cast<uint16_t>(v + (is_signed ? 0 : 32768));
      b.push_back(static_cast<uint8_t>(u));
      b.push_back(static_cast<uint8_t>(u >> 8));
    } else {
      b.push_back(static_cast<uint8_t>(v + (is_signed ? 0 : 128)));
    }
  }
}

// The sides follow one another whole, not interleaved, and each is packed on its own. `is_signed`
// plays no part in how packed data is written.
std::vector<uint8_t> sample_data(const ItFileSample& s) {
  if (s.raw_data) return *s.raw_data;
  std::vector<uint8_t> out;
  if (s.packing != ItPacking::none) {
    const bool twice = s.packing == ItPacking::it215;
    auto a = it_pack(s.frames, s.is_16bit, twice);
    out.insert(out.end(), a.begin(), a.end());
    if (!s.right.empty()) {
      auto b = it_pack(s.right, s.is_16bit, twice);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  put_frames(out, s.frames, s.is_16bit, s.is_signed);
  put_frames(out, s.right, s.is_16bit, s.is_signed);
  return out;
}

void put_envelope(std::vector<uint8_t>& b, size_t at, const ItFileEnvelope& e) {
  b[at] = static_cast<uint8_t>((e.on ? 1 : 0) | (e.loop ? 2 : 0) | (e.sustain ? 4 : 0) | (e.carry ? 8 : 0) |
                               (e.filter ? 128 : 0));
  b[at + 1] = static_cast<uint8_t>(e.nodes.size());
  b[at + 2] = e.loop_start;
  b[at + 3] = e.loop_end;
  b[at + 4] = e.sustain_start;
  b[at + 5] = e.sustain_end;
  // A node takes three bytes, the value and then the 16-bit tick. The 25th ends at byte 80 of the
  // block; one more would run into the next envelope, which starts 82 bytes on.
  for (size_t k = 0; k < e.nodes.size() && k < 25; ++k) {
    b[at + 6 + 3 * k] = static_cast<uint8_t>(e.nodes[k].second);
    put16(b, at + 7 + 3 * k, e.nodes[k].first);
  }
}

// Both formats share the 554-byte size, the name and the key table at 64. The old one keeps the
// volume envelope alone, with two-byte nodes.
std::vector<uint8_t> instrument_bytes(const ItFileInstrument& in, bool old_format) {
  std::vector<uint8_t> b(554, 0);
  put_text(b, 0, "IMPI", 4);
  put_text(b, 32, in.name, 26);
  for (int32_t k = 0; k < 120; ++k) {
    const auto key = in.keys ? (*in.keys)[static_cast<size_t>(k)] : std::pair<uint8_t, uint8_t>{static_cast<uint8_t>(k), in.sample};
    b[64 + 2 * static_cast<size_t>(k)] = key.first;
    b[65 + 2 * static_cast<size_t>(k)] = key.second;
  }
  if (old_format) {
    const ItFileEnvelope& e = in.volume;
    b[17] = static_cast<uint8_t>((e.on ? 1 : 0) | (e.loop ? 2 : 0) | (e.sustain ? 4 : 0));
    b[18] = e.loop_start;
    b[19] = e.loop_end;
    b[20] = e.sustain_start;
    b[21] = e.sustain_end;
    put16(b, 24, in.fadeout);
    b[26] = in.new_note_action;
    b[27] = in.duplicate_check;
    // The old layout gets no node count here, so the slots' ticks are first filled with 0xFF and
    // the real nodes then overwrite the front.
    for (size_t k = 0; k < 25; ++k) b[504 + 2 * k] = 0xFF;
    for (size_t k = 0; k < e.nodes.size() && k < 25; ++k) {
      b[504 + 2 * k] = static_cast<uint8_t>(e.nodes[k].first);
      b[505 + 2 * k] = static_cast<uint8_t>(e.nodes[k].second);
    }
    return b;
  }
  b[17] = in.new_note_action;
  b[18] = in.duplicate_check;
  b[19] = in.duplicate_action;
  put16(b, 20, in.fadeout);
  b[22] = static_cast<uint8_t>(in.pitch_pan_separation);
  b[23] = in.pitch_pan_centre;
  b[24] = in.global_volume;
  b[25] = in.default_pan;
  b[26] = in.random_volume;
  b[27] = in.random_pan;
  b[58] = in.filter_cutoff;
  b[59] = in.filter_resonance;
  put_envelope(b, 304, in.volume);
  put_envelope(b, 386, in.panning);
  put_envelope(b, 468, in.pitch);
  return b;
}
}  // namespace

std::vector<uint8_t> it_write(const ItFileModule& m) {
  if (m.channels < 1 || m.channels > 64) throw std::invalid_argument("an IT module has 1..64 channels");
  std::vector<uint8_t> b(192, 0);
  put_text(b, 0, m.tag ? *m.tag : std::string("IMPM"), 4);
  put_text(b, 4, m.title, 26);
  b[30] = 4;
  b[31] = 16;
  const auto orders = m.orders;
  put16(b, 32, m.stored_order_count ? *m.stored_order_count : static_cast<uint32_t>(orders.size()));
  const auto instruments = static_cast<uint32_t>(m.instrument_list.size());
  const auto samples = static_cast<uint32_t>(m.samples.size());
  const auto patterns = static_cast<uint32_t>(m.patterns.size());
  put16(b, 34, m.stored_instrument_count ? *m.stored_instrument_count : instruments);
  put16(b, 36, m.stored_sample_count ? *m.stored_sample_count : samples);
  put16(b, 38, m.stored_pattern_count ? *m.stored_pattern_count : patterns);
  put16(b, 40, m.version);
  put16(b, 42, m.compatible);
  put16(b, 44, (m.stereo ? 1u : 0u) | (m.instruments ? 4u : 0u) | (m.linear ? 8u : 0u) | (m.old_effects ? 16u : 0u) |
                   (m.compatible_gxx ? 32u : 0u));
  put16(b, 46, m.message.empty() ? 0u : 1u);
  b[48] = m.global_volume;
  b[49] = m.mix_volume;
  b[50] = m.speed;
  b[51] = m.tempo;
  b[52] = m.separation;
  for (int32_t c = 0; c < 64; ++c) {
    const uint8_t standard = c < m.channels ? static_cast<uint8_t>(c % 2 == 0 ? 16 : 48) : static_cast<uint8_t>(32 | 128);
    b[64 + static_cast<size_t>(c)] = m.channel_pan ? (*m.channel_pan)[static_cast<size_t>(c)] : standard;
    b[128 + static_cast<size_t>(c)] = m.channel_volume ? (*m.channel_volume)[static_cast<size_t>(c)] : 64;
  }
  b.insert(b.end(), orders.begin(), orders.end());
  // Offsets of instruments, samples and patterns, in that order, start right after the orders.
  // it_tone_module has 3 orders, 3 samples and 2 patterns: tables at 192 + 3 = 195, first sample
  // header at 195 + 20 = 215.
  const size_t tables = b.size();
  b.resize(tables + 4 * (instruments + samples + patterns));
  if (!m.message.empty()) {
    std::string text = m.message;
    std::replace(text.begin(), text.end(), '\n', '\r');
    put16(b, 54, static_cast<uint32_t>(text.size() + 1));
    put32(b, 56, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
  }
  const bool old_format = m.compatible < 0x200;
  for (uint32_t i = 0; i < instruments; ++i) {
    put32(b, tables + 4 * i, static_cast<uint32_t>(b.size()));
    const auto bytes = instrument_bytes(m.instrument_list[i], old_format);
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  // Sample data comes after the patterns, so its place is not known yet; the header positions are
  // kept to fill in the pointer at byte 72 later.
  std::vector<size_t> headers;
  for (uint32_t i = 0; i < samples; ++i) {
    const ItFileSample& s = m.samples[i];
    if (!s.right.empty() && s.right.size() != s.frames.size()) throw std::invalid_argument("a stereo side of another length");
    put32(b, tables + 4 * (instruments + i), static_cast<uint32_t>(b.size()));
    headers.push_back(b.size());
    std::vector<uint8_t> h(80, 0);
    put_text(h, 0, "IMPS", 4);
    put_text(h, 4, s.filename, 12);
    h[17] = s.global_volume;
    h[18] = static_cast<uint8_t>((s.frames.empty() && !s.raw_data ? 0 : 1) | (s.is_16bit ? 2 : 0) | (s.right.empty() ? 0 : 4) |
                                 (s.packing != ItPacking::none ? 8 : 0) | (s.loop ? 16 : 0) | (s.sustain ? 32 : 0) |
                                 (s.ping_pong ? 64 : 0) | (s.sustain_ping_pong ? 128 : 0));
    h[19] = s.volume;
    put_text(h, 20, s.name, 26);
    h[46] = s.stored_convert ? *s.stored_convert
                             : static_cast<uint8_t>((s.is_signed ? 1 : 0) | (s.packing == ItPacking::it215 ? 4 : 0));
    h[47] = s.default_pan;
    put32(h, 48, s.stored_length ? *s.stored_length : static_cast<uint32_t>(s.frames.size()));
    put32(h, 52, s.loop_start);
    put32(h, 56, s.loop_end);
    put32(h, 60, s.c5speed);
    put32(h, 64, s.sustain_start);
    put32(h, 68, s.sustain_end);
    h[76] = s.vibrato_speed;
    h[77] = s.vibrato_depth;
    h[78] = s.vibrato_rate;
    h[79] = s.vibrato_type;
    b.insert(b.end(), h.begin(), h.end());
  }
  for (uint32_t i = 0; i < patterns; ++i) {
    const ItFilePattern& pattern = m.patterns[i];
    // The offset stays 0, which IT reads as an empty pattern of 64 rows; `rows` has no effect
    // then.
    if (pattern.cells.empty() && !pattern.raw) continue;
    put32(b, tables + 4 * (instruments + samples + i), static_cast<uint32_t>(b.size()));
    const auto data = pack_pattern(pattern, m.channels);
    std::vector<uint8_t> h(8, 0);
    put16(h, 0, pattern.stored_length ? *pattern.stored_length : static_cast<uint32_t>(data.size()));
    put16(h, 2, static_cast<uint32_t>(pattern.rows));
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  for (uint32_t i = 0; i < samples; ++i) {
    const ItFileSample& s = m.samples[i];
    put32(b, headers[i] + 72, s.stored_pointer ? *s.stored_pointer : static_cast<uint32_t>(b.size()));
    const auto data = sample_data(s);
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}
