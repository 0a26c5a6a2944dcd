// SPDX-License-Identifier: MIT
// The screen through SDL2: a fullscreen window whose surface takes the rows.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "display/display.h"
#include "display/screen.h"

namespace {
using Clock = std::chrono::steady_clock;

struct SdlScreen {
  SDL_Window* window;
  int32_t width, height;
  Uint32 back_format;    // the format the rows are written in
  SDL_Surface* staging;  // where the rows go when the window surface cannot take them itself
  Clock::duration period;
  Clock::time_point next_flip;
  bool video;  // the video subsystem is ours to quit
  bool shown, focused, minimised, active;
};
SdlScreen sdl;

bool headless_driver(const char* name) {
  return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0;
}

SDL_Surface* window_surface() { return sdl.window != nullptr ? SDL_GetWindowSurface(sdl.window) : nullptr; }

bool direct(const SDL_Surface* s) {
  return s != nullptr && s->w == sdl.width && s->h == sdl.height && s->format->format == sdl.back_format;
}

bool video_init() {
  // The window class, and our own say over the screen saver.
  SDL_SetHint(SDL_HINT_APP_NAME, "Quor");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window surface in the screen's own format, not a texture of SDL's choosing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (std::getenv("SDL_VIDEO_X11_WMCLASS") == nullptr) setenv("SDL_VIDEO_X11_WMCLASS", "Quor", 0);
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  // Only the drivers whose server is named in the environment are tried: probing the others
  // prints complaints, and SDL's last resort, a driver without any screen, is no display.
  struct Driver {
    const char* name;
    const char* server;  // the variable that names its server; null for none
  };
  for (const Driver driver :
       {Driver{"wayland", "WAYLAND_DISPLAY"}, Driver{"x11", "DISPLAY"}, Driver{"kmsdrm", nullptr}}) {
    if (driver.server != nullptr && SDL_getenv(driver.server) == nullptr) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.name);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      if (!headless_driver(SDL_GetCurrentVideoDriver())) return true;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  return false;
}

// The refresh rates of the display's modes of the size. SDL lists a display's modes of every
// pixel format; the size alone picks them.
int32_t mode_rates(int32_t width, int32_t height, int32_t* rates, int32_t max) {
  const int index = SDL_GetWindowDisplayIndex(sdl.window);
  int32_t n = 0;
  SDL_DisplayMode mode{};
  for (int i = 0; i < SDL_GetNumDisplayModes(index) && n < max; ++i)
    if (SDL_GetDisplayMode(index, i, &mode) == 0 && mode.w == width && mode.h == height) rates[n++] = mode.refresh_rate;
  return n;
}

// refresh: the rate to ask for in Hz; 0 leaves it to the display.
bool mode_set(int32_t width, int32_t height, int32_t refresh) {
  sdl.width = width;
  sdl.height = height;
  const int index = SDL_GetWindowDisplayIndex(sdl.window);
  SDL_DisplayMode mode{};
  bool exclusive = false;
  for (int i = 0; i < SDL_GetNumDisplayModes(index) && !exclusive; ++i)
    exclusive = SDL_GetDisplayMode(index, i, &mode) == 0 && mode.w == width && mode.h == height &&
                (refresh == 0 || mode.refresh_rate == refresh);
  // A rate asked for and not offered is refused; the open then leaves the rate to the display.
  if (refresh != 0 && !exclusive) return false;
  // An exclusive mode of the size where the display has one; else the desktop, scaled.
  if (exclusive) {
    SDL_SetWindowSize(sdl.window, width, height);
    if (SDL_SetWindowDisplayMode(sdl.window, &mode) != 0) {
      if (refresh != 0) return false;
      exclusive = false;
    }
  }
  if (!exclusive) {
    SDL_Rect bounds{};
    if (SDL_GetDesktopDisplayMode(index, &mode) != 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return false;
    // Covering the display by itself too: without a window manager nobody acts on the request
    // for fullscreen, and the window would stay as small as it was made.
    SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
    SDL_SetWindowSize(sdl.window, mode.w, mode.h);
  }
  if (SDL_SetWindowFullscreen(sdl.window, exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    return false;
  const int hz = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  sdl.period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
  return true;
}

// Maps the window and waits for the focus: taking the screen over is complete once the window
// has it, as an exclusive mode is active when its switch returns. The focus events stay queued
// for screen_poll.
void window_show() {
  SDL_ShowWindow(sdl.window);
  SDL_RaiseWindow(sdl.window);
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(1500);
  do {
    SDL_PumpEvents();
    if ((SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (Clock::now() < give_up);
}

// The rows' format: the window surface's own where a converter writes it, so that the rows go
// straight to the screen; else XRGB, written into a surface of their own and blitted.
bool back_format_choose(ScreenPixelFormat* format) {
  const SDL_Surface* s = window_surface();
  if (s == nullptr) return false;
  const SDL_PixelFormat* f = s->format;
  const bool convertible =
      select_row_converter(f->BytesPerPixel * 8u, f->Rmask, f->Gmask, f->Bmask) != nullptr && f->palette == nullptr;
  sdl.back_format = convertible ? f->format : Uint32{SDL_PIXELFORMAT_RGB888};
  SDL_PixelFormat* back = SDL_AllocFormat(sdl.back_format);
  if (back == nullptr) return false;
  *format = {back->BytesPerPixel * 8u, back->Rmask, back->Gmask, back->Bmask};
  SDL_FreeFormat(back);
  return true;
}

// The event that a window event makes, if any: a change of whether the window is seen and ours.
bool activation_changed(const SDL_WindowEvent& e, ScreenEvent* event) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN: sdl.shown = true; break;
    case SDL_WINDOWEVENT_HIDDEN: sdl.shown = false; break;
    case SDL_WINDOWEVENT_MINIMIZED: sdl.minimised = true; break;
    case SDL_WINDOWEVENT_RESTORED: sdl.minimised = false; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: sdl.focused = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: sdl.focused = false; break;
    default: break;
  }
  const bool was_active = sdl.active;
  sdl.active = sdl.shown && sdl.focused && !sdl.minimised;
  if (sdl.active == was_active) return false;
  *event = sdl.active ? ScreenEvent::activated : ScreenEvent::deactivated;
  return true;
}
}  // namespace

int32_t screen_open(const char* title, int32_t width, int32_t height, ScreenRefreshRule refresh, ScreenMode* mode) {
  *mode = {};
  mode->failure = "no display found";
  sdl.video = video_init();
  if (!sdl.video) return 0;
  sdl.window = SDL_CreateWindow(title, 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  SDL_ShowCursor(SDL_DISABLE);
  mode->failure = "the display gave no window to take the screen with";
  if (sdl.window == nullptr) return 0;
  // SDL's modes are not told apart by depth: the rate is the one choice to make.
  int32_t rates[64];
  const int32_t rate = refresh(rates, mode_rates(width, height, rates, 64));
  mode->refresh_rate = 0;
  if (mode_set(width, height, rate)) {
    mode->refresh_rate = rate;
  } else if (rate == 0 || !mode_set(width, height, 0)) {
    mode->failure = "the display refused the mode";
    return 0;
  }
  window_show();
  mode->failure = "the display gave no surface to draw on";
  if (!back_format_choose(&mode->format)) return 0;
  SDL_DisableScreenSaver();
  mode->failure = nullptr;
  return 1;
}

int32_t screen_present(const ScreenRows& rows) {
  SDL_Surface* target = window_surface();
  if (target == nullptr) return 0;
  if (!direct(target)) {
    if (sdl.staging == nullptr)
      sdl.staging = SDL_CreateRGBSurfaceWithFormat(0, sdl.width, sdl.height, 0, sdl.back_format);
    target = sdl.staging;
    if (target == nullptr) return 0;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return 0;
  screen_rows_write(rows, target->pixels, target->pitch);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  SDL_Surface* screen = window_surface();
  if (screen == nullptr) return 1;
  if (target == sdl.staging) {
    // The largest whole scale that fits, centred on black, nearest neighbour.
    int k = std::min(screen->w / sdl.width, screen->h / sdl.height);
    SDL_Rect to{0, 0, screen->w, screen->h};
    if (k >= 1) to = {(screen->w - sdl.width * k) / 2, (screen->h - sdl.height * k) / 2, sdl.width * k, sdl.height * k};
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    SDL_BlitScaled(sdl.staging, nullptr, screen, &to);
  }
  SDL_UpdateWindowSurface(sdl.window);
  // The window surface has no wait for the vertical refresh: pace the flips to the mode's rate.
  const Clock::time_point now = Clock::now();
  if (now - sdl.next_flip > sdl.period)
    sdl.next_flip = now;
  else
    std::this_thread::sleep_until(sdl.next_flip);
  sdl.next_flip += sdl.period;
  return 1;
}

int32_t screen_poll(ScreenEvent* event) {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT: *event = ScreenEvent::close; return 1;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym != SDLK_ESCAPE) break;
        *event = ScreenEvent::escape;
        return 1;
      // The cursor stays hidden over the window, whatever moved it or showed it again.
      case SDL_MOUSEMOTION: SDL_ShowCursor(SDL_DISABLE); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          *event = ScreenEvent::close;
          return 1;
        }
        if (e.window.event == SDL_WINDOWEVENT_ENTER) {
          SDL_ShowCursor(SDL_DISABLE);
          break;
        }
        if (activation_changed(e.window, event)) return 1;
        break;
      default: break;
    }
  }
  return 0;
}

void screen_close() {
  SDL_FreeSurface(sdl.staging);
  if (sdl.window != nullptr) {
    SDL_SetWindowFullscreen(sdl.window, 0);
    SDL_DestroyWindow(sdl.window);
  }
  // Leaving video gives the screen saver back, and the mode.
  if (sdl.video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  sdl = SdlScreen{};
}
