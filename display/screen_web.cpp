// SPDX-License-Identifier: MIT
// The screen in a browser: a 640x480 canvas on the page, fed through ImageData. The rows go to a
// block of this module's memory in the canvas's byte order (R, G, B, A); the present makes it
// opaque and puts it on the canvas. The page's animation callback is the display's refresh, so
// a present does not wait.
//
// The page itself handles Escape (it stops the intro and shows its start screen) and the
// fullscreen keys; the screen sees only activation (the tab shown or hidden) and the pointer
// moving over the canvas.
#include <emscripten.h>

#include <cstdint>

#include "display/screen.h"

namespace {
constexpr int32_t max_pixels = 640 * 480;
alignas(16) uint32_t canvas_pixels[max_pixels];

struct WebScreen {
  int32_t width, height;
};
WebScreen web;

// The canvas is Module.canvas. Activations wait in a queue, as ScreenEvent numbers, until the
// presenter polls; a pointer move waits as a flag, and the poll hides the cursor for it, so that
// the cursor is hidden only while the intro runs.
EM_JS(int32_t, web_canvas_found, (int32_t activated, int32_t deactivated), {
  if (!Module.canvas) return 0;
  if (!Module.quorScreen) {
    const s = {queue: [], pointerMoved: false, context: null, wakeLock: null};
    s.activate = () => s.queue.push(document.visibilityState === "visible" ? activated : deactivated);
    document.addEventListener("visibilitychange", s.activate);
    Module.canvas.addEventListener("mousemove", () => { s.pointerMoved = true; });
    Module.quorScreen = s;
  }
  return 1;
});

EM_JS(void, web_canvas_size, (int32_t width, int32_t height), {
  const s = Module.quorScreen;
  Module.canvas.width = width;
  Module.canvas.height = height;
  s.context = Module.canvas.getContext("2d", {alpha: false});
  s.queue.length = 0;
  s.pointerMoved = false;
  // As a window that has just been shown: active when the tab is visible.
  s.activate();
});

EM_JS(int32_t, web_event_take, (), {
  const s = Module.quorScreen;
  if (!s) return 0;
  if (s.pointerMoved) {
    s.pointerMoved = false;
    Module.canvas.style.cursor = "none";
  }
  return s.queue.length > 0 ? s.queue.shift() : 0;
});

EM_JS(void, web_canvas_put, (const void* pixels, int32_t width, int32_t height), {
  const s = Module.quorScreen;
  if (!s || !s.context) return;
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
  s.context.putImageData(new ImageData(bytes, width, height), 0, 0);
});

// The screen saver's counterpart: a screen wake lock while the intro runs, where the browser
// grants one. A refusal changes nothing.
EM_JS(void, web_wake_lock_take, (), {
  const s = Module.quorScreen;
  if (s.wakeLock || !navigator.wakeLock) return;
  s.wakeLock = navigator.wakeLock.request("screen").catch(() => null);
});

// The page gets back its cursor and leaves fullscreen; the wake lock goes.
EM_JS(void, web_canvas_leave, (), {
  const s = Module.quorScreen;
  if (!s) return;
  Module.canvas.style.cursor = "";
  if (s.wakeLock) {
    s.wakeLock.then((lock) => lock && lock.release()).catch(() => {});
    s.wakeLock = null;
  }
  if (document.fullscreenElement && document.exitFullscreen) document.exitFullscreen().catch(() => {});
});
}  // namespace

// A canvas holds 32-bit pixels only, and has no refresh rates of its own: the page's animation
// callback paces it, so no rate is asked for. The page scales the canvas to the window.
int32_t screen_open(const char*, int32_t width, int32_t height, ScreenRefreshRule, ScreenMode* mode) {
  *mode = {};
  mode->failure = "the page has no canvas";
  if (web_canvas_found(static_cast<int32_t>(ScreenEvent::activated), static_cast<int32_t>(ScreenEvent::deactivated)) ==
      0)
    return 0;
  mode->failure = "the canvas refused the mode";
  if (width <= 0 || height <= 0 || width > max_pixels / height) return 0;
  web.width = width;
  web.height = height;
  web_canvas_size(width, height);
  // R, G, B, A bytes: as a little-endian 32-bit value, red low and blue high.
  *mode = {{32, 0xFF, 0xFF00, 0xFF0000}, 0, nullptr};
  web_wake_lock_take();
  return 1;
}

int32_t screen_present(const ScreenRows& rows) {
  if (web.width == 0) return 0;
  screen_rows_write(rows, canvas_pixels, web.width * 4);
  // The converter leaves the fourth byte 0; ImageData takes it as transparency.
  const int32_t n = web.width * web.height;
  for (int32_t i = 0; i < n; ++i) canvas_pixels[i] |= 0xFF000000u;
  web_canvas_put(canvas_pixels, web.width, web.height);
  return 1;
}

int32_t screen_poll(ScreenEvent* event) {
  const int32_t code = web_event_take();
  if (code == 0) return 0;
  *event = static_cast<ScreenEvent>(code);
  return 1;
}

void screen_close() {
  web_canvas_leave();
  web = WebScreen{};
}
