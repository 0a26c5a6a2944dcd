// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "core/platform.h"
#include "display/display.h"
#include "display/screen.h"

// Being static, this starts zeroed, so app_active is 0 and display_update skips frames until
// screen_poll has handed out an activation.
DisplayState display;
const char* display_open_failure = nullptr;

// What a present hands the screen: the frame and how its rows become the display's.
struct ScreenRows {
  const uint32_t* frame;
  int32_t width;
  int32_t height;
  RowConverter converter;
};

// Keeps the best rate so far in one pass. Entries of 0 or less are skipped, and an empty list
// gives 0. With 50 and 70 both are 10 away, so 70 wins in either order.
int32_t display_refresh_choose(const int32_t* rates, int32_t count) {
  int32_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = rates[i];
    if (r <= 0) continue;
    const int32_t off = std::abs(r - display_refresh_wanted), best_off = std::abs(best - display_refresh_wanted);
    // While best is 0 its distance counts as 60, so without the first test a lone 144, which is 84
    // away, would be passed over.
    if (best == 0 || off < best_off || (off == best_off && r > best)) best = r;
  }
  return best;
}

int32_t display_open(const char* title, int32_t width, int32_t height) {
  // What failed, for the one line the program prints: the caller has no other way to know.
  const auto failed = [](const char* why) {
    display_open_failure = why;
    return 0;
  };
  display_open_failure = nullptr;
  display.display_width = width;
  display.display_height = height;
  ScreenMode mode{};
  if (screen_open(title, width, height, display_refresh_choose, &mode) == 0)
    return failed(mode.failure != nullptr ? mode.failure : "the display refused to open");
  display.refresh_rate = mode.refresh_rate;
  const ScreenPixelFormat& f = mode.format;
  display.row_converter = select_row_converter(f.bit_count, f.red_mask, f.green_mask, f.blue_mask);
  if (display.row_converter == nullptr) return failed("the display's pixel format is none the intro converts to");
  return 1;
}

// The source advances by pixels, the target by bytes: a 640-pixel row at 24 bits fills 1920 bytes,
// and a pitch of 2560 skips the other 640.
void screen_rows_write(const ScreenRows& rows, void* pixels, int32_t pitch) {
  const uint32_t* src = rows.frame;
  auto* dst = static_cast<unsigned char*>(pixels);
  for (int32_t y = 0; y < rows.height; ++y) {
    rows.converter(src, dst, rows.width);
    src += rows.width;
    dst += pitch;
  }
}

int32_t display_update(const uint32_t* frame) {
  ScreenEvent event{};
  // The queue is emptied before app_active is read, so the last of several waiting activation
  // changes decides whether this frame is shown.
  while (screen_poll(&event) != 0) {
    switch (event) {
      case ScreenEvent::activated: display.app_active = 1; break;
      case ScreenEvent::deactivated: display.app_active = 0; break;
      case ScreenEvent::escape:
      case ScreenEvent::close: display_close(); platform_exit(0);
    }
  }
  if (display.app_active == 0) {
    // Nothing paces the caller while no flip happens; the short sleep keeps its loop from
    // spinning.
    platform_sleep_ms(1);
    return 1;
  }
  const ScreenRows rows{frame, display.display_width, display.display_height, display.row_converter};
  if (screen_present(rows) == 0) return 0;
  ++display.flip_count;
  platform_sleep_ms(0);
  return 1;
}

// A result of 1 from display_update also covers a skipped frame, so the flip count is compared
// instead.
bool display_present(const uint32_t* frame) {
  const uint32_t flips = display.flip_count;
  display_update(frame);
  return display.flip_count != flips;
}

void display_close() { screen_close(); }
