// SPDX-License-Identifier: MIT
// MOD files into the song: the Amiga trackers' 31-sample files with their tag at offset 1080,
// and the 15-sample Soundtracker files before them, which carry no tag and are known by their
// structure. Everything big-endian; lengths and loops in words; 8-bit signed samples widened to
// the player's 16 bits.
#include <cstdio>
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"
#include "music/engine/source.h"

namespace quor::xm {

namespace {
constexpr int32_t header_31 = 1084;  // title, 31 sample headers, song length, restart, orders, tag
constexpr int32_t header_15 = 600;   // the same with 15 sample headers and no tag

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

struct ModLayout {
  int32_t samples;   // 15 or 31
  int32_t channels;  // 1..32
  bool flt8;         // Startrekker's 8 channels: each pattern stored as two 4-channel halves
  char tracker[32];
};

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The tag's channel count and tracker; false for a tag no tracker writes.
bool read_tag(const uint8_t* t, ModLayout& out) {
  const auto is = [t](const char* s) { return std::memcmp(t, s, 4) == 0; };
  const char* tracker = nullptr;
  int32_t channels = 0;
  if (is("M.K.") || is("M!K!") || is("M&K!")) {
    tracker = "ProTracker", channels = 4;
  } else if (is("FLT4") || is("FLT8")) {
    tracker = "Startrekker", channels = t[3] - '0';
    out.flt8 = t[3] == '8';
  } else if (is("CD81")) {
    tracker = "Octalyser", channels = 8;
  } else if (is("OKTA") || is("OCTA")) {
    tracker = "Oktalyzer", channels = 8;
  } else if (digit(t[0]) && t[0] != '0' && std::memcmp(t + 1, "CHN", 3) == 0) {
    tracker = "FastTracker", channels = t[0] - '0';
  } else if (digit(t[0]) && digit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N')) {
    channels = (t[0] - '0') * 10 + (t[1] - '0');
    tracker = t[3] == 'H' ? "FastTracker" : "TakeTracker";
    if (channels < 10 || channels > 32) return false;
  } else {
    return false;
  }
  out.samples = 31;
  out.channels = channels;
  std::snprintf(out.tracker, sizeof out.tracker, "%s (%.4s)", tracker, reinterpret_cast<const char*>(t));
  return true;
}

// Whether 600 bytes read as a 15-sample file's header: every number in its range and no control
// characters in the names, which text, pictures and other modules' headers fail. Returns where
// its patterns end (the file must reach that far), or 0.
uint64_t looks_like_15(const uint8_t* h) {
  const auto text = [](const uint8_t* s, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
      if (s[k] != 0 && (s[k] < 0x20 || s[k] == 0x7F)) return false;
    return true;
  };
  if (!text(h, 20)) return false;
  uint64_t sample_bytes = 0;
  for (int32_t i = 0; i < 15; ++i) {
    const uint8_t* s = h + 20 + 30 * i;
    if (!text(s, 22)) return false;
    const uint32_t length = be16(s + 22);
    if (s[24] > 15 || s[25] > 64 || length > 0x8000) return false;
    // Soundtracker's loop start is in bytes: within the sample either way.
    if (be16(s + 26) > 2 * length || be16(s + 28) > 0x8000) return false;
    sample_bytes += 2 * uint64_t{length};
  }
  const int32_t song_length = h[470];
  if (song_length == 0 || song_length > 128) return false;
  int32_t highest = 0;
  for (int32_t k = 0; k < 128; ++k) {
    if (h[472 + k] > 63) return false;
    highest = h[472 + k] > highest ? h[472 + k] : highest;
  }
  // The patterns must be there (a file may end among its samples).
  if (sample_bytes == 0) return 0;
  return header_15 + (uint64_t{static_cast<uint32_t>(highest)} + 1) * 1024;
}

// A cell's period as the note ProTracker plays for it: the first note of the finetune-0 table
// whose period is not above it.
uint8_t period_note(uint32_t period) {
  if (period == 0) return 0;
  int32_t n = -12;
  while (n < 47 && static_cast<uint32_t>(mod_period(0, n)) > period) ++n;
  return static_cast<uint8_t>(n + 37);
}

void read_cells(Player& p, XmCell* cells, int32_t channels, int32_t stored, int32_t first, int32_t rows,
                int32_t instruments) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < stored; ++c) {
      uint8_t b[4] = {};
      source_read(p.source, b, sizeof b);
      XmCell& cell = cells[static_cast<size_t>(r) * static_cast<size_t>(channels) + static_cast<size_t>(first + c)];
      cell.note = period_note(static_cast<uint32_t>((b[0] & 15) << 8 | b[1]));
      cell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | b[2] >> 4);
      if (cell.instrument > instruments) cell.instrument = 0;
      cell.effect = b[2] & 15;
      cell.param = b[3];
    }
  }
}
}  // namespace

int32_t load_mod(Player& p) {
  uint8_t h[header_31] = {};
  source_seek(p.source, 0, 0);
  source_read(p.source, h, sizeof h);
  const bool whole_header = !p.source.short_read;
  p.source.short_read = false;
  ModLayout layout{};
  if (!whole_header || !read_tag(h + 1080, layout)) {
    const uint64_t patterns_end = looks_like_15(h);
    if (patterns_end == 0) return -1;
    // The patterns must all be there, or the bytes are likelier something else.
    uint8_t last = 0;
    p.source.short_read = false;
    source_seek(p.source, static_cast<uint32_t>(patterns_end - 1), 0);
    source_read(p.source, &last, 1);
    if (p.source.short_read) return -1;
    layout = ModLayout{15, 4, false, "Soundtracker (15 samples)"};
  }
  XmModule& song = p.module;
  song.format = ModuleFormat::mod;
  song.rules = &mod_rules;
  const int32_t samples = layout.samples;
  const uint8_t* tail = h + 20 + 30 * samples;  // song length, restart, orders
  std::snprintf(song.notes.tracker, sizeof song.notes.tracker, "%s", layout.tracker);
  std::memset(song.notes.mod_tag, 0, sizeof song.notes.mod_tag);
  if (samples == 31) std::memcpy(song.notes.mod_tag, h + 1080, 4);
  copy_name_field(song.title, h, 20);
  song.song_length = tail[0] == 0 ? 1 : tail[0] > 128 ? 128 : tail[0];
  song.restart_position = 0;
  song.header_channels = static_cast<uint16_t>(layout.channels);
  song.channel_count = layout.channels;
  song.instrument_count = static_cast<uint16_t>(samples);
  song.song_flags = 0;
  song.default_speed = 6;
  song.default_bpm = 125;
  // Every entry of the table counts toward the patterns stored, as the trackers count them.
  int32_t highest = 0;
  for (int32_t k = 0; k < 128; ++k) {
    const int32_t order = layout.flt8 ? tail[2 + k] / 2 : tail[2 + k];
    if (k < song.song_length) song.order_table[k] = static_cast<uint8_t>(order);
    highest = order > highest ? order : highest;
  }
  const int32_t slots = highest + 1;
  song.pattern_count = static_cast<uint16_t>(slots);
  for (int32_t k = 0; k < song.channel_count; ++k) song.channel_panning[k] = (k & 3) == 0 || (k & 3) == 3 ? 0 : 255;

  auto* tables = static_cast<uint8_t*>(heap_take(p, uint64_t{sizeof(XmPattern)} * static_cast<uint64_t>(slots) +
                                            uint64_t{sizeof(XmInstrument)} * static_cast<uint64_t>(samples)));
  if (tables == nullptr) return 0;
  song.patterns = reinterpret_cast<XmPattern*>(tables);
  song.instruments = reinterpret_cast<XmInstrument*>(tables + sizeof(XmPattern) * static_cast<size_t>(slots));

  source_seek(p.source, static_cast<uint32_t>(samples == 31 ? header_31 : header_15), 0);
  for (int32_t k = 0; k < slots; ++k) {
    XmPattern& pat = song.patterns[k];
    pat.rows = 64;
    pat.packed_size = static_cast<uint16_t>(64 * 4 * song.channel_count);
    pat.cells = static_cast<XmCell*>(heap_take(p, uint64_t{64} * static_cast<uint64_t>(song.channel_count) * sizeof(XmCell)));
    if (pat.cells == nullptr) return 0;
    if (layout.flt8) {
      read_cells(p, pat.cells, 8, 4, 0, 64, samples);
      read_cells(p, pat.cells, 8, 4, 4, 64, samples);
    } else {
      read_cells(p, pat.cells, song.channel_count, song.channel_count, 0, 64, samples);
    }
  }
  if (p.source.short_read) song.notes.cut = XmCut::patterns;

  for (int32_t i = 0; i < samples; ++i) {
    const uint8_t* sh = h + 20 + 30 * i;
    XmInstrument& in = song.instruments[i];
    copy_name_field(song.notes.instrument_names[i], sh, 22);
    XmSample head{};
    const uint32_t stored = 2 * uint32_t{be16(sh + 22)};
    head.length = stored;
    head.finetune = static_cast<int8_t>((sh[24] & 15) >= 8 ? (sh[24] & 15) - 16 : sh[24] & 15);
    head.volume = sh[25] > 64 ? 64 : sh[25];
    head.panning = 128;
    // Soundtracker's loop start is in bytes, the later trackers' in words.
    const uint32_t loop_start = (samples == 15 ? 1 : 2) * uint32_t{be16(sh + 26)};
    const uint32_t loop_length = 2 * uint32_t{be16(sh + 28)};
    // What of the file's frames is read: all of them, or up to the loop's end.
    uint32_t read = stored;
    if (loop_length > 2 && loop_start == 0 && loop_length < stored) {
      // ProTracker plays a sample whose loop starts at 0 whole, and only then its loop: the
      // frames are followed by a copy of the loop, which the voice then repeats.
      head.loop_type = 1;
      head.loop_start = stored;
      head.loop_length = loop_length;
      head.length = stored + loop_length;
      head.offset_end = stored;
    } else if (loop_length > 2 && loop_start < stored) {
      // A loop past the end stops at it; nothing after the loop's end is ever heard.
      head.loop_type = 1;
      head.loop_start = loop_start;
      head.loop_length = loop_length < stored - loop_start ? loop_length : stored - loop_start;
      head.length = head.loop_start + head.loop_length;
      read = head.length;
    } else {
      head.loop_start = 0;
      head.loop_length = head.length;
    }
    auto* s = static_cast<XmSample*>(heap_take(p, sizeof(XmSample) + 2 * uint64_t{head.length} + 6));
    if (s == nullptr) return 0;
    *s = head;
    s->data = reinterpret_cast<int16_t*>(s + 1);
    s->number = static_cast<uint16_t>(++song.sample_count);
    in.samples[0] = s;
    in.sample_count = 1;
    // The bytes are read into the block's start, then widened from the end backwards: value k
    // overwrites bytes 2k and 2k + 1, already taken.
    auto* bytes = reinterpret_cast<uint8_t*>(s->data);
    const bool was_short = p.source.short_read;
    source_read(p.source, bytes, read);
    if (stored > read) source_seek(p.source, stored - read, 1);
    if (p.source.short_read && !was_short && song.notes.cut == XmCut::none) song.notes.cut = XmCut::instruments;
    for (uint32_t k = read; k-- > 0;) s->data[k] = static_cast<int16_t>(static_cast<int8_t>(bytes[k]) * 256);
    for (uint32_t k = read; k < s->length; ++k) s->data[k] = s->data[k - read];
    write_guard(*s);
  }
  return 1;
}

}  // namespace quor::xm
