// SPDX-License-Identifier: MIT
// The frame clock: frame n falls due (n - 1) / 60 s after the loop starts, whatever the display
// refreshes at, so motion keeps its speed everywhere. One pass of the frame loop composes the
// frames due and presents the newest. A pass with none due presents the newest again where the
// flip waits for the display's refresh, and where it does not, sleeps until the next frame is due.
#pragma once
#include <cstdint>

constexpr double frame_rate = 60.0;
// More frames due than this in one pass is a stall (a suspended machine, a lost focus): one frame
// is composed and the clock goes on from there instead of catching up.
constexpr int32_t frames_due_max = 4;
// Presents of one frame beyond what a refresh of up to 480 Hz gives: the flip does not wait.
constexpr int32_t present_repeat_max = 8;

struct FrameClock {
  double clock_base;        // clock_seconds at which frame 1 was due, moved by the phase keeping
  int64_t frames_composed;  // since the loop started
  double pass_stamp;        // clock_seconds at the start of the previous pass
  int32_t pass_frames;      // frames the previous pass composed
  int32_t repeat_count;     // presents of the newest frame after its first
  int32_t flip_waits;       // 1 until presents come back faster than any display refreshes
};
extern FrameClock frame_clock;

// What one pass does to the world; the program's are clock_seconds, platform_sleep_until, the
// frame functions of core/intro.h and the display, the tests' a fake clock and a fake flip.
struct FramePassIo {
  double (*clock)();
  void (*sleep_until)(double t);
  void (*compose)();                // intro_frame_compose
  bool (*present)();                // shows FrameBuffer; true when a picture reached the screen
  void (*finish)();                 // intro_frame_finish
  void (*fps_line)(int32_t count);  // fps_line_write
};

// Starts the clock at now: the first pass composes frame 1.
void frame_clock_start(double now);
// Frames due at now and not yet composed, at most frames_due_max + 1.
int32_t frame_clock_due(double now);
// One pass of the frame loop, ending with the frame-rate line once a second has passed since the
// last: io.fps_line gets intro.frame_count, which then starts again from 0.
void frame_pass(const FramePassIo& io);
