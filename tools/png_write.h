// PNG output for the tools. Files are written under a temporary name and renamed into place,
// so a failed write never leaves a file that looks complete.
#pragma once
#include <cstdint>
#include <string>

// True when path names something that exists and is neither a regular file nor a directory (a
// device, a FIFO): that is written as it is, not through a temporary file renamed over it.
bool png_target_is_special(const std::string& path);

// 0x00RRGGBB pixels, written as 8-bit RGB. Returns an empty string or the reason it failed.
std::string png_write_rgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height);
// One byte per pixel with a palette of `colours` RGB triples.
std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                              const uint8_t* palette, int32_t colours);
