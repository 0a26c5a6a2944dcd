// SPDX-License-Identifier: MIT
// Builds an S3M module in memory from plain descriptions, laid out as Scream Tracker 3 writes
// one: the header, the orders, the parapointers, the instruments, the packed patterns and the
// sample data, each at a 16-byte boundary. Counts and offsets are derived from the descriptions
// unless a `stored_*` override asks for another value, which is how malformed files are made.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cell notes as the file stores them: the octave in the high nibble, the semitone in the low.
constexpr uint8_t s3m_no_note = 255;
constexpr uint8_t s3m_note_cut = 254;
constexpr uint8_t s3m_note(int32_t octave, int32_t semitone) { return static_cast<uint8_t>(octave << 4 | semitone); }
// The command number of a letter: 'A' is 1 .. 'Z' 26.
constexpr uint8_t s3m_command(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct S3mFileCell {
  uint8_t note = s3m_no_note;
  uint8_t instrument = 0;  // 0 none
  uint8_t volume = 255;    // 0..64, 255 none
  uint8_t command = 0;     // 0 none, 1..26 the letters
  uint8_t info = 0;
};

struct S3mFilePattern {
  // 64 rows x the module's channels, row by row; empty: a pattern with no notes.
  std::vector<S3mFileCell> cells;
  std::optional<std::vector<uint8_t>> raw;  // the packed data written in place of the cells'
  std::optional<uint16_t> stored_length;    // the length field in place of the real one

  S3mFileCell& at(int32_t row, int32_t channel, int32_t channels) {
    if (cells.empty()) cells.resize(static_cast<size_t>(64 * channels));
    return cells.at(static_cast<size_t>(row * channels + channel));
  }
};

struct S3mFileInstrument {
  uint8_t type = 1;  // 1 a sample, 2 an AdLib melody instrument, 3..7 AdLib drums
  std::string name;
  std::string filename;
  bool is_16bit = false;
  // The frames, -32768..32767 for 16-bit samples, -128..127 for 8-bit ones; written signed or
  // unsigned as the module's sample_format says.
  std::vector<int32_t> frames;
  std::vector<int32_t> right;  // a stereo sample's right side, as long as `frames`
  bool loop = false;
  uint32_t loop_start = 0;  // frames
  uint32_t loop_end = 0;    // frames, the first past the loop
  uint8_t volume = 64;
  uint32_t c2spd = 8363;
  uint8_t packing = 0;
  std::optional<std::vector<uint8_t>> raw_data;  // written in place of the frames
  std::optional<uint32_t> stored_length;
  std::optional<uint32_t> stored_pointer;  // the data's parapointer
};

struct S3mFileModule {
  std::string title;
  uint16_t version = 0x1320;  // Cwt/v: 0x13xx is Scream Tracker 3.xx
  uint16_t flags = 0;
  uint16_t sample_format = 2;  // 1 signed, 2 unsigned
  uint8_t global_volume = 64;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t master_volume = 48;  // 0..127
  bool stereo = true;
  int32_t channels = 4;  // cells per pattern row
  // Each of the 32 channels' setting; default: the first `channels` alternately L1, R1, L2, R2...
  // (0, 8, 1, 9 ...), the rest unused (255).
  std::optional<std::array<uint8_t, 32>> channel_settings;
  std::optional<std::array<uint8_t, 32>> panning;  // written (and the header says so) when set
  std::vector<uint8_t> orders{0};
  std::vector<S3mFilePattern> patterns;
  std::vector<S3mFileInstrument> instruments;
  std::optional<std::string> tag;  // "SCRM" unless set
  std::optional<uint16_t> stored_order_count;
  std::optional<uint16_t> stored_instrument_count;
  std::optional<uint16_t> stored_pattern_count;
};

// The module's bytes. Throws std::invalid_argument for a description that cannot be written (a
// pattern whose cells are not 64 x channels, more than 32 channels, a stereo side of another
// length).
std::vector<uint8_t> s3m_write(const S3mFileModule& module);
