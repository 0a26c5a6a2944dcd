// SPDX-License-Identifier: MIT
// The C library through its header, linked as the static archive it installs. The same program
// links the player itself (quor_music) as the reference: the archive's own copy of the player
// is made of local names, so the two live side by side, and every sample the library gives is
// checked against render_block from the song's start.
#include <gtest/gtest.h>

#include <functional>
#include <quor-xm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "music/engine/player.h"
#include "tests/support/mod_modules.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/s3m_write.h"
#include "tests/library/qxm_support.h"
#include "tests/support/xm_modules.h"
#include "tests/support/xm_write.h"

namespace {
using quor::xm::block_frames;
using quor::xm::mix_rate;

// song_module: five orders of 32 rows at speed 5 and 125 BPM (4410 frames a row), the restart
// position 1, so one pass is 160 rows and the loop the last 128.
constexpr int64_t song_row = 5 * 882;
constexpr int64_t song_pass = 160 * song_row;
constexpr int64_t song_loop = 128 * song_row;

Pcm slice(const Pcm& whole, int64_t frame, int64_t frames) {
  return Pcm(whole.begin() + frame * 2, whole.begin() + (frame + frames) * 2);
}

// Pieces that fall across blocks every way: single frames, less than a block, exactly one, more.
TEST(Qxm, PullIsTheRenderInAnyPieces) {
  constexpr long blocks = 40;
  for (const Module& m : modules()) {
    const Pcm want = reference(m.bytes, blocks);
    ASSERT_EQ(want.size(), size_t{blocks} * block_frames * 2) << m.name;
    for (const int64_t piece : {1, 1000, 1024, 4097}) {
      Handle p = loaded(m.bytes);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(pull(p.get(), blocks * block_frames, piece), want) << m.name << " in pieces of " << piece;
    }
  }
}

// A reader that hands out its bytes a few at a time and can say it failed.
struct Pieces {
  const Bytes* bytes;
  size_t at;
  size_t step;
  bool fail;
};
int64_t pieces_read(void* user, void* buffer, size_t size) {
  auto* r = static_cast<Pieces*>(user);
  if (r->fail) return -1;
  const size_t n = std::min({size, r->step, r->bytes->size() - r->at});
  std::memcpy(buffer, r->bytes->data() + r->at, n);
  r->at += n;
  return static_cast<int64_t>(n);
}

TEST(Qxm, FromAFileOrAReaderAsFromMemoryWithVolumeAndRestart) {
  const Bytes bytes = xm_write(song_module(8));
  const std::string path = temp_file("song8.xm", bytes);
  Handle p = make_player();
  ASSERT_EQ(qxm_load_file(p.get(), path.c_str()), 0) << qxm_error(p.get());
  EXPECT_EQ(pull(p.get(), 20 * block_frames, 777), reference(bytes, 20));
  // Volume from the next block on; a restart is the start again.
  ASSERT_EQ(qxm_restart(p.get()), 0);
  ASSERT_EQ(qxm_set_volume(p.get(), 40), 0);
  EXPECT_EQ(pull(p.get(), 20 * block_frames, 3000), reference(bytes, 20, {40}));
  std::remove(path.c_str());

  // A reader of 1000 bytes at a time, with no seek of its own; one that fails is an error in words
  // and leaves nothing loaded.
  Pieces pieces{&bytes, 0, 1000, false};
  qxm_reader reader{pieces_read, nullptr, &pieces};
  Handle r = make_player();
  ASSERT_EQ(qxm_load_reader(r.get(), &reader), 0) << qxm_error(r.get());
  EXPECT_EQ(pull(r.get(), 20 * block_frames, 1024), reference(bytes, 20));
  pieces = Pieces{&bytes, 0, 1000, true};
  EXPECT_EQ(qxm_load_reader(r.get(), &reader), QXM_ERROR);
  EXPECT_STREQ(qxm_error(r.get()), "cannot read: the reader failed");
  EXPECT_EQ(qxm_state(r.get()), QXM_STATE_NONE);
}

// One pass ends where quor-xm info says the song ends: the modules whose pass is known, exactly.
TEST(Qxm, LoopCountZeroEndsThePullAfterOnePass) {
  for (const PassModule& m : pass_modules()) {
    if (m.frames > uint64_t{600} * mix_rate) continue;  // the hour-long one is for the cap below
    const Bytes bytes = xm_write(m.module);
    Handle p = loaded(bytes);
    ASSERT_NE(p, nullptr);
    const qxm_info info = info_of(p.get());
    EXPECT_EQ(info.duration_frames, static_cast<int64_t>(m.frames)) << m.name;
    EXPECT_EQ(info.duration_capped, 0) << m.name;
    EXPECT_EQ(info.rate, QXM_RATE);
    ASSERT_EQ(qxm_set_loop_count(p.get(), 0), 0);
    std::vector<int16_t> piece(4096 * 2);
    int64_t total = 0;
    int64_t n = 0;
    while ((n = qxm_render(p.get(), piece.data(), 4096)) == 4096) total += 4096;
    ASSERT_GE(n, 0);
    total += n;
    EXPECT_EQ(total, static_cast<int64_t>(m.frames)) << m.name;
    EXPECT_EQ(qxm_render(p.get(), piece.data(), 4096), 0) << m.name;
    // Looping again from where it stopped: the song goes on.
    ASSERT_EQ(qxm_set_loop_count(p.get(), -1), 0);
    EXPECT_EQ(qxm_render(p.get(), piece.data(), 4096), 4096) << m.name;
  }
  // The hour-long pass is capped and says so.
  const PassModule hour = pass_modules().back();
  Handle p = loaded(xm_write(hour.module));
  const qxm_info info = info_of(p.get());
  EXPECT_EQ(info.duration_capped, 1);
  EXPECT_EQ(info.duration_frames, int64_t{3600} * QXM_RATE);
}

// The pass is measured when first needed, by whatever needs it: the info asked after seeks and
// steps that ran part of the measure (or all of it), or after pulling, says what it says when
// asked first, and the song is heard where it was.
TEST(Qxm, DurationIsTheSameWhateverAskedFirst) {
  const PassModule loop = [] {
    for (const PassModule& m : pass_modules())
      if (m.name == "pass_loop") return m;
    return PassModule{};
  }();
  const Bytes bytes = xm_write(loop.module);
  const auto pass = static_cast<int64_t>(loop.frames);
  const Pcm whole = reference(bytes, static_cast<long>(2 * pass / block_frames + 8));
  struct Case {
    const char* name;
    std::function<void(qxm_player*)> first;
    int64_t heard;  // where the song stands afterwards
  };
  const std::vector<Case> cases = {
      {"info", [](qxm_player*) {}, 0},
      {"pulled", [](qxm_player* p) { pull(p, 5000, 777); }, 5000},
      {"seek inside the pass", [&](qxm_player* p) { qxm_seek(p, pass / 3); }, pass / 3},
      {"seek past it", [&](qxm_player* p) { qxm_seek(p, pass + 4000); }, pass + 4000},
      {"steps", [&](qxm_player* p) {
         qxm_seek_step(p, pass / 2, 3);
         qxm_seek_step(p, pass / 2, 3);
       }, 0},
      {"loop count", [](qxm_player* p) { qxm_set_loop_count(p, 1); }, 0},
      {"order frame", [](qxm_player* p) { qxm_order_frame(p, 1); }, 0},
  };
  for (const Case& c : cases) {
    Handle p = loaded(bytes);
    c.first(p.get());
    const qxm_info info = info_of(p.get());
    EXPECT_EQ(info.duration_frames, pass) << c.name;
    EXPECT_EQ(info.duration_capped, 0) << c.name;
    EXPECT_TRUE(pull(p.get(), 3000, 1000) == slice(whole, c.heard, 3000)) << c.name;
  }
}

// N more passes are N more turns of the song's loop, the sound the looping song's, to the frame;
// a count set past where the song stands stops it there.
TEST(Qxm, LoopCountsPlayThatManyTurnsOfTheLoop) {
  const Bytes bytes = xm_write(song_module(4));
  const long blocks = static_cast<long>((song_pass + 2 * song_loop) / block_frames + 1);
  const Pcm whole = reference(bytes, blocks);
  for (const int count : {1, 2}) {
    Handle p = loaded(bytes);
    ASSERT_EQ(qxm_set_loop_count(p.get(), count), 0);
    const Pcm got = pull_to_end(p.get(), blocks * int64_t{block_frames});
    const int64_t frames = song_pass + count * song_loop;
    ASSERT_EQ(static_cast<int64_t>(got.size() / 2), frames) << count;
    EXPECT_TRUE(got == slice(whole, 0, frames)) << count;
  }
  Handle p = loaded(bytes);
  pull(p.get(), song_pass + 1000, 4096);
  ASSERT_EQ(qxm_set_loop_count(p.get(), 0), 0);
  int16_t pcm[2 * 64];
  EXPECT_EQ(qxm_render(p.get(), pcm, 64), 0);
  EXPECT_EQ(qxm_set_loop_count(p.get(), -2), QXM_ARGUMENT);
}

TEST(Qxm, TheFactsQuorXmInfoPrints) {
  XmFileModule module = song_module(6);
  module.title = "Facts  ";
  module.tracker = "Tracker of facts";
  module.restart_position = 1;
  module.instruments[0].name = "bass";
  module.instruments[0].samples[0].name = "low";
  module.flags = 0;
  const Bytes bytes = xm_write(module);
  Handle p = loaded(bytes);
  ASSERT_NE(p, nullptr);
  const qxm_info info = info_of(p.get());
  EXPECT_EQ(info.size, sizeof info);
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
  EXPECT_EQ(info.rate, QXM_RATE);
  EXPECT_EQ(info.format, QXM_MODULE_XM);
  EXPECT_EQ(info.duration_frames, song_pass);
  EXPECT_STREQ(qxm_instrument_name(p.get(), 1), "bass");
  EXPECT_STREQ(qxm_sample_name(p.get(), 1, 1), "low");
  EXPECT_EQ(qxm_instrument_samples(p.get(), 1), static_cast<int>(module.instruments[0].samples.size()));
  EXPECT_STREQ(qxm_instrument_name(p.get(), info.instruments + 1), "");
  EXPECT_STREQ(qxm_sample_name(p.get(), 1, 17), "");
  EXPECT_EQ(qxm_instrument_samples(p.get(), 0), QXM_ARGUMENT);

  // A record of an older, shorter size is filled as far as it goes.
  qxm_info older{};
  older.size = offsetof(qxm_info, rate);
  older.rate = -7;
  ASSERT_EQ(qxm_get_info(p.get(), &older), 0);
  EXPECT_EQ(older.channels, 6);
  EXPECT_EQ(older.rate, -7);
  qxm_info unsized{};
  EXPECT_EQ(qxm_get_info(p.get(), &unsized), QXM_ARGUMENT);

  // A file cut inside its samples still loads, and says where it ran short.
  const Bytes cut(bytes.begin(), bytes.end() - 100);
  ASSERT_EQ(qxm_load_memory(p.get(), cut.data(), cut.size()), 0) << qxm_error(p.get());
  const qxm_info short_info = info_of(p.get());
  EXPECT_EQ(short_info.truncated, 2);
  EXPECT_STREQ(short_info.warning, "the file ends inside the instruments and samples");
}

// A MOD through the same calls: its format and tracker, its cells as the file has them.
TEST(Qxm, AModLoadsFromTheSameCalls) {
  ModFileModule module = mod_song_module(8);
  module.title = "a mod";
  const Bytes bytes = mod_write(module);
  Handle p = loaded(bytes);
  ASSERT_NE(p, nullptr);
  const qxm_info info = info_of(p.get());
  EXPECT_EQ(info.format, QXM_MODULE_MOD);
  EXPECT_STREQ(info.tracker, "FastTracker (8CHN)");
  EXPECT_STREQ(info.title, "a mod");
  EXPECT_EQ(info.channels, 8);
  EXPECT_EQ(info.instruments, 31);
  EXPECT_EQ(info.speed, 6);
  EXPECT_EQ(info.bpm, 125);
  EXPECT_STREQ(qxm_instrument_name(p.get(), 1), "saw");
  qxm_cell cell{};
  ASSERT_EQ(qxm_get_cell(p.get(), 0, 0, 1, &cell), 0);
  EXPECT_EQ(cell.note, mod_note(2, 0));
  EXPECT_EQ(cell.instrument, 3);
  EXPECT_EQ(cell.effect, 0);
  EXPECT_EQ(cell.parameter, 0x37);
  // A record of the size before the format was there is filled as far as it goes.
  qxm_info older{};
  older.size = offsetof(qxm_info, format);
  older.format = -7;
  ASSERT_EQ(qxm_get_info(p.get(), &older), 0);
  EXPECT_EQ(older.format, -7);
  EXPECT_EQ(older.channels, 8);
}

// MOD's separation: taken by the next load, kept by the song loaded through restarts and seeks;
// XM and S3M play their own panning whatever it says.
TEST(Qxm, SeparationIsTakenByTheNextLoadOfAMod) {
  const Bytes mod = mod_write(mod_song_module(4));
  constexpr long blocks = 24;
  const Pcm at50 = reference(mod, blocks);
  for (const int percent : {0, 50, 73, 100}) {
    Reference how;
    how.separation = percent;
    const Pcm want = reference(mod, blocks, how);
    if (percent != 50) {
      EXPECT_NE(want, at50) << percent;
    }
    Handle p = make_player();
    ASSERT_EQ(qxm_set_separation(p.get(), percent), 0);
    ASSERT_EQ(qxm_load_memory(p.get(), mod.data(), mod.size()), 0) << qxm_error(p.get());
    EXPECT_EQ(pull(p.get(), blocks * block_frames, 1000), want) << percent;
    // Another separation now waits for the next load: the song keeps its own, from the start
    // again and from a seek.
    ASSERT_EQ(qxm_set_separation(p.get(), percent == 0 ? 100 : 0), 0);
    ASSERT_EQ(qxm_restart(p.get()), 0);
    EXPECT_EQ(pull(p.get(), 4 * block_frames, 4096), slice(want, 0, 4 * block_frames)) << percent;
    ASSERT_EQ(qxm_seek(p.get(), 9 * block_frames + 300), 0);
    EXPECT_EQ(pull(p.get(), 5 * block_frames, 4096), slice(want, 9 * block_frames + 300, 5 * block_frames)) << percent;
  }
  for (const Bytes& other : {s3m_write(s3m_song_module(8)), xm_write(song_module(4))}) {
    Handle p = make_player();
    ASSERT_EQ(qxm_set_separation(p.get(), 100), 0);
    ASSERT_EQ(qxm_load_memory(p.get(), other.data(), other.size()), 0) << qxm_error(p.get());
    EXPECT_EQ(pull(p.get(), blocks * block_frames, 4096), reference(other, blocks));
  }
  Handle p = make_player();
  for (const int bad : {-1, 101}) {
    EXPECT_EQ(qxm_set_separation(p.get(), bad), QXM_ARGUMENT) << bad;
  }
  EXPECT_EQ(qxm_set_separation(nullptr, 50), QXM_ARGUMENT);
  // A refused value leaves the one set before.
  ASSERT_EQ(qxm_set_separation(p.get(), 0), 0);
  EXPECT_EQ(qxm_set_separation(p.get(), 101), QXM_ARGUMENT);
  ASSERT_EQ(qxm_load_memory(p.get(), mod.data(), mod.size()), 0);
  Reference mono;
  mono.separation = 0;
  EXPECT_EQ(pull(p.get(), 8 * block_frames, 4096), reference(mod, 8, mono));
}

// Refusals: each a code and words, and nothing lost by them.
TEST(Qxm, BadCallsAreRefusedInWords) {
  Handle p = make_player();
  int16_t pcm[2048];
  qxm_info info{};
  info.size = sizeof info;
  EXPECT_EQ(qxm_render(p.get(), pcm, 1024), QXM_NO_SONG);
  EXPECT_STREQ(qxm_error(p.get()), "no song is loaded");
  EXPECT_EQ(qxm_get_info(p.get(), &info), QXM_NO_SONG);
  EXPECT_EQ(qxm_play(p.get()), QXM_NO_SONG);
  EXPECT_EQ(qxm_pause(p.get()), QXM_NO_SONG);
  EXPECT_EQ(qxm_seek(p.get(), 0), QXM_NO_SONG);
  EXPECT_EQ(qxm_state(p.get()), QXM_STATE_NONE);
  EXPECT_EQ(position_of(p.get()).frame, -1);
  qxm_event e[4];
  EXPECT_EQ(qxm_poll_events(p.get(), e, 4), QXM_NO_SONG);

  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'};
  EXPECT_EQ(qxm_load_memory(p.get(), text.data(), text.size()), QXM_ERROR);
  EXPECT_STREQ(qxm_error(p.get()), "not a module of a format the player knows (XM, MOD, S3M, IT)");
  EXPECT_EQ(qxm_load_file(p.get(), "/nonexistent/song.xm"), QXM_ERROR);
  EXPECT_STREQ(qxm_error(p.get()), "cannot open: No such file or directory");
  EXPECT_EQ(qxm_load_memory(p.get(), nullptr, 10), QXM_ARGUMENT);
  EXPECT_EQ(qxm_load_file(p.get(), nullptr), QXM_ARGUMENT);
  EXPECT_EQ(qxm_load_reader(p.get(), nullptr), QXM_ARGUMENT);
  EXPECT_EQ(qxm_state(p.get()), QXM_STATE_NONE);

  // A second song replaces the first, from its start; refused arguments lose nothing of it.
  const Bytes first = xm_write(song_module(4));
  const Bytes second = xm_write(drum_module());
  ASSERT_EQ(qxm_load_memory(p.get(), first.data(), first.size()), 0);
  pull(p.get(), 5 * block_frames, 1000);
  ASSERT_EQ(qxm_load_memory(p.get(), second.data(), second.size()), 0);
  const Pcm head = pull(p.get(), 5 * block_frames, 5 * block_frames);
  EXPECT_EQ(qxm_render(p.get(), nullptr, 10), QXM_ARGUMENT);
  EXPECT_EQ(qxm_render(p.get(), pcm, -1), QXM_ARGUMENT);
  EXPECT_EQ(qxm_render(p.get(), pcm, 0), 0);
  EXPECT_EQ(qxm_seek_step(p.get(), 100, 0), QXM_ARGUMENT);
  EXPECT_EQ(qxm_set_latency(p.get(), -1), QXM_ARGUMENT);
  EXPECT_EQ(qxm_set_gain_db(p.get(), std::nan("")), QXM_ARGUMENT);
  EXPECT_EQ(qxm_seek_order(p.get(), 2, 0), QXM_ARGUMENT);  // drums has two orders
  EXPECT_EQ(qxm_seek_order(p.get(), 0, 16), QXM_ARGUMENT); // and 16 rows
  EXPECT_EQ(qxm_order_frame(p.get(), -1), QXM_ARGUMENT);
  EXPECT_EQ(qxm_poll_events(p.get(), nullptr, 4), QXM_ARGUMENT);
  Pcm all = head;
  const Pcm tail = pull(p.get(), 5 * block_frames, 1500);
  all.insert(all.end(), tail.begin(), tail.end());
  EXPECT_EQ(all, reference(second, 10));
  EXPECT_EQ(qxm_resume(p.get()), QXM_ERROR);
  EXPECT_STREQ(qxm_error(p.get()), "the song does not play through the sound device");
  EXPECT_EQ(qxm_stop(p.get()), 0);  // nothing plays: nothing to do

  // No player, or a config out of range: no player, and words that say why.
  EXPECT_EQ(qxm_render(nullptr, pcm, 10), QXM_ARGUMENT);
  EXPECT_EQ(qxm_load_memory(nullptr, first.data(), first.size()), QXM_ARGUMENT);
  EXPECT_EQ(qxm_state(nullptr), QXM_STATE_NONE);
  qxm_destroy(nullptr);
  const struct {
    int rate, format, channels;
    size_t size;
    const char* words;
  } configs[] = {
      {7999, QXM_FORMAT_S16, 2, sizeof(qxm_config), "the rate is not within 8000 to 192000 frames a second"},
      {192001, QXM_FORMAT_S16, 2, sizeof(qxm_config), "the rate is not within 8000 to 192000 frames a second"},
      {48000, 2, 2, sizeof(qxm_config), "the format is neither QXM_FORMAT_S16 nor QXM_FORMAT_F32"},
      {48000, QXM_FORMAT_F32, 3, sizeof(qxm_config), "the channels are neither 1 nor 2"},
      {48000, QXM_FORMAT_F32, 2, 0, "the config's size is not sizeof(qxm_config): qxm_config_init it first"},
  };
  for (const auto& c : configs) {
    qxm_config config;
    qxm_config_init(&config);
    config.rate = c.rate;
    config.format = c.format;
    config.channels = c.channels;
    config.size = c.size;
    EXPECT_EQ(qxm_create(&config), nullptr) << c.words;
    EXPECT_STREQ(qxm_error(nullptr), c.words);
  }
  EXPECT_EQ(std::string(qxm_version()), std::to_string(QXM_VERSION_MAJOR) + "." + std::to_string(QXM_VERSION_MINOR) +
                                            "." + std::to_string(QXM_VERSION_PATCH));
}

// The memory is the library's own once the load returns.
TEST(Qxm, TheCallersBytesMayGoAfterTheLoad) {
  Bytes bytes = xm_write(drum_module());
  const Pcm want = reference(bytes, 8);
  Handle p = loaded(bytes);
  std::fill(bytes.begin(), bytes.end(), uint8_t{0xAA});
  EXPECT_EQ(pull(p.get(), 8 * block_frames, 2048), want);
}

// The pull's position is the frame it has handed out up to (less the latency set): its song
// time in ms of the player's rate, and the levels and place of the block that frame is in.
TEST(Qxm, PositionFollowsThePullToTheFrame) {
  const Bytes bytes = xm_write(song_module(8));
  for (const int rate : {44100, 48000}) {
    Handle p = loaded(bytes, rate);
    EXPECT_EQ(position_of(p.get()).frame, 0);  // loaded: the start
    EXPECT_EQ(qxm_state(p.get()), QXM_STATE_LOADED);
    int64_t pulled = 0;
    for (const int64_t n : {1, 1000, 23, 1024, 2047, 1, 5000}) {
      pull(p.get(), n, 4096);
      pulled += n;
      const qxm_position at = position_of(p.get());
      EXPECT_EQ(at.frame, pulled) << rate << " Hz, pulled " << pulled;
      EXPECT_EQ(at.time_ms, static_cast<uint32_t>(pulled * 1000 / rate)) << pulled;
      EXPECT_NE(at.levels, 0u);
      EXPECT_EQ(at.size, sizeof at);
    }
    // With a latency the position is that many frames back; after a seek, the old place's
    // until the output has played out what it held, then the new place's, to the frame.
    ASSERT_EQ(qxm_set_latency(p.get(), 3000), 0);
    EXPECT_EQ(position_of(p.get()).frame, pulled - 3000);
    ASSERT_EQ(qxm_seek(p.get(), 50007), 0);
    EXPECT_EQ(position_of(p.get()).frame, pulled - 3000);
    pull(p.get(), 2999, 2999);
    EXPECT_EQ(position_of(p.get()).frame, pulled - 1);
    pull(p.get(), 1, 1);
    EXPECT_EQ(position_of(p.get()).frame, 50007);
    pull(p.get(), 1500, 700);
    EXPECT_EQ(position_of(p.get()).frame, 50007 + 1500);
    ASSERT_EQ(qxm_set_latency(p.get(), 0), 0);
  }
}

// A seek is exact: what follows is the render from the start, there, to the frame, and the
// position says the frame.
TEST(Qxm, SeekGivesWhatRenderingFromTheStartGivesThere) {
  for (const Module& m : {modules()[0], modules()[4]}) {
    const Pcm whole = reference(m.bytes, 400);
    Handle p = loaded(m.bytes);
    // Forward, back, into a block, to a block's start, and back to 0.
    for (const int64_t frame : {int64_t{300} * 1024 + 17, int64_t{37} * 1024, int64_t{37} * 1024 + 1023, int64_t{0},
                                int64_t{44100} * 5 + 3}) {
      ASSERT_EQ(qxm_seek(p.get(), frame), 0) << qxm_error(p.get());
      EXPECT_EQ(position_of(p.get()).frame, frame) << m.name << " right after a seek to " << frame;
      const Pcm got = pull(p.get(), 50 * block_frames, 777);
      EXPECT_EQ(got, slice(whole, frame, 50 * block_frames)) << m.name << " from frame " << frame;
    }
  }
}

// Where a seek goes in a song that loops for ever: where it was asked through the first pass and
// two more turns of the loop, past them within the second turn.
int64_t lands(int64_t frame) {
  if (frame < song_pass + 2 * song_loop) return frame;
  return song_pass + song_loop + (frame - song_pass - song_loop) % song_loop;
}

// Past the pass, a looping song's seek is exact to the frame through two turns of its loop, and
// taken within the second turn beyond them.
TEST(Qxm, SeeksPastThePassAreWithinTheLoopExactly) {
  const Bytes bytes = xm_write(song_module(4));
  const long blocks = static_cast<long>((song_pass + 2 * song_loop) / block_frames + 60);
  const Pcm whole = reference(bytes, blocks);
  constexpr int64_t piece = 40 * 1024;
  const int64_t frames[] = {song_pass - 1,
                            song_pass,
                            song_pass + 12345,
                            song_pass + song_loop - 1,
                            song_pass + song_loop + 777,
                            song_pass + 2 * song_loop - 1,
                            song_pass + 2 * song_loop + 5,
                            song_pass + 7 * song_loop + 5,
                            INT64_MAX};
  Handle p = loaded(bytes);
  for (const int64_t frame : frames) {
    const int64_t to = lands(frame);
    ASSERT_EQ(qxm_seek(p.get(), frame), 0) << qxm_error(p.get());
    EXPECT_EQ(position_of(p.get()).frame, to) << frame;
    const int64_t n = std::min<int64_t>(piece, blocks * int64_t{block_frames} - to);
    EXPECT_TRUE(pull(p.get(), n, 999) == slice(whole, to, n)) << "a seek to " << frame;
  }
}

// Not looping, a seek past the end lands at it: nothing more to render, the position at the end.
// Looping, the hour-long pass, whose loop is not known, still returns (the test's timeout guards
// that no seek runs the song for ever).
TEST(Qxm, SeekToTheFarthestFrameReturns) {
  const Bytes bytes = xm_write(song_module(4));
  int16_t pcm[2 * 256];
  for (const int count : {0, 2}) {
    Handle p = loaded(bytes);
    ASSERT_EQ(qxm_set_loop_count(p.get(), count), 0);
    ASSERT_EQ(qxm_seek(p.get(), INT64_MAX), 0);
    const int64_t end = song_pass + count * song_loop;
    const qxm_position at = position_of(p.get());
    if (at.frame != -1) {
      EXPECT_EQ(at.frame, end);
    }
    EXPECT_EQ(qxm_render(p.get(), pcm, 256), 0) << count;
    EXPECT_EQ(qxm_state(p.get()), QXM_STATE_LOADED);
    // A seek back is the song again.
    ASSERT_EQ(qxm_seek(p.get(), end - 10), 0);
    EXPECT_EQ(qxm_render(p.get(), pcm, 256), 10);
  }
  const PassModule hour = pass_modules().back();
  Handle p = loaded(xm_write(hour.module));
  ASSERT_EQ(qxm_seek(p.get(), INT64_MAX), 0);
  EXPECT_EQ(qxm_render(p.get(), pcm, 256), 256);
  ASSERT_EQ(qxm_set_loop_count(p.get(), 0), 0);
  ASSERT_EQ(qxm_seek(p.get(), INT64_MAX), 0);
  EXPECT_EQ(qxm_render(p.get(), pcm, 256), 0);
}

// A seek a few blocks at a time arrives at the same bytes as qxm_seek, the old place playing on
// meanwhile; another frame starts the seek afresh.
TEST(Qxm, SeekStepReachesWhatSeekReaches) {
  const Bytes bytes = xm_write(song_module(8));
  const long blocks = static_cast<long>((song_pass + 2 * song_loop) / block_frames + 40);
  const Pcm whole = reference(bytes, blocks);
  for (const int64_t frame : {int64_t{0}, int64_t{1000}, int64_t{300} * 1024 + 17, song_pass + 3 * song_loop + 5}) {
    for (const int64_t step : {1, 5, 64}) {
      Handle p = loaded(bytes);
      const int64_t folded = lands(frame);
      pull(p.get(), 3000, 3000);
      int64_t stood = 3000;
      int calls = 0, done = 0;
      while ((done = qxm_seek_step(p.get(), frame, step)) == 0) {
        ++calls;
        // The old place goes on meanwhile.
        ASSERT_TRUE(pull(p.get(), 100, 100) == slice(whole, stood, 100)) << frame << " by " << step;
        stood += 100;
        ASSERT_LT(calls, 100000);
      }
      ASSERT_EQ(done, 1) << qxm_error(p.get());
      EXPECT_GE(calls, static_cast<int>(folded / block_frames / step) - 1) << "ran further than asked a call";
      EXPECT_EQ(position_of(p.get()).frame, folded);
      EXPECT_TRUE(pull(p.get(), 20 * block_frames, 1500) == slice(whole, folded, 20 * block_frames))
          << frame << " by " << step;
    }
  }
  // Half-way to one frame, then to another: the other.
  Handle p = loaded(bytes);
  EXPECT_EQ(qxm_seek_step(p.get(), 200 * 1024, 10), 0);
  while (qxm_seek_step(p.get(), 100 * 1024 + 3, 10) == 0) {
  }
  EXPECT_TRUE(pull(p.get(), 4096, 4096) == slice(whole, 100 * 1024 + 3, 4096));
  // A seek in between drops the step under way.
  EXPECT_EQ(qxm_seek_step(p.get(), 200 * 1024, 10), 0);
  ASSERT_EQ(qxm_seek(p.get(), 7), 0);
  EXPECT_TRUE(pull(p.get(), 4096, 4096) == slice(whole, 7, 4096));
}

// A module of one channel with a note at the start of each pattern and nothing that moves the
// song about, so that each row starts at row x speed x (110250 / bpm) frames.
struct Rows {
  XmFileModule module;
  int64_t row_frames;
};
Rows even_rows(uint16_t speed, uint16_t bpm) {
  Rows r{tone_module(), 0};
  r.module.speed = speed;
  r.module.bpm = bpm;
  r.row_frames = int64_t{speed} * (110250 / bpm);
  return r;
}

// The events of the first `frames` frames, by the row times: a row at the frame it starts, then
// the notes it starts.
std::vector<qxm_event> expected_events(const Rows& r, int64_t frames) {
  std::vector<qxm_event> out;
  const std::vector<ToneNote> notes = tone_notes();
  int64_t g = 0;
  for (size_t order = 0; order < r.module.orders.size(); ++order) {
    const XmFilePattern& p = r.module.patterns[r.module.orders[order]];
    for (int row = 0; row < p.rows; ++row, ++g) {
      const int64_t start = g * r.row_frames;
      if (start >= frames) return out;
      qxm_event e{};
      e.kind = QXM_EVENT_ROW;
      e.frame = start;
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

// Every row once, in order, at the frame it starts, and the notes with it, each only once its
// frame is handed out: however the pull is cut and however often the events are asked for, rows
// of 5292 frames or of 432 (two or three to a block).
TEST(Qxm, EventsAreEveryRowAndNoteAsItFallsDue) {
  for (const Rows& r : {even_rows(6, 125), even_rows(1, 255)}) {
    const Bytes bytes = xm_write(r.module);
    const int64_t frames = int64_t{16 * 4 - 1} * r.row_frames;  // into the last row
    const int64_t blocks = frames / block_frames;
    for (const int64_t piece : {1024, 333, 5000}) {
      Handle p = loaded(bytes);
      std::vector<qxm_event> got;
      std::vector<int16_t> pcm(static_cast<size_t>(piece) * 2);
      for (int64_t done = 0; done < blocks * block_frames;) {
        const int64_t n = qxm_render(p.get(), pcm.data(), std::min(piece, blocks * block_frames - done));
        ASSERT_GT(n, 0);
        done += n;
        // Fewer than some calls have: the rest waits.
        for (const qxm_event& e : poll_all(p.get(), 7)) {
          EXPECT_LE(e.frame, done) << "an event of a frame not yet handed out";
          got.push_back(e);
        }
      }
      EXPECT_EQ(shown(got), shown(expected_events(r, blocks * block_frames)))
          << r.row_frames << "-frame rows, pieces of " << piece;
    }
  }
}

// The record of the block the position's frame is in; after a seek, the row there first.
TEST(Qxm, PositionAndEventsFollowThePullAndTheSeek) {
  const Rows r = even_rows(6, 125);
  const Bytes bytes = xm_write(r.module);
  Handle p = loaded(bytes);
  pull(p.get(), 100 * block_frames + 1, 4096);  // into block 100
  qxm_position at = position_of(p.get());
  EXPECT_EQ(at.frame, 100 * block_frames + 1);
  const int64_t last = int64_t{101} * block_frames - 1;  // the block's last frame
  const int64_t g = last / r.row_frames;
  EXPECT_EQ(at.order, static_cast<int>(g / 16));
  EXPECT_EQ(at.row, static_cast<int>(g % 16));
  EXPECT_EQ(at.tick, static_cast<int>(last % r.row_frames / (110250 / 125)));
  EXPECT_EQ(at.speed, 6);
  EXPECT_EQ(at.bpm, 125);
  EXPECT_EQ(at.channels, 1);
  EXPECT_EQ(at.channel[0].note, tone_notes()[g / 16].note);
  EXPECT_EQ(at.channel[0].instrument, tone_notes()[g / 16].instrument);
  EXPECT_GT(at.channel[0].level, 0);

  // A seek back into row 3 of order 1: the first event is that row at the frame sought, then
  // the run goes on.
  poll_all(p.get());
  const int64_t to = (16 + 3) * r.row_frames + 10;
  ASSERT_EQ(qxm_seek(p.get(), to), 0);
  at = position_of(p.get());
  EXPECT_EQ(at.frame, to);
  EXPECT_EQ(at.order, 1);
  pull(p.get(), 2 * r.row_frames, 4096);
  const std::vector<qxm_event> e = poll_all(p.get());
  ASSERT_GE(e.size(), 2u);
  EXPECT_EQ(e[0].kind, QXM_EVENT_ROW);
  EXPECT_EQ(e[0].frame, to);
  EXPECT_EQ(e[0].order, 1);
  EXPECT_EQ(e[0].row, 3);
  EXPECT_EQ(e[1].row, 4);
  EXPECT_EQ(e[1].frame, (16 + 4) * r.row_frames);
  // A seek to the very frame a row starts: that row once, with its note.
  ASSERT_EQ(qxm_seek(p.get(), 32 * r.row_frames), 0);
  pull(p.get(), 10, 10);
  const std::vector<qxm_event> at_row = poll_all(p.get());
  ASSERT_EQ(at_row.size(), 2u) << shown(at_row);
  EXPECT_EQ(shown(at_row[0]), "1@" + std::to_string(32 * r.row_frames) + ":2/2/0\n");
  EXPECT_EQ(at_row[1].kind, QXM_EVENT_NOTE);
  // A restart: the first row again.
  ASSERT_EQ(qxm_restart(p.get()), 0);
  pull(p.get(), 10, 10);
  const std::vector<qxm_event> start = poll_all(p.get());
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(shown(start[0]), "1@0:0/0/0\n");
}

// An audio callback that pulls while the main thread loads and unloads: every call either does
// its work or is refused at once, and none touches a song that is going or gone (the sanitizer
// builds would see that).
TEST(Qxm, PullingWhileAnotherThreadLoadsAndUnloadsIsRefusedNotRaced) {
  const Bytes bytes = xm_write(song_module(8));
  Handle p = make_player();
  qxm_player* q = p.get();
  std::atomic<bool> done{false};
  std::atomic<int64_t> odd{0};
  std::atomic<int> pulled{0};
  std::thread callback([&] {
    std::vector<int16_t> pcm(333 * 2);
    while (!done.load()) {
      const int64_t n = qxm_render(q, pcm.data(), 333);
      if (n != 333 && n != QXM_BUSY && n != QXM_NO_SONG) odd.store(n);
      pulled.fetch_add(n == 333);
      qxm_position at{};
      at.size = sizeof at;
      (void)qxm_get_position(q, &at);
      (void)qxm_state(q);
    }
  });
  int loads = 0;
  for (int k = 0; k < 200000 && loads < 40; ++k) {
    const int got = qxm_load_memory(q, bytes.data(), bytes.size());
    EXPECT_TRUE(got == 0 || got == QXM_BUSY) << got;
    loads += got == 0;
    // Long enough for the callback to pull from the song.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const int unloaded = qxm_unload(q);
    EXPECT_TRUE(unloaded == 0 || unloaded == QXM_BUSY) << unloaded;
  }
  done.store(true);
  callback.join();
  EXPECT_EQ(loads, 40);
  EXPECT_GT(pulled.load(), 0);
  EXPECT_EQ(odd.load(), 0);
  // Whatever the last unload met, the song can be loaded afresh.
  ASSERT_EQ(qxm_load_memory(q, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(pull(q, 4 * block_frames, 1024), reference(bytes, 4));
}

// A tracker's view of the song: orders, rows and cells as the file has them, and each order's
// first frame, to which qxm_seek_order goes, with each row of it at its own frame.
TEST(Qxm, PatternsAndOrdersAsTheSongHasThem) {
  XmFileModule module = song_module(6);
  module.patterns.push_back(XmFilePattern{});
  module.patterns.back().rows = 16;  // stored without data
  const Bytes bytes = xm_write(module);
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  qxm_cell cell{};
  for (size_t k = 0; k < module.patterns.size(); ++k) {
    XmFilePattern& pattern = module.patterns[k];
    ASSERT_EQ(qxm_pattern_rows(q, static_cast<int>(k)), pattern.rows);
    for (int r = 0; r < pattern.rows; ++r)
      for (int c = 0; c < module.channels; ++c) {
        ASSERT_EQ(qxm_get_cell(q, static_cast<int>(k), r, c, &cell), 0);
        const XmFileCell want = pattern.cells.empty() ? XmFileCell{} : pattern.at(r, c, module.channels);
        EXPECT_EQ((std::vector<int>{cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter}),
                  (std::vector<int>{want.note, want.instrument, want.volume, want.effect, want.param}))
            << "pattern " << k << " row " << r << " channel " << c;
      }
  }
  const struct {
    int pattern, row, channel;
  } outside[] = {{-1, 0, 0}, {static_cast<int>(module.patterns.size()), 0, 0}, {0, -1, 0}, {0, 64, 0}, {0, 0, -1}, {0, 0, 6}};
  for (const auto& o : outside) EXPECT_EQ(qxm_get_cell(q, o.pattern, o.row, o.channel, &cell), QXM_ARGUMENT);
  EXPECT_EQ(qxm_get_cell(q, 0, 0, 0, nullptr), QXM_ARGUMENT);
  EXPECT_EQ(qxm_pattern_rows(q, static_cast<int>(module.patterns.size())), QXM_ARGUMENT);
  EXPECT_EQ(qxm_order_pattern(q, static_cast<int>(module.orders.size())), QXM_ARGUMENT);

  // Asked part-way into a pull, which goes on exactly where it stood. Order o is first heard at
  // its 32 rows times o.
  const long blocks = static_cast<long>(song_pass / block_frames + 2);
  const Pcm whole = reference(bytes, blocks);
  Pcm got = pull(q, 10 * block_frames + 5, 4096);
  for (size_t o = 0; o < module.orders.size(); ++o) {
    EXPECT_EQ(qxm_order_pattern(q, static_cast<int>(o)), module.orders[o]);
    EXPECT_EQ(qxm_order_frame(q, static_cast<int>(o)), static_cast<int64_t>(o) * 32 * song_row) << "order " << o;
  }
  const Pcm rest = pull(q, 20 * block_frames - 5, 999);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_TRUE(got == slice(whole, 0, 30 * block_frames));

  // Every order and a row of it: there, to the frame, the position and the first event say so.
  for (size_t o = 0; o < module.orders.size(); ++o) {
    for (const int row : {0, 1, 17, 31}) {
      const int64_t frame = static_cast<int64_t>(o) * 32 * song_row + row * song_row;
      ASSERT_EQ(qxm_seek_order(q, static_cast<int>(o), row), 0) << qxm_error(q);
      qxm_position at = position_of(q);
      EXPECT_EQ(at.frame, frame) << "order " << o << " row " << row;
      poll_all(q);
      EXPECT_TRUE(pull(q, 3000, 3000) == slice(whole, frame, 3000)) << "order " << o << " row " << row;
      at = position_of(q);
      EXPECT_EQ(at.order, static_cast<int>(o));
      EXPECT_EQ(at.row, row);
      const std::vector<qxm_event> e = poll_all(q);
      ASSERT_FALSE(e.empty());
      EXPECT_EQ(shown(e[0]), "1@" + std::to_string(frame) + ":" + std::to_string(o) + "/" +
                                 std::to_string(module.orders[o]) + "/" + std::to_string(row) + "\n");
    }
    // The block before the one the order starts in ends in the order before (the place in the
    // position is where the block heard ends).
    if (o > 0) {
      const int64_t before = (qxm_order_frame(q, static_cast<int>(o)) / QXM_BLOCK - 1) * QXM_BLOCK;
      ASSERT_EQ(qxm_seek(q, before), 0);
      pull(q, 1, 1);
      const qxm_position at = position_of(q);
      EXPECT_EQ(at.frame, before + 1);
      EXPECT_EQ(at.order, static_cast<int>(o) - 1);
    }
  }
}

// Muted channels are left out of the sound as the player leaves them out; all muted is silence.
// Solo: only those channels, less any muted; neither touches the song's course.
TEST(Qxm, MutedAndSoloChannelsAsThePlayerMutesThem) {
  const Bytes bytes = xm_write(song_module(8));
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  const struct {
    uint32_t muted, solo, heard;  // heard: the channels the reference plays
  } cases[] = {
      {0x1, 0, ~0x1u}, {0xA5, 0, ~0xA5u}, {0xFFFFFFFF, 0, 0},  {0, 0x5, 0x5},
      {0x2, 0x7, 0x5}, {0, 0x80, 0x80},   {0x5, 0x5, 0},       {0, 0, ~0u},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(qxm_restart(q), 0);
    ASSERT_EQ(qxm_set_muted(q, c.muted), 0);
    ASSERT_EQ(qxm_set_solo(q, c.solo), 0);
    EXPECT_EQ(qxm_muted(q), c.muted);
    EXPECT_EQ(qxm_solo(q), c.solo);
    const Pcm want = reference(bytes, 12, {64, ~c.heard});
    EXPECT_EQ(pull(q, 12 * block_frames, 1500), want) << std::hex << c.muted << " " << c.solo;
    if (c.heard == 0) {
      EXPECT_EQ(want, Pcm(want.size(), 0));
    }
  }
  // Both stay as set for the next song.
  ASSERT_EQ(qxm_set_muted(q, 0x10), 0);
  ASSERT_EQ(qxm_set_solo(q, 0x30), 0);
  ASSERT_EQ(qxm_load_memory(q, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(qxm_muted(q), 0x10u);
  EXPECT_EQ(qxm_solo(q), 0x30u);
  EXPECT_EQ(pull(q, 6 * block_frames, 4096), reference(bytes, 6, {64, ~0x20u}));
}

// The gain in dB: 0 is no change at all, -6 dB about halves every value (it scales the mix before
// it is rounded), below -100 dB silence, more than +24 dB counts as +24.
TEST(Qxm, GainInDecibels) {
  const Bytes bytes = xm_write(song_module(8));
  constexpr long blocks = 30;
  const Pcm want = reference(bytes, blocks);
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  ASSERT_EQ(qxm_set_gain_db(q, -6), 0);
  ASSERT_EQ(qxm_set_gain_db(q, 0), 0);
  EXPECT_EQ(pull(q, blocks * block_frames, 1000), want);

  const double half = std::pow(10.0, -6.0 / 20);
  ASSERT_EQ(qxm_restart(q), 0);
  ASSERT_EQ(qxm_set_gain_db(q, -6), 0);
  const Pcm quiet = pull(q, blocks * block_frames, 1000);
  ASSERT_EQ(quiet.size(), want.size());
  size_t loud = 0, off = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    if (std::abs(want[k]) >= 32767) continue;
    loud += std::abs(want[k]) > 1000;
    off += std::fabs(quiet[k] - want[k] * half) > 1.0;
  }
  EXPECT_EQ(off, 0u);
  EXPECT_GT(loud, want.size() / 20);  // there is something to halve

  ASSERT_EQ(qxm_restart(q), 0);
  ASSERT_EQ(qxm_set_gain_db(q, -101), 0);
  const Pcm silent = pull(q, blocks * block_frames, 1000);
  EXPECT_EQ(silent, Pcm(silent.size(), 0));

  ASSERT_EQ(qxm_restart(q), 0);
  ASSERT_EQ(qxm_set_gain_db(q, 24), 0);
  const Pcm most = pull(q, blocks * block_frames, 1000);
  ASSERT_EQ(qxm_restart(q), 0);
  ASSERT_EQ(qxm_set_gain_db(q, 40), 0);
  EXPECT_EQ(pull(q, blocks * block_frames, 1000), most);
  EXPECT_NE(most, want);
}

// Three players, each its own song, rate, form, volume and mutes, pulled in turns and in pieces
// that never line up: each gives exactly what it gives alone.
TEST(Qxm, PlayersPulledInTurnsGiveWhatEachGivesAlone) {
  struct Setup {
    Bytes bytes;
    int rate, format, channels;
    uint32_t muted;
    int volume;
    double gain;
    int64_t piece;
  };
  const Setup setups[] = {
      {xm_write(song_module(32)), 44100, QXM_FORMAT_S16, 2, 0x3, 64, 0, 333},
      {song_bytes(), 48000, QXM_FORMAT_F32, 2, 0, 40, 0, 1024},
      {xm_write(drum_module()), 22050, QXM_FORMAT_S16, 1, 0, 64, -6, 4100},
  };
  constexpr int64_t frames = 60 * 1024;
  auto setup = [](const Setup& s) {
    Handle p = loaded(s.bytes, s.rate, s.format, s.channels);
    EXPECT_EQ(qxm_set_muted(p.get(), s.muted), 0);
    EXPECT_EQ(qxm_set_volume(p.get(), s.volume), 0);
    EXPECT_EQ(qxm_set_gain_db(p.get(), s.gain), 0);
    return p;
  };
  auto frame_bytes = [](const Setup& s) { return static_cast<size_t>(s.channels) * (s.format == QXM_FORMAT_F32 ? 4 : 2); };
  std::vector<std::vector<uint8_t>> alone, turns(3);
  for (const Setup& s : setups) {
    Handle p = setup(s);
    std::vector<uint8_t> out(frames * frame_bytes(s));
    EXPECT_EQ(qxm_render(p.get(), out.data(), frames), frames);
    alone.push_back(out);
  }
  // The first also as the engine renders it.
  const Pcm want = reference(setups[0].bytes, frames / block_frames, {64, 0x3});
  EXPECT_EQ(std::memcmp(alone[0].data(), want.data(), alone[0].size()), 0);
  Handle players[3] = {setup(setups[0]), setup(setups[1]), setup(setups[2])};
  for (int k = 0; k < 3; ++k) turns[k].resize(frames * frame_bytes(setups[k]));
  int64_t done[3] = {0, 0, 0};
  for (bool more = true; more;) {
    more = false;
    for (int k = 0; k < 3; ++k) {
      const int64_t n = std::min(setups[k].piece, frames - done[k]);
      if (n == 0) continue;
      ASSERT_EQ(qxm_render(players[k].get(), turns[k].data() + done[k] * frame_bytes(setups[k]), n), n);
      done[k] += n;
      more = true;
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(turns[k] == alone[k]) << "player " << k;
}

// ---------------------------------------------------------------------------------------------
// Other rates and forms.

// The song's pass lasts as many ticks at any rate, each tick as many whole frames as the rate
// gives it at the tempo: for each song, its ticks at each tempo as the module has them. At 48000 Hz
// and above that is the 44100 Hz pass's length to within a tick. The 16-bit render at any rate
// is the engine's at that rate.
TEST(Qxm, APassLastsTheSameTicksAtAnyRate) {
  struct Ticks {
    int64_t ticks;
    int bpm;
  };
  struct Song {
    std::string name;
    Bytes bytes;
    std::vector<Ticks> ticks;
  };
  XmFileModule odd = song_module(4);
  odd.bpm = 97;  // 1136.6 frames a tick at 44100 Hz, 1237.1 at 48000
  std::vector<Song> songs = {{"song4", xm_write(song_module(4)), {{160 * 5, 125}}},
                             {"song4 at 97 BPM", xm_write(odd), {{160 * 5, 97}}},
                             {"drums", xm_write(drum_module()), {{32 * 6, 150}}},
                             {"tone", xm_write(tone_module()), {{80 * 6, 125}}}};
  for (const PassModule& m : pass_modules()) {
    if (m.frames > uint64_t{600} * mix_rate) continue;
    if (m.name == "pass_tempo") {
      songs.push_back({m.name, xm_write(m.module), {{32 * 6, 50}, {(32 + 4 * 64) * 6, 75}}});
    } else {
      songs.push_back({m.name, xm_write(m.module), {{static_cast<int64_t>(m.frames / 2205), 50}}});
    }
  }
  for (const Song& s : songs) {
    for (const int rate : {44100, 8000, 22050, 48000, 96000, 192000}) {
      Handle p = loaded(s.bytes, rate);
      const qxm_info info = info_of(p.get());
      EXPECT_EQ(info.rate, rate);
      int64_t frames = 0;
      for (const Ticks& t : s.ticks) frames += t.ticks * (int64_t{rate} * 5 / 2 / t.bpm);
      EXPECT_EQ(info.duration_frames, frames) << s.name << " at " << rate;
      if (rate >= 48000) {
        int64_t base = 0;
        for (const Ticks& t : s.ticks) base += t.ticks * (int64_t{QXM_RATE} * 5 / 2 / t.bpm);
        const double tick = 2.5 / s.ticks[0].bpm;  // seconds, at the song's first (slowest) tempo
        const double seconds = static_cast<double>(info.duration_frames) / rate;
        EXPECT_LE(std::fabs(seconds - static_cast<double>(base) / QXM_RATE), tick) << s.name << " at " << rate;
      }
    }
  }
  const Bytes song = xm_write(song_module(8));
  for (const int rate : {22050, 48000, 96000}) {
    Handle p = loaded(song, rate);
    EXPECT_EQ(pull(p.get(), 30 * block_frames, 1000), reference(song, 30, {64, 0, rate})) << rate;
  }
}

// The frequency of a steady tone, from the first and last rising zero crossings (placed between
// samples by linear interpolation) over `frames` frames from `from`.
double frequency(const std::vector<double>& wave, int rate, size_t from, size_t frames) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t k = from; k + 1 < from + frames && k + 1 < wave.size(); ++k) {
    if (wave[k] < 0 && wave[k + 1] >= 0) {
      const double at = static_cast<double>(k) + wave[k] / (wave[k] - wave[k + 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

std::vector<double> left_of(const Pcm& pcm) {
  std::vector<double> out;
  for (size_t k = 0; k < pcm.size(); k += 2) out.push_back(pcm[k]);
  return out;
}
std::vector<double> left_of(const std::vector<float>& pcm, int channels) {
  std::vector<double> out;
  for (size_t k = 0; k < pcm.size(); k += static_cast<size_t>(channels)) out.push_back(pcm[k]);
  return out;
}

// A C-4 of a sine of 256 cycles in 4096 frames sounds at 8363 x 256 / 4096 Hz: at every rate,
// in 16-bit and in float, the same pitch within a cent.
TEST(Qxm, ToneKeepsItsPitchAtAnyRate) {
  const Bytes bytes = sine_module(4096, 256);
  const double want = 8363.0 * 256 / 4096;
  auto cents = [](double a, double b) { return 1200 * std::log2(a / b); };
  Handle base = loaded(bytes);
  const double at44 = frequency(left_of(pull(base.get(), 44100 + 4410, 4096)), 44100, 4410, 44100);
  EXPECT_LE(std::fabs(cents(at44, want)), 1.0) << at44 << " Hz";
  for (const int rate : {48000, 22050, 96000}) {
    Handle s16 = loaded(bytes, rate);
    Handle f32 = loaded(bytes, rate, QXM_FORMAT_F32);
    const size_t from = static_cast<size_t>(rate / 10);
    const double a = frequency(left_of(pull(s16.get(), rate + from, 4096)), rate, from, static_cast<size_t>(rate));
    const double b = frequency(left_of(pull_f32(f32.get(), rate + from, 4096), 2), rate, from, static_cast<size_t>(rate));
    EXPECT_LE(std::fabs(cents(a, at44)), 1.0) << rate << " Hz 16-bit: " << a << " Hz, at 44100 Hz " << at44;
    EXPECT_LE(std::fabs(cents(b, at44)), 1.0) << rate << " Hz float: " << b << " Hz, at 44100 Hz " << at44;
  }
}

// Float is the 16-bit output before its rounding (full scale 32768), wherever 16 bits did not
// clip it; mono is the mean of the two sides, in either form.
TEST(Qxm, FloatAndMonoAreTheSameMix) {
  for (const Module& m : {modules()[0], modules()[4]}) {
    for (const int rate : {44100, 48000}) {
      constexpr int64_t frames = 200 * 1024;
      Handle s16 = loaded(m.bytes, rate);
      Handle f32 = loaded(m.bytes, rate, QXM_FORMAT_F32);
      Handle mono16 = loaded(m.bytes, rate, QXM_FORMAT_S16, 1);
      Handle mono32 = loaded(m.bytes, rate, QXM_FORMAT_F32, 1);
      const Pcm a = pull(s16.get(), frames, 4096);
      const std::vector<float> b = pull_f32(f32.get(), frames, 1000);
      Pcm mono(frames);
      ASSERT_EQ(qxm_render(mono16.get(), mono.data(), frames), frames);
      const std::vector<float> mono_f = pull_f32(mono32.get(), frames, 777, 1);
      ASSERT_EQ(a.size(), size_t{frames} * 2);
      ASSERT_EQ(b.size(), a.size());
      ASSERT_EQ(mono_f.size(), size_t{frames});
      size_t clipped = 0, off = 0, mono_off = 0, mono16_off = 0, loud = 0;
      for (size_t k = 0; k < a.size(); ++k) {
        if (std::fabs(b[k]) * 32768 >= 32767) {
          ++clipped;
          continue;
        }
        loud += std::abs(a[k]) > 1000;
        off += std::fabs(b[k] * 32768.0 - a[k]) > 0.5 + 1e-6;
      }
      for (size_t k = 0; k < size_t{frames}; ++k) {
        const double mean = (static_cast<double>(b[2 * k]) + b[2 * k + 1]) / 2;
        mono_off += std::fabs(mono_f[k] - mean) > 1e-6;
        // The sides are added in float before the mean is rounded: that sum's own rounding too.
        if (std::fabs(mean) * 32768 < 32767) mono16_off += std::fabs(mono[k] - mean * 32768) > 0.5 + 1.0 / 256;
      }
      EXPECT_EQ(off, 0u) << m.name << " at " << rate << ": float against 16-bit";
      EXPECT_EQ(mono_off, 0u) << m.name << " at " << rate << ": float mono against the sides";
      EXPECT_EQ(mono16_off, 0u) << m.name << " at " << rate << ": 16-bit mono against the sides";
      EXPECT_GT(loud, a.size() / 20) << m.name;
      EXPECT_LT(clipped, a.size() / 100) << m.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Push, through SDL's disk driver: it writes what the device plays to a file in real time.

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

class QxmPush : public testing::Test {
 protected:
  std::string capture = temp_path("push.raw");
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
  }
  void TearDown() override { std::remove(capture.c_str()); }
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
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  ASSERT_EQ(qxm_play(q), 0) << qxm_error(q);
  EXPECT_EQ(qxm_state(q), QXM_STATE_PLAYING);
  int16_t pcm[2048];
  EXPECT_EQ(qxm_render(q, pcm, 1024), QXM_PLAYING);
  EXPECT_EQ(qxm_restart(q), QXM_PLAYING);
  EXPECT_EQ(qxm_play(q), QXM_PLAYING);
  ASSERT_TRUE(wait_for_bytes(size_t{30} * 4096)) << "the device took no sound";
  EXPECT_GT(position_of(q).frame, 0);
  ASSERT_EQ(qxm_pause(q), 0);
  EXPECT_EQ(qxm_state(q), QXM_STATE_PAUSED);
  ASSERT_EQ(qxm_resume(q), 0);
  ASSERT_EQ(qxm_stop(q), 0);
  EXPECT_EQ(qxm_state(q), QXM_STATE_LOADED);

  const Bytes played = read_all(capture);
  const Pcm want = reference(bytes, static_cast<long>(played.size() / 4096 + 1));
  const size_t skip = silent_frames(played);  // the device's silence before the song
  const size_t lead = silent_frames(want);    // the song's own silence at its start
  const size_t frames = played.size() / 4 - skip;
  ASSERT_GE(frames, size_t{20} * block_frames);
  // The device may stop part-way into a block; everything it played before is the song.
  EXPECT_EQ(std::memcmp(played.data() + skip * 4, want.data() + lead * 2, (frames - block_frames) * 4), 0);

  EXPECT_EQ(pull(q, 10 * block_frames, 1000), reference(bytes, 10));
}

// Not looping, the device hears one pass to its exact frame and then silence; the state says so
// once that is heard, the position stays at the pass's end, and a seek back plays again.
TEST_F(QxmPush, LoopCountZeroTheDeviceHearsOnePassThenSilence) {
  const Bytes bytes = xm_write(drum_module());
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  const qxm_info info = info_of(q);
  ASSERT_EQ(qxm_set_loop_count(q, 0), 0);
  ASSERT_EQ(qxm_play(q), 0) << qxm_error(q);
  int state = 0;
  for (int k = 0; k < 600 && (state = qxm_state(q)) == QXM_STATE_PLAYING; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(state, QXM_STATE_ENDED);
  const qxm_position at = position_of(q);
  EXPECT_GE(at.frame, info.duration_frames - block_frames);
  EXPECT_LE(at.frame, info.duration_frames);
  // Some of the silence after the end, before it is stopped.
  ASSERT_TRUE(wait_for_bytes(static_cast<size_t>(info.duration_frames) * 4 + size_t{24} * 4096));
  EXPECT_EQ(position_of(q).frame, at.frame);
  ASSERT_EQ(qxm_seek(q, 0), 0);
  for (int k = 0; k < 100 && qxm_state(q) != QXM_STATE_PLAYING; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(qxm_state(q), QXM_STATE_PLAYING);
  ASSERT_EQ(qxm_stop(q), 0);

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

// A seek to the farthest frame while the device plays, and the player destroyed at once: it
// returns, whatever the seek still has to run (the test's timeout guards it); the hour-long pass,
// whose loop is not known, as well.
TEST_F(QxmPush, DestroyRightAfterASeekToTheFarthestFrame) {
  for (const Bytes& bytes : {xm_write(song_module(4)), xm_write(pass_modules().back().module)}) {
    for (const int count : {-1, 0}) {
      Handle p = loaded(bytes);
      ASSERT_EQ(qxm_set_loop_count(p.get(), count), 0);
      ASSERT_EQ(qxm_play(p.get()), 0) << qxm_error(p.get());
      ASSERT_EQ(qxm_seek(p.get(), INT64_MAX), 0);
      p.reset();
    }
  }
}

TEST_F(QxmPush, NoSoundDeviceIsAnErrorAndTheSongStays) {
  setenv("SDL_AUDIODRIVER", "nonesuch", 1);
  const Bytes bytes = xm_write(drum_module());
  Handle p = loaded(bytes);
  qxm_player* q = p.get();
  EXPECT_EQ(qxm_play(q), QXM_ERROR);
  EXPECT_STRNE(qxm_error(q), "");
  EXPECT_EQ(qxm_state(q), QXM_STATE_LOADED);
  EXPECT_EQ(pull(q, 6 * block_frames, 1024), reference(bytes, 6));
}
}  // namespace
