// The page's frame clock: the frame loop advances 60 frames per second of the page's clock,
// however often the browser calls back (60, 120 or 144 times a second, or seldom while busy).
#pragma once
#include <cmath>
#include <cstdint>

struct PageClock {
  double origin;     // seconds on the page's clock at which the loop's first frame was due
  int64_t composed;  // frames composed since then
};

constexpr double page_clock_rate = 60.0;
// More frames due than this at one callback means the page was away (a hidden tab, a stall):
// one frame is composed and the clock starts again from it, so there is no burst of catch-up.
constexpr int64_t page_clock_catch_up = 4;

// A clock whose first frame is due at now. Callbacks that come once a refresh land half-way
// between two frames' due times, so a little jitter in them never gives 0 frames at one and 2 at
// the next.
inline PageClock page_clock_start(double now) { return PageClock{now - 0.5 / page_clock_rate, 0}; }

// The frames to compose at page time now (0 when the next frame is not yet due), counted as
// composed.
inline int64_t page_clock_due(PageClock& clock, double now) {
  const double elapsed = now - clock.origin;
  const int64_t due = elapsed < 0 ? 0 : static_cast<int64_t>(std::floor(elapsed * page_clock_rate)) + 1;
  int64_t n = due - clock.composed;
  if (n <= 0) return 0;
  if (n > page_clock_catch_up) {
    n = 1;
    // now falls half-way into the frame composed now.
    clock.origin = now - (static_cast<double>(clock.composed) + 0.5) / page_clock_rate;
  }
  clock.composed += n;
  return n;
}
