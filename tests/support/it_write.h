// SPDX-License-Identifier: MIT
// Builds an IT module in memory from plain descriptions, laid out as Impulse Tracker writes one:
// the header with its channel settings, the orders and the offset tables, the message, the
// instruments, the sample headers, the packed patterns and the sample data (plain, or packed as
// IT 2.14 or 2.15 packs it). Counts and offsets are derived from the descriptions unless a
// `stored_*` override asks for another value, which is how malformed files are made.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cell notes as the file stores them: 0..119 (C-0 .. B-9), then IT's own bytes.
constexpr int32_t it_no_note = -1;  // a cell without a note writes no note at all
constexpr uint8_t it_key_fade = 0xF6;  // any byte from 120 to 253 fades the note
constexpr uint8_t it_key_cut = 254;
constexpr uint8_t it_key_off = 255;
constexpr uint8_t it_file_note(int32_t octave, int32_t semitone) { return static_cast<uint8_t>(octave * 12 + semitone); }
constexpr uint8_t it_command(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct ItFileCell {
  int32_t note = it_no_note;  // else the byte written
  uint8_t instrument = 0;  // 0 none
  uint8_t volume = 255;    // the volume column's byte 0..212, 255 none
  uint8_t command = 0;     // 0 none, 1..26 the letters
  uint8_t info = 0;
};

struct ItFilePattern {
  int32_t rows = 64;
  // rows x the module's channels, row by row; empty: a pattern with no notes.
  std::vector<ItFileCell> cells;
  std::optional<std::vector<uint8_t>> raw;  // the packed data written in place of the cells'
  std::optional<uint16_t> stored_length;

  ItFileCell& at(int32_t row, int32_t channel, int32_t channels) {
    if (cells.empty()) cells.resize(static_cast<size_t>(rows * channels));
    return cells.at(static_cast<size_t>(row * channels + channel));
  }
};

struct ItFileEnvelope {
  bool on = false;
  bool loop = false;
  bool sustain = false;
  bool carry = false;
  bool filter = false;  // the pitch envelope drives the filter
  uint8_t loop_start = 0;
  uint8_t loop_end = 0;
  uint8_t sustain_start = 0;
  uint8_t sustain_end = 0;
  std::vector<std::pair<uint16_t, int8_t>> nodes;  // (tick, value)
};

struct ItFileInstrument {
  std::string name;
  uint8_t new_note_action = 0;
  uint8_t duplicate_check = 0;
  uint8_t duplicate_action = 0;
  uint16_t fadeout = 0;  // new format 0..1024 (old: 0..64, written as stored)
  int8_t pitch_pan_separation = 0;
  uint8_t pitch_pan_centre = 60;
  uint8_t global_volume = 128;
  uint8_t default_pan = 32 | 128;  // bit 7: none
  uint8_t random_volume = 0;
  uint8_t random_pan = 0;
  uint8_t filter_cutoff = 0;
  uint8_t filter_resonance = 0;
  // Each key's (note, sample); default: every key its own note, on `sample`.
  std::optional<std::array<std::pair<uint8_t, uint8_t>, 120>> keys;
  uint8_t sample = 1;
  ItFileEnvelope volume, panning, pitch;
};

enum class ItPacking : uint8_t { none, it214, it215 };

struct ItFileSample {
  std::string name;
  std::string filename;
  bool is_16bit = false;
  bool is_signed = true;
  ItPacking packing = ItPacking::none;
  // The frames, -32768..32767 for 16-bit samples, -128..127 for 8-bit ones.
  std::vector<int32_t> frames;
  std::vector<int32_t> right;  // a stereo sample's right side, as long as `frames`
  bool loop = false, ping_pong = false;
  uint32_t loop_start = 0, loop_end = 0;  // frames; the end is the first past the loop
  bool sustain = false, sustain_ping_pong = false;
  uint32_t sustain_start = 0, sustain_end = 0;
  uint8_t global_volume = 64;
  uint8_t volume = 64;
  uint8_t default_pan = 32;  // bit 7: it has one
  uint32_t c5speed = 8363;
  uint8_t vibrato_speed = 0, vibrato_depth = 0, vibrato_rate = 0, vibrato_type = 0;
  std::optional<std::vector<uint8_t>> raw_data;  // written in place of the frames
  std::optional<uint8_t> stored_convert;         // the header's Cvt byte in place of the one derived
  std::optional<uint32_t> stored_length;
  std::optional<uint32_t> stored_pointer;
};

struct ItFileModule {
  std::string title;
  uint16_t version = 0x0214;     // Cwt/v
  uint16_t compatible = 0x0214;  // Cmwt: below 0x200 the instruments are in the old format
  bool stereo = true;
  bool instruments = false;
  bool linear = true;
  bool old_effects = false;
  bool compatible_gxx = false;
  uint8_t global_volume = 128;
  uint8_t mix_volume = 48;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t separation = 128;
  int32_t channels = 4;  // cells per pattern row
  // Each of the 64 channels' pan (0..64, 100 surround, +128 disabled) and volume; default:
  // alternately 16 and 48, volume 64.
  std::optional<std::array<uint8_t, 64>> channel_pan;
  std::optional<std::array<uint8_t, 64>> channel_volume;
  std::vector<uint8_t> orders{0, 255};
  std::string message;  // lines ended by '\n'; written with CR
  std::vector<ItFilePattern> patterns;
  std::vector<ItFileInstrument> instrument_list;
  std::vector<ItFileSample> samples;
  std::optional<std::string> tag;  // "IMPM" unless set
  std::optional<uint16_t> stored_order_count;
  std::optional<uint16_t> stored_instrument_count;
  std::optional<uint16_t> stored_sample_count;
  std::optional<uint16_t> stored_pattern_count;
};

// The module's bytes. Throws std::invalid_argument for a description that cannot be written (a
// pattern whose cells are not rows x channels, more than 64 channels, a stereo side of another
// length).
std::vector<uint8_t> it_write(const ItFileModule& module);
// One side's frames packed as IT 2.14 (differences) or 2.15 (differences of differences) packs
// them: blocks, each its byte length and its bits.
std::vector<uint8_t> it_pack(const std::vector<int32_t>& frames, bool wide, bool twice);
