// SPDX-License-Identifier: MIT
// PNG output for the tools, through OutFile: a failed write never leaves a file that looks
// complete, and a FIFO, a device or "-" (standard output) is written straight.
#pragma once
#include <cstdint>
#include <string>

// 0x00RRGGBB pixels, written as 8-bit RGB. Returns an empty string or the reason it failed.
std::string png_write_rgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height);
// One byte per pixel with a palette of `colours` RGB triples.
std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                              const uint8_t* palette, int32_t colours);
