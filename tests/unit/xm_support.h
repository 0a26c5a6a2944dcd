// SPDX-License-Identifier: MIT
// Shared by the player's tests: loading a module built by the test writer, and small modules.
#pragma once
#include <cstdint>
#include <vector>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"
#include "tests/support/xm_write.h"

// Loads the bytes from memory into a fresh player; true on success.
inline bool load_bytes(const std::vector<uint8_t>& bytes) {
  player.write_block.store(0);
  return song_load(bytes.data(), static_cast<uint32_t>(bytes.size()), source_memory) != 0;
}

inline bool load_module_of(const XmFileModule& m) { return load_bytes(xm_write(m)); }

// One 8-bit sample instrument mapping every note to it.
inline XmFileInstrument instrument_with(const XmFileSample& s) {
  XmFileInstrument in;
  in.samples.push_back(s);
  return in;
}

// A sample of n frames of one value.
inline XmFileSample flat_sample(int32_t n, int16_t value, bool is_16bit = false) {
  XmFileSample s;
  s.is_16bit = is_16bit;
  s.frames.assign(static_cast<size_t>(n), value);
  return s;
}

// A module of `channels` channels with one pattern of `rows` blank rows.
inline XmFileModule blank_module(int32_t channels = 1, int32_t rows = 64) {
  XmFileModule m;
  m.channels = static_cast<uint16_t>(channels);
  m.patterns.push_back(xm_pattern_blank(rows, channels));
  return m;
}
