// The page's frame clock: 60 frames a second of page time whatever the callback rate, never a
// burst after the page was away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "web/frame_clock.h"

namespace {
struct Callbacks {
  int64_t frames = 0;
  int64_t most_at_once = 0;
  int64_t callbacks_without = 0;
};

// Callbacks every `period` seconds from `start` to `end`, each `jitter` seconds late or early
// in turn, each composing what is due.
Callbacks callbacks(PageClock& clock, double start, double end, double period, double jitter = 0) {
  Callbacks run;
  for (int64_t k = 0;; ++k) {
    const double now = start + static_cast<double>(k) * period + (k % 2 == 0 ? jitter : -jitter);
    if (now >= end) break;
    const int64_t n = page_clock_due(clock, now);
    run.frames += n;
    run.most_at_once = std::max(run.most_at_once, n);
    if (n == 0) ++run.callbacks_without;
  }
  return run;
}

TEST(PageClock, SixtyFramesASecondAtAnyCallbackRate) {
  struct Case {
    double hz;
    double jitter;         // seconds each callback is late or early, in turn
    int64_t most_at_once;  // frames composed by one callback
  };
  for (const Case c : {Case{60, 0, 1}, Case{60, 0.003, 1}, Case{75, 0, 1}, Case{120, 0, 1}, Case{120, 0.002, 1},
                       Case{144, 0, 1}, Case{144, 0.002, 1}, Case{240, 0, 1}, Case{50, 0, 2}, Case{30, 0, 2},
                       Case{20, 0, 3}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, jitter " << c.jitter);
    // Far from 0, as performance.now() is after a while.
    const double start = 12345.678;
    PageClock clock = page_clock_start(start);
    const Callbacks run = callbacks(clock, start, start + 10.0, 1.0 / c.hz, c.jitter);
    // Every frame due by the last callback, the one 10 s - 1 / hz after the first.
    const int64_t due = static_cast<int64_t>(std::floor((10.0 - 1.0 / c.hz) * 60 + 0.5)) + 1;
    EXPECT_GE(run.frames, due - 1);
    EXPECT_LE(run.frames, due + 1);
    EXPECT_EQ(run.frames, clock.composed);
    EXPECT_EQ(run.most_at_once, c.most_at_once);
    // At 60 Hz every callback has its frame; faster ones have some without.
    if (c.hz == 60) {
      EXPECT_EQ(run.callbacks_without, 0);
    }
    if (c.hz >= 120) {
      EXPECT_GT(run.callbacks_without, 0);
    }
  }
}

TEST(PageClock, TheFirstFrameIsDueAtTheStart) {
  PageClock clock = page_clock_start(100.0);
  EXPECT_EQ(page_clock_due(clock, 100.0), 1);
  EXPECT_EQ(page_clock_due(clock, 100.0 + 0.4 / 60), 0);
  EXPECT_EQ(page_clock_due(clock, 100.0 + 0.6 / 60), 1);
  EXPECT_EQ(clock.composed, 2);
}

// A hidden tab gets no callbacks: on its return one frame is composed, then the steady pace
// resumes from there instead of composing the frames of the time away.
TEST(PageClock, AfterAPauseOneFrameAndThenTheSteadyPace) {
  for (const double away : {0.1, 1.0, 30.0, 3600.0}) {
    SCOPED_TRACE(away);
    PageClock clock = page_clock_start(0.0);
    const Callbacks before = callbacks(clock, 0.0, 2.0, 1.0 / 60);
    const double back = 2.0 + away;
    EXPECT_EQ(page_clock_due(clock, back), 1);
    const Callbacks after = callbacks(clock, back + 1.0 / 60, back + 5.0, 1.0 / 60, 0.003);
    EXPECT_EQ(after.most_at_once, 1);
    EXPECT_EQ(after.callbacks_without, 0);
    EXPECT_GE(after.frames, 298);
    EXPECT_LE(after.frames, 300);
    EXPECT_EQ(clock.composed, before.frames + 1 + after.frames);
  }
}

// A short stall (a slow frame, a busy page) is made up, at most four frames at once, and the
// schedule stays; a longer one is not.
TEST(PageClock, AShortStallIsMadeUpALongerOneIsNot) {
  PageClock clock = page_clock_start(0.0);
  callbacks(clock, 0.0, 1.0, 1.0 / 60);
  ASSERT_EQ(clock.composed, 60);
  EXPECT_EQ(page_clock_due(clock, 63.0 / 60), 4);
  EXPECT_EQ(page_clock_due(clock, 64.0 / 60), 1);
  EXPECT_EQ(clock.composed, 65);

  EXPECT_EQ(page_clock_due(clock, 70.0 / 60), 1);  // five were due
  EXPECT_EQ(page_clock_due(clock, 70.4 / 60), 0);
  EXPECT_EQ(page_clock_due(clock, 71.0 / 60), 1);
}
}  // namespace
