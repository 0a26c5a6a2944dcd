// SPDX-License-Identifier: MIT
// quor-make-icon: the desktop icon, derived from the logo at build time. The logo's Q, alone on
// the logo's black, is cut out as a square and scaled down by area averaging:
//   quor-make-icon LOGO.png SIZE OUT.png
// Integer arithmetic only, so the icon comes out byte for byte the same on every build machine.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int32_t logo_w = 640, logo_h = 325;
// The square around the Q: it starts left of the picture (black there), and the U, from column
// 176 on, is left out.
constexpr int32_t square = 232, square_x = -18, square_y = 23, q_right = 176;

int fail(const std::string& what) {
  std::fprintf(stderr, "quor-make-icon: %s\n", what.c_str());
  return 1;
}

uint8_t logo_at(const std::vector<uint8_t>& rgb, int32_t x, int32_t y, int32_t c) {
  if (x < 0 || x >= q_right || y < 0 || y >= logo_h) return 0;
  return rgb[(static_cast<size_t>(y) * logo_w + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)];
}

// How much of source pixel s (of `square`) falls into output pixel i (of n), in units where a
// whole source pixel weighs n.
int64_t overlap(int32_t s, int32_t i, int32_t n) {
  const int64_t lo = std::max<int64_t>(int64_t{s} * n, int64_t{i} * square);
  const int64_t hi = std::min<int64_t>(int64_t{s + 1} * n, int64_t{i + 1} * square);
  return hi > lo ? hi - lo : 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: quor-make-icon LOGO.png SIZE OUT.png");
  const int32_t n = std::atoi(argv[2]);
  if (n < 1 || n > square) return fail(std::string("size ") + argv[2] + ": wants 1 to 232");

  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&in, argv[1]) == 0) return fail(std::string(argv[1]) + ": " + in.message);
  if (in.width != logo_w || in.height != logo_h) {
    png_image_free(&in);
    return fail(std::string(argv[1]) + ": not the 640x325 logo");
  }
  in.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(in));
  if (png_image_finish_read(&in, nullptr, rgb.data(), 0, nullptr) == 0)
    return fail(std::string(argv[1]) + ": " + in.message);

  std::vector<uint8_t> icon(static_cast<size_t>(n) * static_cast<size_t>(n) * 3);
  const int64_t whole = int64_t{square} * square;
  for (int32_t oy = 0; oy < n; ++oy)
    for (int32_t ox = 0; ox < n; ++ox)
      for (int32_t c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int32_t sy = oy * square / n; sy < square && sy <= (oy + 1) * square / n; ++sy) {
          const int64_t wy = overlap(sy, oy, n);
          if (wy == 0) continue;
          for (int32_t sx = ox * square / n; sx < square && sx <= (ox + 1) * square / n; ++sx)
            sum += wy * overlap(sx, ox, n) * logo_at(rgb, square_x + sx, square_y + sy, c);
        }
        icon[(static_cast<size_t>(oy) * n + static_cast<size_t>(ox)) * 3 + static_cast<size_t>(c)] =
            static_cast<uint8_t>((sum + whole / 2) / whole);
      }

  // Written beside the target and renamed, so that a failed build leaves no half icon.
  const std::string part = std::string(argv[3]) + ".part";
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(n);
  out.height = static_cast<png_uint_32>(n);
  out.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&out, part.c_str(), 0, icon.data(), 0, nullptr) == 0) {
    std::remove(part.c_str());
    return fail(part + ": " + out.message);
  }
  if (std::rename(part.c_str(), argv[3]) != 0) {
    std::remove(part.c_str());
    return fail(std::string(argv[3]) + ": " + std::strerror(errno));
  }
  return 0;
}
