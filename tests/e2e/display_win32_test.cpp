// The DirectDraw screen under Wine's X11 display: run by the Wine e2e script with
// QUOR_EXPECT_BITS set to the mode the presenter should take on that X server (32 on a 24-bit
// server; 24 on a 16-bit one, where Wine refuses 32 bits and emulates 24).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/screen.h"

namespace {
struct Layout {
  uint32_t bits, red, green, blue;
  RowConverter converter;
};
constexpr Layout xrgb32{32, 0xFF0000, 0xFF00, 0xFF, convert_row_xrgb32};
constexpr Layout rgb24{24, 0xFF0000, 0xFF00, 0xFF, convert_row_rgb24};
constexpr Layout rgb565{16, 0xF800, 0x7E0, 0x1F, convert_row_rgb565};

const Layout* expected_layout() {
  const char* bits = std::getenv("QUOR_EXPECT_BITS");
  const std::string b = bits != nullptr ? bits : "";
  return b == "32" ? &xrgb32 : b == "24" ? &rgb24 : b == "16" ? &rgb565 : nullptr;
}

void expect_format(const Layout& want) {
  ScreenPixelFormat format{};
  ASSERT_GE(screen_pixel_format_get(display.primary_surface, &format), 0);
  EXPECT_NE(format.flags & screen_format_rgb, 0u);
  EXPECT_EQ(format.bit_count, want.bits);
  EXPECT_EQ(format.red_mask, want.red);
  EXPECT_EQ(format.green_mask, want.green);
  EXPECT_EQ(format.blue_mask, want.blue);
  EXPECT_EQ(display.row_converter, want.converter);
}

// Presents a frame of one colour through the presenter, then reads the front buffer back: the
// pixel at the centre holds the colour in the display's own format.
void expect_presented(const Layout& want, uint32_t colour) {
  static uint32_t frame[640 * 480];
  for (uint32_t& p : frame) p = colour;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(display_update(frame), 1) << "frame " << i;
  ASSERT_NE(display.app_active, 0) << "the fullscreen window never became active";

  uint32_t converted = 0;
  want.converter(&colour, &converted, 1);
  void* pixels = nullptr;
  int32_t pitch = 0;
  ASSERT_GE(screen_surface_lock(display.primary_surface, &pixels, &pitch), 0);
  EXPECT_GE(pitch, static_cast<int32_t>(640 * want.bits / 8));
  uint32_t shown = 0;
  const auto* row = static_cast<const unsigned char*>(pixels) + static_cast<ptrdiff_t>(pitch) * 240;
  std::memcpy(&shown, row + 320 * want.bits / 8, want.bits / 8);
  screen_surface_unlock(display.primary_surface, pixels);
  EXPECT_EQ(shown, converted) << std::hex << "colour 0x" << colour;
}
}  // namespace

TEST(DisplayWin32, OpensTheDeepestModeOnOffer) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr) << "QUOR_EXPECT_BITS must be 32, 24 or 16";
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  ASSERT_NE(display.back_buffer, nullptr);
  expect_format(*want);
  if (want->bits < 32) {
    EXPECT_LT(screen_mode_set(display.direct_draw, 640, 480, 32), 0) << "32 bits on offer after all";
  }
}

TEST(DisplayWin32, PresentsOnceActivated) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr);
  ASSERT_NE(display.primary_surface, nullptr) << "needs the display opened above";
  expect_presented(*want, 0x00336699);
}

TEST(DisplayWin32, SixteenBitModeIsFiveSixFive) {
  // The same backend in the 16-bit mode, wherever the chain stopped: a new flip chain in the
  // new mode, its format, its converter and a presented frame.
  ASSERT_NE(display.primary_surface, nullptr) << "needs the display opened above";
  screen_surfaces_release(display.primary_surface);
  display.primary_surface = nullptr;
  ASSERT_GE(screen_mode_set(display.direct_draw, 640, 480, 16), 0);
  display.primary_surface = screen_primary_create(display.direct_draw, 2);
  ASSERT_NE(display.primary_surface, nullptr);
  display.back_buffer = screen_back_buffer_get(display.primary_surface);
  ASSERT_NE(display.back_buffer, nullptr);
  ScreenPixelFormat format{};
  ASSERT_GE(screen_pixel_format_get(display.primary_surface, &format), 0);
  display.row_converter = select_row_converter(format.bit_count, format.red_mask, format.green_mask, format.blue_mask);
  expect_format(rgb565);
  expect_presented(rgb565, 0x00F0C030);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
