// SPDX-License-Identifier: MIT
// The frame loop's pacing against a fake clock and a fake flip: frames are composed 60 a second
// of the clock whatever the display refreshes at, each refresh shows the newest frame, a flip that
// does not wait is paced by the clock itself, and a stall resumes without a burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/frame_clock.h"
#include "core/intro_state.h"
#include "tests/support/sleep_check.h"

namespace {
struct FakeWorld {
  double now;
  double refresh;     // Hz; 0: the flip returns at once
  double phase;       // the refreshes fall at phase + k / refresh
  double latency;     // a waiting flip returns up to this late after its refresh
  double stall_at;    // the first flip from then on returns stall_for later
  double stall_for;
  bool stalled;
  double inactive_until;  // before this the display is inactive: nothing is shown
  uint32_t seed;
  int64_t composed;
  std::vector<int64_t> shown;  // the frame on the screen after each present
  std::vector<double> shown_at;
  std::vector<int32_t> lines;  // frame-rate lines
  std::vector<double> line_at;
  int32_t sleeps;
};
FakeWorld world;

constexpr double compose_cost = 0.002;  // a frame's composition, in seconds of the fake clock
constexpr double present_cost = 0.0005;  // the conversion before the flip

double jitter() {
  world.seed = world.seed * 1103515245u + 12345u;
  return world.latency * ((world.seed >> 8) & 0xFFFF) / 65536.0;
}

double fake_clock() { return world.now; }
void fake_sleep(double t) {
  ++world.sleeps;
  world.now = std::max(world.now, t) + 0.0002;  // a wake-up is a little late, never early
}
void fake_compose() {
  world.now += compose_cost;
  ++world.composed;
}
bool fake_present() {
  if (world.now < world.inactive_until) {
    world.now += 0.001;  // the presenter's sleep while inactive
    return false;
  }
  world.now += present_cost;
  if (world.refresh > 0) {
    const double k = std::floor((world.now - world.phase) * world.refresh) + 1;
    world.now = world.phase + k / world.refresh + jitter();
  }
  if (world.stall_at > 0 && !world.stalled && world.now >= world.stall_at) {
    world.now += world.stall_for;
    world.stalled = true;
  }
  world.shown.push_back(world.composed);
  world.shown_at.push_back(world.now);
  return true;
}
void fake_finish() { intro.frame_count += 1; }
void fake_line(int32_t count) {
  world.lines.push_back(count);
  world.line_at.push_back(world.now);
}
constexpr FramePassIo fake_io{fake_clock, fake_sleep, fake_compose, fake_present, fake_finish, fake_line};

constexpr double start = 1000.0;

void run(double seconds) {
  intro = {};
  intro.fps_stamp = world.now;
  frame_clock_start(world.now);
  while (world.now < start + seconds) frame_pass(fake_io);
}

struct Case {
  const char* what;
  double refresh, phase, latency, stall_at, stall_for, inactive_for;
  double frames_per_second;    // frames composed a second of the clock
  double presents_per_second;  // pictures sent to the screen
  int32_t shown_min, shown_max;        // presents of each frame
  int32_t advance_min, advance_max;    // frames from one present to the next
};
}  // namespace

TEST(FrameClock, SixtyFramesASecondOnEveryDisplay) {
  const Case cases[] = {
      // Passes that start near the edge of a frame's window, and a jittery return.
      {"60 Hz", 60, start + 0.72 / 60, 0.003, 0, 0, 0, 60, 60, 1, 1, 1, 1},
      // A display a little off 60 Hz: the clock keeps to it, each frame shown once.
      {"59.94 Hz", 59.94, start + 0.3 / 60, 0.002, 0, 0, 0, 59.94, 59.94, 1, 1, 1, 1},
      {"120 Hz", 120, start + 0.001, 0.002, 0, 0, 0, 60, 120, 2, 2, 0, 1},
      {"144 Hz", 144, start + 0.0011, 0.0004, 0, 0, 0, 60, 144, 2, 3, 0, 1},
      // Slower: six frames composed in every five refreshes, the newest shown.
      {"50 Hz", 50, start + 0.004, 0.002, 0, 0, 0, 60, 50, 0, 1, 1, 2},
      {"a flip that never waits", 0, 0, 0, 0, 0, 0, 60, 60, 1, 1, 1, 1},
      // Thirty seconds gone in one flip: the next pass composes one frame, then 60 a second again.
      {"a stall", 60, start + 0.2 / 60, 0.001, start + 5, 30, 0, 60, 60, 1, 1, 1, 1},
      // Passes that show nothing while the display is inactive are no sign of a flip that does
      // not wait.
      {"inactive, then 120 Hz", 120, start + 0.003, 0.001, 0, 0, 1.5, 60, 120, 2, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world = {};
    world.now = start;
    world.refresh = c.refresh;
    world.phase = c.phase;
    world.latency = c.latency;
    world.stall_at = c.stall_at;
    world.stall_for = c.stall_for;
    world.inactive_until = start + c.inactive_for;
    world.seed = 12345;
    const double seconds = 20 + c.stall_for;
    run(seconds);

    EXPECT_NEAR(static_cast<double>(world.composed), c.frames_per_second * (seconds - c.stall_for), 2);
    EXPECT_EQ(frame_clock.flip_waits, c.refresh > 0 ? 1 : 0);
    EXPECT_EQ(world.sleeps > 0, c.refresh == 0);
    // The frame-rate lines: 60 when keeping up (the one that spans the stall aside). A line is
    // written at the end of the pass that finds a second gone, so at 50 Hz an interval can hold
    // one pass of two frames more.
    ASSERT_GE(world.lines.size(), 15u);
    for (size_t i = 0; i < world.lines.size(); ++i) {
      if (c.stall_for > 0 && world.line_at[i] > c.stall_at && world.line_at[i] < c.stall_at + c.stall_for + 1.5) continue;
      EXPECT_GE(world.lines[i], 59) << "line " << i;
      EXPECT_LE(world.lines[i], c.advance_max == 2 ? 62 : 61) << "line " << i;
    }
    // From two seconds on, when the clock has settled against the display's refresh.
    std::map<int64_t, int32_t> presents_of;
    int32_t presents = 0;
    double first = 0, last = 0;
    for (size_t i = 1; i < world.shown.size(); ++i) {
      if (world.shown_at[i] < start + 2) continue;
      if (presents++ == 0) first = world.shown_at[i];
      last = world.shown_at[i];
      ++presents_of[world.shown[i]];
      const int64_t advance = world.shown[i] - world.shown[i - 1];
      EXPECT_GE(advance, c.advance_min) << "present " << i << " at " << world.shown_at[i] - start;
      EXPECT_LE(advance, c.advance_max) << "present " << i << " at " << world.shown_at[i] - start;
    }
    const double span = last - first - c.stall_for;
    EXPECT_NEAR(presents / span, c.presents_per_second, c.presents_per_second * 0.01);
    // Frames composed but never shown have no entry: at 50 Hz one in six.
    int64_t frames_seen = 0;
    for (auto it = std::next(presents_of.begin()); it != std::prev(presents_of.end()); ++it) {
      ++frames_seen;
      EXPECT_GE(it->second, std::max(c.shown_min, 1)) << "frame " << it->first;
      EXPECT_LE(it->second, c.shown_max) << "frame " << it->first;
    }
    if (c.shown_min == 0) {
      EXPECT_NEAR(static_cast<double>(frames_seen) / span, c.presents_per_second, 1);
    }
  }
}

// The pass's own wait.
TEST(PlatformSleep, EndsAtTheTimeAskedNotBefore) { expect_sleep_until_keeps_time(); }
