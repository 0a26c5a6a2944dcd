#include <cstdlib>
#include <initializer_list>

#include "core/platform.h"
#include "display/display.h"
#include "display/screen.h"

DisplayState display;
const char* display_open_failure = nullptr;

int32_t display_refresh_choose(const int32_t* rates, int32_t count) {
  int32_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = rates[i];
    if (r <= 0) continue;
    const int32_t off = std::abs(r - display_refresh_wanted), best_off = std::abs(best - display_refresh_wanted);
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
  display.ddraw_module = screen_library_load();
  if (display.ddraw_module == nullptr) return failed("no display found");
  display.direct_draw = screen_object_create(display.ddraw_module);
  if (display.direct_draw == nullptr) return failed("no display found");
  display.window = screen_window_create(title);
  if (screen_cooperative_exclusive(display.direct_draw, display.window) < 0)
    return failed("the display gave no window to take the screen with");
  bool mode_set = false;
  for (const int32_t bits : {32, 24, 16}) {
    int32_t rates[64];
    const int32_t count = screen_mode_rates(display.direct_draw, width, height, bits, rates, 64);
    const int32_t refresh = display_refresh_choose(rates, count);
    // A display that refuses the rate it named still gets the mode at a rate of its own.
    if (screen_mode_set(display.direct_draw, width, height, bits, refresh) >= 0) {
      display.refresh_rate = refresh;
    } else if (refresh == 0 || screen_mode_set(display.direct_draw, width, height, bits, 0) < 0) {
      continue;
    }
    mode_set = true;
    break;
  }
  if (!mode_set) return failed("the display refused the mode (at 32, 24 and 16 bits)");
  for (const int32_t back_buffers : {2, 1, 0}) {
    display.primary_surface = screen_primary_create(display.direct_draw, back_buffers);
    if (display.primary_surface != nullptr) break;
  }
  if (display.primary_surface == nullptr) return failed("the display gave no surface to draw on");
  display.back_buffer = screen_back_buffer_get(display.primary_surface);
  if (display.back_buffer == nullptr) return failed("the display gave no surface to draw on");
  ScreenPixelFormat format{};
  const char* const odd_format = "the display's pixel format is none the intro converts to";
  if (screen_pixel_format_get(display.primary_surface, &format) < 0) return failed(odd_format);
  if ((format.flags & screen_format_rgb) == 0) return failed(odd_format);
  display.row_converter = select_row_converter(format.bit_count, format.red_mask, format.green_mask, format.blue_mask);
  if (display.row_converter == nullptr) return failed(odd_format);
  screen_saver_set(0);
  return 1;
}

int32_t display_update(const uint32_t* frame) {
  ScreenMessage msg{};
  while (screen_message_peek(display.window, &msg) != 0) screen_message_dispatch(&msg);
  if (display.app_active == 0) {
    platform_sleep_ms(1);
    return 1;
  }
  screen_surface_restore(display.primary_surface);
  void* pixels = nullptr;
  int32_t pitch = 0;
  if (screen_surface_lock(display.back_buffer, &pixels, &pitch) < 0) return 0;
  const uint32_t* src = frame;
  auto* dst = static_cast<unsigned char*>(pixels);
  for (int32_t y = 0; y < display.display_height; ++y) {
    display.row_converter(src, dst, display.display_width);
    src += display.display_width;
    dst += pitch;
  }
  screen_surface_unlock(display.back_buffer, pixels);
  screen_flip(display.primary_surface);
  ++display.flip_count;
  platform_sleep_ms(0);
  return 1;
}

void display_close() {
  if (display.primary_surface != nullptr) {
    screen_surfaces_release(display.primary_surface);
    display.primary_surface = nullptr;
    display.back_buffer = nullptr;
  }
  if (display.direct_draw != nullptr) {
    screen_object_release(display.direct_draw, display.window);
    display.direct_draw = nullptr;
  }
  screen_window_destroy(display.window);
  if (display.ddraw_module != nullptr) {
    screen_library_free(display.ddraw_module);
    display.ddraw_module = nullptr;
  }
  screen_saver_set(1);
}

intptr_t display_window_proc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case display_msg_activate_app: display.app_active = static_cast<int32_t>(wparam); return 0;
    case display_msg_set_cursor: screen_cursor_hide(); return 0;
    case display_msg_key_down:
      if ((wparam & 0xFF) != display_key_escape) return 0;
      [[fallthrough]];
    case display_msg_close: display_close(); platform_exit(0);
    default: return screen_default_proc(window, message, wparam, lparam);
  }
}
