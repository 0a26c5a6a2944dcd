// SPDX-License-Identifier: MIT
// The seam to the screen: what the presenter (presenter.cpp) needs of a display layer. One
// backend per platform implements it (screen_sdl.cpp, screen_win32.cpp, screen_web.cpp; tests
// link a fake), and a program links exactly one. Everything the backends share, the refresh rule,
// the row converters and the frame clock, lives outside them.
//
// The contract, on the main thread only:
// - screen_open takes the display over: a fullscreen picture of width x height, the window (or
//   canvas) named title, the mouse cursor hidden over it and the screen saver held off. Where the
//   display names refresh rates for the mode, refresh picks the one to ask for (0: leave it to the
//   display). Returns 1 with the mode taken, 0 when there is no such display, with the reason in
//   mode->failure; what a failed open made stays in place until screen_close, and the screen
//   saver is left alone.
// - screen_present shows one picture: it gets a surface in the format it reported, has the rows
//   written into it by screen_rows_write and flips, waiting for the display's refresh where the
//   display has one. Returns 0 when no surface could be had: nothing was shown, and the next call
//   tries again.
// - screen_poll hands out the next event, 0 when none waits. Events come from the display only;
//   the backend answers everything else (the cursor, window chores) itself.
// - screen_close gives the display back: its mode, the cursor, the screen saver. Safe after any
//   open, failed or not.
#pragma once
#include <cstdint>

// The surface's pixels: a bit count (32, 24 or 16) and the three channel masks, always a layout
// that select_row_converter knows; a display in any other format is none.
struct ScreenPixelFormat {
  uint32_t bit_count;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
};

struct ScreenMode {
  ScreenPixelFormat format;
  int32_t refresh_rate;  // Hz asked for and granted; 0 when none was named or the one asked was refused
  const char* failure;   // after a refused open: what failed, in a few words, for the user
};

// The rate to ask for among the count rates the display names for a mode; 0 for none.
using ScreenRefreshRule = int32_t (*)(const int32_t* rates, int32_t count);

enum class ScreenEvent : int32_t {
  escape = 1,       // the Escape key went down
  close = 2,        // the window is asked to close
  activated = 3,    // the display is ours again: pictures are seen
  deactivated = 4,  // the user switched away: nothing presented is seen
};

int32_t screen_open(const char* title, int32_t width, int32_t height, ScreenRefreshRule refresh, ScreenMode* mode);
// The picture to show, the presenter's own; a backend only passes it on to screen_rows_write.
struct ScreenRows;
int32_t screen_present(const ScreenRows& rows);
int32_t screen_poll(ScreenEvent* event);
void screen_close();

// The presenter's part of a present: writes every row into the surface at pixels, whose rows lie
// pitch bytes apart, in the format of the open; bytes past each row's end stay as they are.
void screen_rows_write(const ScreenRows& rows, void* pixels, int32_t pitch);
