// SPDX-License-Identifier: MIT
#include <windows.h>
// windows.h first: ddraw.h builds on its types.
#include <ddraw.h>

#include <cstring>
#include <initializer_list>

#include "display_probe.h"

namespace {
using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// The DLL is loaded at run time and its handle goes out through library, since the object's code
// lives in it: callers release the object first and free the library last.
LPDIRECTDRAW object_create(HMODULE* library) {
  *library = LoadLibraryA("ddraw.dll");
  if (*library == nullptr) return nullptr;
  auto create =
      reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void (*)()>(GetProcAddress(*library, "DirectDrawCreate")));
  LPDIRECTDRAW object = nullptr;
  if (create == nullptr || FAILED(create(nullptr, &object, nullptr))) return nullptr;
  return object;
}

// DirectDraw refuses a descriptor whose dwSize is not set, and the zeroed dwFlags marks no field
// as valid until the caller names some.
DDSURFACEDESC surface_desc() {
  DDSURFACEDESC desc;
  std::memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  return desc;
}

struct RateList {
  DWORD width, height, bits;
  int32_t* rates;
  int32_t count, max;
};

// Runs once per enumerated mode and keeps going when the array is full: with max 2 and matching
// rates 60, 75 and 85, the first two are stored and count stays 2. A rate of 0 names no frequency,
// so it is skipped.
HRESULT CALLBACK rate_found(LPDDSURFACEDESC desc, LPVOID context) {
  auto* list = static_cast<RateList*>(context);
  if (desc->dwWidth == list->width && desc->dwHeight == list->height &&
      desc->ddpfPixelFormat.dwRGBBitCount == list->bits && (desc->dwFlags & DDSD_REFRESHRATE) != 0 &&
      desc->dwRefreshRate != 0 && list->count < list->max)
    list->rates[list->count++] = static_cast<int32_t>(desc->dwRefreshRate);
  return DDENUMRET_OK;
}

// The longest flip chain the mode gives, and the primary surface's pixel format.
void chain_probe(LPDIRECTDRAW object, ModeOffer* offer) {
  // Longest chain first: the first primary surface that can be created ends the search, and if
  // both attempts fail the offer keeps its 0 and zeroed format.
  for (const DWORD back_buffers : {2u, 1u}) {
    DDSURFACEDESC desc = surface_desc();
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = back_buffers;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    LPDIRECTDRAWSURFACE primary = nullptr;
    if (FAILED(object->CreateSurface(&desc, &primary, nullptr))) continue;
    DDSCAPS caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    LPDIRECTDRAWSURFACE back = nullptr;
    if (SUCCEEDED(primary->GetAttachedSurface(&caps, &back))) {
      offer->back_buffers = static_cast<int32_t>(back_buffers);
      back->Release();
    }
    DDPIXELFORMAT pf;
    std::memset(&pf, 0, sizeof pf);
    pf.dwSize = sizeof pf;
    if (SUCCEEDED(primary->GetPixelFormat(&pf)) && (pf.dwFlags & DDPF_RGB) != 0)
      offer->format = {pf.dwRGBBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
    // Releasing the primary also frees its attached back buffers, so no surface is left when the
    // next depth is set.
    primary->Release();
    return;
  }
}
}  // namespace

// True means exclusive mode was obtained, even if no depth was granted.
bool display_modes_offered(int32_t width, int32_t height, ModeOffer offers[3]) {
  HMODULE library = nullptr;
  LPDIRECTDRAW object = object_create(&library);
  if (object == nullptr) return false;
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "QuorProbe";
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "QuorProbe", "QuorProbe", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  const bool exclusive = SUCCEEDED(object->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
  int32_t i = 0;
  for (const int32_t bits : {32, 24, 16}) {
    ModeOffer& offer = offers[i++];
    // Filled before the exclusive test, so a refusal still leaves all three entries defined.
    offer = {bits, false, 0, {}};
    if (!exclusive) continue;
    offer.granted = SUCCEEDED(
        object->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(bits)));
    if (offer.granted) chain_probe(object, &offer);
  }
  // The mode is restored while the exclusive level is still held, and the object goes before its
  // window and the DLL.
  object->RestoreDisplayMode();
  object->SetCooperativeLevel(window, DDSCL_NORMAL);
  object->Release();
  DestroyWindow(window);
  FreeLibrary(library);
  return exclusive;
}

int32_t display_rates_named(int32_t width, int32_t height, int32_t bits, int32_t* rates, int32_t max) {
  HMODULE library = nullptr;
  LPDIRECTDRAW object = object_create(&library);
  if (object == nullptr) return 0;
  RateList list{static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(bits), rates, 0, max};
  // The flag lists modes that differ only in refresh rate separately. A failed enumeration
  // discards whatever the callback had gathered.
  if (FAILED(object->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &list, rate_found))) list.count = 0;
  object->Release();
  FreeLibrary(library);
  return list.count;
}
