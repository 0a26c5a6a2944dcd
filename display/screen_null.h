// A screen that exists only in memory, scripted and inspected by tests.
#pragma once
#include <string>
#include <vector>

#include "display/screen.h"

struct NullScreen {
  bool library_fails = false;
  bool object_fails = false;
  bool exclusive_fails = false;
  std::vector<int32_t> modes = {32, 24, 16};  // bit counts the display offers
  std::vector<int32_t> rates;                 // refresh rates named for every bit count; none: unnamed
  bool rate_refused = false;                  // a mode asked for at a rate is refused
  int32_t max_back_buffers = 2;               // the longest flip chain offered; -1: no primary surface at all
  bool format_fails = false;
  ScreenPixelFormat format = {screen_format_rgb, 32, 0xFF0000, 0xFF00, 0xFF};
  int32_t pitch = 640 * 4;
  bool lock_fails = false;
  std::vector<unsigned char> surface;  // the back buffer's bytes, pitch × height after a lock
  std::vector<ScreenMessage> queue;    // messages waiting for the pump
  std::vector<std::string> calls;      // every backend operation, in order
  int32_t mode_bits = 0;
  int32_t mode_refresh = -1;
  int32_t back_buffers = -1;
  int32_t saver_active = 1;
  int32_t cursor_hidden = 0;

  void post(uint32_t message, uintptr_t wparam = 0) {
    ScreenMessage m{};
    m.message = message;
    m.wparam = wparam;
    queue.push_back(m);
  }
};
extern NullScreen null_screen;
