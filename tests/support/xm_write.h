// SPDX-License-Identifier: MIT
// Builds an XM module in memory from plain descriptions and returns its bytes: the test side's
// fixtures, the fuzz seeds and the song composer all go through here.
//
// Everything is written as the format lays it out (little-endian, packed pattern cells, sample
// data as differences). Counts and sizes are derived from the descriptions unless a `stored_*`
// override asks for a different value to be written, which is how malformed files are made.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Cell notes: 1 is C-0, 49 is C-4, 96 is B-7; 97 releases the note.
constexpr uint8_t xm_key_off = 97;
// The note number of a semitone (0 = C .. 11 = B) in an octave (0..7).
constexpr uint8_t xm_note(int32_t octave, int32_t semitone) { return static_cast<uint8_t>(1 + octave * 12 + semitone); }

struct XmFileCell {
  uint8_t note = 0;        // 0 none, 1..96, 97 key off
  uint8_t instrument = 0;  // 0 none, else 1-based
  uint8_t volume = 0;      // volume-column byte
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct XmFilePattern {
  uint16_t rows = 64;
  // rows x channels cells, row by row, channel by channel. Empty: the pattern is written with
  // packed size 0 and no data.
  std::vector<XmFileCell> cells;
  std::optional<uint16_t> stored_rows;         // row count written in place of `rows`
  std::optional<uint16_t> stored_packed_size;  // packed size written in place of the real one
  std::optional<uint32_t> header_length;       // the pattern header's stated length (9), zero-padded

  XmFileCell& at(int32_t row, int32_t channel, int32_t channels) {
    return cells.at(static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(channel));
  }
};

struct XmFilePoint {
  uint16_t x = 0;  // tick
  uint16_t y = 0;  // value 0..64
};

struct XmFileEnvelope {
  std::vector<XmFilePoint> points;  // at most 12
  uint8_t sustain = 0;
  uint8_t loop_start = 0;
  uint8_t loop_end = 0;
  uint8_t type = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  std::optional<uint8_t> stored_count;
};

struct XmFileSample {
  bool is_16bit = false;
  // One value per frame. For an 8-bit sample each value is taken as a signed byte (-128..127;
  // others wrap).
  std::vector<int16_t> frames;
  uint32_t loop_start = 0;   // frames
  uint32_t loop_length = 0;  // frames
  uint8_t loop_type = 0;     // 0 none, 1 forward, 2 ping-pong (3 is written as given)
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relative_note = 0;
  uint8_t packing = 0;  // 0xAD marks ADPCM data; give it as raw_data
  std::string name;
  // Written in place of the encoded frames when set (ADPCM, truncated or odd data).
  std::optional<std::vector<uint8_t>> raw_data;
  // Header fields in bytes written in place of those derived from the frames.
  std::optional<uint32_t> stored_length;
  std::optional<uint32_t> stored_loop_start;
  std::optional<uint32_t> stored_loop_length;
  std::optional<uint8_t> stored_type;  // the whole type byte
};

struct XmFileInstrument {
  std::string name;
  std::array<uint8_t, 96> sample_map{};  // sample number for each of the notes 1..96
  XmFileEnvelope volume_envelope;
  XmFileEnvelope panning_envelope;
  uint8_t vibrato_type = 0;
  uint8_t vibrato_sweep = 0;
  uint8_t vibrato_depth = 0;
  uint8_t vibrato_rate = 0;
  uint16_t fadeout = 0;  // as stored
  std::vector<XmFileSample> samples;
  // Header size, counted from the instrument's start. Default: 263 with samples, 29 without;
  // a larger size pads with zeros, a smaller one cuts the header short.
  std::optional<uint32_t> stored_header_size;
  std::optional<uint16_t> stored_sample_count;
};

struct XmFileModule {
  std::string title;             // up to 20 bytes, any bytes
  std::string tracker = "Quor";  // up to 20 bytes
  uint16_t version = 0x0104;
  uint16_t channels = 8;  // cells per pattern row
  uint16_t restart_position = 0;
  uint16_t flags = 1;  // bit 0: linear frequency table
  uint16_t speed = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders{0};  // at most 256
  std::vector<XmFilePattern> patterns;
  std::vector<XmFileInstrument> instruments;
  bool plain_cells = false;                    // every cell as five bytes, no packing byte
  std::optional<uint32_t> stored_header_size;  // from offset 60; default 276
  std::optional<uint16_t> stored_song_length;
  std::optional<uint16_t> stored_pattern_count;
  std::optional<uint16_t> stored_instrument_count;
};

// An empty pattern of `rows` rows with every cell present and blank.
XmFilePattern xm_pattern_blank(int32_t rows, int32_t channels);

// The module's bytes. Throws std::invalid_argument for a description that cannot be written
// (a pattern whose cells are not rows x channels, more than 12 envelope points, more than 256
// orders or 255 instruments, a 16-bit sample marked for ADPCM without raw data).
std::vector<uint8_t> xm_write(const XmFileModule& module);

// Writes bytes to path through a temporary file renamed into place, so a failure never leaves a
// file that looks complete. Returns an empty string or the reason it failed.
std::string file_write_whole(const std::string& path, const std::vector<uint8_t>& bytes);
