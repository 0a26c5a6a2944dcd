// SPDX-License-Identifier: MIT
// An Impulse Tracker module into the song: the IMPM header and its channel settings, the orders
// (skip markers taken out, jumps renumbered to match), the message, the instruments in the old
// and the new format, the samples as 16-bit mono frames (a stereo sample's sides mixed, packed
// samples unpacked), and the packed patterns as cells of IT's own numbering. Everything is found
// by file offset; what an offset or a length places past the end of the file loads as empty and
// is noted.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"
#include "music/engine/source.h"

namespace quor::xm {

namespace {
constexpr uint8_t order_skip = 254;
constexpr uint8_t order_end = 255;
constexpr int32_t max_rows = 256;
// Blocks of a packed sample unpack to this many bytes of frames.
constexpr uint32_t packed_block_bytes = 0x8000;

// The load's work space, taken from the heap for the length of the load (not thread-local: the
// browser's build has no thread-local storage).
constexpr uint32_t tables_room = 257 + 4 * (255 + 255 + 256);
struct ItScratch {
  uint8_t block[65536];                 // one packed block of a sample
  int32_t frames[packed_block_bytes];   // its frames
  uint8_t data[65536];                  // one pattern's packed bytes
  uint8_t raw[65536];                   // the message
  uint8_t tables[tables_room];          // orders and offsets
};
ItScratch& scratch(Player& p) { return *static_cast<ItScratch*>(p.source.scratch); }

void note_cut(Player& p, XmCut where) {
  if (p.module.notes.cut == XmCut::none) p.module.notes.cut = where;
}

// The tracker that wrote the file, from the header's Cwt/v: Impulse Tracker's own versions are
// 0x0xxx, its successors mark theirs in the high nibble.
void tracker_name(char* out, size_t size, uint16_t cwt) {
  const uint32_t major = (cwt >> 8) & 15;
  const uint32_t minor = cwt & 0xFF;
  switch (cwt >> 12) {
    case 0: std::snprintf(out, size, "Impulse Tracker %X.%02X", major, minor); break;
    case 1: std::snprintf(out, size, "Schism Tracker"); break;
    case 5: std::snprintf(out, size, "OpenMPT %X.%02X", major, minor); break;
    default: std::snprintf(out, size, "unknown (%04X)", cwt); break;
  }
}

// Bits of a packed block, lowest first; past its end every bit reads 0 and `over` is set.
struct BitReader {
  const uint8_t* data;
  uint32_t size;
  uint32_t at;  // bits taken
  bool over;
  uint32_t take(int32_t n) {
    uint32_t v = 0;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t byte = at >> 3;
      if (byte >= size) {
        over = true;
        return v;
      }
      v |= static_cast<uint32_t>((data[byte] >> (at & 7)) & 1) << k;
      ++at;
    }
    return v;
  }
};

// One packed block into count frames of `wide` (16-bit) or 8-bit values. Each value is read in the
// width in force; some values of each width change the width instead of giving a frame (the
// narrow widths have one such value followed by the new width, the middle ones a run of values
// near the top, the widest its top bit). The values are differences, summed once (IT 2.14) or
// twice (2.15). Returns the frames given before the block ran out or went wrong.
uint32_t unpack_block(const uint8_t* block, uint32_t size, int32_t* out, uint32_t count, bool wide, bool twice) {
  BitReader bits{block, size, 0, false};
  const int32_t top = wide ? 17 : 9;
  const int32_t value_bits = top - 1;
  int32_t width = top;
  int32_t first = 0;
  int32_t second = 0;
  uint32_t n = 0;
  while (n < count) {
    if (width < 1 || width > top) break;
    uint32_t v = bits.take(width);
    if (bits.over) break;
    if (width < 7) {
      if (v == 1u << (width - 1)) {
        const int32_t next = static_cast<int32_t>(bits.take(wide ? 4 : 3)) + 1;
        width = next < width ? next : next + 1;
        continue;
      }
    } else if (width < top) {
      const uint32_t border = ((wide ? 0xFFFFu : 0xFFu) >> (top - width)) - (wide ? 8u : 4u);
      if (v > border && v <= border + (wide ? 16u : 8u)) {
        const int32_t next = static_cast<int32_t>(v - border);
        width = next < width ? next : next + 1;
        continue;
      }
    } else if (v & (1u << value_bits)) {
      width = static_cast<int32_t>((v + 1) & 0xFF);
      continue;
    }
    // A frame's difference, its sign from the top bit of the width read.
    const int32_t w = width < value_bits ? width : value_bits;
    const uint32_t mask = (1u << w) - 1;
    v &= mask;
    int32_t d = static_cast<int32_t>(v);
    if (v & (1u << (w - 1))) d -= static_cast<int32_t>(mask) + 1;
    const int32_t wrap = wide ? 65536 : 256;
    auto fold = [&](int32_t x) {
      x &= wrap - 1;
      return x >= wrap / 2 ? x - wrap : x;
    };
    first = fold(first + d);
    second = fold(second + first);
    out[n++] = twice ? second : first;
  }
  return n;
}

// The frames of one side of a packed sample: blocks, each its length and then its bits. False
// when the file ran out first (what was there is kept).
bool unpack_side(Player& p, uint32_t& offset, int32_t* out, uint32_t frames, bool wide, bool twice) {
  uint8_t* const block = scratch(p).block;
  const uint32_t per_block = packed_block_bytes / (wide ? 2 : 1);
  for (uint32_t first = 0; first < frames; first += per_block) {
    const uint32_t n = frames - first < per_block ? frames - first : per_block;
    uint8_t length_bytes[2] = {};
    if (!read_at(p, offset, length_bytes, 2)) return false;
    const uint32_t length = le16(length_bytes);
    std::memset(block, 0, length);
    const bool whole = read_at(p, offset + 2, block, length);
    offset += 2 + length;
    const uint32_t given = unpack_block(block, length, out + first, n, wide, twice);
    if (!whole || given < n) return whole;
  }
  return true;
}

// One frame's value of an 8- or 16-bit datum as 16 bits.
int32_t frame_value(const uint8_t* b, bool wide, bool is_signed, bool big_endian) {
  if (wide) {
    const uint16_t u = big_endian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : le16(b);
    return is_signed ? int32_t{static_cast<int16_t>(u)} : int32_t{u} - 32768;
  }
  return (is_signed ? int32_t{static_cast<int8_t>(b[0])} : int32_t{b[0]} - 128) * 256;
}

// The sample's frames at its file offset into s.data (s.length frames): plain or packed, a
// stereo sample's two sides (stored one after the other) mixed to one.
void read_sample_data(Player& p, XmSample& s, uint32_t offset, uint8_t flags, uint8_t convert) {
  const bool wide = (flags & 2) != 0;
  const bool stereo = (flags & 4) != 0;
  const bool packed = (flags & 8) != 0;
  const bool is_signed = (convert & 1) != 0;
  const bool big_endian = (convert & 2) != 0;
  const bool deltas = (convert & 4) != 0;
  const uint32_t width = wide ? 2 : 1;
  int32_t piece[4096];
  int32_t right[4096];
  if (packed) {
    // Packed sides unpack whole: each block's differences run on from its start.
    uint32_t at = offset;
    const uint32_t per_block = packed_block_bytes / width;
    bool whole = true;
    // A side at a time, a block at a time, into the frames; the right side is added after.
    for (int32_t side = 0; side < (stereo ? 2 : 1) && whole; ++side) {
      for (uint32_t first = 0; first < s.length && whole; first += per_block) {
        const uint32_t n = s.length - first < per_block ? s.length - first : per_block;
        int32_t* const frames = scratch(p).frames;
        std::memset(frames, 0, sizeof(int32_t) * n);
        whole = unpack_side(p, at, frames, n, wide, deltas);
        for (uint32_t k = 0; k < n; ++k) {
          const int32_t v = wide ? frames[k] : frames[k] * 256;
          if (side == 0) {
            s.data[first + k] = static_cast<int16_t>(v);
          } else {
            s.data[first + k] = static_cast<int16_t>((s.data[first + k] + v) >> 1);
          }
        }
      }
    }
    if (!whole) note_cut(p, XmCut::instruments);
    return;
  }
  const uint64_t side_bytes = uint64_t{s.length} * width;
  uint8_t bytes[4096 * 2];
  const uint32_t frames_per_piece = 4096;
  int32_t last_left = 0;
  int32_t last_right = 0;
  for (uint32_t first = 0; first < s.length; first += frames_per_piece) {
    const uint32_t n = s.length - first < frames_per_piece ? s.length - first : frames_per_piece;
    // What the file does not hold decodes as silence.
    std::memset(bytes, is_signed ? 0 : 0x80, sizeof bytes);
    if (wide && !is_signed)
      for (uint32_t k = big_endian ? 1 : 0; k < sizeof bytes; k += 2) bytes[k] = 0;
    bool whole = read_at(p, offset + first * width, bytes, n * width);
    for (uint32_t k = 0; k < n; ++k) piece[k] = frame_value(bytes + k * width, wide, is_signed, big_endian);
    if (stereo) {
      std::memset(bytes, is_signed ? 0 : 0x80, sizeof bytes);
      if (wide && !is_signed)
        for (uint32_t k = big_endian ? 1 : 0; k < sizeof bytes; k += 2) bytes[k] = 0;
      whole = read_at(p, static_cast<uint32_t>(offset + side_bytes + first * width), bytes, n * width) && whole;
      for (uint32_t k = 0; k < n; ++k) right[k] = frame_value(bytes + k * width, wide, is_signed, big_endian);
    }
    for (uint32_t k = 0; k < n; ++k) {
      int32_t v = piece[k];
      int32_t r = stereo ? right[k] : 0;
      if (deltas) {
        // Differences summed in the stored width (8-bit ones as multiples of 256 wrap alike).
        last_left = static_cast<int16_t>(last_left + v);
        v = last_left;
        last_right = static_cast<int16_t>(last_right + r);
        r = last_right;
      }
      s.data[first + k] = static_cast<int16_t>(stereo ? (v + r) >> 1 : v);
    }
    if (!whole) {
      note_cut(p, XmCut::instruments);
      break;
    }
  }
}

// A sample header and its frames. Each sample is its own record; one with a sustain loop has a
// twin over the same frames (copied) that loops there, which plays until its note is let go.
bool load_sample(Player& p, int32_t number, uint32_t offset) {
  XmModule& song = p.module;
  uint8_t h[80] = {};
  if (!read_at(p, offset, h, sizeof h)) note_cut(p, XmCut::instruments);
  if (number <= 255) copy_name_field(song.notes.sample_names[number - 1][0], h + 20, 26);
  if (std::memcmp(h, "IMPS", 4) != 0) return true;
  const uint8_t flags = h[18];
  XmSample head{};
  head.global_volume = h[17] > 64 ? 64 : h[17];
  head.volume = h[19] > 64 ? 64 : h[19];
  head.default_pan = (h[47] & 0x7F) > 64 ? static_cast<uint8_t>((h[47] & 0x80) | 64) : h[47];
  head.panning = 128;
  head.is_16bit = (flags & 2) ? 1 : 0;
  head.c2spd = le32(h + 60);
  head.vibrato_speed = h[76];
  head.vibrato_depth = h[77];
  head.vibrato_rate = h[78];
  head.vibrato_type = h[79];
  uint32_t length = (flags & 1) ? le32(h + 48) : 0;
  // No sample is longer than the file could hold: a length past that is the file's fault.
  const uint32_t most = 1u << 26;
  if (length > most) length = most;
  head.length = length;
  const uint32_t loop_start = le32(h + 52);
  const uint32_t loop_end = le32(h + 56) < length ? le32(h + 56) : length;
  const uint32_t sustain_start = le32(h + 64);
  const uint32_t sustain_end = le32(h + 68) < length ? le32(h + 68) : length;
  const bool looped = (flags & 16) && loop_start < loop_end;
  const bool sustained = (flags & 32) && sustain_start < sustain_end;

  auto* s = static_cast<XmSample*>(heap_take(p, sizeof(XmSample) + 2 * uint64_t{length} + 6));
  if (s == nullptr) return false;
  *s = head;
  s->data = reinterpret_cast<int16_t*>(s + 1);
  s->number = static_cast<uint16_t>(++song.sample_count);
  song.it_samples[number] = s;
  read_sample_data(p, *s, le32(h + 72), flags, h[46]);

  if (sustained) {
    auto* t = static_cast<XmSample*>(heap_take(p, sizeof(XmSample) + 2 * uint64_t{sustain_end} + 6));
    if (t == nullptr) return false;
    *t = *s;
    t->data = reinterpret_cast<int16_t*>(t + 1);
    std::memcpy(t->data, s->data, 2 * size_t{sustain_end});
    t->length = sustain_end;
    t->loop_start = sustain_start;
    t->loop_length = sustain_end - sustain_start;
    t->loop_type = (flags & 128) ? 2 : 1;
    write_guard(*t);
    s->sustained = t;
  }
  // Past the loop's end nothing plays.
  if (looped) {
    s->length = loop_end;
    s->loop_start = loop_start;
    s->loop_length = loop_end - loop_start;
    s->loop_type = (flags & 64) ? 2 : 1;
  } else {
    s->loop_start = 0;
    s->loop_length = s->length;
  }
  write_guard(*s);
  return true;
}

void read_envelope(ItEnvelope& e, const uint8_t* b, bool signed_values) {
  e.flags = b[0];
  e.nodes = b[1] > it_envelope_nodes ? it_envelope_nodes : b[1];
  e.loop_start = b[2];
  e.loop_end = b[3];
  e.sustain_start = b[4];
  e.sustain_end = b[5];
  for (int32_t k = 0; k < it_envelope_nodes; ++k) {
    const int32_t v = signed_values ? int32_t{static_cast<int8_t>(b[6 + 3 * k])} : b[6 + 3 * k];
    const int32_t lo = signed_values ? -32 : 0;
    const int32_t hi = signed_values ? 32 : 64;
    e.value[k] = static_cast<int8_t>(v < lo ? lo : v > hi ? hi : v);
    e.tick[k] = le16(b + 7 + 3 * k);
  }
  // An envelope needs a node to play; loops past its nodes are not taken.
  if (e.nodes == 0) e.flags = static_cast<uint8_t>(e.flags & ~7);
  if (e.loop_start > e.loop_end || e.loop_end >= e.nodes) e.flags = static_cast<uint8_t>(e.flags & ~2);
  if (e.sustain_start > e.sustain_end || e.sustain_end >= e.nodes) e.flags = static_cast<uint8_t>(e.flags & ~4);
}

// An instrument header, new format (IT 2.0 on) or old.
void load_instrument(Player& p, ItInstrument& in, int32_t number, uint32_t offset, bool old_format) {
  uint8_t h[554] = {};
  if (!read_at(p, offset, h, sizeof h)) note_cut(p, XmCut::instruments);
  if (number <= 255) copy_name_field(p.module.notes.instrument_names[number - 1], h + 32, 26);
  for (int32_t k = 0; k < it_notes; ++k) {
    in.note[k] = h[64 + 2 * k] < it_notes ? h[64 + 2 * k] : static_cast<uint8_t>(k);
    in.sample[k] = h[65 + 2 * k];
  }
  if (old_format) {
    ItEnvelope& e = in.volume;
    e.flags = h[17] & 1;
    if (h[17] & 2) e.flags |= 2;
    if (h[17] & 4) e.flags |= 4;
    e.loop_start = h[18];
    e.loop_end = h[19];
    e.sustain_start = h[20];
    e.sustain_end = h[21];
    int32_t n = 0;
    while (n < it_envelope_nodes && h[504 + 2 * n] != 0xFF) {
      e.tick[n] = h[504 + 2 * n];
      e.value[n] = static_cast<int8_t>(h[505 + 2 * n] > 64 ? 64 : h[505 + 2 * n]);
      ++n;
    }
    e.nodes = static_cast<uint8_t>(n);
    if (n == 0) e.flags = 0;
    if (e.loop_start > e.loop_end || e.loop_end >= e.nodes) e.flags = static_cast<uint8_t>(e.flags & ~2);
    if (e.sustain_start > e.sustain_end || e.sustain_end >= e.nodes) e.flags = static_cast<uint8_t>(e.flags & ~4);
    // The old fade counts from 512, the new from 1024.
    in.fadeout = static_cast<uint16_t>(le16(h + 24) * 2);
    in.new_note_action = h[26] & 3;
    in.duplicate_check = h[27] ? 1 : 0;
    in.global_volume = 128;
    in.pitch_pan_centre = 60;
    return;
  }
  in.new_note_action = h[17] & 3;
  in.duplicate_check = h[18] & 3;
  in.duplicate_action = h[19] > 2 ? 0 : h[19];
  in.fadeout = le16(h + 20) > 1024 ? 1024 : le16(h + 20);
  const int32_t separation = static_cast<int8_t>(h[22]);
  in.pitch_pan_separation = static_cast<int8_t>(separation < -32 ? -32 : separation > 32 ? 32 : separation);
  in.pitch_pan_centre = h[23] < it_notes ? h[23] : 60;
  in.global_volume = h[24] > 128 ? 128 : h[24];
  in.default_pan = (h[25] & 0x7F) > 64 ? static_cast<uint8_t>((h[25] & 0x80) | 64) : h[25];
  in.random_volume = h[26] > 100 ? 100 : h[26];
  in.random_pan = h[27] > 64 ? 64 : h[27];
  in.filter_cutoff = h[58];
  in.filter_resonance = h[59];
  read_envelope(in.volume, h + 304, false);
  read_envelope(in.panning, h + 386, true);
  read_envelope(in.pitch, h + 468, true);
}

// One pattern's packed rows: each cell is its channel's byte (bit 7: a new mask follows), the
// mask says which fields follow and which repeat the channel's last; a 0 ends the row.
void load_pattern(Player& p, XmPattern& pattern, uint32_t offset, const bool* enabled) {
  uint8_t head[8] = {};
  if (!read_at(p, offset, head, sizeof head)) {
    note_cut(p, XmCut::patterns);
    return;
  }
  const uint32_t size = le16(head);
  const uint32_t rows = le16(head + 2);
  pattern.rows = static_cast<uint16_t>(rows == 0 ? 64 : rows > max_rows ? max_rows : rows);
  pattern.packed_size = static_cast<uint16_t>(size);
  uint8_t* const data = scratch(p).data;
  std::memset(data, 0, size);
  if (!read_at(p, offset + 8, data, size)) note_cut(p, XmCut::patterns);
  const int32_t channels = p.module.channel_count;
  uint8_t masks[64] = {};
  XmCell last[64] = {};
  uint32_t at = 0;
  int32_t row = 0;
  auto next = [&]() { return at < size ? data[at++] : uint8_t{0}; };
  while (row < pattern.rows && at < size) {
    const uint8_t what = next();
    if (what == 0) {
      ++row;
      continue;
    }
    const int32_t c = (what - 1) & 63;
    if (what & 128) masks[c] = next();
    const uint8_t mask = masks[c];
    XmCell cell{};
    if (mask & 1) {
      const uint8_t note = next();
      last[c].note = note < it_notes ? static_cast<uint8_t>(note + 1) : note < it_note_fade ? it_note_fade : note;
    }
    if (mask & 2) last[c].instrument = next();
    if (mask & 4) last[c].volume = static_cast<uint8_t>(next() + 1);
    if (mask & 8) {
      const uint8_t effect = next();
      last[c].effect = effect <= 26 ? effect : 0;
      last[c].param = next();
    }
    if (mask & (1 | 16)) cell.note = last[c].note;
    if (mask & (2 | 32)) cell.instrument = last[c].instrument;
    if (mask & (4 | 64)) cell.volume = last[c].volume;
    if (mask & (8 | 128)) {
      cell.effect = last[c].effect;
      cell.param = last[c].param;
    }
    // A volume byte past IT's commands stands for nothing.
    if (cell.volume > 213) cell.volume = 0;
    if (!enabled[c]) continue;
    if (c >= channels) {
      p.module.notes.channels_dropped = true;
      continue;
    }
    pattern.cells[row * channels + c] = cell;
  }
}

// The highest channel any pattern has a cell for, or -1: the patterns are walked once before
// their cells are kept, to size them.
int32_t highest_channel(Player& p, const uint8_t* pointers, uint32_t count, const bool* enabled) {
  int32_t highest = -1;
  uint8_t* const data = scratch(p).data;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t offset = le32(pointers + 4 * k);
    if (offset == 0) continue;
    uint8_t head[8] = {};
    if (!read_at(p, offset, head, sizeof head)) continue;
    const uint32_t size = le16(head);
    std::memset(data, 0, size);
    read_at(p, offset + 8, data, size);
    uint8_t masks[64] = {};
    uint32_t at = 0;
    while (at < size) {
      const uint8_t what = data[at++];
      if (what == 0) continue;
      const int32_t c = (what - 1) & 63;
      if (what & 128) masks[c] = at < size ? data[at++] : 0;
      const uint8_t mask = masks[c];
      at += ((mask & 1) ? 1u : 0u) + ((mask & 2) ? 1u : 0u) + ((mask & 4) ? 1u : 0u) + ((mask & 8) ? 2u : 0u);
      if (enabled[c] && c > highest) highest = c;
    }
  }
  return highest;
}

// The message: offset and length from the header, its lines ended by CR in the file.
void load_message(Player& p, uint32_t offset, uint32_t length) {
  if (length == 0) return;
  auto* text = static_cast<char*>(heap_take(p, uint64_t{length} + 1));
  if (text == nullptr) {
    p.error[0] = 0;
    return;
  }
  uint8_t* const raw = scratch(p).raw;
  std::memset(raw, 0, length);
  read_at(p, offset, raw, length);
  uint32_t n = 0;
  for (uint32_t k = 0; k < length && raw[k] != 0; ++k) {
    const uint8_t c = raw[k];
    if (c == '\r' || c == '\n') {
      text[n++] = '\n';
      if (c == '\r' && k + 1 < length && raw[k + 1] == '\n') ++k;
    } else if (c >= 0x20 && c < 0x7F) {
      text[n++] = static_cast<char>(c);
    } else if (c == '\t') {
      text[n++] = ' ';
    }
  }
  text[n] = 0;
  p.module.message = text;
}

// The instrument record the tools describe: the samples an IT instrument's keys name (at most 16
// of them), or in sample mode the sample itself.
void describe_instrument(XmModule& song, XmInstrument& out, int32_t number, const ItInstrument* in) {
  if (in == nullptr) {
    const XmSample* s = number <= song.it_sample_count ? song.it_samples[number] : nullptr;
    if (s != nullptr && s->length > 0) {
      out.sample_count = 1;
      out.samples[0] = const_cast<XmSample*>(s);
    }
    return;
  }
  for (int32_t k = 0; k < it_notes && out.sample_count < 16; ++k) {
    const int32_t n = in->sample[k];
    if (n == 0 || n > song.it_sample_count || song.it_samples[n] == nullptr) continue;
    bool seen = false;
    for (int32_t j = 0; j < out.sample_count; ++j) seen = seen || out.samples[j] == song.it_samples[n];
    if (seen) continue;
    if (number <= 255) {
      std::memcpy(song.notes.sample_names[number - 1][out.sample_count], song.notes.sample_names[n - 1][0], 23);
    }
    out.samples[out.sample_count++] = const_cast<XmSample*>(song.it_samples[n]);
  }
}
}  // namespace

namespace {
// The load, with p.source.scratch its work space.
int32_t load_it_with(Player& p) {
  XmModule& song = p.module;
  XmModuleNotes& notes = song.notes;
  uint8_t h[192] = {};
  if (!read_at(p, 0, h, sizeof h)) {
    std::snprintf(p.error, sizeof p.error, "not an IT module: the file ends inside the song header");
    return 0;
  }
  const uint32_t order_count = le16(h + 32);
  const uint32_t instrument_count = le16(h + 34);
  const uint32_t sample_count = le16(h + 36);
  const uint32_t pattern_count = le16(h + 38);
  const uint16_t cwt = le16(h + 40);
  const uint16_t cmwt = le16(h + 42);
  const uint16_t flags = le16(h + 44);
  const uint16_t special = le16(h + 46);
  if (instrument_count > 255 || sample_count > 255) {
    std::snprintf(p.error, sizeof p.error, "the IT module has %u instruments and %u samples (at most 255 each)",
                  instrument_count, sample_count);
    return 0;
  }
  if (pattern_count > 256 || order_count > 256 + 1) {
    std::snprintf(p.error, sizeof p.error, "the IT module has %u orders and %u patterns (at most 256 each)",
                  order_count, pattern_count);
    return 0;
  }
  song.format = ModuleFormat::it;
  song.rules = &it_rules;
  copy_name_field(song.title, h + 4, 26);
  tracker_name(notes.tracker, sizeof notes.tracker, cwt);
  ItRules& rules = song.it;
  rules.stereo = (flags & 1) != 0;
  rules.instruments = (flags & 4) != 0;
  rules.old_effects = (flags & 16) != 0;
  rules.compatible_gxx = (flags & 32) != 0;
  rules.version = cwt;
  rules.compatible = cmwt;
  rules.highlight_beat = h[30];
  rules.highlight_measure = h[31];
  song.song_flags = (flags & 8) ? 1 : 0;
  song.global_volume = h[48] > 128 ? 128 : h[48];
  rules.mix_volume = h[49] > 128 ? 128 : h[49];
  song.default_speed = h[50] == 0 ? 6 : h[50];
  song.default_bpm = h[51] < 32 ? 125 : h[51];
  rules.separation = h[52] > 128 ? 128 : h[52];
  notes.global_volume = h[48];
  notes.master_volume = h[49];
  notes.stereo = rules.stereo;

  // The tables after the header: orders, then the instrument, sample and pattern offsets.
  const uint32_t table_size = order_count + 4 * (instrument_count + sample_count + pattern_count);
  uint8_t* const t = scratch(p).tables;
  std::memset(t, 0, tables_room);
  if (!read_at(p, 192, t, table_size)) {
    std::snprintf(p.error, sizeof p.error, "not an IT module: the file ends inside its tables");
    return 0;
  }
  const uint8_t* orders = t;
  const uint8_t* instrument_pointers = t + order_count;
  const uint8_t* sample_pointers = instrument_pointers + 4 * instrument_count;
  const uint8_t* pattern_pointers = sample_pointers + 4 * sample_count;

  // The channels: 64 in the header; a disabled one (bit 7 of its pan) plays nothing, and only the
  // first 32 are played.
  bool enabled[64];
  for (int32_t c = 0; c < 64; ++c) enabled[c] = (h[64 + c] & 128) == 0;
  const int32_t highest = highest_channel(p, pattern_pointers, pattern_count, enabled);
  const int32_t used = highest + 1;
  song.header_channels = static_cast<uint16_t>(used);
  song.channel_count = used > xm_max_channels ? xm_max_channels : used < 1 ? 1 : used;
  if (used > xm_max_channels) notes.channels_dropped = true;
  for (int32_t c = 0; c < song.channel_count; ++c) {
    const uint8_t pan = h[64 + c] & 127;
    // Surround is heard in the middle; without stereo every channel is.
    int32_t at = pan == 100 || pan > 64 ? 128 : pan * 4 > 255 ? 255 : pan * 4;
    if (!rules.stereo) at = 128;
    song.channel_panning[c] = static_cast<uint8_t>(at);
    rules.channel_volume[c] = h[128 + c] > 64 ? 64 : h[128 + c];
  }

  // The orders up to the first end marker, the skip markers left out; a jump names an order by
  // its place in the file, so each place maps to the one it plays as.
  uint8_t place[257];
  int32_t length = 0;
  int32_t last_pattern = -1;
  uint32_t k = 0;
  for (; k < order_count && orders[k] != order_end; ++k) {
    place[k] = static_cast<uint8_t>(length < 255 ? length : 255);
    if (orders[k] == order_skip || length >= 256) continue;
    song.order_table[length++] = orders[k];
    if (orders[k] > last_pattern) last_pattern = orders[k];
  }
  for (; k < 257; ++k) place[k] = static_cast<uint8_t>(length < 255 ? length : 255);
  if (length == 0) {
    std::snprintf(p.error, sizeof p.error, "the IT module has no orders to play");
    return 0;
  }
  song.song_length = static_cast<uint16_t>(length);
  song.restart_position = 0;
  const int32_t slots = static_cast<int32_t>(pattern_count) > last_pattern + 1 ? static_cast<int32_t>(pattern_count)
                                                                               : last_pattern + 1;
  song.pattern_count = static_cast<uint16_t>(slots);
  song.instrument_count = static_cast<uint16_t>(rules.instruments ? instrument_count : sample_count);

  auto* blocks = static_cast<uint8_t*>(heap_take(p, uint64_t{sizeof(XmPattern)} * static_cast<uint64_t>(slots) +
                                            uint64_t{sizeof(XmInstrument)} * song.instrument_count +
                                            uint64_t{sizeof(ItInstrument)} * instrument_count +
                                            uint64_t{sizeof(XmSample*)} * (sample_count + 1)));
  if (blocks == nullptr) return 0;
  song.patterns = reinterpret_cast<XmPattern*>(blocks);
  blocks += sizeof(XmPattern) * static_cast<size_t>(slots);
  song.instruments = reinterpret_cast<XmInstrument*>(blocks);
  blocks += sizeof(XmInstrument) * song.instrument_count;
  // The pointers before the byte records, so that each stays aligned.
  song.it_samples = reinterpret_cast<const XmSample**>(blocks);
  song.it_sample_count = static_cast<int32_t>(sample_count);
  song.it_samples[0] = &empty_sample;
  blocks += sizeof(XmSample*) * (sample_count + 1);
  song.it_instruments = reinterpret_cast<ItInstrument*>(blocks);
  song.it_instrument_count = static_cast<int32_t>(instrument_count);

  if (special & 1) load_message(p, le32(h + 56), le16(h + 54));
  if (p.error[0] != 0) return 0;

  const bool old_format = cmwt < 0x200;
  for (uint32_t i = 0; i < instrument_count; ++i) {
    const uint32_t offset = le32(instrument_pointers + 4 * i);
    ItInstrument& in = song.it_instruments[i];
    in.global_volume = 128;
    for (int32_t n = 0; n < it_notes; ++n) in.note[n] = static_cast<uint8_t>(n);
    if (offset != 0) load_instrument(p, in, static_cast<int32_t>(i) + 1, offset, old_format);
  }
  for (uint32_t i = 0; i < sample_count; ++i) {
    song.it_samples[i + 1] = &empty_sample;
    const uint32_t offset = le32(sample_pointers + 4 * i);
    if (offset != 0 && !load_sample(p, static_cast<int32_t>(i) + 1, offset)) return 0;
  }
  for (int32_t i = 0; i < song.instrument_count; ++i) {
    describe_instrument(song, song.instruments[i], i + 1, rules.instruments ? &song.it_instruments[i] : nullptr);
  }

  for (int32_t slot = 0; slot < slots; ++slot) {
    XmPattern& pattern = song.patterns[slot];
    pattern.rows = 64;
    const uint32_t offset = slot < static_cast<int32_t>(pattern_count) ? le32(pattern_pointers + 4 * slot) : 0;
    if (offset != 0) {
      uint8_t head[4] = {};
      if (read_at(p, offset, head, 4)) pattern.rows = static_cast<uint16_t>(le16(head + 2) == 0 ? 64 : le16(head + 2) > max_rows ? max_rows : le16(head + 2));
    }
    pattern.cells = static_cast<XmCell*>(heap_take(p, uint64_t{pattern.rows} * static_cast<uint64_t>(song.channel_count) * sizeof(XmCell)));
    if (pattern.cells == nullptr) return 0;
    if (offset != 0) load_pattern(p, pattern, offset, enabled);
    // Jumps renumbered to the orders as kept.
    const size_t cells = size_t{pattern.rows} * static_cast<size_t>(song.channel_count);
    for (size_t c = 0; c < cells; ++c) {
      XmCell& cell = pattern.cells[c];
      if (cell.effect == 2) cell.param = place[cell.param];
    }
  }
  return 1;
}

}  // namespace

int32_t load_it(Player& p) {
  auto* work = static_cast<ItScratch*>(std::calloc(1, sizeof(ItScratch)));
  if (work == nullptr) {
    std::snprintf(p.error, sizeof p.error, "out of memory");
    return 0;
  }
  p.source.scratch = work;
  const int32_t loaded = load_it_with(p);
  p.source.scratch = nullptr;
  std::free(work);
  return loaded;
}

}  // namespace quor::xm
