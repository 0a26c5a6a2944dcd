// SPDX-License-Identifier: MIT
#include "core/platform_win32.h"

#include <windows.h>
// windows.h first: mmsystem.h builds on its types.
#include <mmsystem.h>

#include <cmath>

#include "core/platform.h"

Win32Clock win32_clock = win32_clock_initial;

namespace {
HANDLE std_output;
}  // namespace

double clock_seconds() {
  Win32Clock& c = win32_clock;
  if (c.mode == 0) {
    LARGE_INTEGER frequency{};
    // A zero frequency would make every reading infinite: it counts as no counter.
    if (c.query_frequency(&frequency) == 0 || frequency.QuadPart <= 0) {
      c.mode = 1;
    } else {
      c.counter_period = 1.0 / static_cast<double>(frequency.QuadPart);
      c.mode = 2;
    }
  }
  if (c.mode == 1) return static_cast<double>(GetTickCount()) * 0.001;
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * c.counter_period;
}

void platform_output_open() { std_output = GetStdHandle(STD_OUTPUT_HANDLE); }

int32_t platform_output_write(const void* data, int32_t size) {
  if (std_output == nullptr || std_output == INVALID_HANDLE_VALUE || size < 0) return -1;
  DWORD written = 0;
  if (WriteFile(std_output, data, static_cast<DWORD>(size), &written, nullptr) == 0) return -1;
  return static_cast<int32_t>(written);
}

void platform_sleep_ms(uint32_t ms) { Sleep(ms); }

namespace {
bool timer_asked;
}  // namespace

void platform_sleep_until(double t) {
  // Sleep counts in ticks of the system timer, 15.6 ms unless asked for 1 ms: far too coarse
  // for 60 frames a second.
  if (!timer_asked) {
    timeBeginPeriod(1);
    timer_asked = true;
  }
  for (;;) {
    const double left = t - clock_seconds();
    if (!(left > 0)) return;
    Sleep(static_cast<DWORD>(std::ceil(std::fmin(left, 60.0) * 1000)));
  }
}

void platform_exit(int32_t status) { ExitProcess(static_cast<UINT>(status)); }

namespace {
struct ThreadStart {
  PlatformThreadFn fn;
  void* arg;
};

DWORD WINAPI thread_entry(LPVOID p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  HeapFree(GetProcessHeap(), 0, p);
  start.fn(start.arg);
  return 0;
}
}  // namespace

void* platform_thread_start(PlatformThreadFn fn, void* arg, bool raise_priority) {
  // From the process heap rather than operator new, which would link the C++ runtime's
  // exception machinery (about 87 KiB of quor.exe) for this one record.
  auto* start = static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
  if (start == nullptr) return nullptr;
  *start = ThreadStart{fn, arg};
  HANDLE thread = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
  if (thread == nullptr) {
    HeapFree(GetProcessHeap(), 0, start);
    return nullptr;
  }
  if (raise_priority) SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  return thread;
}

void platform_thread_join(void* thread) {
  WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
  CloseHandle(static_cast<HANDLE>(thread));
}

uint64_t platform_thread_self() { return uint64_t{GetCurrentThreadId()} + 1; }

const void* platform_resource_find(const void* module, const void* name, uint32_t* size) {
  *size = 0;
  HMODULE m = nullptr;
  if (module != nullptr) {
    // Only a handle of a loaded module is looked into; anything else finds nothing.
    m = static_cast<HMODULE>(const_cast<void*>(module));
    char path[MAX_PATH];
    if (GetModuleFileNameA(m, path, sizeof path) == 0) return nullptr;
  }
  if (name == nullptr) return nullptr;
  HRSRC resource = FindResourceA(m, static_cast<LPCSTR>(name), RT_RCDATA);
  if (resource == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(m, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return nullptr;
  *size = SizeofResource(m, resource);
  return data;
}
