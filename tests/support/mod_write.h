// SPDX-License-Identifier: MIT
// Builds a MOD file in memory from plain descriptions, as the Amiga trackers lay it out: the
// tests' MOD fixtures, the fuzz seeds and the peer comparisons go through here.
//
// Cells hold ProTracker notes (mod_note), which the writer stores as their finetune-0 periods;
// `period` writes a raw period instead. `stored_*` overrides write a value other than the one
// the description implies, which is how malformed files are made.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A ProTracker note: octave 1..3, semitone 0 (C) .. 11 (B). The loaded cell's note is the XM
// numbering of the same pitch: C-1 is 37.
constexpr uint8_t mod_note(int32_t octave, int32_t semitone) { return static_cast<uint8_t>(octave * 12 + semitone + 25); }
// The period ProTracker stores for a note at finetune 0.
uint16_t mod_note_period(uint8_t note);

struct ModFileCell {
  uint8_t note = 0;  // 0 none, else mod_note(...)
  uint8_t sample = 0;  // 0 none, 1..31
  uint8_t effect = 0;  // 0x0..0xF
  uint8_t param = 0;
  std::optional<uint16_t> period;  // written in place of the note's period
};

struct ModFilePattern {
  std::vector<ModFileCell> cells;  // 64 x channels, row by row; empty: all blank
  ModFileCell& at(int32_t row, int32_t channel, int32_t channels);
};

struct ModFileSample {
  std::string name;
  std::vector<int8_t> frames;  // an even count (the file counts words); odd gets a 0 added
  uint8_t finetune = 0;        // the stored nibble: 0..7, 8..15 for -8..-1
  uint8_t volume = 64;
  uint32_t loop_start = 0;   // frames, even
  uint32_t loop_length = 0;  // frames, even; 0 or 2 for none
  std::optional<uint16_t> stored_length_words;
  std::optional<uint16_t> stored_loop_start;  // words (bytes in a 15-sample file)
  std::optional<uint16_t> stored_loop_length_words;
};

struct ModFileModule {
  std::string title;
  // "M.K.", "FLT4", "6CHN", "16CH", ...: the channel count follows it. Empty: a 15-sample
  // Soundtracker file with no tag (4 channels).
  std::string tag = "M.K.";
  int32_t channels = 4;  // cells per row as stored (FLT8: 8, written as two halves of 4)
  std::vector<uint8_t> orders{0};
  std::vector<ModFilePattern> patterns;
  std::vector<ModFileSample> samples;  // at most 31 (15 untagged); the rest are written empty
  uint8_t restart = 127;
  std::optional<uint8_t> stored_song_length;
  std::optional<uint8_t> stored_highest_order;  // written in the unused order entries' last
};

// The file's bytes. Throws std::invalid_argument for a description that cannot be written.
std::vector<uint8_t> mod_write(const ModFileModule& module);
