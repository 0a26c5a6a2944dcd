// The screen through SDL2: a fullscreen window whose surface is the back buffer.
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
  Uint32 back_format;    // the format the presenter's converter writes
  SDL_Surface* staging;  // the back buffer when it cannot be the window surface itself
  SDL_Surface* locked;
  Clock::duration period;
  Clock::time_point next_flip;
  bool shown, focused, minimised, active;
};
SdlScreen sdl;
int library_token, object_token, primary_token, back_token;

bool headless_driver(const char* name) {
  return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0;
}

SDL_Surface* window_surface() { return sdl.window != nullptr ? SDL_GetWindowSurface(sdl.window) : nullptr; }

bool direct(const SDL_Surface* s) {
  return s != nullptr && s->w == sdl.width && s->h == sdl.height && s->format->format == sdl.back_format;
}
}  // namespace

void* screen_library_load() {
  // The window class, and our own say over the screen saver.
  SDL_SetHint(SDL_HINT_APP_NAME, "Quor");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window surface in the screen's own format, not a texture of SDL's choosing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (std::getenv("SDL_VIDEO_X11_WMCLASS") == nullptr) setenv("SDL_VIDEO_X11_WMCLASS", "Quor", 0);
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? &library_token : nullptr;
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
      if (!headless_driver(SDL_GetCurrentVideoDriver())) return &library_token;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  return nullptr;
}

void* screen_object_create(void* library) { return library != nullptr ? &object_token : nullptr; }

void* screen_window_create(const char* title) {
  sdl.window = SDL_CreateWindow(title, 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  SDL_ShowCursor(SDL_DISABLE);
  return sdl.window;
}

int32_t screen_cooperative_exclusive(void*, void* window) { return window != nullptr ? 0 : -1; }

int32_t screen_mode_rates(void*, int32_t width, int32_t height, int32_t, int32_t* rates, int32_t max) {
  // SDL lists a display's modes of every pixel format; the size alone picks them.
  const int index = SDL_GetWindowDisplayIndex(sdl.window);
  int32_t n = 0;
  SDL_DisplayMode mode{};
  for (int i = 0; i < SDL_GetNumDisplayModes(index) && n < max; ++i)
    if (SDL_GetDisplayMode(index, i, &mode) == 0 && mode.w == width && mode.h == height) rates[n++] = mode.refresh_rate;
  return n;
}

int32_t screen_mode_set(void*, int32_t width, int32_t height, int32_t, int32_t refresh) {
  sdl.width = width;
  sdl.height = height;
  const int index = SDL_GetWindowDisplayIndex(sdl.window);
  SDL_DisplayMode mode{};
  bool exclusive = false;
  for (int i = 0; i < SDL_GetNumDisplayModes(index) && !exclusive; ++i)
    exclusive = SDL_GetDisplayMode(index, i, &mode) == 0 && mode.w == width && mode.h == height &&
                (refresh == 0 || mode.refresh_rate == refresh);
  // A rate asked for and not offered is refused; the presenter then leaves the rate to us.
  if (refresh != 0 && !exclusive) return -1;
  // An exclusive mode of the size where the display has one; else the desktop, scaled.
  if (exclusive) {
    SDL_SetWindowSize(sdl.window, width, height);
    if (SDL_SetWindowDisplayMode(sdl.window, &mode) != 0) {
      if (refresh != 0) return -1;
      exclusive = false;
    }
  }
  if (!exclusive) {
    SDL_Rect bounds{};
    if (SDL_GetDesktopDisplayMode(index, &mode) != 0 || SDL_GetDisplayBounds(index, &bounds) != 0) return -1;
    // Covering the display by itself too: without a window manager nobody acts on the request
    // for fullscreen, and the window would stay as small as it was made.
    SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
    SDL_SetWindowSize(sdl.window, mode.w, mode.h);
  }
  if (SDL_SetWindowFullscreen(sdl.window, exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    return -1;
  const int hz = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  sdl.period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
  return 0;
}

void* screen_primary_create(void*, int32_t) {
  // The display layer maps the window itself; the presenter never does.
  SDL_ShowWindow(sdl.window);
  SDL_RaiseWindow(sdl.window);
  // Taking the screen over is complete once the window has the input focus, as an exclusive
  // mode is active when its switch returns; the focus events stay queued for the pump.
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(1500);
  do {
    SDL_PumpEvents();
    if ((SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_INPUT_FOCUS) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (Clock::now() < give_up);
  return window_surface() != nullptr ? &primary_token : nullptr;
}

void* screen_back_buffer_get(void* primary) {
  const SDL_Surface* s = window_surface();
  if (primary == nullptr || s == nullptr) return nullptr;
  const SDL_PixelFormat* f = s->format;
  const bool convertible =
      select_row_converter(f->BytesPerPixel * 8u, f->Rmask, f->Gmask, f->Bmask) != nullptr && f->palette == nullptr;
  sdl.back_format = convertible ? f->format : Uint32{SDL_PIXELFORMAT_RGB888};
  return &back_token;
}

int32_t screen_pixel_format_get(void*, ScreenPixelFormat* format) {
  SDL_PixelFormat* f = SDL_AllocFormat(sdl.back_format);
  if (f == nullptr) return -1;
  *format = {f->palette == nullptr ? screen_format_rgb : 0u, f->BytesPerPixel * 8u, f->Rmask, f->Gmask, f->Bmask};
  SDL_FreeFormat(f);
  return 0;
}

void screen_saver_set(int32_t active) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;  // leaving video gives the screen saver back
  if (active != 0)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

int32_t screen_message_peek(void* window, ScreenMessage* msg) {
  SDL_Event e;
  if (SDL_PollEvent(&e) == 0) return 0;
  *msg = {};
  msg->window = window;
  const bool was_active = sdl.active;
  switch (e.type) {
    case SDL_QUIT: msg->message = display_msg_close; return 1;
    case SDL_KEYDOWN:
      msg->message = display_msg_key_down;
      msg->wparam = e.key.keysym.sym == SDLK_ESCAPE ? display_key_escape : 0u;
      return 1;
    case SDL_MOUSEMOTION: msg->message = display_msg_set_cursor; return 1;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: msg->message = display_msg_close; return 1;
        case SDL_WINDOWEVENT_ENTER: msg->message = display_msg_set_cursor; return 1;
        case SDL_WINDOWEVENT_SHOWN: sdl.shown = true; break;
        case SDL_WINDOWEVENT_HIDDEN: sdl.shown = false; break;
        case SDL_WINDOWEVENT_MINIMIZED: sdl.minimised = true; break;
        case SDL_WINDOWEVENT_RESTORED: sdl.minimised = false; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: sdl.focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: sdl.focused = false; break;
        default: break;
      }
      sdl.active = sdl.shown && sdl.focused && !sdl.minimised;
      if (sdl.active != was_active) {
        msg->message = display_msg_activate_app;
        msg->wparam = sdl.active ? 1 : 0;
      }
      return 1;
    default: return 1;  // taken; message 0 goes to default processing
  }
}

void screen_message_dispatch(ScreenMessage* msg) {
  display_window_proc(msg->window, msg->message, msg->wparam, msg->lparam);
}

intptr_t screen_default_proc(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

void screen_cursor_hide() { SDL_ShowCursor(SDL_DISABLE); }

void screen_surface_restore(void*) {}

int32_t screen_surface_lock(void*, void** pixels, int32_t* pitch) {
  SDL_Surface* target = window_surface();
  if (target == nullptr) return -1;
  if (!direct(target)) {
    if (sdl.staging == nullptr)
      sdl.staging = SDL_CreateRGBSurfaceWithFormat(0, sdl.width, sdl.height, 0, sdl.back_format);
    target = sdl.staging;
    if (target == nullptr) return -1;
  }
  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return -1;
  sdl.locked = target;
  *pixels = target->pixels;
  *pitch = target->pitch;
  return 0;
}

void screen_surface_unlock(void*, void*) {
  if (sdl.locked != nullptr && SDL_MUSTLOCK(sdl.locked)) SDL_UnlockSurface(sdl.locked);
}

void screen_flip(void*) {
  SDL_Surface* screen = window_surface();
  if (screen == nullptr || sdl.locked == nullptr) return;
  if (sdl.locked == sdl.staging) {
    // The largest whole scale that fits, centred on black, nearest neighbour.
    int k = std::min(screen->w / sdl.width, screen->h / sdl.height);
    SDL_Rect to{0, 0, screen->w, screen->h};
    if (k >= 1) to = {(screen->w - sdl.width * k) / 2, (screen->h - sdl.height * k) / 2, sdl.width * k, sdl.height * k};
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
    SDL_BlitScaled(sdl.staging, nullptr, screen, &to);
  }
  sdl.locked = nullptr;
  SDL_UpdateWindowSurface(sdl.window);
  // The window surface has no wait for the vertical refresh: pace the flips to the mode's rate.
  const Clock::time_point now = Clock::now();
  if (now - sdl.next_flip > sdl.period)
    sdl.next_flip = now;
  else
    std::this_thread::sleep_until(sdl.next_flip);
  sdl.next_flip += sdl.period;
}

void screen_surfaces_release(void*) {
  SDL_FreeSurface(sdl.staging);
  sdl.staging = nullptr;
}

void screen_object_release(void*, void*) {
  if (sdl.window != nullptr) SDL_SetWindowFullscreen(sdl.window, 0);
}

void screen_window_destroy(void* window) {
  if (window != nullptr) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
  sdl.window = nullptr;
}

void screen_library_free(void*) { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
