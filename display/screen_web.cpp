// The screen in a browser: a 640x480 canvas on the page, fed through ImageData. The back buffer
// is a block of this module's memory in the canvas's byte order (R, G, B, A); the flip makes it
// opaque and puts it on the canvas. The page's animation callback is the display's refresh, so
// the flip does not wait.
//
// The page itself handles Escape (it stops the intro and shows its start screen) and the
// fullscreen keys; the window procedure sees only activation (the tab shown or hidden) and the
// pointer moving over the canvas.
#include <emscripten.h>

#include <cstdint>

#include "display/display.h"
#include "display/screen.h"

namespace {
constexpr int32_t max_pixels = 640 * 480;
alignas(16) uint32_t back_pixels[max_pixels];

struct WebScreen {
  int32_t width, height;
};
WebScreen web;
int library_token, object_token, window_token, primary_token, back_token;

// The canvas is Module.canvas. Events the presenter wants wait in a queue until it pumps them:
// [message, wparam] pairs.
EM_JS(int32_t, web_canvas_found, (), {
  if (!Module.canvas) return 0;
  if (!Module.quorScreen) {
    const queue = [];
    const activate = () => queue.push([0x1C, document.visibilityState === "visible" ? 1 : 0]);
    document.addEventListener("visibilitychange", activate);
    // One pointer message stands for any number of moves, so that the queue stays short while
    // nobody pumps it (a still view, the start screen).
    Module.canvas.addEventListener("mousemove", () => {
      if (queue.length === 0 || queue[queue.length - 1][0] !== 0x20) queue.push([0x20, 0]);
    });
    Module.quorScreen = {queue: queue, activate: activate, context: null, wakeLock: null};
  }
  return 1;
});

EM_JS(void, web_canvas_size, (int32_t width, int32_t height), {
  const s = Module.quorScreen;
  Module.canvas.width = width;
  Module.canvas.height = height;
  s.context = Module.canvas.getContext("2d", {alpha: false});
  s.queue.length = 0;
  // As a window that has just been shown: active when the tab is visible.
  s.activate();
});

EM_JS(int32_t, web_message_take, (uint32_t* message, uintptr_t* wparam), {
  const q = Module.quorScreen ? Module.quorScreen.queue : [];
  if (q.length === 0) return 0;
  const m = q.shift();
  HEAPU32[message >> 2] = m[0];
  HEAPU32[wparam >> 2] = m[1];
  return 1;
});

EM_JS(void, web_canvas_put, (const void* pixels, int32_t width, int32_t height), {
  const s = Module.quorScreen;
  if (!s || !s.context) return;
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
  s.context.putImageData(new ImageData(bytes, width, height), 0, 0);
});

EM_JS(void, web_cursor_hide, (), {
  if (Module.canvas) Module.canvas.style.cursor = "none";
});

// The screen saver's counterpart: a screen wake lock while the intro runs, where the browser
// grants one. A refusal changes nothing.
EM_JS(void, web_wake_lock, (int32_t hold), {
  const s = Module.quorScreen;
  if (!s) return;
  if (hold) {
    if (s.wakeLock || !navigator.wakeLock) return;
    s.wakeLock = navigator.wakeLock.request("screen").catch(() => null);
  } else if (s.wakeLock) {
    s.wakeLock.then((lock) => lock && lock.release()).catch(() => {});
    s.wakeLock = null;
  }
});

EM_JS(void, web_fullscreen_leave, (), {
  if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
});
}  // namespace

void* screen_library_load() { return web_canvas_found() != 0 ? &library_token : nullptr; }

void* screen_object_create(void* library) { return library != nullptr ? &object_token : nullptr; }

void* screen_window_create(const char*) { return &window_token; }

int32_t screen_cooperative_exclusive(void*, void* window) { return window != nullptr ? 0 : -1; }

// A canvas holds 32-bit pixels only; the page scales it to the window.
// The canvas has no refresh rates of its own: the page's animation callback paces it.
int32_t screen_mode_rates(void*, int32_t, int32_t, int32_t, int32_t*, int32_t) { return 0; }

int32_t screen_mode_set(void*, int32_t width, int32_t height, int32_t bits, int32_t) {
  if (bits != 32 || width <= 0 || height <= 0 || width * height > max_pixels) return -1;
  web.width = width;
  web.height = height;
  web_canvas_size(width, height);
  return 0;
}

void* screen_primary_create(void*, int32_t) { return &primary_token; }

void* screen_back_buffer_get(void* primary) { return primary != nullptr ? &back_token : nullptr; }

// R, G, B, A bytes: as a little-endian 32-bit value, red low and blue high.
int32_t screen_pixel_format_get(void*, ScreenPixelFormat* format) {
  *format = {screen_format_rgb, 32, 0xFF, 0xFF00, 0xFF0000};
  return 0;
}

void screen_saver_set(int32_t active) { web_wake_lock(active == 0 ? 1 : 0); }

int32_t screen_message_peek(void* window, ScreenMessage* msg) {
  uint32_t message = 0;
  uintptr_t wparam = 0;
  if (web_message_take(&message, &wparam) == 0) return 0;
  *msg = {};
  msg->window = window;
  msg->message = message;
  msg->wparam = wparam;
  return 1;
}

void screen_message_dispatch(ScreenMessage* msg) {
  display_window_proc(msg->window, msg->message, msg->wparam, msg->lparam);
}

intptr_t screen_default_proc(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

void screen_cursor_hide() { web_cursor_hide(); }

void screen_surface_restore(void*) {}

int32_t screen_surface_lock(void*, void** pixels, int32_t* pitch) {
  if (web.width == 0) return -1;
  *pixels = back_pixels;
  *pitch = web.width * 4;
  return 0;
}

void screen_surface_unlock(void*, void*) {}

void screen_flip(void*) {
  // The converter leaves the fourth byte 0; ImageData takes it as transparency.
  const int32_t n = web.width * web.height;
  for (int32_t i = 0; i < n; ++i) back_pixels[i] |= 0xFF000000u;
  web_canvas_put(back_pixels, web.width, web.height);
}

void screen_surfaces_release(void*) {}

void screen_object_release(void*, void*) { web_fullscreen_leave(); }

void screen_window_destroy(void*) {}

void screen_library_free(void*) {}
