// The screen through DirectDraw (version-1 interfaces, loaded at run time) and a Win32 window.
#include <windows.h>
// windows.h first: ddraw.h builds on its types.
#include <ddraw.h>

#include <cstring>

#include "display/display.h"
#include "display/screen.h"

namespace {
using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// The window class record lives as long as the program.
WNDCLASSA window_class;
HWND display_window;

static_assert(sizeof(MSG) <= sizeof(ScreenMessage::native), "a window message fits its slot");

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return display_window_proc(window, message, wparam, lparam);
}

LPDIRECTDRAW object_of(void* object) { return static_cast<LPDIRECTDRAW>(object); }
LPDIRECTDRAWSURFACE surface_of(void* surface) { return static_cast<LPDIRECTDRAWSURFACE>(surface); }

// The surface record as this build's ABI lays it out: 108 bytes on 32-bit Windows, 120 on
// 64-bit, where lpSurface is a 64-bit pointer. DirectDraw checks the size field against it.
DDSURFACEDESC surface_desc() {
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  return desc;
}
}  // namespace

void* screen_library_load() { return LoadLibraryA("ddraw.dll"); }

void* screen_object_create(void* library) {
  auto create = reinterpret_cast<DirectDrawCreateFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), "DirectDrawCreate")));
  if (create == nullptr) return nullptr;
  LPDIRECTDRAW object = nullptr;
  if (FAILED(create(nullptr, &object, nullptr))) return nullptr;
  return object;
}

void* screen_window_create(const char* title) {
  window_class = {};
  window_class.style = 0;
  window_class.lpfnWndProc = window_proc;
  window_class.lpszClassName = title;
  RegisterClassA(&window_class);
  display_window = CreateWindowExA(0, title, title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return display_window;
}

int32_t screen_cooperative_exclusive(void* object, void* window) {
  return object_of(object)->SetCooperativeLevel(static_cast<HWND>(window), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
}

namespace {
// IID_IDirectDraw2, spelled out here so that no GUID library is linked for it.
constexpr GUID direct_draw2_iid{0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

struct RateList {
  DWORD width, height, bits;
  int32_t* rates;
  int32_t count, max;
};

HRESULT CALLBACK rate_found(LPDDSURFACEDESC desc, LPVOID context) {
  auto* list = static_cast<RateList*>(context);
  if (desc->dwWidth == list->width && desc->dwHeight == list->height &&
      desc->ddpfPixelFormat.dwRGBBitCount == list->bits && (desc->dwFlags & DDSD_REFRESHRATE) != 0 &&
      desc->dwRefreshRate != 0 && list->count < list->max)
    list->rates[list->count++] = static_cast<int32_t>(desc->dwRefreshRate);
  return DDENUMRET_OK;
}
}  // namespace

int32_t screen_mode_rates(void* object, int32_t width, int32_t height, int32_t bits, int32_t* rates, int32_t max) {
  RateList list{static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(bits), rates, 0, max};
  if (FAILED(object_of(object)->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &list, rate_found))) return 0;
  return list.count;
}

int32_t screen_mode_set(void* object, int32_t width, int32_t height, int32_t bits, int32_t refresh) {
  const auto w = static_cast<DWORD>(width), h = static_cast<DWORD>(height), b = static_cast<DWORD>(bits);
  if (refresh == 0) return object_of(object)->SetDisplayMode(w, h, b);
  // The version-1 interface takes no rate; the second, of the same object, does.
  LPDIRECTDRAW2 object2 = nullptr;
  if (FAILED(object_of(object)->QueryInterface(direct_draw2_iid, reinterpret_cast<void**>(&object2)))) return -1;
  const HRESULT result = object2->SetDisplayMode(w, h, b, static_cast<DWORD>(refresh), 0);
  object2->Release();
  return result;
}

void* screen_primary_create(void* object, int32_t back_buffers) {
  DDSURFACEDESC desc = surface_desc();
  if (back_buffers > 0) {
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = static_cast<DWORD>(back_buffers);
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
  } else {
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
  }
  LPDIRECTDRAWSURFACE primary = nullptr;
  if (FAILED(object_of(object)->CreateSurface(&desc, &primary, nullptr))) return nullptr;
  // Some DirectDraw implementations (Wine's among them) leave the window of an exclusive mode
  // unmapped, and nothing of the flip chain reaches the screen. Showing it is harmless where
  // the mode maps it anyway; it also delivers the activation that starts the presenting.
  if (display_window != nullptr) ShowWindow(display_window, SW_SHOW);
  return primary;
}

void* screen_back_buffer_get(void* primary) {
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  LPDIRECTDRAWSURFACE back = nullptr;
  if (FAILED(surface_of(primary)->GetAttachedSurface(&caps, &back))) return nullptr;
  return back;
}

int32_t screen_pixel_format_get(void* primary, ScreenPixelFormat* format) {
  DDPIXELFORMAT pf;
  std::memset(&pf, 0, sizeof pf);
  pf.dwSize = sizeof pf;
  const HRESULT result = surface_of(primary)->GetPixelFormat(&pf);
  if (FAILED(result)) return result;
  *format = {pf.dwFlags, pf.dwRGBBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
  return 0;
}

void screen_saver_set(int32_t active) {
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active != 0 ? 1u : 0u, nullptr, 0);
}

int32_t screen_message_peek(void* window, ScreenMessage* msg) {
  MSG m;
  if (PeekMessageA(&m, static_cast<HWND>(window), 0, 0, PM_REMOVE) == 0) return 0;
  msg->window = m.hwnd;
  msg->message = m.message;
  msg->wparam = m.wParam;
  msg->lparam = m.lParam;
  std::memcpy(msg->native, &m, sizeof m);
  return 1;
}

void screen_message_dispatch(ScreenMessage* msg) {
  MSG m;
  std::memcpy(&m, msg->native, sizeof m);
  TranslateMessage(&m);
  DispatchMessageA(&m);
}

intptr_t screen_default_proc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return DefWindowProcA(static_cast<HWND>(window), message, wparam, lparam);
}

void screen_cursor_hide() { SetCursor(nullptr); }

void screen_surface_restore(void* primary) { surface_of(primary)->Restore(); }

int32_t screen_surface_lock(void* back_buffer, void** pixels, int32_t* pitch) {
  DDSURFACEDESC desc = surface_desc();
  const HRESULT result = surface_of(back_buffer)->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
  if (FAILED(result)) return result;
  *pixels = desc.lpSurface;
  *pitch = desc.lPitch;
  return 0;
}

void screen_surface_unlock(void* back_buffer, void* pixels) { surface_of(back_buffer)->Unlock(pixels); }

void screen_flip(void* primary) { surface_of(primary)->Flip(nullptr, DDFLIP_WAIT); }

void screen_surfaces_release(void* primary) { surface_of(primary)->Release(); }

void screen_object_release(void* object, void* window) {
  object_of(object)->RestoreDisplayMode();
  object_of(object)->SetCooperativeLevel(static_cast<HWND>(window), DDSCL_NORMAL);
  object_of(object)->Release();
}

void screen_window_destroy(void* window) { DestroyWindow(static_cast<HWND>(window)); }

void screen_library_free(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
