// SPDX-License-Identifier: MIT
// Modules made in code for the player's end-to-end checks, the peer comparison and the fuzz
// seeds: a plain tone, a drum loop and a song-like piece of any channel count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/xm_write.h"

// One held note per 32-row pattern, at 125 BPM and speed 6 (5292 frames a row): C-4, A-4, E-5
// and G-3 of a 16-frame looped sine; the second instrument repeats the first with relative note
// 29 and finetune -28; flags as given (1 linear, 0 Amiga).
XmFileModule tone_module(uint16_t flags = 1);
// The notes of tone_module in pattern order, as cell notes, and the instrument each plays.
struct ToneNote {
  uint8_t note;
  uint8_t instrument;
};
std::vector<ToneNote> tone_notes();

// Kick, snare and hat (one-shot 8-bit samples) on 4 channels, 16 rows at speed 6 and 150 BPM
// (735 frames a tick), the loop played twice.
XmFileModule drum_module();
// The rows of drum_module's pattern on which the kick plays.
std::vector<int32_t> drum_kick_rows();

// A song-like piece: bass, chords, a lead with forward and ping-pong loops and envelopes, drums,
// over `channels` channels (4 to 32), three patterns in five orders.
XmFileModule song_module(int32_t channels);
// song_module(8) with a volume slide in every cell: the gains of all channels move nearly every
// tick.
XmFileModule slides_module();
// song_module(4) cut to its first pattern: a short song, for runs whose fixed costs dominate.
XmFileModule short_module();
// song_module with every pattern played 16 times over (E60 on its first row, E6F on its last),
// 51.2 s an order, through 70 orders: a busy pass of 59:44.0.
constexpr int32_t busy_hour_orders = 70;
XmFileModule busy_hour_module(int32_t channels);

// Modules whose first pass has a known length: breaks, jumps back and forward, pattern loops,
// speed and tempo changes and a pattern delay, at 50 BPM (2205 frames a tick) over 64-row
// patterns, each a minute or more so that peers that give whole seconds agree within 1 %; and
// one whose pass is longer than an hour.
struct PassModule {
  std::string name;
  XmFileModule module;
  uint64_t frames;  // one pass; for the long one, more than an hour
};
std::vector<PassModule> pass_modules();

// A spread of modules for the fuzzer to start from: the above, both frequency tables, 16-bit and
// ADPCM samples, envelopes with sustain and loops, every command (xm_seeds.h), and cut-off
// copies.
std::vector<std::pair<std::string, std::vector<uint8_t>>> fuzz_seed_modules();
