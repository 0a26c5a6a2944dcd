// SPDX-License-Identifier: MIT
#include "tools/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "tools/out_file.h"

namespace {
// Members are destroyed after the destructor's body, so the libpng structs are freed first and
// file then discards its temporary file. An early return from png_write needs no cleanup of its
// own.
struct PngFile {
  OutFile file;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    // info is still null when its creation failed, which libpng accepts.
    if (png != nullptr) png_destroy_write_struct(&png, &info);
  }
};

// Writes rows produced by fill(y, row) for a header already described by describe(png, info).
template <typename Describe, typename Fill>
std::string png_write(const std::string& path, int32_t height, size_t row_bytes, Describe describe, Fill fill) {
  PngFile out;
  if (std::string err = out.file.open(path); !err.empty()) return err;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png == nullptr) return "out of memory";
  out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) return "out of memory";
  std::vector<png_byte> row(row_bytes);
  // A libpng error in any later call, also from inside describe, jumps back here. out and row are
  // built before this point so that the return destroys them; an object with a destructor must not
  // be live in a frame the jump skips.
  if (setjmp(png_jmpbuf(out.png))) return "cannot write PNG data";
  png_init_io(out.png, out.file.stream());
  // Fixed settings so the same picture always gives the same bytes.
  png_set_compression_level(out.png, 9);
  png_set_filter(out.png, 0, PNG_FILTER_NONE);
  describe(out.png, out.info);
  png_write_info(out.png, out.info);
  // One row buffer serves the whole picture, so fill must set all row_bytes each time.
  for (int32_t y = 0; y < height; ++y) {
    fill(y, row.data());
    png_write_row(out.png, row.data());
  }
  png_write_end(out.png, out.info);
  // This nulls both pointers, which keeps the destructor from freeing them again.
  png_destroy_write_struct(&out.png, &out.info);
  // Bytes still buffered in the stream may fail only at this flush.
  return out.file.commit();
}
}  // namespace

std::string png_write_rgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height) {
  return png_write(
      path, height, static_cast<size_t>(width) * 3,
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      },
      [&](int32_t y, png_byte* row) {
        // The cast makes the product size_t, so large pictures do not overflow 32 bits.
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
          // The casts keep the low 8 bits: 0x00FF8040 gives FF, 80, 40.
          row[3 * x] = static_cast<png_byte>(src[x] >> 16);
          row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
          row[3 * x + 2] = static_cast<png_byte>(src[x]);
        }
      });
}

std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                              const uint8_t* palette, int32_t colours) {
  std::vector<png_color> pal(static_cast<size_t>(colours));
  for (int32_t i = 0; i < colours; ++i) pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  return png_write(
      path, height, static_cast<size_t>(width),
      [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Comes after IHDR, whose colour type and depth libpng uses to check the palette's size.
        png_set_PLTE(png, info, pal.data(), colours);
      },
      [&](int32_t y, png_byte* row) {
        std::memcpy(row, pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width));
      });
}
