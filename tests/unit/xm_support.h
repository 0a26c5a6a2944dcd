// SPDX-License-Identifier: MIT
// Shared by the player's tests: the player (and the output) they drive, loading a module built by
// the test writer, and small modules.
#pragma once
#include <cstdint>
#include <new>
#include <vector>

#include "music/engine/mixer.h"
#include "music/device/output.h"
#include "music/engine/player.h"
#include "music/engine/replay.h"
#include "music/engine/song.h"
#include "tests/support/xm_write.h"

// The one player the tests drive. Static: a player is far too big for the stack.
inline quor::xm::Player& test_player() {
  static quor::xm::Player p{};
  return p;
}

// The output that plays the test player through the sound device. Its player is set once: the
// audio thread reads it.
inline quor::xm::Output& test_output() {
  static quor::xm::Output& o = []() -> quor::xm::Output& {
    static quor::xm::Output output;
    output.player = &test_player();
    return output;
  }();
  return o;
}

// The test player as a new one is, whatever the test before left in it: nothing loaded, full
// volume, nothing muted, the widest mixer, no heap limit of its own. The output is stopped
// first, so that no audio thread reads the song while it goes.
inline quor::xm::Player& fresh_player() {
  quor::xm::output_halt(test_output());
  quor::xm::Player& p = test_player();
  quor::xm::song_unload(p);
  p.~Player();
  new (&p) quor::xm::Player{};
  return p;
}

// The test output as a new one is (stopped, no records, no end, no start block), on a fresh
// test player.
inline quor::xm::Output& fresh_output() {
  fresh_player();
  quor::xm::Output& o = test_output();
  o.~Output();
  new (&o) quor::xm::Output{};
  o.player = &test_player();
  return o;
}

// The player's next block whole into the output's ring, as a caller that pulls the blocks renders
// it: heard from the output frame that many blocks into the song. Returns the slot.
inline uint32_t ring_render_next(quor::xm::Output& o) {
  return quor::xm::ring_render_whole(o, static_cast<int64_t>(quor::xm::song_block(*o.player)) * quor::xm::block_frames);
}

// Loads the bytes from memory into a fresh player; true on success.
inline bool load_bytes(const std::vector<uint8_t>& bytes) {
  return quor::xm::song_load_memory(fresh_player(), bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}

inline bool load_module_of(const XmFileModule& m) { return load_bytes(xm_write(m)); }

// Renders the player's next block where only its state and its mixed sums are looked at; returns its
// levels.
inline uint32_t render_unheard(quor::xm::Player& p) {
  static int16_t out[quor::xm::block_frames * 2];
  return quor::xm::render_block(p, out);
}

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
