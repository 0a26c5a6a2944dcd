// SPDX-License-Identifier: MIT
// Events through the library: every row and note as the song plays it, once, in order, handed out
// only once heard, pulled or pushed, however often they are asked for; the row sounding after a
// seek first; and a caller that falls behind told how many it lost, once.
#include <gtest/gtest.h>
#include <quor-xm.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/library/qxm_support.h"
#include "tests/support/xm_write.h"

namespace {
constexpr int64_t block = QXM_BLOCK;

// A song of one speed and tempo, so that its n-th row played starts at n x row_frames; `played`
// gives the order position and row of the n-th.
struct EventSong {
  const char* name;
  XmFileModule module;
  int64_t row_frames;
  std::function<std::pair<int, int>(int64_t)> played;
  int64_t pass_rows, loop_rows;  // one pass, and the loop it comes back to at its end
  // Where a seek goes, looping for ever: as asked through the pass and two turns of the loop, past
  // them within the second turn.
  int64_t lands(int64_t frame) const {
    const int64_t pass = pass_rows * row_frames, loop = loop_rows * row_frames;
    return frame < pass + 2 * loop ? frame : pass + loop + (frame - pass - loop) % loop;
  }
};

XmFileModule event_base(std::vector<uint8_t> orders, int patterns, int rows, int channels, uint16_t speed, uint16_t bpm) {
  XmFileModule m;
  m.channels = static_cast<uint16_t>(channels);
  m.speed = speed;
  m.bpm = bpm;
  XmFileSample s;
  s.is_16bit = true;
  for (int k = 0; k < 64; ++k) s.frames.push_back(static_cast<int16_t>(k < 32 ? 6000 : -6000));
  s.loop_type = 1;
  s.loop_length = 64;
  XmFileInstrument in;
  in.samples.push_back(s);
  m.instruments = {in};
  for (int p = 0; p < patterns; ++p) {
    XmFilePattern pat = xm_pattern_blank(rows, channels);
    for (int r = 0; r < rows; ++r) {
      pat.at(r, (r + p) % channels, channels) = XmFileCell{static_cast<uint8_t>(37 + (r * 5 + p) % 40), 1, 0, 0, 0};
      if (r % 7 == 3) pat.at(r, (r + p + 2) % channels, channels).note = xm_key_off;
    }
    m.patterns.push_back(pat);
  }
  m.orders = std::move(orders);
  return m;
}

// Three ways a song moves: a break forward within the same order (B00 and D10 on row 4: on to
// row 10 of order 0), rows shorter than a block (speed 1 at 255 BPM: 432 frames), and a row that
// jumps to itself (B00 and D05 on row 5, played for ever).
std::vector<EventSong> event_songs() {
  std::vector<EventSong> out;
  XmFileModule brk = event_base({0, 1}, 2, 32, 4, 3, 125);
  brk.patterns[0].at(4, 0, 4).effect = 0xB;
  brk.patterns[0].at(4, 1, 4).effect = 0xD;
  brk.patterns[0].at(4, 1, 4).param = 0x10;
  out.push_back({"break forward", brk, 3 * 882, [](int64_t n) {
                   const int64_t k = n % (5 + 22 + 32);
                   if (k < 5) return std::pair<int, int>{0, static_cast<int>(k)};
                   if (k < 27) return std::pair<int, int>{0, static_cast<int>(k - 5 + 10)};
                   return std::pair<int, int>{1, static_cast<int>(k - 27)};
                 }, 59, 59});
  out.push_back({"speed 1 at 255 BPM", event_base({0, 1, 0}, 2, 16, 4, 1, 255), 432, [](int64_t n) {
                   return std::pair<int, int>{static_cast<int>(n / 16 % 3), static_cast<int>(n % 16)};
                 }, 48, 48});
  XmFileModule self = event_base({0}, 1, 16, 4, 2, 200);
  self.patterns[0].at(5, 0, 4).effect = 0xB;
  self.patterns[0].at(5, 1, 4).effect = 0xD;
  self.patterns[0].at(5, 1, 4).param = 0x05;
  out.push_back({"a row that jumps to itself", self, 2 * 551, [](int64_t n) {
                   return std::pair<int, int>{0, static_cast<int>(std::min<int64_t>(n, 5))};
                 }, 6, 1});
  return out;
}

// Every event of the song whose frame is at most `last`, in order: each row, then its notes and
// key-offs channel by channel.
std::vector<qxm_event> song_events(const EventSong& s, int64_t last) {
  std::vector<qxm_event> out;
  const int channels = s.module.channels;
  for (int64_t n = 0; n * s.row_frames <= last; ++n) {
    const auto [order, row] = s.played(n);
    const int pattern = s.module.orders[static_cast<size_t>(order)];
    qxm_event e{};
    e.kind = QXM_EVENT_ROW;
    e.frame = n * s.row_frames;
    e.order = order;
    e.pattern = pattern;
    e.row = row;
    out.push_back(e);
    XmFilePattern p = s.module.patterns[static_cast<size_t>(pattern)];
    for (int c = 0; c < channels; ++c) {
      const XmFileCell& cell = p.at(row, c, channels);
      if (cell.note == 0) continue;
      qxm_event n_e = e;
      n_e.kind = cell.note == xm_key_off ? QXM_EVENT_NOTE_OFF : QXM_EVENT_NOTE;
      n_e.channel = c;
      n_e.note = cell.note == xm_key_off ? 0 : cell.note;
      n_e.instrument = cell.note == xm_key_off ? 0 : cell.instrument;
      out.push_back(n_e);
    }
  }
  return out;
}

std::vector<qxm_event> up_to(const std::vector<qxm_event>& events, int64_t last) {
  std::vector<qxm_event> out;
  for (const qxm_event& e : events)
    if (e.frame <= last) out.push_back(e);
  return out;
}

// The events heard by the time frame `heard` sounds: all of those before it, none after it; those
// of the frame itself once the block that holds it has been rendered.
testing::AssertionResult heard_by(const std::vector<qxm_event>& got, const std::vector<qxm_event>& song, int64_t heard) {
  const std::string text = shown(got);
  if (text == shown(up_to(song, heard - 1)) || text == shown(up_to(song, heard))) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "heard by frame " << heard << ":\n" << text << "the song's:\n" << shown(up_to(song, heard));
}

// Pulled in any pieces with a latency set, the events are the song's, each once and only once the
// output has it heard: after every pull, exactly those at or before the frame heard.
TEST(QxmEvents, PulledTheyComeOnceHeard) {
  for (const EventSong& s : event_songs()) {
    const Bytes bytes = xm_write(s.module);
    const int64_t frames = 300 * block;
    const std::vector<qxm_event> want = song_events(s, frames);
    for (const int64_t latency : {0, 1, 3000}) {
      for (const int64_t piece : {333, 1024, 4097}) {
        Handle p = loaded(bytes);
        ASSERT_EQ(qxm_set_latency(p.get(), latency), 0);
        std::vector<qxm_event> got;
        for (int64_t done = 0; done < frames;) {
          done += static_cast<int64_t>(pull(p.get(), std::min(piece, frames - done), piece).size() / 2);
          const std::vector<qxm_event> e = poll_all(p.get(), 5);
          got.insert(got.end(), e.begin(), e.end());
          const int64_t heard = done - latency;
          ASSERT_TRUE(heard_by(got, want, heard))
              << s.name << ", latency " << latency << ", pieces of " << piece << ", " << done << " frames pulled";
          if (heard >= 0) {
            EXPECT_EQ(position_of(p.get()).frame, heard);
          }
        }
      }
    }
  }
}

// After a pull's seek, the first event is the row sounding there, stamped with the frame sought;
// then the song's own from there.
TEST(QxmEvents, PulledAfterASeekTheRowSoundingThereFirst) {
  for (const EventSong& s : event_songs()) {
    const Bytes bytes = xm_write(s.module);
    const std::vector<qxm_event> want = song_events(s, 400 * block);
    Handle p = loaded(bytes);
    pull(p.get(), 50 * block + 7, 4096);
    for (const int64_t row : {int64_t{40}, int64_t{3}, int64_t{25}}) {
      for (const int64_t into : {int64_t{0}, int64_t{1}, s.row_frames / 2}) {
        const int64_t asked = row * s.row_frames + into;
        const int64_t to = s.lands(asked);
        const int64_t start = to / s.row_frames * s.row_frames;  // of the row sounding there
        poll_all(p.get());  // what was heard before the seek
        ASSERT_EQ(qxm_seek(p.get(), asked), 0);
        EXPECT_EQ(position_of(p.get()).frame, to);
        pull(p.get(), 20 * block, 1000);
        const std::vector<qxm_event> got = poll_all(p.get());
        std::vector<qxm_event> then;
        for (const qxm_event& e : want)
          if (e.frame >= start) then.push_back(e);
        // The row sounding at the frame, at the frame; its notes only when it starts right there.
        if (to != start) {
          then.erase(std::remove_if(then.begin(), then.end(),
                                    [&](const qxm_event& e) { return e.frame == start && e.kind != QXM_EVENT_ROW; }),
                     then.end());
          then[0].frame = to;
        }
        EXPECT_TRUE(heard_by(got, then, to + 20 * block)) << s.name << ": a seek to row " << row << " and " << into;
      }
    }
  }
}

// A note in every cell of 32 channels at speed 1 and 255 BPM: more events in a pass than the
// queue holds.
EventSong dense_song() {
  XmFileModule dense = event_base({0, 1, 2, 3}, 4, 64, 32, 1, 255);
  for (XmFilePattern& p : dense.patterns)
    for (XmFileCell& c : p.cells) c = XmFileCell{49, 1, 0, 0, 0};
  return EventSong{"every cell a note", dense, 432, [](int64_t n) {
                     return std::pair<int, int>{static_cast<int>(n / 64 % 4), static_cast<int>(n % 64)};
                   }, 256, 256};
}

// Never polled for longer than the queue holds: one QXM_EVENT_DROPPED, where the lost events
// were, with their count; the events before and after it the song's own, none twice. Also when
// the song has ended by then.
TEST(QxmEvents, FallingBehindIsToldOnceWithTheCount) {
  const EventSong s = dense_song();
  const Bytes bytes = xm_write(s.module);
  const int64_t pass = 256 * s.row_frames;
  const std::vector<qxm_event> want = song_events(s, 2 * pass);
  ASSERT_GT(want.size(), size_t{8192} * 2) << "more events than the queue can hold";
  for (const int count : {-1, 0}) {
    Handle p = loaded(bytes);
    ASSERT_EQ(qxm_set_loop_count(p.get(), count), 0);
    // A pass without a poll, then (looping) a while polled often.
    pull(p.get(), pass, 4096);
    std::vector<qxm_event> got = poll_all(p.get());
    int64_t done = pass;
    if (count < 0) {
      for (; done < pass + 100 * block; done += 1000) {
        pull(p.get(), 1000, 1000);
        const std::vector<qxm_event> e = poll_all(p.get());
        got.insert(got.end(), e.begin(), e.end());
      }
    }
    const auto dropped = std::find_if(got.begin(), got.end(), [](const qxm_event& e) { return e.kind == QXM_EVENT_DROPPED; });
    ASSERT_NE(dropped, got.end()) << (count < 0 ? "looping" : "one pass") << ": no QXM_EVENT_DROPPED of " << got.size()
                                  << " events, the song having " << up_to(want, done).size();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const qxm_event& e) { return e.kind == QXM_EVENT_DROPPED; }), 1);
    const size_t before = static_cast<size_t>(dropped - got.begin());
    const size_t lost = static_cast<size_t>(dropped->note);
    std::vector<qxm_event> all = up_to(want, done - 1);
    ASSERT_LE(before + lost, all.size());
    std::vector<qxm_event> kept(all.begin(), all.begin() + static_cast<long>(before));
    kept.insert(kept.end(), all.begin() + static_cast<long>(before + lost), all.end());
    got.erase(dropped);
    EXPECT_EQ(shown(got), shown(kept)) << (count < 0 ? "looping" : "one pass") << ", " << lost << " dropped";
  }
}

// ---------------------------------------------------------------------------------------------
// Pushed: through SDL's disk driver, to nowhere, in real time.

class QxmEventsPush : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    unsetenv("SDL_DISKAUDIODELAY");
  }
};

// Polls on a thread of its own every `ms` milliseconds until told to stop.
struct Poller {
  qxm_player* p;
  int ms;
  std::vector<qxm_event> got;
  std::atomic<bool> stop{false};
  std::thread thread;
  Poller(qxm_player* player, int every) : p(player), ms(every) {
    thread = std::thread([this] {
      qxm_event batch[50];
      while (!stop.load()) {
        int n = 0;
        while ((n = qxm_poll_events(p, batch, 50)) > 0) got.insert(got.end(), batch, batch + n);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
    });
  }
  std::vector<qxm_event> finish() {
    stop.store(true);
    thread.join();
    const std::vector<qxm_event> rest = poll_all(p);
    got.insert(got.end(), rest.begin(), rest.end());
    return got;
  }
};

// Paused, the frame heard stands: where it stands once the device has taken its pause.
int64_t paused_at(qxm_player* p) {
  EXPECT_EQ(qxm_pause(p), 0) << qxm_error(p);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return position_of(p).frame;
}

// Polled every 5, 33, 100 or 500 ms, each of four players playing at once gives the song's rows
// and notes up to where it is heard, each once, in order: as many as the pull gives there.
TEST_F(QxmEventsPush, PolledAtAnyPaceTheyAreThePullsOnce) {
  for (const EventSong& s : event_songs()) {
    const Bytes bytes = xm_write(s.module);
    Handle players[4] = {loaded(bytes), loaded(bytes), loaded(bytes), loaded(bytes)};
    const int every[4] = {5, 33, 100, 500};
    std::vector<std::unique_ptr<Poller>> pollers;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(qxm_play(players[k].get()), 0) << qxm_error(players[k].get());
      pollers.push_back(std::make_unique<Poller>(players[k].get(), every[k]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int64_t heard[4];
    for (int k = 0; k < 4; ++k) heard[k] = paused_at(players[k].get());
    // What the pull gives for that stretch.
    Handle pulled = loaded(bytes);
    const int64_t most = *std::max_element(heard, heard + 4);
    pull(pulled.get(), most + 1, 4096);
    const std::vector<qxm_event> by_pull = poll_all(pulled.get());
    for (int k = 0; k < 4; ++k) {
      const std::vector<qxm_event> got = pollers[k]->finish();
      EXPECT_GT(heard[k], 44100) << "the device played less than a second";
      // The position names the next frame to be heard: what is heard is what comes before it.
      EXPECT_EQ(shown(got), shown(up_to(by_pull, heard[k] - 1))) << s.name << ", polled every " << every[k] << " ms";
      EXPECT_EQ(shown(got), shown(song_events(s, heard[k] - 1))) << s.name << ", polled every " << every[k] << " ms";
    }
  }
}

// A seek while the device plays: what it still held of the old place comes first, the song's own
// events, then the row sounding at the block sought, then the song from there.
TEST_F(QxmEventsPush, AfterASeekTheRowSoundingThere) {
  for (const EventSong& s : event_songs()) {
    const Bytes bytes = xm_write(s.module);
    Handle p = loaded(bytes);
    qxm_player* q = p.get();
    ASSERT_EQ(qxm_play(q), 0) << qxm_error(q);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<qxm_event> before = poll_all(q);
    // Within the pass and two turns of the loop, where every seek is exact.
    const int64_t to = 7 * s.row_frames + s.row_frames / 2;
    ASSERT_EQ(s.lands(to), to);
    ASSERT_EQ(qxm_seek(q, to), 0);
    for (int k = 0; k < 500 && qxm_seek_pending(q); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(qxm_seek_pending(q), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t last = paused_at(q);
    const std::vector<qxm_event> after = poll_all(q);
    before.insert(before.end(), after.begin(), after.end());
    // The block the seek went to starts with the row sounding there.
    const int64_t start = to / block * block;
    const auto row = std::find_if(before.begin(), before.end(), [&](const qxm_event& e) {
      return e.kind == QXM_EVENT_ROW && e.frame == start;
    });
    ASSERT_NE(row, before.end()) << s.name << ": no row at the block sought\n" << shown(before);
    const std::vector<qxm_event> old(before.begin(), row);
    ASSERT_FALSE(old.empty());
    EXPECT_EQ(shown(old), shown(up_to(song_events(s, old.back().frame), old.back().frame))) << s.name;
    std::vector<qxm_event> then;
    const int64_t sounding = start / s.row_frames * s.row_frames;
    for (const qxm_event& e : song_events(s, last)) {
      if (e.frame < sounding || (e.frame < start && e.kind != QXM_EVENT_ROW)) continue;
      then.push_back(e);
    }
    then[0].frame = start;
    EXPECT_EQ(shown(std::vector<qxm_event>(row, before.end())), shown(then)) << s.name;
  }
}

// Not polled for longer than the queue holds while the device plays: once told of the lost
// events, with their count, between the song's own, none twice.
TEST_F(QxmEventsPush, FallingBehindIsToldOnce) {
  const EventSong s = dense_song();
  Handle p = loaded(xm_write(s.module));
  qxm_player* q = p.get();
  ASSERT_EQ(qxm_play(q), 0) << qxm_error(q);
  // 8192 events are 248 rows: 2.4 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  std::vector<qxm_event> got;
  for (int k = 0; k < 50; ++k) {
    const std::vector<qxm_event> e = poll_all(q);
    got.insert(got.end(), e.begin(), e.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int64_t last = paused_at(q);
  const std::vector<qxm_event> rest = poll_all(q);
  got.insert(got.end(), rest.begin(), rest.end());
  const auto dropped = std::find_if(got.begin(), got.end(), [](const qxm_event& e) { return e.kind == QXM_EVENT_DROPPED; });
  ASSERT_NE(dropped, got.end());
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const qxm_event& e) { return e.kind == QXM_EVENT_DROPPED; }), 1);
  const size_t before = static_cast<size_t>(dropped - got.begin());
  const size_t lost = static_cast<size_t>(dropped->note);
  const std::vector<qxm_event> all = song_events(s, last);
  ASSERT_LE(before + lost, all.size());
  std::vector<qxm_event> kept(all.begin(), all.begin() + static_cast<long>(before));
  kept.insert(kept.end(), all.begin() + static_cast<long>(before + lost), all.end());
  got.erase(dropped);
  EXPECT_EQ(shown(got), shown(kept)) << lost << " dropped";
}
}  // namespace
