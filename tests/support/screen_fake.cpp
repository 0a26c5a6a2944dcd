// SPDX-License-Identifier: MIT
#include "tests/support/screen_fake.h"

// Plays the part of the display in memory, with one global serving both as the script a test fills
// in and as the record it reads back. Failures are chosen by flags, and each open, present and
// close is logged before its outcome is decided.
FakeScreen fake_screen;

int32_t screen_open(const char* title, int32_t width, int32_t height, ScreenRefreshRule refresh, ScreenMode* mode) {
  fake_screen.calls.emplace_back("open");
  fake_screen.title = title;
  fake_screen.width = width;
  fake_screen.height = height;
  if (fake_screen.open_fails) {
    *mode = {};
    mode->failure = fake_screen.open_failure;
    return 0;
  }
  *mode = {fake_screen.format, refresh(fake_screen.rates.data(), static_cast<int32_t>(fake_screen.rates.size())),
           nullptr};
  return 1;
}

int32_t screen_present(const ScreenRows& rows) {
  fake_screen.calls.emplace_back("present");
  // Returning here leaves the previous present's surface bytes as they were.
  if (fake_screen.surface_fails) return 0;
  fake_screen.surface.assign(static_cast<size_t>(fake_screen.pitch) * static_cast<size_t>(fake_screen.height), 0xAB);
  screen_rows_write(rows, fake_screen.surface.data(), fake_screen.pitch);
  return 1;
}

int32_t screen_poll(ScreenEvent* event) {
  if (fake_screen.events.empty()) return 0;
  *event = fake_screen.events.front();
  fake_screen.events.erase(fake_screen.events.begin());
  return 1;
}

void screen_close() {
  fake_screen.calls.emplace_back("close");
  // The hook runs after "close" is logged, so it already finds that entry in calls.
  if (fake_screen.on_close != nullptr) fake_screen.on_close();
}
