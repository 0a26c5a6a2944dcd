// SPDX-License-Identifier: MIT
// The C library through its header, linked as the static archive it installs. The same program
// links the player itself (quor_music) as the reference: the archive's own copy of the player
// is made of local names, so the two live side by side, and every sample the library gives is
// checked against render_block from the song's start.
#include <gtest/gtest.h>
#include <quor-xm.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/player.h"
#include "tests/support/xm_modules.h"
#include "tests/support/xm_write.h"

namespace {
using quor::xm::block_frames;
using quor::xm::mix_rate;
using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

Bytes song_bytes() {
  std::ifstream in(QUOR_SOURCE_DIR "/assets/song.xm", std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// `blocks` blocks of the module from its start, by the player itself.
Pcm reference(const Bytes& module, long blocks, uint32_t volume = 64) {
  using namespace quor::xm;
  static Player player;
  Pcm out;
  if (song_load_memory(player, module.data(), static_cast<uint32_t>(module.size())) == 0) return out;
  set_volume(player, volume);
  out.resize(static_cast<size_t>(blocks) * block_frames * 2);
  for (long n = 0; n < blocks; ++n) render_block(player, out.data() + n * block_frames * 2);
  song_unload(player);
  return out;
}

// Pulls `frames` frames in pieces of `piece` frames.
Pcm pull(long frames, long piece) {
  Pcm out(static_cast<size_t>(frames) * 2);
  long done = 0;
  while (done < frames) {
    const long n = qxm_render(out.data() + done * 2, std::min(piece, frames - done));
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<size_t>(done) * 2);
  return out;
}

std::string temp_file(const std::string& name, const Bytes& bytes) {
  const std::string path = testing::TempDir() + "qxm_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

class Qxm : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(qxm_unload(), 0); }
};

struct Module {
  const char* name;
  Bytes bytes;
};
std::vector<Module> modules() {
  return {{"song.xm", song_bytes()},
          {"tone", xm_write(tone_module())},
          {"drums", xm_write(drum_module())},
          {"song4", xm_write(song_module(4))},
          {"song32", xm_write(song_module(32))}};
}

// Pieces that fall across blocks every way: single frames, less than a block, exactly one, more.
TEST_F(Qxm, PullIsTheRenderInAnyPieces) {
  constexpr long blocks = 40;
  for (const Module& m : modules()) {
    const Pcm want = reference(m.bytes, blocks);
    ASSERT_EQ(want.size(), size_t{blocks} * block_frames * 2) << m.name;
    for (const long piece : {1L, 1000L, 1024L, 4097L}) {
      ASSERT_EQ(qxm_load_memory(m.bytes.data(), m.bytes.size()), 0) << qxm_error();
      EXPECT_EQ(pull(blocks * block_frames, piece), want) << m.name << " in pieces of " << piece;
      ASSERT_EQ(qxm_unload(), 0);
    }
  }
}

TEST_F(Qxm, FromAFileAsFromMemoryWithVolumeAndRestart) {
  const Bytes bytes = xm_write(song_module(8));
  const std::string path = temp_file("song8.xm", bytes);
  ASSERT_EQ(qxm_load_file(path.c_str()), 0) << qxm_error();
  EXPECT_EQ(pull(20 * block_frames, 777), reference(bytes, 20));
  // Volume from the next block on; a restart is the start again.
  ASSERT_EQ(qxm_restart(), 0);
  ASSERT_EQ(qxm_set_volume(40), 0);
  EXPECT_EQ(pull(20 * block_frames, 3000), reference(bytes, 20, 40));
  ASSERT_EQ(qxm_set_volume(64), 0);
  std::remove(path.c_str());
}

// One pass ends where quor-xm info says the song ends: the modules whose pass is known, exactly.
TEST_F(Qxm, WithoutLoopThePullEndsAfterOnePass) {
  for (const PassModule& m : pass_modules()) {
    if (m.frames > uint64_t{600} * mix_rate) continue;  // the hour-long one is for the cap below
    const Bytes bytes = xm_write(m.module);
    ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0) << qxm_error();
    qxm_info info{};
    ASSERT_EQ(qxm_get_info(&info), 0);
    EXPECT_EQ(info.duration_frames, m.frames) << m.name;
    EXPECT_EQ(info.duration_capped, 0) << m.name;
    ASSERT_EQ(qxm_set_loop(0), 0);
    std::vector<int16_t> piece(4096 * 2);
    uint64_t total = 0;
    long n = 0;
    while ((n = qxm_render(piece.data(), 4096)) == 4096) total += 4096;
    ASSERT_GE(n, 0);
    total += static_cast<uint64_t>(n);
    EXPECT_EQ(total, m.frames) << m.name;
    EXPECT_EQ(qxm_render(piece.data(), 4096), 0) << m.name;
    // Looping again from where it stopped: the song goes on.
    ASSERT_EQ(qxm_set_loop(1), 0);
    EXPECT_EQ(qxm_render(piece.data(), 4096), 4096) << m.name;
    ASSERT_EQ(qxm_unload(), 0);
  }
}

TEST_F(Qxm, TheFactsQuorXmInfoPrints) {
  XmFileModule module = song_module(6);
  module.title = "Facts  ";
  module.tracker = "Tracker of facts";
  module.restart_position = 1;
  module.instruments[0].name = "bass";
  module.instruments[0].samples[0].name = "low";
  module.flags = 0;
  const Bytes bytes = xm_write(module);
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0) << qxm_error();
  qxm_info info{};
  ASSERT_EQ(qxm_get_info(&info), 0);
  EXPECT_STREQ(info.title, "Facts");
  EXPECT_STREQ(info.tracker, "Tracker of facts");
  EXPECT_EQ(info.channels, 6);
  EXPECT_EQ(info.header_channels, 6);
  EXPECT_EQ(info.patterns, static_cast<int>(module.patterns.size()));
  EXPECT_EQ(info.instruments, static_cast<int>(module.instruments.size()));
  EXPECT_EQ(info.song_length, static_cast<int>(module.orders.size()));
  EXPECT_EQ(info.restart_position, 1);
  EXPECT_EQ(info.speed, module.speed);
  EXPECT_EQ(info.bpm, module.bpm);
  EXPECT_EQ(info.linear_frequencies, 0);
  EXPECT_EQ(info.truncated, 0);
  EXPECT_STREQ(info.warning, "");
  EXPECT_STREQ(qxm_instrument_name(1), "bass");
  EXPECT_STREQ(qxm_sample_name(1, 1), "low");
  EXPECT_EQ(qxm_instrument_samples(1), static_cast<int>(module.instruments[0].samples.size()));
  EXPECT_STREQ(qxm_instrument_name(info.instruments + 1), "");
  EXPECT_STREQ(qxm_sample_name(1, 17), "");
  EXPECT_EQ(qxm_instrument_samples(0), QXM_ARGUMENT);

  // A file cut inside its samples still loads, and says where it ran short.
  ASSERT_EQ(qxm_unload(), 0);
  const Bytes cut(bytes.begin(), bytes.end() - 100);
  ASSERT_EQ(qxm_load_memory(cut.data(), cut.size()), 0) << qxm_error();
  ASSERT_EQ(qxm_get_info(&info), 0);
  EXPECT_EQ(info.truncated, 2);
  EXPECT_STREQ(info.warning, "the file ends inside the instruments and samples");
}

// Refusals: each a code and words, and nothing lost by them.
TEST_F(Qxm, BadCallsAreRefusedInWords) {
  int16_t pcm[2048];
  qxm_info info{};
  EXPECT_EQ(qxm_render(pcm, 1024), QXM_NO_SONG);
  EXPECT_STREQ(qxm_error(), "no song is loaded");
  EXPECT_EQ(qxm_get_info(&info), QXM_NO_SONG);
  EXPECT_EQ(qxm_play(), QXM_NO_SONG);
  EXPECT_EQ(qxm_pause(), QXM_NO_SONG);
  EXPECT_EQ(qxm_state(), QXM_STATE_NONE);
  EXPECT_EQ(qxm_time_ms(), 0u);

  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'};
  EXPECT_EQ(qxm_load_memory(text.data(), text.size()), QXM_ERROR);
  EXPECT_STREQ(qxm_error(), "not an XM module");
  EXPECT_EQ(qxm_load_file("/nonexistent/song.xm"), QXM_ERROR);
  EXPECT_STREQ(qxm_error(), "cannot open: No such file or directory");
  EXPECT_EQ(qxm_load_memory(nullptr, 10), QXM_ARGUMENT);
  EXPECT_EQ(qxm_load_file(nullptr), QXM_ARGUMENT);
  EXPECT_EQ(qxm_state(), QXM_STATE_NONE);

  // A second song while one is loaded: refused, and the first plays on untouched.
  const Bytes first = xm_write(song_module(4));
  const Bytes second = xm_write(drum_module());
  ASSERT_EQ(qxm_load_memory(first.data(), first.size()), 0);
  const Pcm head = pull(5 * block_frames, 5 * block_frames);
  EXPECT_EQ(qxm_load_memory(second.data(), second.size()), QXM_LOADED);
  EXPECT_STREQ(qxm_error(), "a song is loaded already: qxm_unload it first");
  EXPECT_EQ(qxm_render(nullptr, 10), QXM_ARGUMENT);
  EXPECT_EQ(qxm_render(pcm, -1), QXM_ARGUMENT);
  EXPECT_EQ(qxm_render(pcm, 0), 0);
  Pcm all = head;
  const Pcm tail = pull(5 * block_frames, 1500);
  all.insert(all.end(), tail.begin(), tail.end());
  EXPECT_EQ(all, reference(first, 10));
  EXPECT_EQ(qxm_resume(), QXM_ERROR);
  EXPECT_STREQ(qxm_error(), "the song does not play through the sound device");
  EXPECT_EQ(qxm_stop(), 0);  // nothing plays: nothing to do
}

// The memory is the library's own once the load returns.
TEST_F(Qxm, TheCallersBytesMayGoAfterTheLoad) {
  Bytes bytes = xm_write(drum_module());
  const Pcm want = reference(bytes, 8);
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  std::fill(bytes.begin(), bytes.end(), uint8_t{0xAA});
  EXPECT_EQ(pull(8 * block_frames, 2048), want);
}

// The pull's song time and levels are those of the block its last frame came from.
TEST_F(Qxm, TimeAndLevelsFollowThePull) {
  const Bytes bytes = xm_write(song_module(8));
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(qxm_time_ms(), 0u);
  EXPECT_EQ(qxm_state(), QXM_STATE_LOADED);
  pull(block_frames + 1, 4096);  // into the second block
  // Two blocks of 1024 frames, counted as render_block counts them: 20 * n / 882 ms per segment.
  const uint32_t two_blocks = qxm_time_ms();
  EXPECT_GE(two_blocks, 45u);
  EXPECT_LE(two_blocks, 47u);
  EXPECT_NE(qxm_levels(), 0u);
  pull(block_frames - 1, 4096);  // the rest of that block: the same block
  EXPECT_EQ(qxm_time_ms(), two_blocks);
}

// A seek is exact: what follows is the render from the start, there, to the frame.
TEST_F(Qxm, SeekGivesWhatRenderingFromTheStartGivesThere) {
  for (const Module& m : {modules()[0], modules()[4]}) {
    const Pcm whole = reference(m.bytes, 400);
    ASSERT_EQ(qxm_load_memory(m.bytes.data(), m.bytes.size()), 0);
    // Forward, back, into a block, to a block's start, and back to 0.
    for (const uint64_t frame : {uint64_t{300} * 1024 + 17, uint64_t{37} * 1024, uint64_t{37} * 1024 + 1023,
                                 uint64_t{0}, uint64_t{44100} * 5 + 3}) {
      ASSERT_EQ(qxm_seek(frame), 0) << qxm_error();
      const Pcm got = pull(50 * block_frames, 777);
      const Pcm want(whole.begin() + static_cast<long>(frame) * 2,
                     whole.begin() + static_cast<long>(frame) * 2 + 50 * block_frames * 2);
      EXPECT_EQ(got, want) << m.name << " from frame " << frame;
    }
    ASSERT_EQ(qxm_unload(), 0);
  }
}

// A module of one channel with a note at the start of each pattern and nothing that moves the
// song about, so that each row starts at row x speed x (110250 / bpm) frames.
struct Rows {
  XmFileModule module;
  uint64_t row_frames;
};
Rows even_rows(uint16_t speed, uint16_t bpm) {
  Rows r{tone_module(), 0};
  r.module.speed = speed;
  r.module.bpm = bpm;
  r.row_frames = uint64_t{speed} * (110250 / bpm);
  return r;
}

// The events of the first `frames` frames, by the row times: a row in the block its first frame
// falls in, then the notes it starts.
std::vector<qxm_event> expected_events(const Rows& r, uint64_t frames) {
  std::vector<qxm_event> out;
  const std::vector<ToneNote> notes = tone_notes();
  uint64_t g = 0;
  for (size_t order = 0; order < r.module.orders.size(); ++order) {
    const XmFilePattern& p = r.module.patterns[r.module.orders[order]];
    for (int row = 0; row < p.rows; ++row, ++g) {
      const uint64_t start = g * r.row_frames;
      if (start >= frames) return out;
      qxm_event e{};
      e.kind = QXM_EVENT_ROW;
      e.block = static_cast<uint32_t>(start / block_frames);
      e.order = static_cast<int>(order);
      e.pattern = r.module.orders[order];
      e.row = row;
      out.push_back(e);
      if (row == 0) {
        e.kind = QXM_EVENT_NOTE;
        e.note = notes[order].note;
        e.instrument = notes[order].instrument;
        out.push_back(e);
      }
    }
  }
  return out;
}

std::string shown(const std::vector<qxm_event>& events) {
  std::string s;
  for (const qxm_event& e : events) {
    s += std::to_string(e.kind) + "@" + std::to_string(e.block) + ":" + std::to_string(e.order) + "/" +
         std::to_string(e.pattern) + "/" + std::to_string(e.row);
    if (e.kind != QXM_EVENT_ROW)
      s += " c" + std::to_string(e.channel) + " n" + std::to_string(e.note) + " i" + std::to_string(e.instrument);
    s += "\n";
  }
  return s;
}

// Every row once, in order, in the block it starts in, and the notes with it: however the pull
// is cut and however often the events are asked for, rows of 5292 frames or of 432 (two or
// three to a block).
TEST_F(Qxm, EventsAreEveryRowAndNoteAsItFallsDue) {
  for (const Rows& r : {even_rows(6, 125), even_rows(1, 255)}) {
    const Bytes bytes = xm_write(r.module);
    const uint64_t frames = uint64_t{16 * 4 - 1} * r.row_frames;  // into the last row
    const long blocks = static_cast<long>(frames / block_frames);
    for (const long piece : {1024L, 333L, 5000L}) {
      ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
      std::vector<qxm_event> got;
      std::vector<int16_t> pcm(static_cast<size_t>(piece) * 2);
      qxm_event batch[7];  // fewer than some calls have: the rest waits
      for (long done = 0; done < blocks * block_frames;) {
        const long n = qxm_render(pcm.data(), std::min(piece, blocks * block_frames - done));
        ASSERT_GT(n, 0);
        done += n;
        int k = 0;
        while ((k = qxm_poll_events(batch, 7)) > 0) got.insert(got.end(), batch, batch + k);
        ASSERT_EQ(k, 0);
      }
      std::vector<qxm_event> want = expected_events(r, static_cast<uint64_t>(blocks) * block_frames);
      for (qxm_event& e : got) e.time_ms = 0;  // shown below by the block
      EXPECT_EQ(shown(got), shown(want)) << r.row_frames << "-frame rows, pieces of " << piece;
      ASSERT_EQ(qxm_unload(), 0);
    }
  }
}

// The record of the block the last frame came from; after a seek, the row there first.
TEST_F(Qxm, PositionAndEventsFollowThePullAndTheSeek) {
  const Rows r = even_rows(6, 125);
  const Bytes bytes = xm_write(r.module);
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  qxm_position at{};
  EXPECT_EQ(qxm_get_position(&at), QXM_ERROR);
  pull(100 * block_frames + 1, 4096);  // into block 100
  ASSERT_EQ(qxm_get_position(&at), 0);
  EXPECT_EQ(at.block, 100u);
  EXPECT_EQ(at.time_ms, qxm_time_ms());
  const uint64_t last = uint64_t{101} * block_frames - 1;  // the block's last frame
  const uint64_t g = last / r.row_frames;
  EXPECT_EQ(at.order, static_cast<int>(g / 16));
  EXPECT_EQ(at.row, static_cast<int>(g % 16));
  EXPECT_EQ(at.tick, static_cast<int>(last % r.row_frames / (110250 / 125)));
  EXPECT_EQ(at.speed, 6);
  EXPECT_EQ(at.bpm, 125);
  EXPECT_EQ(at.channels, 1);
  EXPECT_EQ(at.channel[0].note, tone_notes()[g / 16].note);
  EXPECT_EQ(at.channel[0].instrument, tone_notes()[g / 16].instrument);
  EXPECT_GT(at.channel[0].level, 0);

  // A seek back to row 3 of order 1: the first event is that row, then the run goes on.
  qxm_event e[64];
  while (qxm_poll_events(e, 64) > 0) {
  }
  const uint64_t to = (16 + 3) * r.row_frames + 10;
  ASSERT_EQ(qxm_seek(to), 0);
  ASSERT_EQ(qxm_get_position(&at), 0);
  EXPECT_EQ(at.block, to / block_frames);
  pull(static_cast<long>(2 * r.row_frames), 4096);
  const int n = qxm_poll_events(e, 64);
  ASSERT_GE(n, 2);
  EXPECT_EQ(e[0].kind, QXM_EVENT_ROW);
  EXPECT_EQ(e[0].order, 1);
  EXPECT_EQ(e[0].row, 3);
  EXPECT_EQ(e[1].row, 4);
}

// An audio callback that pulls while the main thread loads and unloads: every call either does
// its work or is refused at once, and none touches a song that is going or gone (the sanitizer
// builds would see that).
TEST_F(Qxm, PullingWhileAnotherThreadLoadsAndUnloadsIsRefusedNotRaced) {
  const Bytes bytes = xm_write(song_module(8));
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::atomic<int> pulled{0};
  std::thread callback([&] {
    std::vector<int16_t> pcm(333 * 2);
    while (!done.load()) {
      const long n = qxm_render(pcm.data(), 333);
      if (n != 333 && n != QXM_BUSY && n != QXM_NO_SONG) odd.store(static_cast<int>(n));
      pulled.fetch_add(n == 333);
      (void)qxm_time_ms();
      (void)qxm_levels();
    }
  });
  int loads = 0;
  for (int k = 0; k < 200000 && loads < 40; ++k) {
    const int loaded = qxm_load_memory(bytes.data(), bytes.size());
    // Loaded still, when the last unload was the one refused.
    EXPECT_TRUE(loaded == 0 || loaded == QXM_BUSY || loaded == QXM_LOADED) << loaded;
    loads += loaded == 0;
    // Long enough for the callback to pull from the song.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int unloaded = qxm_unload();
    EXPECT_TRUE(unloaded == 0 || unloaded == QXM_BUSY) << unloaded;
  }
  done.store(true);
  callback.join();
  EXPECT_EQ(loads, 40);
  EXPECT_GT(pulled.load(), 0);
  EXPECT_EQ(odd.load(), 0);
  // Whatever the last unload met, the song can be taken down and loaded afresh.
  while (qxm_unload() == QXM_BUSY) {
  }
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(pull(4 * block_frames, 1024), reference(bytes, 4));
}

// A tracker's view of the song: orders, rows and cells as the file has them, and each order's
// first block, at whose end the song stands in that order and before which it never did.
TEST_F(Qxm, PatternsAndOrdersAsTheSongHasThem) {
  XmFileModule module = song_module(6);
  module.patterns.push_back(XmFilePattern{});
  module.patterns.back().rows = 16;  // stored without data
  const Bytes bytes = xm_write(module);
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0) << qxm_error();
  qxm_cell cell{};
  for (size_t p = 0; p < module.patterns.size(); ++p) {
    XmFilePattern& pattern = module.patterns[p];
    ASSERT_EQ(qxm_pattern_rows(static_cast<int>(p)), pattern.rows);
    for (int r = 0; r < pattern.rows; ++r)
      for (int c = 0; c < module.channels; ++c) {
        ASSERT_EQ(qxm_get_cell(static_cast<int>(p), r, c, &cell), 0);
        const XmFileCell want = pattern.cells.empty() ? XmFileCell{} : pattern.at(r, c, module.channels);
        EXPECT_EQ((std::vector<int>{cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter}),
                  (std::vector<int>{want.note, want.instrument, want.volume, want.effect, want.param}))
            << "pattern " << p << " row " << r << " channel " << c;
      }
  }
  const struct {
    int pattern, row, channel;
  } outside[] = {{-1, 0, 0}, {static_cast<int>(module.patterns.size()), 0, 0}, {0, -1, 0}, {0, 64, 0}, {0, 0, -1}, {0, 0, 6}};
  for (const auto& o : outside) EXPECT_EQ(qxm_get_cell(o.pattern, o.row, o.channel, &cell), QXM_ARGUMENT);
  EXPECT_EQ(qxm_get_cell(0, 0, 0, nullptr), QXM_ARGUMENT);
  EXPECT_EQ(qxm_pattern_rows(static_cast<int>(module.patterns.size())), QXM_ARGUMENT);
  EXPECT_EQ(qxm_order_pattern(static_cast<int>(module.orders.size())), QXM_ARGUMENT);

  // Asked part-way into a pull, which goes on exactly where it stood.
  const Pcm want = reference(bytes, 30);
  Pcm got = pull(10 * block_frames + 5, 4096);
  for (size_t o = 0; o < module.orders.size(); ++o) {
    EXPECT_EQ(qxm_order_pattern(static_cast<int>(o)), module.orders[o]);
    const int64_t frame = qxm_order_frame(static_cast<int>(o));
    ASSERT_GE(frame, 0) << "order " << o;
    EXPECT_EQ(frame % QXM_BLOCK, 0);
  }
  const Pcm rest = pull(20 * block_frames - 5, 999);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, want);
  for (size_t o = 0; o < module.orders.size(); ++o) {
    const auto frame = static_cast<uint64_t>(qxm_order_frame(static_cast<int>(o)));
    qxm_position at{};
    if (frame > 0) {
      ASSERT_EQ(qxm_seek(frame - QXM_BLOCK), 0);
      pull(QXM_BLOCK, QXM_BLOCK);
      ASSERT_EQ(qxm_get_position(&at), 0);
      EXPECT_LT(at.order, static_cast<int>(o)) << "the block before order " << o << " starts";
    }
    ASSERT_EQ(qxm_seek(frame), 0);
    pull(QXM_BLOCK, QXM_BLOCK);
    ASSERT_EQ(qxm_get_position(&at), 0);
    EXPECT_EQ(at.order, static_cast<int>(o));
  }
}

// Muted channels are left out of the sound as the player leaves them out; all muted is silence.
TEST_F(Qxm, MutedChannelsAsThePlayerMutesThem) {
  const Bytes bytes = xm_write(song_module(8));
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  for (const uint32_t mask : {0x1u, 0xA5u, 0xFFFFFFFFu}) {
    ASSERT_EQ(qxm_restart(), 0);
    ASSERT_EQ(qxm_set_muted(mask), 0);
    EXPECT_EQ(qxm_muted(), mask);
    music_set_muted(mask);
    const Pcm want = reference(bytes, 12);
    music_set_muted(0);
    EXPECT_EQ(pull(12 * block_frames, 1500), want) << std::hex << mask;
    if (mask == 0xFFFFFFFFu) {
      EXPECT_EQ(want, Pcm(want.size(), 0));
    }
  }
  ASSERT_EQ(qxm_set_muted(0), 0);
}

// ---------------------------------------------------------------------------------------------
// Push, through SDL's disk driver: it writes what the device plays to a file in real time.

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The silent frames at the start of a capture or a render.
size_t silent_frames(const Bytes& pcm) {
  size_t n = 0;
  while (n * 4 + 4 <= pcm.size() && std::memcmp(pcm.data() + n * 4, "\0\0\0\0", 4) == 0) ++n;
  return n;
}
size_t silent_frames(const Pcm& pcm) {
  size_t n = 0;
  while (n * 2 + 2 <= pcm.size() && pcm[n * 2] == 0 && pcm[n * 2 + 1] == 0) ++n;
  return n;
}

class QxmPush : public Qxm {
 protected:
  std::string capture = testing::TempDir() + "qxm_push_" + std::to_string(getpid()) + ".raw";
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
  }
  void TearDown() override {
    Qxm::TearDown();
    std::remove(capture.c_str());
  }
  bool wait_for_bytes(size_t bytes) {
    for (int k = 0; k < 600; ++k) {
      if (read_all(capture).size() >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// What the device played is the song from its start (after the device's own silence), and the
// song is there to pull again from its start once stopped.
TEST_F(QxmPush, PlaysTheSongAndStopsBackToPulling) {
  const Bytes bytes = xm_write(song_module(8));
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(qxm_play(), 0) << qxm_error();
  EXPECT_EQ(qxm_state(), QXM_STATE_PLAYING);
  int16_t pcm[2048];
  EXPECT_EQ(qxm_render(pcm, 1024), QXM_PLAYING);
  EXPECT_EQ(qxm_load_memory(bytes.data(), bytes.size()), QXM_LOADED);
  ASSERT_TRUE(wait_for_bytes(size_t{30} * 4096)) << "the device took no sound";
  EXPECT_GT(qxm_time_ms(), 0u);
  ASSERT_EQ(qxm_pause(), 0);
  EXPECT_EQ(qxm_state(), QXM_STATE_PAUSED);
  ASSERT_EQ(qxm_resume(), 0);
  ASSERT_EQ(qxm_stop(), 0);
  EXPECT_EQ(qxm_state(), QXM_STATE_LOADED);

  const Bytes played = read_all(capture);
  const Pcm want = reference(bytes, static_cast<long>(played.size() / 4096 + 1));
  const size_t skip = silent_frames(played);  // the device's silence before the song
  const size_t lead = silent_frames(want);    // the song's own silence at its start
  const size_t frames = played.size() / 4 - skip;
  ASSERT_GE(frames, size_t{20} * block_frames);
  // The device may stop part-way into a block; everything it played before is the song.
  EXPECT_EQ(std::memcmp(played.data() + skip * 4, want.data() + lead * 2, (frames - block_frames) * 4), 0);

  EXPECT_EQ(pull(10 * block_frames, 1000), reference(bytes, 10));
}

// Not looping, the device hears one pass to its exact frame and then silence; the state says so
// once that is heard, the position stays at the pass's last block, and a seek back plays again.
TEST_F(QxmPush, WithoutLoopTheDeviceHearsOnePassThenSilence) {
  const Bytes bytes = xm_write(drum_module());
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  qxm_info info{};
  ASSERT_EQ(qxm_get_info(&info), 0);
  ASSERT_EQ(qxm_set_loop(0), 0);
  ASSERT_EQ(qxm_play(), 0) << qxm_error();
  int state = 0;
  for (int k = 0; k < 600 && (state = qxm_state()) == QXM_STATE_PLAYING; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(state, QXM_STATE_ENDED);
  qxm_position at{};
  ASSERT_EQ(qxm_get_position(&at), 0);
  EXPECT_EQ(at.block, (info.duration_frames - 1) / block_frames);
  // Some of the silence after the end, before it is stopped.
  ASSERT_TRUE(wait_for_bytes(static_cast<size_t>(info.duration_frames) * 4 + size_t{24} * 4096));
  ASSERT_EQ(qxm_seek(0), 0);
  for (int k = 0; k < 100 && qxm_state() != QXM_STATE_PLAYING; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(qxm_state(), QXM_STATE_PLAYING);
  ASSERT_EQ(qxm_stop(), 0);

  const Bytes played = read_all(capture);
  const Pcm want = reference(bytes, static_cast<long>(info.duration_frames / block_frames + 1));
  const size_t skip = silent_frames(played);  // the device's silence before the song
  const size_t lead = silent_frames(want);    // the song's own silence at its start
  const auto heard = static_cast<size_t>(info.duration_frames) - lead;
  ASSERT_GE(played.size(), (skip + heard) * 4 + 16 * 4096);
  EXPECT_EQ(std::memcmp(played.data() + skip * 4, want.data() + lead * 2, heard * 4), 0);
  // The ring rendered for the seek back is heard one to two blocks after it: silence up to then.
  const Bytes after(played.begin() + static_cast<long>((skip + heard) * 4),
                    played.begin() + static_cast<long>((skip + heard) * 4 + 16 * 4096));
  EXPECT_EQ(after, Bytes(after.size(), 0));
}

TEST_F(QxmPush, NoSoundDeviceIsAnErrorAndTheSongStays) {
  setenv("SDL_AUDIODRIVER", "nonesuch", 1);
  const Bytes bytes = xm_write(drum_module());
  ASSERT_EQ(qxm_load_memory(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(qxm_play(), QXM_ERROR);
  EXPECT_STREQ(qxm_error(), "no sound device");
  EXPECT_EQ(qxm_state(), QXM_STATE_LOADED);
  EXPECT_EQ(pull(6 * block_frames, 1024), reference(bytes, 6));
}
}  // namespace
