// SPDX-License-Identifier: MIT
#include "core/fps.h"

#include "core/platform.h"

int32_t fps_line_format(int32_t count, char* out) {
  char digits[12];
  int32_t n = 0;
  // Work on the magnitude as unsigned so that the most negative count has digits too.
  uint32_t v = count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  int32_t len = 0;
  if (count < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  out[len++] = '\r';
  out[len++] = '\n';
  return len;
}

// A failed write loses the line silently.
void fps_line_write(int32_t count) {
  char line[16];
  const auto len = static_cast<size_t>(fps_line_format(count, line));
  platform_output_write_all(line, len - 2);
  platform_output_write_all(line + len - 2, 2);
}
