// SPDX-License-Identifier: MIT
// The built-in song: the embedded bytes, the module's facts, what it uses and how it sounds.
#include "music/engine/song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "assets/assets.h"
#include "music/engine/mixer.h"
#include "music/engine/player.h"
#include "music/engine/replay.h"
#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
// Pins down the embedded song: its bytes are compared with the asset on disk, then the other tests
// load it into a fresh player to check its facts, scan its cells, tick through it to the loop, and
// mix one pass to measure the level. The expected numbers belong to this one song, so a changed
// asset needs them worked out again. A failed ASSERT in this helper returns only from the helper,
// not from the calling test.
void load_song() {
  Player& p = fresh_player();
  ASSERT_NE(song_load_memory(p, song_xm, song_xm_size), 0) << p.error;
}

// Where the test player's song stands.
const XmSequencer& seq() { return test_player().play.seq; }
}  // namespace

TEST(Song, EmbeddedBytesAreTheFile) {
  std::ifstream in(QUOR_SOURCE_DIR "/assets/song.xm", std::ios::binary);
  ASSERT_TRUE(in) << "assets/song.xm not found";
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sizes must agree first, because the memcmp below reads file.size() bytes from both.
  ASSERT_EQ(song_xm_size, file.size());
  EXPECT_EQ(std::memcmp(song_xm, file.data(), file.size()), 0);
  EXPECT_EQ(std::memcmp(song_xm, "Extended Module: ", 17), 0);
}

TEST(Song, ModuleFacts) {
  load_song();
  const XmModule& s = test_player().module;
  EXPECT_EQ(s.channel_count, 8);
  EXPECT_EQ(s.pattern_count, 15);
  for (int32_t p = 0; p < s.pattern_count; ++p) EXPECT_EQ(s.patterns[p].rows, 128) << p;
  EXPECT_EQ(s.song_length, 16);
  EXPECT_EQ(s.song_flags & 1, 1);
  EXPECT_EQ(s.default_speed, 4);
  EXPECT_EQ(s.default_bpm, 120);
  ASSERT_EQ(s.instruments_present(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    const XmInstrument& in = s.instruments[i];
    ASSERT_EQ(in.sample_count, 1) << i;
    EXPECT_EQ(in.samples[0]->is_16bit, 0) << i;
    EXPECT_GT(in.samples[0]->length, 0u) << i;
  }
  // These two feed the pitch checked in FirstNoteAndTheLoop: note 48 + 29 = 77, and the finetune
  // of -28 adds 14 to the period.
  EXPECT_EQ(s.instruments[0].samples[0]->relative_note, 29);
  EXPECT_EQ(s.instruments[0].samples[0]->finetune, -28);
  // A tick lasts 2.5 / BPM seconds: 44100 * 2.5 / 120 = 918.75, cut to whole samples.
  EXPECT_EQ(seq().samples_per_tick, 918);
}

// Only arpeggios 0x37 and 0x47, one position jump 0xB02 on the last row of the last order
// position, volume-column values 0x10 to 0x50.
TEST(Song, UsesOnlyItsFewCommands) {
  load_song();
  const XmModule& s = test_player().module;
  const int32_t last = s.order_table[s.song_length - 1];
  int32_t jumps = 0;
  for (int32_t p = 0; p < s.pattern_count; ++p) {
    const XmPattern& pat = s.patterns[p];
    for (int32_t r = 0; r < pat.rows; ++r)
      for (int32_t c = 0; c < s.channel_count; ++c) {
        const XmCell& cell = pat.cells[r * s.channel_count + c];
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r << " channel " << c);
        EXPECT_TRUE(cell.volume == 0 || (cell.volume >= 0x10 && cell.volume <= 0x50));
        EXPECT_LE(cell.note, 97);
        if (cell.effect == 0xB) {
          ++jumps;
          EXPECT_EQ(cell.param, 0x02);
          EXPECT_EQ(p, last);
          EXPECT_EQ(r, pat.rows - 1);
        } else {
          EXPECT_EQ(cell.effect, 0);
          // Effect 0 with a parameter is an arpeggio, each digit a step in semitones: 0x37 adds 3
          // and 7, a minor chord, and 0x47 a major one. Parameter 0 is no effect at all.
          EXPECT_TRUE(cell.param == 0 || cell.param == 0x37 || cell.param == 0x47);
        }
      }
  }
  EXPECT_EQ(jumps, 1);
  for (int32_t k = 0; k < s.song_length - 1; ++k) EXPECT_NE(s.order_table[k], last) << "the jump would fire early";
}

TEST(Song, FirstNoteAndTheLoop) {
  load_song();
  // Row 0 holds C-4 on the first instrument (the pad, channel 4): real note 77, period
  // 7680 - 4928 + 14 = 2766, 44092 Hz.
  replay_tick(test_player());
  const XmChannel& pad = seq().channels[4];
  EXPECT_EQ(pad.instrument, 0);
  EXPECT_EQ(pad.note, 48);
  EXPECT_EQ(pad.real_note, 77);
  EXPECT_EQ(pad.period, 2766);
  EXPECT_EQ(pad.voice->step_whole, 0u);
  EXPECT_EQ(pad.voice->step_fraction, static_cast<uint32_t>((uint64_t{44092} << 32) / 44100));
  // Through every order position to the jump, then on at position 2, row 0.
  int64_t ticks = 1;
  // Position 2 is also passed on the way through the first time, so the loop may only end there
  // once position 15 has been seen.
  bool last_seen = false;
  while (!(last_seen && seq().order_position == 2)) {
    replay_tick(test_player());
    ++ticks;
    last_seen = last_seen || seq().order_position == 15;
    ASSERT_LT(ticks, 100000) << "the song never came back";
  }
  EXPECT_EQ(seq().row, 0);
  // 16 positions of 128 rows at 4 ticks make 8192; the one more is the first tick after the jump,
  // on which the loop stops.
  EXPECT_EQ(ticks, 16 * 128 * 4 + 1);
  EXPECT_GE(static_cast<double>(ticks - 1) * 918 / 44100, 90.0);
}

// The first pass as the device would get it: nothing clips and the overall level lies between
// -20 and -10 dBFS.
TEST(Song, FirstPassIsCleanAndLoudEnough) {
  load_song();
  const int32_t blocks = (16 * 128 * 4 * 918 + block_frames - 1) / block_frames;
  double sum = 0;
  int64_t clipped = 0, values = 0;
  float peak = 0;
  Player& p = test_player();
  std::vector<int16_t> block(block_frames * 2);
  for (int32_t k = 0; k < blocks; ++k) {
    render_block(p, block.data());
    for (int32_t i = 0; i < block_frames * 2; ++i) {
      // Clipping is looked for in the float mix, since the 16-bit block can't hold a value above
      // 32767. Even values of i are left, odd ones right, as in the interleaved block.
      const float x = std::fabs(i % 2 == 0 ? p.mix_scratch.left[i / 2] : p.mix_scratch.right[i / 2]);
      if (x > 32767.0f) ++clipped;
      if (x > peak) peak = x;
      const double v = block[i];
      sum += v * v;
    }
    values += block_frames * 2;
  }
  // The mean square is set against full scale squared, hence 10 and not 20 before the logarithm:
  // -20 dBFS is a hundredth of full-scale power, -10 a tenth.
  const double dbfs = 10 * std::log10(sum / static_cast<double>(values) / (32768.0 * 32768.0));
  EXPECT_EQ(clipped, 0);
  EXPECT_GE(dbfs, -20.0);
  EXPECT_LE(dbfs, -10.0);
  std::printf("first pass: %.2f dBFS over %d blocks, peak %.0f, %lld clipped\n", dbfs, blocks,
              static_cast<double>(peak), static_cast<long long>(clipped));
}
