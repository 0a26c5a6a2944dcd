// SPDX-License-Identifier: MIT
// The header's thread rules, driven hard: several players from several threads at once, the calls
// that may come from any thread made from others while the players render, play, seek and stop.
// The tsan preset runs these (ThreadSanitizer halts at the first race); every build checks that
// the sound stays exact and the answers sane meanwhile. And each thread's failures keep their own
// words, on each player.
#include <gtest/gtest.h>
#include <quor-xm.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/library/qxm_support.h"
#include "tests/support/xm_modules.h"
#include "tests/support/xm_write.h"

namespace {
constexpr int64_t block = QXM_BLOCK;

// Asks a player everything that may be asked from any thread, until told to stop, and counts
// answers that make no sense: a position out of the song, an event of no kind, a refusal other
// than the ones the header gives for the state it may be in.
struct Asker {
  qxm_player* p;
  int song_length;
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::atomic<int64_t> positions{0};
  std::atomic<int64_t> events{0};
  bool setters;  // also sets the volume, mutes, solo and gain (which change the sound)
  std::thread thread;
  Asker(qxm_player* player, int length, bool set) : p(player), song_length(length), setters(set) {
    thread = std::thread([this] { run(); });
  }
  void run() {
    qxm_event batch[32];
    uint32_t k = 0;
    while (!stop.load()) {
      qxm_position at{};
      at.size = sizeof at;
      const int r = qxm_get_position(p, &at);
      if (r == 0) {
        positions.fetch_add(1);
        if (at.frame < 0 || at.order < 0 || at.order >= song_length || at.row < 0 || at.row > 255 || at.bpm <= 0 ||
            at.time_ms != static_cast<uint32_t>(at.frame * 1000 / QXM_RATE))
          odd.fetch_add(1);
      } else if (r != QXM_ERROR && r != QXM_NO_SONG) {
        odd.fetch_add(1);
      }
      const int n = qxm_poll_events(p, batch, 32);
      if (n > 0) events.fetch_add(n);
      for (int i = 0; i < n; ++i)
        if (batch[i].kind < QXM_EVENT_ROW || batch[i].kind > QXM_EVENT_DROPPED || batch[i].frame < 0) odd.fetch_add(1);
      // One poller at a time per player: a second is refused at once, never made to wait.
      if (n < 0 && n != QXM_BUSY && n != QXM_NO_SONG) odd.fetch_add(1);
      const int s = qxm_state(p);
      if (s < QXM_STATE_NONE || s > QXM_STATE_ENDED) odd.fetch_add(1);
      (void)qxm_seek_pending(p);
      (void)qxm_device_stopped(p);
      (void)qxm_muted(p);
      (void)qxm_solo(p);
      if (setters) {
        ++k;
        qxm_set_volume(p, static_cast<int>(40 + k % 25));
        qxm_set_muted(p, k & 3);
        qxm_set_solo(p, (k >> 2) & 1 ? 0x4 : 0);
        qxm_set_gain_db(p, -static_cast<double>(k % 7));
      }
      std::this_thread::yield();
    }
  }
  void finish() {
    stop.store(true);
    thread.join();
  }
};

class QxmThreads : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    unsetenv("SDL_DISKAUDIODELAY");
  }
};

// Two players pulled on threads of their own, each with two threads asking it all the while:
// each gives exactly the engine's blocks, however the others run. Two more played through the
// device by a third thread that seeks, pauses, resumes, stops and plays them again, with threads
// asking them and setting their volume, mutes, solo and gain meanwhile.
TEST_F(QxmThreads, ManyPlayersManyThreads) {
  const Bytes song = xm_write(song_module(8));
  const Bytes drums = xm_write(drum_module());
  const Pcm want_song = reference(song, 200);
  const Pcm want_drums = reference(drums, 200);
  Handle pulled[2] = {loaded(song), loaded(drums)};
  Handle pushed[2] = {loaded(song), loaded(drums)};
  const int lengths[2] = {5, 2};
  std::vector<std::unique_ptr<Asker>> askers;
  for (int k = 0; k < 2; ++k) {
    askers.push_back(std::make_unique<Asker>(pulled[k].get(), lengths[k], false));
    askers.push_back(std::make_unique<Asker>(pulled[k].get(), lengths[k], false));
    askers.push_back(std::make_unique<Asker>(pushed[k].get(), lengths[k], true));
    askers.push_back(std::make_unique<Asker>(pushed[k].get(), lengths[k], false));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> pullers;
  for (int k = 0; k < 2; ++k) {
    pullers.emplace_back([&, k] {
      qxm_player* p = pulled[k].get();
      const Pcm& want = k == 0 ? want_song : want_drums;
      for (int round = 0; round < 6; ++round) {
        // From the start, from a seek, with the loop count set and back: the engine's samples.
        const int64_t from = round % 2 == 0 ? 0 : 37 * block + 5 * round;
        if (qxm_seek(p, from) != 0) wrong.fetch_add(1);
        if (qxm_set_loop_count(p, round % 3 == 2 ? 0 : -1) != 0) wrong.fetch_add(1);
        const int64_t frames = 90 * block;  // within the drums' one pass
        const Pcm got = pull(p, frames, 333 + 100 * round);
        if (got.size() != static_cast<size_t>(frames) * 2 ||
            std::memcmp(got.data(), want.data() + from * 2, got.size() * sizeof got[0]) != 0)
          wrong.fetch_add(1);
      }
    });
  }
  std::thread driver([&] {
    for (int round = 0; round < 4; ++round) {
      for (Handle& h : pushed) {
        if (qxm_play(h.get()) != 0) wrong.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      for (Handle& h : pushed) {
        if (qxm_seek(h.get(), 50 * block + round) != 0) wrong.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (Handle& h : pushed) {
        if (qxm_pause(h.get()) != 0 || qxm_seek(h.get(), 10 * block) != 0) wrong.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (Handle& h : pushed) {
        if (qxm_resume(h.get()) != 0) wrong.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (Handle& h : pushed) {
        if (qxm_stop(h.get()) != 0) wrong.fetch_add(1);
      }
    }
  });
  for (std::thread& t : pullers) t.join();
  driver.join();
  for (auto& a : askers) a->finish();
  EXPECT_EQ(wrong.load(), 0);
  for (size_t k = 0; k < askers.size(); ++k) {
    EXPECT_EQ(askers[k]->odd.load(), 0) << "asker " << k;
    EXPECT_GT(askers[k]->positions.load(), 0) << "asker " << k;
  }
}

// Players made, played and destroyed on threads of their own while others play: nothing of one
// reaches another.
TEST_F(QxmThreads, PlayersComeAndGoWhileOthersPlay) {
  const Bytes song = xm_write(song_module(4));
  const Pcm want = reference(song, 10);
  Handle steady = loaded(song);
  ASSERT_EQ(qxm_play(steady.get()), 0) << qxm_error(steady.get());
  Asker asker(steady.get(), 5, false);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        Handle p = loaded(song);
        if (p == nullptr) {
          wrong.fetch_add(1);
          continue;
        }
        if ((k + t) % 2 == 0) {
          if (qxm_play(p.get()) != 0) wrong.fetch_add(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          qxm_seek(p.get(), INT64_MAX);
        } else {
          const Pcm got = pull(p.get(), 10 * block, 1000);
          if (got != want) wrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  asker.finish();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(asker.odd.load(), 0);
  EXPECT_EQ(qxm_state(steady.get()), QXM_STATE_PLAYING);
}

// Failures on two players in two threads keep their own words; and on one player, each thread
// that failed reads its own, and one that never failed reads none.
TEST_F(QxmThreads, EachThreadsFailureKeepsItsWords) {
  Handle a = make_player();
  Handle b = make_player();
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'};
  std::atomic<int> wrong{0};
  std::thread first([&] {
    for (int k = 0; k < 2000; ++k) {
      if (qxm_load_memory(a.get(), text.data(), text.size()) != QXM_ERROR ||
          std::strcmp(qxm_error(a.get()), "not a module of a format the player knows (XM, MOD, S3M, IT)") != 0)
        wrong.fetch_add(1);
    }
  });
  std::thread second([&] {
    for (int k = 0; k < 2000; ++k) {
      if (qxm_load_file(b.get(), "/nonexistent/song.xm") != QXM_ERROR ||
          std::strcmp(qxm_error(b.get()), "cannot open: No such file or directory") != 0)
        wrong.fetch_add(1);
    }
  });
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_STREQ(qxm_error(a.get()), "");  // this thread made no failed call on it

  // One player, the calls any thread may make, failing three ways on three threads.
  const Bytes song = xm_write(song_module(4));
  const Pcm want = reference(song, 100);
  Handle p = loaded(song);
  struct Way {
    const char* words;
    std::function<int(qxm_player*)> call;
  };
  const Way ways[] = {
      {"no record to fill", [](qxm_player* q) { return qxm_get_position(q, nullptr); }},
      {"the record's size is not sizeof(qxm_position)",
       [](qxm_player* q) {
         qxm_position at{};
         at.size = 3;
         return qxm_get_position(q, &at);
       }},
      {"no room for events", [](qxm_player* q) { return qxm_poll_events(q, nullptr, 8); }},
  };
  std::vector<std::thread> threads;
  for (const Way& w : ways) {
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        if (w.call(p.get()) != QXM_ARGUMENT || std::strcmp(qxm_error(p.get()), w.words) != 0) wrong.fetch_add(1);
      }
    });
  }
  // Meanwhile the song is pulled here, and fails nothing.
  EXPECT_EQ(pull(p.get(), 100 * block, 1000), want);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_STREQ(qxm_error(p.get()), "");
}

// No sound device for two players asking on two threads at once: each refused in words, and the
// song still there to pull.
TEST_F(QxmThreads, NoSoundDeviceOnTwoThreads) {
  setenv("SDL_AUDIODRIVER", "nonesuch", 1);
  const Bytes song = xm_write(drum_module());
  Handle players[2] = {loaded(song), loaded(song)};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (Handle& h : players) {
    threads.emplace_back([&, q = h.get()] {
      for (int k = 0; k < 50; ++k) {
        if (qxm_play(q) != QXM_ERROR || std::strncmp(qxm_error(q), "no sound device", 15) != 0) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const Pcm want = reference(song, 4);
  for (Handle& h : players) EXPECT_EQ(pull(h.get(), 4 * block, 1000), want);
}
}  // namespace
