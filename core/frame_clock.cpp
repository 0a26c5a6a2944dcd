// SPDX-License-Identifier: MIT
#include "core/frame_clock.h"

#include <algorithm>
#include <cmath>

#include "core/intro_state.h"

FrameClock frame_clock;

namespace {
// A frame may be composed from half a step before it is due, so that its due time is the middle
// of its window: a pass that sleeps until then finds it due, and no other, even if it wakes a
// little early or late. The clock starts a quarter step before frame 1 is due: at 60 and 120 Hz
// a waiting flip then puts every pass a quarter step away from the nearest edge.
constexpr double frame_lead = 0.5;
constexpr double start_offset = 0.25;
// Where a refresh puts passes closer than this (in steps) to the edge of a frame's window, the
// clock is moved away from it, by at most phase_nudge_max a pass: a regular rhythm then settles
// where it cannot be split by a small jitter, and the clock's rate stays the monotonic clock's.
constexpr double phase_edge = 0.03;
constexpr double phase_nudge_max = 0.01;
// Passes one step apart (within 3 %) come from a display of about 60 Hz, one frame each; the
// clock is drawn towards the middle of the window, so that it keeps to a display a little off
// 60 Hz and each frame is shown once.
constexpr double about_one_step = 0.03;
constexpr double phase_pull = 0.1;

double clock_position(double now) { return (now - frame_clock.clock_base) * frame_rate; }

// Keeps the passes of a waiting flip away from the edges of the frames' windows.
void phase_keep(double now, int32_t due) {
  FrameClock& fc = frame_clock;
  const double p = clock_position(now) + frame_lead;
  const double u = p - std::floor(p);  // 0 at the earliest moment a frame may be composed
  const double interval = (now - fc.pass_stamp) * frame_rate;
  double nudge = 0;  // steps by which the clock's position moves back
  if (due == 1 && fc.pass_frames == 1 && std::fabs(interval - 1) < about_one_step)
    nudge = std::clamp(phase_pull * (u - 0.5), -phase_nudge_max, phase_nudge_max);
  else if (u < phase_edge)
    nudge = -std::min(phase_nudge_max, phase_edge - u);
  else if (u > 1 - phase_edge)
    nudge = std::min(phase_nudge_max, u - (1 - phase_edge));
  fc.clock_base += nudge / frame_rate;
}
}  // namespace

void frame_clock_start(double now) {
  frame_clock = {};
  frame_clock.clock_base = now + start_offset / frame_rate;
  frame_clock.pass_stamp = now;
  frame_clock.flip_waits = 1;
}

int32_t frame_clock_due(double now) {
  const double may_exist = std::floor(clock_position(now) + 1 + frame_lead);
  const double due = may_exist - static_cast<double>(frame_clock.frames_composed);
  if (!(due > 0)) return 0;
  return due > frames_due_max ? frames_due_max + 1 : static_cast<int32_t>(due);
}

void frame_pass(const FramePassIo& io) {
  FrameClock& fc = frame_clock;
  double now = io.clock();
  int32_t due = frame_clock_due(now);
  if (due == 0 && fc.flip_waits == 0) {
    // The middle of the next frame's window: a wake-up early or late by up to half a step still
    // finds that frame due, and no other.
    io.sleep_until(fc.clock_base + static_cast<double>(fc.frames_composed) / frame_rate);
    now = io.clock();
    due = frame_clock_due(now);
  }
  if (due > frames_due_max) {
    due = 1;
    fc.clock_base = now - static_cast<double>(fc.frames_composed) / frame_rate;
  } else if (fc.flip_waits != 0) {
    phase_keep(now, due);
  }
  fc.pass_stamp = now;
  fc.pass_frames = due;
  bool presented = false;
  for (int32_t k = 0; k < due; ++k) {
    io.compose();
    // Only the newest frame is presented; the others are composed for their motion.
    if (k + 1 == due) presented = io.present();
    io.finish();
  }
  fc.frames_composed += due;
  if (due == 0) {
    presented = io.present();
    if (presented && ++fc.repeat_count > present_repeat_max) fc.flip_waits = 0;
  } else if (presented) {
    fc.repeat_count = 0;
  }
  if (io.clock() - intro.fps_stamp >= 1.0) {
    io.fps_line(intro.frame_count);
    intro.frame_count = 0;
    intro.fps_stamp = io.clock();
  }
}
