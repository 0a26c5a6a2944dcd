// SPDX-License-Identifier: MIT
// A Scream Tracker 3 module into the song: the header and its channel settings, the orders, the
// PCM instruments as 16-bit mono samples with their C2 speeds, and the packed patterns as cells
// of XM's numbering (the commands keep their letters, 1 = A .. 26 = Z). Everything is found by
// parapointer (a file offset in 16-byte paragraphs); what a pointer or a length places past the
// end of the file loads as empty and is noted.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"
#include "music/engine/source.h"

namespace quor::xm {

namespace {
constexpr int32_t s3m_rows = 64;
constexpr uint8_t order_skip = 254;
constexpr uint8_t order_end = 255;
constexpr uint8_t note_cut_byte = 254;

// The tracker that wrote the file, from the header's Cwt/v field.
void tracker_name(char* out, size_t size, uint16_t cwt) {
  const uint32_t major = (cwt >> 8) & 15;
  const uint32_t minor = cwt & 0xFF;
  const char* name = nullptr;
  switch (cwt >> 12) {
    case 1: name = "Scream Tracker"; break;
    case 2: name = "Imago Orpheus"; break;
    case 3: name = "Impulse Tracker"; break;
    case 4: name = "Schism Tracker"; break;
    case 5: name = "OpenMPT"; break;
    default: break;
  }
  if (name == nullptr) {
    std::snprintf(out, size, "unknown (%04X)", cwt);
  } else {
    std::snprintf(out, size, "%s %X.%02X", name, major, minor);
  }
}

// ST3's names of the AdLib channel settings 16..29.
const char* const adlib_names[14] = {"A1", "A2", "A3", "A4", "A5", "A6", "A7",
                                     "A8", "A9", "BD", "SD", "TT", "CY", "HH"};

// One frame's value of an 8- or 16-bit, signed or unsigned datum as 16 bits.
int32_t frame_value(const uint8_t* b, bool wide, bool is_unsigned) {
  if (wide) {
    const uint16_t u = le16(b);
    return is_unsigned ? int32_t{u} - 32768 : int32_t{static_cast<int16_t>(u)};
  }
  return (is_unsigned ? int32_t{b[0]} - 128 : int32_t{static_cast<int8_t>(b[0])}) * 256;
}

// The sample's frames from its parapointer: a stereo sample's two sides, stored one after the
// other, are mixed to one.
void read_sample_data(Player& p, XmSample& s, uint32_t offset, bool stereo, bool is_unsigned) {
  const uint32_t width = s.is_16bit ? 2 : 1;
  const uint64_t side = uint64_t{s.length} * width;
  // The block holds 2 bytes a frame and the guard; the stored data may be up to twice that, so it
  // is read and converted a piece at a time.
  uint8_t piece[4096];
  const uint32_t frames_per_piece = static_cast<uint32_t>(sizeof piece / (width * 2));
  for (uint32_t first = 0; first < s.length; first += frames_per_piece) {
    const uint32_t n = s.length - first < frames_per_piece ? s.length - first : frames_per_piece;
    // What the file does not hold decodes as silence.
    for (uint32_t k = 0; k < sizeof piece; ++k) piece[k] = !is_unsigned ? 0 : s.is_16bit && k % 2 == 0 ? 0 : 0x80;
    const bool whole_left = read_at(p, offset + first * width, piece, n * width);
    bool whole = whole_left;
    if (stereo) whole = read_at(p, static_cast<uint32_t>(offset + side + first * width), piece + n * width, n * width) && whole;
    for (uint32_t k = 0; k < n; ++k) {
      int32_t v = frame_value(piece + k * width, s.is_16bit, is_unsigned);
      if (stereo) v = (v + frame_value(piece + (n + k) * width, s.is_16bit, is_unsigned)) >> 1;
      s.data[first + k] = static_cast<int16_t>(v);
    }
    if (!whole) {
      p.module.notes.cut = p.module.notes.cut == XmCut::none ? XmCut::instruments : p.module.notes.cut;
      break;
    }
  }
}

// The instrument header at its parapointer: a PCM sample becomes an instrument of one sample;
// an AdLib instrument keeps its name and stays silent.
bool load_instrument(Player& p, XmInstrument& in, int32_t number, uint32_t offset, bool is_unsigned) {
  uint8_t h[80] = {};
  if (!read_at(p, offset, h, sizeof h)) p.module.notes.cut = XmCut::instruments;
  XmModuleNotes& notes = p.module.notes;
  copy_name_field(notes.instrument_names[number - 1], h + 48, 28);
  const uint8_t type = h[0];
  if (type >= 2 && type <= 7) {
    notes.adlib_instruments = static_cast<uint8_t>(notes.adlib_instruments + 1);
    return true;
  }
  if (type != 1) return true;
  copy_name_field(notes.sample_names[number - 1][0], h + 1, 12);
  const uint8_t flags = h[31];
  XmSample head{};
  head.length = le32(h + 16);
  head.is_16bit = (flags & 4) ? 1 : 0;
  head.volume = h[28] > 64 ? 64 : h[28];
  head.panning = 128;
  head.c2spd = le32(h + 32);
  // ST3 packs nothing it can play: a packed sample stays silent.
  if (h[30] != 0) head.length = 0;
  const uint32_t loop_start = le32(h + 20);
  uint32_t loop_end = le32(h + 24);
  if (loop_end > head.length) loop_end = head.length;
  if ((flags & 1) && loop_start < loop_end) {
    head.loop_type = 1;
    head.loop_start = loop_start;
    head.loop_length = loop_end - loop_start;
  } else {
    head.loop_start = 0;
    head.loop_length = head.length;
  }
  auto* s = static_cast<XmSample*>(heap_take(p, sizeof(XmSample) + 2 * uint64_t{head.length} + 6));
  if (s == nullptr) return false;
  *s = head;
  s->data = reinterpret_cast<int16_t*>(s + 1);
  s->number = static_cast<uint16_t>(++p.module.sample_count);
  in.sample_count = 1;
  in.samples[0] = s;
  const uint32_t pointer = static_cast<uint32_t>(h[13]) << 16 | le16(h + 14);
  read_sample_data(p, *s, pointer * 16, (flags & 2) != 0, is_unsigned);
  write_guard(*s);
  return true;
}

// The cell of the file's bytes in XM's numbering.
void set_cell(XmCell& c, uint8_t what, const uint8_t* b, int32_t instruments) {
  int32_t at = 0;
  if (what & 32) {
    const uint8_t note = b[at];
    const uint8_t instrument = b[at + 1];
    at += 2;
    if (note == note_cut_byte) {
      c.note = xm_note_cut;
    } else if (note < 0x80 && (note & 15) < 12) {
      c.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 15) + 1);
    }
    c.instrument = instrument <= instruments ? instrument : 0;
  }
  if (what & 64) {
    const uint8_t v = b[at];
    at += 1;
    if (v != 255) c.volume = static_cast<uint8_t>(0x10 + (v > 64 ? 64 : v));
  }
  if (what & 128) {
    c.effect = b[at] <= 26 ? b[at] : 0;
    c.param = b[at + 1];
  }
}

// A packed pattern: 64 rows, each a run of cells ended by a 0 byte; each cell's first byte names
// its channel and which of its fields follow.
// Room for one packed pattern, the largest its 16-bit length can say.
constexpr uint32_t packed_pattern_room = 65536;

// Room for the tables after the header: orders, instrument and pattern parapointers, panning.
constexpr uint32_t tables_room = 256 * 256 + 2 * (255 + 256) + 32;

void load_pattern(Player& p, XmPattern& pattern, uint32_t offset, const int8_t* played, int32_t instruments,
                  uint8_t* data) {
  uint8_t length_bytes[2] = {};
  if (!read_at(p, offset, length_bytes, 2)) {
    if (p.module.notes.cut == XmCut::none) p.module.notes.cut = XmCut::patterns;
    return;
  }
  const uint32_t length = le16(length_bytes);
  const uint32_t size = length > 2 ? length - 2 : 0;
  std::memset(data, 0, size);
  if (!read_at(p, offset + 2, data, size) && p.module.notes.cut == XmCut::none) p.module.notes.cut = XmCut::patterns;
  pattern.packed_size = static_cast<uint16_t>(size);
  const int32_t channels = p.module.channel_count;
  uint32_t at = 0;
  int32_t row = 0;
  while (row < s3m_rows && at < size) {
    const uint8_t what = data[at++];
    if (what == 0) {
      ++row;
      continue;
    }
    const uint32_t need = ((what & 32) ? 2u : 0u) + ((what & 64) ? 1u : 0u) + ((what & 128) ? 2u : 0u);
    uint8_t fields[5] = {};
    for (uint32_t k = 0; k < need && at + k < size; ++k) fields[k] = data[at + k];
    at += need;
    const int32_t channel = played[what & 31];
    if (channel < 0 || channels == 0) continue;
    set_cell(pattern.cells[row * channels + channel], what, fields, instruments);
  }
}

// The load, with a scratch block of tables_room + packed_pattern_room bytes.
int32_t load_s3m_with(Player& p, uint8_t* scratch) {
  XmModule& song = p.module;
  XmModuleNotes& notes = song.notes;
  uint8_t h[96] = {};
  if (!read_at(p, 0, h, sizeof h)) {
    std::snprintf(p.error, sizeof p.error, "not an S3M module: the file ends inside the song header");
    return 0;
  }
  const uint32_t order_count = le16(h + 32);
  const uint32_t instrument_count = le16(h + 34);
  const uint32_t pattern_count = le16(h + 36);
  const uint16_t flags = le16(h + 38);
  const uint16_t cwt = le16(h + 40);
  const bool is_unsigned = le16(h + 42) != 1;
  if (instrument_count > 255) {
    std::snprintf(p.error, sizeof p.error, "the S3M module has %u instruments (at most 255)", instrument_count);
    return 0;
  }
  if (pattern_count > 256) {
    std::snprintf(p.error, sizeof p.error, "the S3M module has %u patterns (at most 256)", pattern_count);
    return 0;
  }
  song.format = ModuleFormat::s3m;
  song.rules = &s3m_rules;
  copy_name_field(song.title, h, 28);
  tracker_name(notes.tracker, sizeof notes.tracker, cwt);
  song.s3m.amiga_limits = (flags & 16) != 0;
  song.s3m.fast_volume_slides = (flags & 64) != 0 || cwt == 0x1300;
  notes.global_volume = h[48];
  notes.master_volume = h[51] & 0x7F;
  notes.stereo = (h[51] & 0x80) != 0;
  song.global_volume = h[48] > 64 ? 64 : h[48];
  song.default_speed = h[49] == 0 || h[49] == 255 ? 6 : h[49];
  song.default_bpm = h[50] < 33 ? 125 : h[50];
  song.instrument_count = static_cast<uint16_t>(instrument_count);

  // The tables after the header: orders, instrument and pattern parapointers, the panning.
  const uint32_t tables = order_count + 2 * (instrument_count + pattern_count) + 32;
  uint8_t* t = scratch;
  const uint32_t table_size = tables < tables_room ? tables : tables_room;
  const bool tables_whole = read_at(p, 96, t, table_size - (h[53] == 252 ? 0 : 32));
  if (!tables_whole) {
    std::snprintf(p.error, sizeof p.error, "not an S3M module: the file ends inside its tables");
    return 0;
  }
  const uint8_t* orders = t;
  const uint8_t* instrument_pointers = t + order_count;
  const uint8_t* pattern_pointers = instrument_pointers + 2 * instrument_count;
  const uint8_t* panning = pattern_pointers + 2 * pattern_count;

  // The played channels: the enabled PCM ones, in the file's order. AdLib channels are named and
  // left out.
  int8_t played[32];
  int32_t channels = 0;
  int32_t adlib_text = 0;
  for (int32_t c = 0; c < 32; ++c) {
    const uint8_t setting = h[64 + c];
    played[c] = -1;
    if (setting >= 128) continue;
    if (setting >= 16) {
      if (setting < 30) {
        std::memcpy(notes.adlib_channels + adlib_text, adlib_names[setting - 16], 2);
        notes.adlib_channels[adlib_text + 2] = ' ';
        adlib_text += 3;
      }
      continue;
    }
    int32_t nibble = setting < 8 ? 3 : 12;
    if (h[53] == 252 && (panning[c] & 0x20)) nibble = panning[c] & 15;
    song.channel_panning[channels] = notes.stereo ? static_cast<uint8_t>(nibble * 17) : 128;
    played[c] = static_cast<int8_t>(channels++);
  }
  if (adlib_text > 0) notes.adlib_channels[adlib_text - 1] = 0;
  song.channel_count = channels;
  song.header_channels = static_cast<uint16_t>(channels);

  // The song plays the orders up to the first end marker; the skip markers stay, and the replay
  // passes over them.
  int32_t length = 0;
  int32_t highest = -1;
  bool playable = false;
  while (length < static_cast<int32_t>(order_count) && length < 256 && orders[length] != order_end) {
    const uint8_t o = orders[length];
    song.order_table[length++] = o;
    if (o != order_skip) {
      playable = true;
      highest = o > highest ? o : highest;
    }
  }
  if (!playable) {
    std::snprintf(p.error, sizeof p.error, "the S3M module has no orders to play");
    return 0;
  }
  song.song_length = static_cast<uint16_t>(length);
  song.restart_position = 0;
  const int32_t slots = static_cast<int32_t>(pattern_count) > highest + 1 ? static_cast<int32_t>(pattern_count) : highest + 1;
  song.pattern_count = static_cast<uint16_t>(slots);

  auto* blocks = static_cast<uint8_t*>(heap_take(p, uint64_t{sizeof(XmPattern)} * static_cast<uint64_t>(slots) +
                                            uint64_t{sizeof(XmInstrument)} * instrument_count));
  if (blocks == nullptr) return 0;
  song.patterns = reinterpret_cast<XmPattern*>(blocks);
  song.instruments = reinterpret_cast<XmInstrument*>(blocks + sizeof(XmPattern) * static_cast<size_t>(slots));

  for (int32_t k = 0; k < slots; ++k) {
    XmPattern& pattern = song.patterns[k];
    pattern.rows = s3m_rows;
    if (channels == 0) continue;
    pattern.cells = static_cast<XmCell*>(heap_take(p, uint64_t{s3m_rows} * static_cast<uint64_t>(channels) * sizeof(XmCell)));
    if (pattern.cells == nullptr) return 0;
    const uint32_t pointer = k < static_cast<int32_t>(pattern_count) ? le16(pattern_pointers + 2 * k) : 0;
    if (pointer != 0) load_pattern(p, pattern, pointer * 16, played, static_cast<int32_t>(instrument_count),
                                   scratch + tables_room);
  }
  for (uint32_t i = 0; i < instrument_count; ++i) {
    XmInstrument& in = song.instruments[i];
    const uint32_t pointer = le16(instrument_pointers + 2 * i);
    if (pointer == 0) continue;
    if (!load_instrument(p, in, static_cast<int32_t>(i) + 1, pointer * 16, is_unsigned)) return 0;
  }
  return 1;
}
}  // namespace

int32_t load_s3m(Player& p) {
  auto* scratch = static_cast<uint8_t*>(std::calloc(tables_room + packed_pattern_room, 1));
  if (scratch == nullptr) {
    std::snprintf(p.error, sizeof p.error, "out of memory");
    return 0;
  }
  const int32_t loaded = load_s3m_with(p, scratch);
  std::free(scratch);
  return loaded;
}

}  // namespace quor::xm
