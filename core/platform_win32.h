// SPDX-License-Identifier: MIT
// The Windows clock's state, open to the Windows tests: the mode is decided by the first
// reading, from the performance counter's frequency query, and kept for the rest of the run.
#pragma once
#include <windows.h>

#include <cstdint>

struct Win32Clock {
  int32_t mode;  // 0 until the first reading; 1 tick count; 2 performance counter
  double counter_period;
  BOOL(WINAPI* query_frequency)(LARGE_INTEGER*);
};
extern Win32Clock win32_clock;
constexpr Win32Clock win32_clock_initial{0, 0.0, QueryPerformanceFrequency};
