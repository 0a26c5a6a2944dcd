// SPDX-License-Identifier: MIT
// The module's bytes into the song: header, unpacked patterns, instruments and 16-bit samples.
// Every read that runs past the end of the source leaves its destination as it was, so each
// buffer a read fills starts zeroed and missing data loads as empty cells and silent samples.
#include <cstdio>
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"
#include "music/engine/source.h"

namespace quor::xm {

namespace {
// Reads bytes the loader takes but does not need: a source that ends among them has not been
// cut short, since nothing the song uses is missing.
void read_spare(Player& p, void* destination, uint32_t count) {
  const bool was_short = p.source.short_read;
  source_read(p.source, destination, count);
  p.source.short_read = was_short;
}

uint8_t read_byte(Player& p) {
  uint8_t b = 0;
  source_read(p.source, &b, 1);
  return b;
}

// rows x stored cells, of which the first `kept` of each row are the song's (a tracker may
// store more channels than are played: the rest are read past).
void unpack_cells(Player& p, XmCell* cells, uint64_t rows, int32_t stored, int32_t kept, int32_t instruments) {
  XmCell spare{};
  for (uint64_t k = 0; k < rows * static_cast<uint64_t>(stored); ++k) {
    const auto channel = static_cast<int32_t>(k % static_cast<uint64_t>(stored));
    XmCell& c = channel < kept ? cells[k / static_cast<uint64_t>(stored) * static_cast<uint64_t>(kept) +
                                       static_cast<uint64_t>(channel)]
                               : (spare = XmCell{});
    const uint8_t b = read_byte(p);
    if (b & 0x80) {
      if (b & 0x01) c.note = read_byte(p);
      if (b & 0x02) c.instrument = read_byte(p);
      if (b & 0x04) c.volume = read_byte(p);
      if (b & 0x08) c.effect = read_byte(p);
      if (b & 0x10) c.param = read_byte(p);
    } else {
      c.note = b;
      c.instrument = read_byte(p);
      c.volume = read_byte(p);
      c.effect = read_byte(p);
      c.param = read_byte(p);
    }
    if (c.instrument > instruments) c.instrument = 0;
  }
}

// A name field as text: printable characters only, trailing spaces trimmed.
void copy_name(char* out, const uint8_t* field, int32_t size) {
  int32_t n = 0;
  for (int32_t k = 0; k < size; ++k)
    if (field[k] >= 0x20 && field[k] < 0x7F) out[n++] = static_cast<char>(field[k]);
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
}

void read_envelope(const uint8_t* p, uint16_t* points) {
  for (int32_t k = 0; k < 2 * xm_envelope_points; ++k) points[k] = le16(p + 2 * k);
}

// The instrument's fields from file offset 33 on (sample map to fadeout). They are read whole
// whatever the header size says, as they always were; those past the stated header belong to
// what follows it (or to nothing, at the end of the file) and are not needed.
void read_instrument_fields(Player& p, XmInstrument& in, uint32_t header_size) {
  uint8_t b[208] = {};
  const uint32_t needed = header_size <= 33 ? 0 : header_size - 33 < sizeof b ? header_size - 33 : sizeof b;
  if (needed > 0) source_read(p.source, b, needed);
  read_spare(p, b + needed, static_cast<uint32_t>(sizeof b) - needed);
  std::memcpy(in.sample_map, b, 96);
  read_envelope(b + 96, in.volume_envelope);
  read_envelope(b + 144, in.panning_envelope);
  in.volume_points = b[192];
  in.panning_points = b[193];
  in.volume_sustain = b[194];
  in.volume_loop_start = b[195];
  in.volume_loop_end = b[196];
  in.panning_sustain = b[197];
  in.panning_loop_start = b[198];
  in.panning_loop_end = b[199];
  in.volume_type = b[200];
  in.panning_type = b[201];
  in.vibrato_type = b[202];
  in.vibrato_sweep = b[203];
  in.vibrato_depth = b[204];
  in.vibrato_rate = b[205];
  in.fadeout = le16(b + 206);
}

XmSample header_sample(const uint8_t* h) {
  XmSample s{};
  s.length = le32(h);
  s.loop_start = le32(h + 4);
  s.loop_length = le32(h + 8);
  s.volume = h[12];
  s.finetune = static_cast<int8_t>(h[13]);
  s.is_16bit = (h[14] >> 4) & 1;
  s.panning = h[15];
  s.relative_note = static_cast<int8_t>(h[16]);
  s.packing = h[17];
  if (s.is_16bit) {
    s.length /= 2;
    s.loop_start /= 2;
    s.loop_length /= 2;
  }
  s.loop_type = h[14] & 3;
  // A loop reaching past the data is cut to it, so the mixer never leaves the sample.
  if (s.loop_type != 0) {
    if (s.loop_start >= s.length) {
      s.loop_length = 0;
    } else if (s.loop_length > s.length - s.loop_start) {
      s.loop_length = s.length - s.loop_start;
    }
  }
  if (s.loop_type == 0 || s.loop_length == 0) {
    s.loop_start = 0;
    s.loop_length = s.length;
    s.loop_type = 0;
  }
  return s;
}

// ADPCM: a table of 16 differences, then two 4-bit table indices per byte, low nibble first. The
// packed bytes are read into the back of the data block and decoded from the front.
void decode_adpcm(Player& p, XmSample& s) {
  int8_t table[16] = {};
  source_read(p.source, table, sizeof table);
  const uint64_t packed = (uint64_t{s.length} + 1) / 2;
  auto* bytes = reinterpret_cast<uint8_t*>(s.data);
  const uint64_t base = 2 * uint64_t{s.length} + 6 - packed;
  source_read(p.source, bytes + base, static_cast<uint32_t>(packed));
  uint8_t v = 0;
  for (uint64_t j = 0; j < packed; ++j) {
    const uint8_t b = bytes[base + j];
    v = static_cast<uint8_t>(v + table[b & 15]);
    s.data[2 * j] = static_cast<int16_t>(static_cast<int8_t>(v) * 256);
    v = static_cast<uint8_t>(v + table[b >> 4]);
    s.data[2 * j + 1] = static_cast<int16_t>(static_cast<int8_t>(v) * 256);
  }
}

// Differences into values, 8-bit data widened to 16 bits.
void decode_deltas(Player& p, XmSample& s) {
  auto* bytes = reinterpret_cast<uint8_t*>(s.data);
  uint16_t sum = 0;
  if (s.is_16bit) {
    source_read(p.source, bytes, 2 * s.length);
    for (uint32_t i = 0; i < s.length; ++i) {
      sum = static_cast<uint16_t>(sum + le16(bytes + 2 * uint64_t{i}));
      s.data[i] = static_cast<int16_t>(sum);
    }
  } else {
    source_read(p.source, bytes, s.length);
    // From the end backwards: value i overwrites bytes 2i and 2i + 1, already read.
    for (uint32_t i = s.length; i-- > 0;) s.data[i] = static_cast<int16_t>(bytes[i] << 8);
    for (uint32_t i = 0; i < s.length; ++i) {
      sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(s.data[i]));
      s.data[i] = static_cast<int16_t>(sum);
    }
  }
}

}  // namespace

void write_guard(XmSample& s) {
  if (s.length == 0) return;
  int16_t guard = 0;
  if (s.loop_type == 2) guard = s.data[s.length - 1];
  if (s.loop_type == 1) guard = s.data[s.loop_start];
  s.data[s.length] = guard;
}

namespace {
bool load_instrument(Player& p, XmInstrument& in, int32_t number) {
  const uint32_t start = source_seek(p.source, 0, 1);
  // The size, the name, the type and the sample count are needed; the sample header size after
  // them is not used (an empty instrument's header often ends before it).
  uint8_t h[33] = {};
  source_read(p.source, h, 29);
  read_spare(p, h + 29, 4);
  const uint32_t header_size = le32(h);
  const int32_t sample_count = h[27];
  if (sample_count > 16) {
    std::snprintf(p.error, sizeof p.error, "instrument %d has %d samples (at most 16)", number,
                  sample_count);
    return false;
  }
  in.sample_count = sample_count;
  copy_name(p.module.notes.instrument_names[number - 1], h + 4, 22);
  read_instrument_fields(p, in, header_size);
  source_seek(p.source, start + header_size, 0);
  in.fadeout = static_cast<uint16_t>(in.fadeout * 2);
  // The tables hold 12 points; a larger count would walk off them.
  if (in.volume_points > xm_envelope_points) in.volume_points = xm_envelope_points;
  if (in.panning_points > xm_envelope_points) in.panning_points = xm_envelope_points;
  if (in.volume_points < 2) in.volume_type = 0;
  if (in.panning_points < 2) in.panning_type = 0;
  if (sample_count == 0) return true;

  for (int32_t k = 0; k < sample_count; ++k) {
    uint8_t sh[40] = {};
    source_read(p.source, sh, sizeof sh);
    copy_name(p.module.notes.sample_names[number - 1][k], sh + 18, 22);
    const XmSample head = header_sample(sh);
    auto* s = static_cast<XmSample*>(heap_take(p, sizeof(XmSample) + 2 * uint64_t{head.length} + 6));
    if (s == nullptr) return false;
    *s = head;
    s->data = reinterpret_cast<int16_t*>(s + 1);
    s->number = static_cast<uint16_t>(++p.module.sample_count);
    in.samples[k] = s;
  }
  for (int32_t k = 0; k < sample_count; ++k) {
    XmSample& s = *in.samples[k];
    if (s.packing == 0xAD) {
      if (s.is_16bit) {
        std::snprintf(p.error, sizeof p.error, "sample %d of instrument %d is marked 16-bit ADPCM",
                      k + 1, number);
        return false;
      }
      decode_adpcm(p, s);
    } else {
      decode_deltas(p, s);
    }
    write_guard(s);
  }
  return true;
}
}  // namespace

int32_t load_module(Player& p, const uint8_t* header) {
  // A file that ends inside the song header is no module: the fields that make the song (its
  // speed, its tempo, its orders) would be made up. Past the header, what is missing loads as
  // empty and is noted.
  if (p.source.short_read) {
    std::snprintf(p.error, sizeof p.error,
                  "not an XM module: the file ends inside the song header");
    return 0;
  }
  XmModule& song = p.module;
  song.song_length = le16(header + 64);
  song.restart_position = le16(header + 66);
  song.header_channels = le16(header + 68);
  song.pattern_count = le16(header + 70);
  song.instrument_count = le16(header + 72);
  song.song_flags = le16(header + 74);
  song.default_speed = le16(header + 76);
  song.default_bpm = le16(header + 78);
  std::memcpy(song.order_table, header + 80, sizeof song.order_table);

  char* title = song.title;
  int32_t t = 0;
  for (int32_t k = 17; k < 37; ++k) {
    if (header[k] >= 0x20 && header[k] <= 0x7F) title[t++] = static_cast<char>(header[k]);
  }
  title[t] = 0;
  copy_name(p.module.notes.tracker, header + 38, 20);

  source_seek(p.source, 60 + le32(header + 60), 0);

  // The order table has 256 entries; positions past it do not exist.
  if (song.song_length > 256) song.song_length = 256;
  const int32_t stored = song.pattern_count;
  int32_t highest = 0;
  for (int32_t k = 0; k < song.song_length; ++k)
    highest = song.order_table[k] > highest ? song.order_table[k] : highest;
  const int32_t slots = stored > highest + 1 ? stored : highest + 1;
  song.pattern_count = static_cast<uint16_t>(slots);
  const int32_t instruments = song.instruments_present();

  auto* tables = static_cast<uint8_t*>(heap_take(p, uint64_t{sizeof(XmPattern)} * static_cast<uint64_t>(slots) +
                                            uint64_t{sizeof(XmInstrument)} * static_cast<uint64_t>(instruments)));
  if (tables == nullptr) return 0;
  song.patterns = reinterpret_cast<XmPattern*>(tables);
  song.instruments = reinterpret_cast<XmInstrument*>(tables + sizeof(XmPattern) * static_cast<size_t>(slots));

  const int32_t channels = song.header_channels & 0xFF;
  song.channel_count = channels > xm_max_channels ? xm_max_channels : channels;

  for (int32_t k = 0; k < stored; ++k) {
    const uint32_t start = source_seek(p.source, 0, 1);
    uint8_t h[9] = {};
    source_read(p.source, h, sizeof h);
    // The header is as long as it says (trackers other than FastTracker II write more than 9
    // bytes); a length below its 9 fields counts as 9.
    const uint32_t header_length = le32(h);
    if (header_length > sizeof h) source_seek(p.source, start + header_length, 0);
    XmPattern& pat = song.patterns[k];
    pat.rows = le16(h + 5);
    pat.packed_size = le16(h + 7);
    const uint64_t count = uint64_t{pat.rows} * static_cast<uint64_t>(song.channel_count);
    if (count == 0) continue;
    pat.cells = static_cast<XmCell*>(heap_take(p, count * sizeof(XmCell)));
    if (pat.cells == nullptr) return 0;
    if (pat.packed_size == 0) continue;
    unpack_cells(p, pat.cells, pat.rows, channels, song.channel_count, instruments);
  }
  for (int32_t k = stored; k <= highest; ++k) {
    XmPattern& pat = song.patterns[k];
    pat.rows = 64;
    pat.packed_size = 0;
    if (song.channel_count == 0) continue;
    pat.cells = static_cast<XmCell*>(heap_take(p, uint64_t{64} * static_cast<uint64_t>(song.channel_count) * sizeof(XmCell)));
    if (pat.cells == nullptr) return 0;
  }

  if (p.source.short_read && p.module.notes.cut == XmCut::none) p.module.notes.cut = XmCut::patterns;

  for (int32_t i = 0; i < instruments; ++i) {
    if (!load_instrument(p, song.instruments[i], i + 1)) return 0;
  }
  if (p.source.short_read && p.module.notes.cut == XmCut::none) p.module.notes.cut = XmCut::instruments;
  return 1;
}

}  // namespace quor::xm
