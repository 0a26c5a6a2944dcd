// SPDX-License-Identifier: MIT
// The screen through DirectDraw (version-1 interfaces, loaded at run time) and a Win32 window.
#include <windows.h>
// windows.h first: ddraw.h builds on its types.
#include <ddraw.h>

#include <cstring>
#include <initializer_list>

#include "display/display.h"
#include "display/screen.h"

namespace {
using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// IID_IDirectDraw2, spelled out here so that no GUID library is linked for it.
constexpr GUID direct_draw2_iid{0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

// Events the window procedure has taken and screen_poll not yet handed out.
constexpr int32_t event_slots = 16;

struct Win32Screen {
  HMODULE ddraw_module;
  LPDIRECTDRAW direct_draw;
  LPDIRECTDRAWSURFACE primary_surface;
  LPDIRECTDRAWSURFACE back_buffer;  // attached to the primary surface and released with it
  WNDCLASSA window_class;           // the class record lives as long as the program
  HWND window;
  ScreenEvent events[event_slots];
  int32_t event_first, event_count;
};
Win32Screen ws;

// Taken one dispatch at a time (screen_poll), the queue holds a message's worth of events, or
// what the window was sent while screen_open took the display over. Should it fill all the same,
// an ending still gets in, in place of the newest event.
void event_post(ScreenEvent event) {
  if (ws.event_count == event_slots) {
    if (event == ScreenEvent::escape || event == ScreenEvent::close)
      ws.events[(ws.event_first + event_slots - 1) % event_slots] = event;
    return;
  }
  ws.events[(ws.event_first + ws.event_count++) % event_slots] = event;
}

LRESULT CALLBACK display_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATEAPP: event_post(wparam != 0 ? ScreenEvent::activated : ScreenEvent::deactivated); return 0;
    case WM_SETCURSOR: SetCursor(nullptr); return 0;
    // Any other key is swallowed, not passed on to default processing.
    case WM_KEYDOWN:
      if ((wparam & 0xFF) == VK_ESCAPE) event_post(ScreenEvent::escape);
      return 0;
    // The window stays until screen_close; the presenter decides what a close request does.
    case WM_CLOSE: event_post(ScreenEvent::close); return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
  }
}

// The surface record as this build's ABI lays it out: 108 bytes on 32-bit Windows, 120 on
// 64-bit, where lpSurface is a 64-bit pointer. DirectDraw checks the size field against it.
DDSURFACEDESC surface_desc() {
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  return desc;
}

struct RateList {
  DWORD width, height, bits;
  int32_t rates[64];
  int32_t count;
};

HRESULT CALLBACK rate_found(LPDDSURFACEDESC desc, LPVOID context) {
  auto* list = static_cast<RateList*>(context);
  if (desc->dwWidth == list->width && desc->dwHeight == list->height &&
      desc->ddpfPixelFormat.dwRGBBitCount == list->bits && (desc->dwFlags & DDSD_REFRESHRATE) != 0 &&
      desc->dwRefreshRate != 0 && list->count < 64)
    list->rates[list->count++] = static_cast<int32_t>(desc->dwRefreshRate);
  return DDENUMRET_OK;
}

HRESULT mode_set(DWORD width, DWORD height, DWORD bits, int32_t refresh) {
  if (refresh == 0) return ws.direct_draw->SetDisplayMode(width, height, bits);
  // The version-1 interface takes no rate; the second, of the same object, does.
  LPDIRECTDRAW2 object2 = nullptr;
  if (FAILED(ws.direct_draw->QueryInterface(direct_draw2_iid, reinterpret_cast<void**>(&object2)))) return -1;
  const HRESULT result = object2->SetDisplayMode(width, height, bits, static_cast<DWORD>(refresh), 0);
  object2->Release();
  return result;
}

// The deepest of 32, 24 and 16 bits that the display grants, at the rate the rule picks from
// those it names for that depth; a display that refuses the rate it named still gets the mode at
// a rate of its own. False when none of the three is granted.
bool mode_chain(DWORD width, DWORD height, ScreenRefreshRule refresh_rule, int32_t* refresh_rate) {
  for (const DWORD bits : {32u, 24u, 16u}) {
    RateList list{width, height, bits, {}, 0};
    if (FAILED(ws.direct_draw->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &list, rate_found))) list.count = 0;
    const int32_t refresh = refresh_rule(list.rates, list.count);
    if (SUCCEEDED(mode_set(width, height, bits, refresh))) {
      *refresh_rate = refresh;
      return true;
    }
    if (refresh != 0 && SUCCEEDED(mode_set(width, height, bits, 0))) return true;
  }
  return false;
}

// A primary surface with two back buffers, else one, else none: the last has no back buffer to
// attach, and the open ends there.
bool flip_chain() {
  for (const DWORD back_buffers : {2u, 1u, 0u}) {
    DDSURFACEDESC desc = surface_desc();
    if (back_buffers > 0) {
      desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
      desc.dwBackBufferCount = back_buffers;
      desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    } else {
      desc.dwFlags = DDSD_CAPS;
      desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
    }
    if (SUCCEEDED(ws.direct_draw->CreateSurface(&desc, &ws.primary_surface, nullptr))) break;
    ws.primary_surface = nullptr;
  }
  if (ws.primary_surface == nullptr) return false;
  // Some DirectDraw implementations (Wine's among them) leave the window of an exclusive mode
  // unmapped, and nothing of the flip chain reaches the screen. Showing it is harmless where
  // the mode maps it anyway; it also delivers the activation that starts the presenting.
  if (ws.window != nullptr) ShowWindow(ws.window, SW_SHOW);
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  if (SUCCEEDED(ws.primary_surface->GetAttachedSurface(&caps, &ws.back_buffer))) return true;
  ws.back_buffer = nullptr;
  return false;
}

bool pixel_format(ScreenPixelFormat* format) {
  DDPIXELFORMAT pf;
  std::memset(&pf, 0, sizeof pf);
  pf.dwSize = sizeof pf;
  if (FAILED(ws.primary_surface->GetPixelFormat(&pf)) || (pf.dwFlags & DDPF_RGB) == 0) return false;
  *format = {pf.dwRGBBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
  return select_row_converter(format->bit_count, format->red_mask, format->green_mask, format->blue_mask) != nullptr;
}
}  // namespace

int32_t screen_open(const char* title, int32_t width, int32_t height, ScreenRefreshRule refresh, ScreenMode* mode) {
  *mode = {};
  mode->failure = "no display found";
  ws.ddraw_module = LoadLibraryA("ddraw.dll");
  if (ws.ddraw_module == nullptr) return 0;
  auto create = reinterpret_cast<DirectDrawCreateFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(ws.ddraw_module, "DirectDrawCreate")));
  if (create == nullptr || FAILED(create(nullptr, &ws.direct_draw, nullptr))) {
    ws.direct_draw = nullptr;
    return 0;
  }
  ws.window_class = {};
  ws.window_class.style = 0;
  ws.window_class.lpfnWndProc = display_window_proc;
  ws.window_class.lpszClassName = title;
  RegisterClassA(&ws.window_class);
  ws.window = CreateWindowExA(0, title, title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  mode->failure = "the display gave no window to take the screen with";
  if (FAILED(ws.direct_draw->SetCooperativeLevel(ws.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) return 0;
  mode->refresh_rate = 0;
  mode->failure = "the display refused the mode (at 32, 24 and 16 bits)";
  if (!mode_chain(static_cast<DWORD>(width), static_cast<DWORD>(height), refresh, &mode->refresh_rate)) return 0;
  mode->failure = "the display gave no surface to draw on";
  if (!flip_chain()) return 0;
  mode->failure = "the display's pixel format is none the intro converts to";
  if (!pixel_format(&mode->format)) return 0;
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
  mode->failure = nullptr;
  return 1;
}

int32_t screen_present(const ScreenRows& rows) {
  // Surfaces lost while the user was away come back before the lock; a lock that still fails
  // loses this frame.
  ws.primary_surface->Restore();
  DDSURFACEDESC desc = surface_desc();
  if (FAILED(ws.back_buffer->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) return 0;
  screen_rows_write(rows, desc.lpSurface, desc.lPitch);
  ws.back_buffer->Unlock(desc.lpSurface);
  ws.primary_surface->Flip(nullptr, DDFLIP_WAIT);
  return 1;
}

int32_t screen_poll(ScreenEvent* event) {
  MSG m;
  while (ws.event_count == 0 && PeekMessageA(&m, ws.window, 0, 0, PM_REMOVE) != 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  if (ws.event_count == 0) return 0;
  *event = ws.events[ws.event_first];
  ws.event_first = (ws.event_first + 1) % event_slots;
  --ws.event_count;
  return 1;
}

void screen_close() {
  if (ws.primary_surface != nullptr) {
    ws.primary_surface->Release();
    ws.primary_surface = nullptr;
    ws.back_buffer = nullptr;
  }
  if (ws.direct_draw != nullptr) {
    ws.direct_draw->RestoreDisplayMode();
    ws.direct_draw->SetCooperativeLevel(ws.window, DDSCL_NORMAL);
    ws.direct_draw->Release();
    ws.direct_draw = nullptr;
  }
  DestroyWindow(ws.window);
  if (ws.ddraw_module != nullptr) {
    FreeLibrary(ws.ddraw_module);
    ws.ddraw_module = nullptr;
  }
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
}
