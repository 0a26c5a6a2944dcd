// SPDX-License-Identifier: MIT
// PNG output for the tools under Node, where no PNG library is built: the chunks are written
// here and the image data is compressed by Node's own zlib at level 9, rows unfiltered, as the
// native tools do. Node's zlib packs the same pixels into other bytes than the system's.
#include <emscripten.h>

#include <array>
#include <vector>

#include "tools/out_file.h"
#include "tools/png_write.h"

namespace {
// Deflates n bytes at src into out (capacity bytes); returns the length, or -1 when it does
// not fit.
EM_JS(int32_t, node_deflate, (const void* src, int32_t n, void* out, int32_t capacity), {
  const packed = require("zlib").deflateSync(HEAPU8.subarray(src, src + n), {level: 9});
  if (packed.length > capacity) return -1;
  HEAPU8.set(packed, out);
  return packed.length;
});

std::array<uint32_t, 256> crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = crc_table();
  put_be32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = start; i < out.size(); ++i) crc = table[(crc ^ out[i]) & 0xFF] ^ (crc >> 8);
  put_be32(out, crc ^ 0xFFFFFFFFu);
}

// rows: height rows of row_bytes, each already led by its filter byte (0).
std::string png_write(const std::string& path, int32_t width, int32_t height, uint8_t colour_type,
                      const std::vector<uint8_t>& palette, const std::vector<uint8_t>& rows) {
  // zlib's bound for stored blocks, with room to spare.
  std::vector<uint8_t> packed(rows.size() + rows.size() / 1000 + 64);
  const int32_t packed_size = node_deflate(rows.data(), static_cast<int32_t>(rows.size()), packed.data(),
                                           static_cast<int32_t>(packed.size()));
  if (packed_size < 0) return "cannot write PNG data";

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_be32(header, static_cast<uint32_t>(width));
  put_be32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, colour_type, 0, 0, 0});  // 8 bits, deflate, filter set 0, no interlace
  chunk(file, "IHDR", header.data(), header.size());
  if (!palette.empty()) chunk(file, "PLTE", palette.data(), palette.size());
  chunk(file, "IDAT", packed.data(), static_cast<size_t>(packed_size));
  chunk(file, "IEND", nullptr, 0);

  OutFile out;
  if (std::string err = out.open(path); !err.empty()) return err;
  out.write(file.data(), file.size());
  return out.commit();
}
}  // namespace

std::string png_write_rgb(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height) {
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(height) * (3 * static_cast<size_t>(width) + 1));
  for (int32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    const uint32_t* src = pixels + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x)
      rows.insert(rows.end(), {static_cast<uint8_t>(src[x] >> 16), static_cast<uint8_t>(src[x] >> 8),
                               static_cast<uint8_t>(src[x])});
  }
  return png_write(path, width, height, 2, {}, rows);
}

std::string png_write_indexed(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                              const uint8_t* palette, int32_t colours) {
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) + 1));
  for (int32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    const uint8_t* src = pixels + static_cast<size_t>(y) * width;
    rows.insert(rows.end(), src, src + width);
  }
  return png_write(path, width, height, 3, std::vector<uint8_t>(palette, palette + 3 * colours), rows);
}
