// SPDX-License-Identifier: MIT
// The platform services in WebAssembly, for the browser page and for the tools under Node.
// There are no threads: the site must work without cross-origin isolation, so the sound is
// rendered from the audio output's own callback instead of a thread of ours.
#include <emscripten.h>

#include <cmath>
#include <cstdlib>

#include "core/platform.h"

namespace {
// Standard output. Under Node, descriptor 1 is written with the bytes as they are (Emscripten's
// own stdout turns them into text lines). In a browser each line goes to the console, without
// its line end; a part line waits for the rest.
EM_JS(int32_t, web_output_write, (const void* data, int32_t size), {
  const bytes = HEAPU8.subarray(data, data + size);
  if (typeof process === "object" && process.versions && process.versions.node) {
    const fs = require("fs");
    for (;;) {
      try {
        return fs.writeSync(1, bytes);
      } catch (e) {
        // A non-blocking pipe that is full: wait for the reader a moment.
        if (e.code !== "EAGAIN") return -1;
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
      }
    }
  }
  // Character codes rather than escapes: EM_JS would put the characters themselves in the text.
  const newline = String.fromCharCode(10), cr = String.fromCharCode(13);
  Module.quorDecoder = Module.quorDecoder || new TextDecoder();
  let pending = (Module.quorOutputLine || "") + Module.quorDecoder.decode(bytes, {stream: true});
  for (let end = pending.indexOf(newline); end >= 0; end = pending.indexOf(newline)) {
    const line = pending.slice(0, end);
    console.log(line.endsWith(cr) ? line.slice(0, -1) : line);
    pending = pending.slice(end + 1);
  }
  Module.quorOutputLine = pending;
  return size;
});

// Node can block the main thread; a page cannot, so there the wait is spent spinning on the
// clock (the page's own loop never asks for one).
EM_JS(void, web_sleep_ms, (uint32_t ms), {
  if (typeof process === "object" && process.versions && process.versions.node) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
    return;
  }
  const end = performance.now() + ms;
  while (performance.now() < end) {
  }
});
}  // namespace

// performance.now(): monotonic, in milliseconds with a fraction.
double clock_seconds() { return emscripten_get_now() * 0.001; }

void platform_output_open() {}

int32_t platform_output_write(const void* data, int32_t size) {
  if (size < 0) return -1;
  return web_output_write(data, size);
}

void platform_sleep_ms(uint32_t ms) {
  if (ms > 0) web_sleep_ms(ms);
}

void platform_sleep_until(double t) {
  for (double now = clock_seconds(); now < t; now = clock_seconds()) {
    // Whole milliseconds, rounded up, so the wait never ends early.
    const double ms = std::ceil((t - now) * 1000.0);
    web_sleep_ms(ms < 1 ? 1 : static_cast<uint32_t>(ms < 4e9 ? ms : 4e9));
  }
}

void platform_exit(int32_t status) { std::_Exit(status); }

// No threads without shared memory: every start fails, as on a system that has none to give.
void* platform_thread_start(PlatformThreadFn, void*, bool) { return nullptr; }

void platform_thread_join(void*) {}

uint64_t platform_thread_self() { return 1; }

const void* platform_resource_find(const void*, const void*, uint32_t* size) {
  *size = 0;
  return nullptr;
}
