// SPDX-License-Identifier: MIT
// The few services that differ between operating systems besides the screen and the sound
// device. One implementation file per platform.
#pragma once
#include <cstddef>
#include <cstdint>

// Obtains the standard output handle; a closed or missing output must not end the program.
void platform_output_open();
// Writes up to size bytes to standard output; returns the number accepted, or -1 on failure.
int32_t platform_output_write(const void* data, int32_t size);
// Writes all size bytes, repeating until every one is accepted; false, and the rest abandoned,
// once a write fails.
inline bool platform_output_write_all(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const int32_t n = platform_output_write(p, static_cast<int32_t>(size < (1u << 30) ? size : (1u << 30)));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Seconds since an arbitrary origin, monotonic.
double clock_seconds();

void platform_sleep_ms(uint32_t ms);
// Sleeps until clock_seconds() reaches t, or not at all when it already has; may wake up to a
// millisecond late, never early.
void platform_sleep_until(double t);

// Ends the process at once with the given status; nothing else is shut down first.
[[noreturn]] void platform_exit(int32_t status);

// Starts fn(arg) on a new thread; with raise_priority at the highest priority granted without
// special rights (real-time where the system grants it), else at the caller's. Returns an opaque
// handle, or null when no thread could be started.
using PlatformThreadFn = void (*)(void* arg);
void* platform_thread_start(PlatformThreadFn fn, void* arg, bool raise_priority);
// Waits for the thread to end and frees its handle.
void platform_thread_join(void* thread);
// A number that tells the calling thread from every other thread running; never 0.
uint64_t platform_thread_self();

// The bytes of the raw-data resource `name` (a text, or an integer identifier below 65536) in
// the loaded module `module` (null: this program's own file). Null and a size of 0 when there is
// none, as on platforms whose program files hold no resources.
const void* platform_resource_find(const void* module, const void* name, uint32_t* size);
