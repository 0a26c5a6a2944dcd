#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/display.h"

namespace {
struct Format {
  const char* name;
  RowConverter convert;
  uint32_t bits, red, green, blue;
  uint32_t (*pixel)(uint32_t p);  // the target value by the per-pixel formula
};

uint32_t r8(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t g8(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t b8(uint32_t p) { return p & 0xFF; }

const Format formats[] = {
    {"xrgb32", convert_row_xrgb32, 32, 0xFF0000, 0xFF00, 0xFF, [](uint32_t p) { return p; }},
    {"xbgr32", convert_row_xbgr32, 32, 0xFF, 0xFF00, 0xFF0000,
     [](uint32_t p) { return b8(p) << 16 | g8(p) << 8 | r8(p); }},
    {"rgb24", convert_row_rgb24, 24, 0xFF0000, 0xFF00, 0xFF, [](uint32_t p) { return p & 0xFFFFFF; }},
    {"bgr24", convert_row_bgr24, 24, 0xFF, 0xFF00, 0xFF0000,
     [](uint32_t p) { return b8(p) << 16 | g8(p) << 8 | r8(p); }},
    {"rgb565", convert_row_rgb565, 16, 0xF800, 0x7E0, 0x1F,
     [](uint32_t p) { return (r8(p) >> 3) << 11 | (g8(p) >> 2) << 5 | b8(p) >> 3; }},
    {"bgr565", convert_row_bgr565, 16, 0x1F, 0x7E0, 0xF800,
     [](uint32_t p) { return (b8(p) >> 3) << 11 | (g8(p) >> 2) << 5 | r8(p) >> 3; }},
    {"rgb555", convert_row_rgb555, 16, 0x7C00, 0x3E0, 0x1F,
     [](uint32_t p) { return (r8(p) >> 3) << 10 | (g8(p) >> 3) << 5 | b8(p) >> 3; }},
    {"bgr555", convert_row_bgr555, 16, 0x1F, 0x3E0, 0x7C00,
     [](uint32_t p) { return (b8(p) >> 3) << 10 | (g8(p) >> 3) << 5 | r8(p) >> 3; }},
};

uint32_t bytes_per_pixel(const Format& f) { return f.bits / 8; }

// The target value stored at pixel i of a converted row, read back little-endian.
uint32_t read_target(const std::vector<unsigned char>& row, const Format& f, int32_t i) {
  uint32_t v = 0;
  for (uint32_t b = 0; b < bytes_per_pixel(f); ++b) v |= uint32_t{row[i * bytes_per_pixel(f) + b]} << (8 * b);
  return v;
}

std::vector<unsigned char> convert(const Format& f, const std::vector<uint32_t>& src, int32_t count) {
  // A guard of sentinel bytes after the row shows that nothing past it is written.
  std::vector<unsigned char> row(static_cast<size_t>(count) * bytes_per_pixel(f) + 16, 0xCD);
  f.convert(src.data(), row.data(), count);
  return row;
}
}  // namespace

TEST(Convert, EveryConverterMatchesItsFormulaForCounts0To67) {
  std::mt19937 rng(12345);
  for (const Format& f : formats) {
    for (int32_t count = 0; count <= 67; ++count) {
      std::vector<uint32_t> src(static_cast<size_t>(count) + 1);
      for (auto& p : src) p = rng() & 0xFFFFFF;
      if (count > 0) src[0] = 0xFFFFFF;  // white
      const auto row = convert(f, src, count);
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(read_target(row, f, i), f.pixel(src[i])) << f.name << " count " << count << " pixel " << i;
      for (size_t b = static_cast<size_t>(count) * bytes_per_pixel(f); b < row.size(); ++b)
        ASSERT_EQ(row[b], 0xCD) << f.name << " wrote past pixel " << count;
    }
  }
}

TEST(Convert, WorkedExamples) {
  const std::vector<uint32_t> white{0xFFFFFF}, dim{0x080404}, mixed{0x112233};
  EXPECT_EQ(read_target(convert(formats[4], white, 1), formats[4], 0), 0xFFFFu);
  EXPECT_EQ(read_target(convert(formats[6], white, 1), formats[6], 0), 0x7FFFu);
  EXPECT_EQ(read_target(convert(formats[4], dim, 1), formats[4], 0), 0x0820u);
  EXPECT_EQ(read_target(convert(formats[6], dim, 1), formats[6], 0), 0x0400u);
  EXPECT_EQ(read_target(convert(formats[1], mixed, 1), formats[1], 0), 0x332211u);
  const auto bgr = convert(formats[3], mixed, 1);
  EXPECT_EQ((std::vector<int>{bgr[0], bgr[1], bgr[2]}), (std::vector<int>{0x11, 0x22, 0x33}));
  const auto rgb = convert(formats[2], mixed, 1);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0x33, 0x22, 0x11}));
  // Red-low 5-5-5 puts red in the low five bits.
  EXPECT_EQ(read_target(convert(formats[7], std::vector<uint32_t>{0xF80000}, 1), formats[7], 0), 0x1Fu);
}

TEST(Convert, SelectionMatchesMasksExactly) {
  for (const Format& f : formats) EXPECT_EQ(select_row_converter(f.bits, f.red, f.green, f.blue), f.convert) << f.name;
  EXPECT_EQ(select_row_converter(32, 0xFF00, 0xFF00, 0xFF), nullptr);
  EXPECT_EQ(select_row_converter(15, 0x7C00, 0x3E0, 0x1F), nullptr);
  EXPECT_EQ(select_row_converter(8, 0, 0, 0), nullptr);
  EXPECT_EQ(select_row_converter(24, 0xF800, 0x7E0, 0x1F), nullptr);
}
