// SPDX-License-Identifier: MIT
// The frame-rate line: the decimal count followed by CR LF, on standard output.
#pragma once
#include <cstdint>

// Writes the text into out (at least 14 bytes) and returns its length.
int32_t fps_line_format(int32_t count, char* out);
void fps_line_write(int32_t count);
