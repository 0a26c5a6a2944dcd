// The seam to the screen: the operations the presenter needs of a display layer, in the shape
// of an exclusive-mode flip chain. One implementation file per backend; the presenter's logic
// lives once, in presenter.cpp. Handles are opaque; null or a negative result means failure.
#pragma once
#include <cstdint>

struct ScreenPixelFormat {
  uint32_t flags;  // screen_format_rgb when the surface holds RGB pixels
  uint32_t bit_count;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
};
constexpr uint32_t screen_format_rgb = 0x40;

// One taken window message with room for the backend's own record.
struct ScreenMessage {
  void* window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  alignas(8) unsigned char native[64];
};

void* screen_library_load();
void* screen_object_create(void* library);
// Registers the window class and creates the (hidden, zero-sized) window, both named title.
void* screen_window_create(const char* title);
int32_t screen_cooperative_exclusive(void* object, void* window);
// The refresh rates in Hz at which the display offers the mode, at most max of them into rates;
// returns how many (0 when it names none).
int32_t screen_mode_rates(void* object, int32_t width, int32_t height, int32_t bits, int32_t* rates, int32_t max);
// refresh: the rate to ask for in Hz; 0 leaves it to the display.
int32_t screen_mode_set(void* object, int32_t width, int32_t height, int32_t bits, int32_t refresh);
// back_buffers: 2 or 1 for a flip chain, 0 for a single primary surface without one.
void* screen_primary_create(void* object, int32_t back_buffers);
void* screen_back_buffer_get(void* primary);
int32_t screen_pixel_format_get(void* primary, ScreenPixelFormat* format);
void screen_saver_set(int32_t active);

// Takes the next message for the window, if any; dispatch delivers it to display_window_proc.
int32_t screen_message_peek(void* window, ScreenMessage* msg);
void screen_message_dispatch(ScreenMessage* msg);
intptr_t screen_default_proc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void screen_cursor_hide();

void screen_surface_restore(void* primary);
int32_t screen_surface_lock(void* back_buffer, void** pixels, int32_t* pitch);
void screen_surface_unlock(void* back_buffer, void* pixels);
// Shows the back buffer, waiting for the display's refresh.
void screen_flip(void* primary);

// Releases the primary surface and the back buffer attached to it.
void screen_surfaces_release(void* primary);
// Restores the display mode, returns to the normal cooperative level and releases the object.
void screen_object_release(void* object, void* window);
void screen_window_destroy(void* window);
void screen_library_free(void* library);
