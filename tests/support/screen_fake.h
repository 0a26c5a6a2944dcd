// SPDX-License-Identifier: MIT
// A screen that exists only in memory, scripted and inspected by tests.
#pragma once
#include <string>
#include <vector>

#include "display/screen.h"

struct FakeScreen {
  bool open_fails = false;
  const char* open_failure = "no display found";  // the reason a refused open gives
  std::vector<int32_t> rates;  // named for the mode, each granted when asked for
  // What open reports; a layout without a converter stands for a backend that breaks the
  // contract, which the presenter must refuse.
  ScreenPixelFormat format = {32, 0xFF0000, 0xFF00, 0xFF};
  int32_t pitch = 640 * 4;
  bool surface_fails = false;          // present gets no surface
  std::vector<unsigned char> surface;  // the last present's surface, pitch x height, 0xAB where not written
  std::vector<ScreenEvent> events;     // waiting for poll, first out first
  void (*on_close)() = nullptr;        // run by close, for tests that cannot look afterwards
  std::vector<std::string> calls;      // open, present, close in order
  std::string title;
  int32_t width = 0, height = 0;
};
extern FakeScreen fake_screen;
