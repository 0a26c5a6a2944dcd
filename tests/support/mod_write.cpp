// SPDX-License-Identifier: MIT
#include "tests/support/mod_write.h"

#include <stdexcept>

namespace {
// ProTracker's finetune-0 periods, C-1 to B-3.
constexpr uint16_t periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// High byte first, the order this format's 16-bit fields use; bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Writes exactly `size` bytes, cutting longer text and filling shorter text with zeros, so the
// fields after it keep their offsets.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t k = 0; k < size; ++k) out.push_back(k < text.size() ? static_cast<uint8_t>(text[k]) : 0);
}
}  // namespace

uint16_t mod_note_period(uint8_t note) {
  // The bounds are 37 and 72, which keeps the index below within 0..35 of the table.
  if (note < mod_note(1, 0) || note > mod_note(3, 11)) throw std::invalid_argument("a MOD note is C-1 to B-3");
  return periods[note - mod_note(1, 0)];
}

ModFileCell& ModFilePattern::at(int32_t row, int32_t channel, int32_t channels) {
  // The first access allocates all 64 rows, so a pattern never touched stays empty. Later calls
  // must pass the same `channels`, since it is the row stride: with 4 channels, row 2 channel 1 is
  // cell 9.
  if (cells.empty()) cells.resize(static_cast<size_t>(64 * channels));
  return cells.at(static_cast<size_t>(row * channels + channel));
}

std::vector<uint8_t> mod_write(const ModFileModule& m) {
  const bool tagged = !m.tag.empty();
  const size_t sample_slots = tagged ? 31 : 15;
  if (m.samples.size() > sample_slots) throw std::invalid_argument("too many samples");
  if (m.orders.empty() || m.orders.size() > 128) throw std::invalid_argument("1 to 128 orders");
  if (tagged && m.tag.size() != 4) throw std::invalid_argument("a tag is 4 bytes");
  std::vector<uint8_t> out;
  put_text(out, m.title, 20);
  // Sample frames follow the patterns in the file, so they wait here while the headers are
  // written.
  std::vector<std::vector<int8_t>> data;
  for (size_t i = 0; i < sample_slots; ++i) {
    const ModFileSample blank{};
    const ModFileSample& s = i < m.samples.size() ? m.samples[i] : blank;
    std::vector<int8_t> frames = s.frames;
    if (frames.size() % 2 != 0) frames.push_back(0);
    put_text(out, s.name, 22);
    // An override changes only this field; the frames written at the end stay the same.
    put16(out, s.stored_length_words.value_or(static_cast<uint16_t>(frames.size() / 2)));
    out.push_back(s.finetune);
    out.push_back(s.volume);
    const bool looped = s.loop_length > 2;
    // The start is in words with a tag and in bytes without one, while the length below is in
    // words either way. A loop at 64 of length 32 stores 32 and 16 when tagged, 64 and 16 when
    // not; no loop stores 0 and 1.
    put16(out, s.stored_loop_start.value_or(static_cast<uint16_t>(looped ? (tagged ? s.loop_start / 2 : s.loop_start) : 0)));
    put16(out, s.stored_loop_length_words.value_or(static_cast<uint16_t>(looped ? s.loop_length / 2 : 1)));
    data.push_back(std::move(frames));
  }
  out.push_back(m.stored_song_length.value_or(static_cast<uint8_t>(m.orders.size())));
  out.push_back(m.restart);
  for (size_t k = 0; k < 128; ++k) out.push_back(k < m.orders.size() ? m.orders[k] : 0);
  // This must come before the tag is appended, while the last byte is still the 128th order entry.
  if (m.stored_highest_order) out.back() = *m.stored_highest_order;
  if (tagged) put_text(out, m.tag, 4);
  const bool flt8 = m.tag == "FLT8";
  for (const ModFilePattern& pattern : m.patterns) {
    if (!pattern.cells.empty() && pattern.cells.size() != static_cast<size_t>(64 * m.channels))
      throw std::invalid_argument("a pattern is 64 rows of every channel");
    const auto cell_bytes = [&](int32_t row, int32_t channel) {
      ModFileCell blank{};
      const ModFileCell& c = pattern.cells.empty() ? blank : pattern.cells[static_cast<size_t>(row * m.channels + channel)];
      // A raw period wins over the note, even when it is 0.
      const uint16_t period = c.period ? *c.period : c.note != 0 ? mod_note_period(c.note) : 0;
      // The sample number is split around the 12-bit period: sample 0x1F, period 428 (0x1AC) and
      // effect 0xC give 0x11, 0xAC, 0xFC, then the parameter.
      out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | (period >> 8 & 15)));
      out.push_back(static_cast<uint8_t>(period));
      out.push_back(static_cast<uint8_t>((c.sample & 15) << 4 | (c.effect & 15)));
      out.push_back(c.param);
    };
    // All 64 rows of channels 0..3 come first, then all 64 of channels 4..7, though the cells in
    // memory keep eight to a row.
    if (flt8) {
      for (int32_t half = 0; half < 2; ++half)
        for (int32_t row = 0; row < 64; ++row)
          for (int32_t channel = 0; channel < 4; ++channel) cell_bytes(row, half * 4 + channel);
    } else {
      for (int32_t row = 0; row < 64; ++row)
        for (int32_t channel = 0; channel < m.channels; ++channel) cell_bytes(row, channel);
    }
  }
  for (const std::vector<int8_t>& frames : data)
    for (int8_t v : frames) out.push_back(static_cast<uint8_t>(v));
  return out;
}
