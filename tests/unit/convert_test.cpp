// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "display/convert_levels.h"
#include "display/display.h"

namespace {
struct Format {
  const char* name;
  uint32_t bits, red, green, blue;
  uint32_t (*pixel)(uint32_t p);  // the target value by the per-pixel formula
};

uint32_t r8(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t g8(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t b8(uint32_t p) { return p & 0xFF; }

const Format formats[] = {
    {"xrgb32", 32, 0xFF0000, 0xFF00, 0xFF, [](uint32_t p) { return p; }},
    {"xbgr32", 32, 0xFF, 0xFF00, 0xFF0000, [](uint32_t p) { return b8(p) << 16 | g8(p) << 8 | r8(p); }},
    {"rgb24", 24, 0xFF0000, 0xFF00, 0xFF, [](uint32_t p) { return p & 0xFFFFFF; }},
    {"bgr24", 24, 0xFF, 0xFF00, 0xFF0000, [](uint32_t p) { return b8(p) << 16 | g8(p) << 8 | r8(p); }},
    {"rgb565", 16, 0xF800, 0x7E0, 0x1F, [](uint32_t p) { return (r8(p) >> 3) << 11 | (g8(p) >> 2) << 5 | b8(p) >> 3; }},
    {"bgr565", 16, 0x1F, 0x7E0, 0xF800, [](uint32_t p) { return (b8(p) >> 3) << 11 | (g8(p) >> 2) << 5 | r8(p) >> 3; }},
    {"rgb555", 16, 0x7C00, 0x3E0, 0x1F, [](uint32_t p) { return (r8(p) >> 3) << 10 | (g8(p) >> 3) << 5 | b8(p) >> 3; }},
    {"bgr555", 16, 0x1F, 0x3E0, 0x7C00, [](uint32_t p) { return (b8(p) >> 3) << 10 | (g8(p) >> 3) << 5 | r8(p) >> 3; }},
};

using Converters = std::array<RowConverter, 8>;  // in the order of `formats`

const Converters public_converters = {convert_row_xrgb32, convert_row_xbgr32, convert_row_rgb24,  convert_row_bgr24,
                                      convert_row_rgb565, convert_row_bgr565, convert_row_rgb555, convert_row_bgr555};

Converters of(const RowConverterSet& s) {
  return {s.xrgb32, s.xbgr32, s.rgb24, s.bgr24, s.rgb565, s.bgr565, s.rgb555, s.bgr555};
}

// The public converters and every level that this processor can run.
std::vector<std::pair<std::string, Converters>> levels() {
  std::vector<std::pair<std::string, Converters>> all{{"public", public_converters},
                                                      {row_converters_baseline.name, of(row_converters_baseline)}};
  for (const RowConverterSet* level :
       {row_converters_ssse3(), row_converters_avx(), row_converters_avx2(), row_converters_simd128()})
    if (level != nullptr) all.emplace_back(level->name, of(*level));
  return all;
}

uint32_t bytes_per_pixel(const Format& f) { return f.bits / 8; }

// The target value stored at pixel i of a converted row, read back little-endian.
uint32_t read_target(const unsigned char* row, const Format& f, size_t i) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < bytes_per_pixel(f); ++b) v |= uint32_t{row[i * bytes_per_pixel(f) + b]} << (8 * b);
  return v;
}

constexpr unsigned char guard = 0xCD;

// Converts src into a buffer of guard bytes, starting offset bytes in, with 16 guard bytes after.
std::vector<unsigned char> convert(RowConverter c, const Format& f, const std::vector<uint32_t>& src, size_t count,
                                   size_t offset = 0) {
  std::vector<unsigned char> buf(offset + count * bytes_per_pixel(f) + 16, guard);
  c(src.data(), buf.data() + offset, static_cast<int32_t>(count));
  return buf;
}

// Empty when the converted row at offset matches the formulas and every other byte is a guard.
std::string check(const Format& f, const std::vector<unsigned char>& buf, const std::vector<uint32_t>& src,
                  size_t count, size_t offset) {
  const size_t end = offset + count * bytes_per_pixel(f);
  for (size_t b = 0; b < buf.size(); ++b)
    if ((b < offset || b >= end) && buf[b] != guard) return "wrote byte " + std::to_string(b) + " outside the row";
  for (size_t i = 0; i < count; ++i)
    if (read_target(buf.data() + offset, f, i) != f.pixel(src[i])) return "pixel " + std::to_string(i) + " differs";
  return {};
}
}  // namespace

// Counts around every block size, destinations at every alignment, pixels with the unused top
// byte set too: each level's blocks and tails against the formulas.
TEST(Convert, EveryLevelMatchesTheFormulasForCounts0To67AtEveryAlignment) {
  std::mt19937 rng(12345);
  for (const auto& [level, converters] : levels()) {
    for (size_t k = 0; k < 8; ++k) {
      const Format& f = formats[k];
      for (size_t count = 0; count <= 67; ++count) {
        std::vector<uint32_t> src(count + 1);
        for (auto& p : src) p = static_cast<uint32_t>(rng());
        src[0] = 0xFFFFFF;  // white
        for (size_t offset = 0; offset < 16; ++offset) {
          const std::string fault = check(f, convert(converters[k], f, src, count, offset), src, count, offset);
          ASSERT_EQ(fault, "") << level << " " << f.name << " count " << count << " offset " << offset;
        }
      }
    }
  }
}

// Every value of every channel, next to every value of the others, through the vector blocks.
TEST(Convert, EveryLevelMatchesTheFormulasForEveryChannelValue) {
  std::vector<uint32_t> src;
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t shift : {0u, 8u, 16u}) {
      src.push_back(v << shift);
      src.push_back(v << shift ^ 0xFFFFFFFFu);
      src.push_back(v << shift | (255 - v) << ((shift + 8) % 24) | (v * 37 & 255) << ((shift + 16) % 24));
    }
  for (const auto& [level, converters] : levels())
    for (size_t k = 0; k < 8; ++k)
      EXPECT_EQ(check(formats[k], convert(converters[k], formats[k], src, src.size()), src, src.size(), 0), "")
          << level << " " << formats[k].name;
}

TEST(Convert, WorkedExamples) {
  const std::vector<uint32_t> white{0xFFFFFF}, dim{0x080404}, mixed{0x112233};
  auto target = [](size_t k, const std::vector<uint32_t>& src) {
    return read_target(convert(public_converters[k], formats[k], src, 1).data(), formats[k], 0);
  };
  EXPECT_EQ(target(4, white), 0xFFFFu);
  EXPECT_EQ(target(6, white), 0x7FFFu);
  EXPECT_EQ(target(4, dim), 0x0820u);
  EXPECT_EQ(target(6, dim), 0x0400u);
  EXPECT_EQ(target(1, mixed), 0x332211u);
  const auto bgr = convert(convert_row_bgr24, formats[3], mixed, 1);
  EXPECT_EQ((std::vector<int>{bgr[0], bgr[1], bgr[2]}), (std::vector<int>{0x11, 0x22, 0x33}));
  const auto rgb = convert(convert_row_rgb24, formats[2], mixed, 1);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0x33, 0x22, 0x11}));
  // Red-low 5-5-5 puts red in the low five bits.
  EXPECT_EQ(target(7, std::vector<uint32_t>{0xF80000}), 0x1Fu);
}

TEST(Convert, SelectionMatchesMasksExactly) {
  for (size_t k = 0; k < 8; ++k) {
    const Format& f = formats[k];
    EXPECT_EQ(select_row_converter(f.bits, f.red, f.green, f.blue), public_converters[k]) << f.name;
  }
  EXPECT_EQ(select_row_converter(32, 0xFF00, 0xFF00, 0xFF), nullptr);
  EXPECT_EQ(select_row_converter(15, 0x7C00, 0x3E0, 0x1F), nullptr);
  EXPECT_EQ(select_row_converter(8, 0, 0, 0), nullptr);
  EXPECT_EQ(select_row_converter(24, 0xF800, 0x7E0, 0x1F), nullptr);
}
