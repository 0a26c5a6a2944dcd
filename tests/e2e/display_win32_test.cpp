// SPDX-License-Identifier: MIT
// The Windows screen under Wine's X11 display: run by the Wine e2e script with QUOR_EXPECT_BITS
// set to the mode the presenter should take on that X server and Wine setting (32 on a 24-bit
// server; on a 16-bit one 24, which Wine emulates, or 16 when Wine offers only the server's own
// mode). What the display offers is asked of it directly (display_probe_win32.cpp) and printed:
// every mode of the chain, its flip chain and its rates.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "display_probe.h"

namespace {
struct Layout {
  int32_t bits;
  RowConverter converter;
};
constexpr Layout xrgb32{32, convert_row_xrgb32};
constexpr Layout rgb24{24, convert_row_rgb24};
constexpr Layout rgb565{16, convert_row_rgb565};

const Layout* expected_layout() {
  const char* bits = std::getenv("QUOR_EXPECT_BITS");
  const std::string b = bits != nullptr ? bits : "";
  return b == "32" ? &xrgb32 : b == "24" ? &rgb24 : b == "16" ? &rgb565 : nullptr;
}

// The desktop's mode before the presenter took the screen.
DEVMODEA desktop_mode;

DEVMODEA current_mode() {
  DEVMODEA mode{};
  mode.dmSize = sizeof mode;
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  return mode;
}

BOOL screen_saver_active() {
  BOOL active = -1;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  return active;
}

HWND quor_window() { return FindWindowA("Quor", "Quor"); }
}  // namespace

// The chain as the display answers it, before the presenter asks: every mode deeper than the one
// to be taken is refused, that one is granted with a flip chain; every mode granted has a format
// that a converter writes, as the presenter needs of whichever the chain stops at.
TEST(DisplayWin32, ModesOnOfferEndTheChainAtTheExpectedDepth) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr) << "QUOR_EXPECT_BITS must be 32, 24 or 16";
  ModeOffer offers[3];
  ASSERT_TRUE(display_modes_offered(640, 480, offers)) << "no exclusive display to probe";
  for (const ModeOffer& o : offers) {
    std::printf("mode 640x480x%d: %s", o.bits, o.granted ? "granted" : "refused");
    if (o.granted)
      std::printf(", %d back buffers, %u bits %06x %06x %06x", o.back_buffers, o.format.bit_count, o.format.red_mask,
                  o.format.green_mask, o.format.blue_mask);
    std::printf("\n");
    if (o.bits > want->bits) {
      EXPECT_FALSE(o.granted) << o.bits << " bits on offer after all";
    }
    if (o.bits == want->bits) {
      EXPECT_TRUE(o.granted) << o.bits << " bits refused";
      EXPECT_GT(o.back_buffers, 0) << "no flip chain at " << o.bits << " bits";
    }
    if (o.granted) {
      const RowConverter c =
          select_row_converter(o.format.bit_count, o.format.red_mask, o.format.green_mask, o.format.blue_mask);
      EXPECT_NE(c, nullptr) << "no converter for the " << o.bits << "-bit mode";
      if (o.bits == 16) {
        EXPECT_EQ(c, convert_row_rgb565) << "the 16-bit mode is not 5-6-5";
      }
    }
  }
  EXPECT_EQ(current_mode().dmBitsPerPel, desktop_mode.dmBitsPerPel) << "the probe left its mode behind";
}

TEST(DisplayWin32, OpensTheDeepestModeOnOfferAtTheChosenRate) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(display.row_converter, want->converter);
  const DEVMODEA now = current_mode();
  EXPECT_EQ(now.dmPelsWidth, 640u);
  EXPECT_EQ(now.dmPelsHeight, 480u);
  // The rate taken is the one the presenter's rule chose from those named for the mode.
  int32_t rates[64];
  const int32_t count = display_rates_named(640, 480, want->bits, rates, 64);
  std::printf("rates of 640x480x%d:", want->bits);
  for (int32_t i = 0; i < count; ++i) std::printf(" %d", rates[i]);
  std::printf("; taken at %d, the screen at %lu Hz\n", display.refresh_rate, now.dmDisplayFrequency);
  EXPECT_EQ(display.refresh_rate, display_refresh_choose(rates, count));
  EXPECT_EQ(screen_saver_active(), FALSE) << "the screen saver stays on while the intro runs";
  EXPECT_NE(quor_window(), nullptr) << "no window named Quor";
}

// Frames of one colour, flipped once the window is active; the screen's centre then shows the
// colour, as far as the X server's depth holds it (Wine converts what it shows to that).
TEST(DisplayWin32, PresentsOnceActivated) {
  ASSERT_NE(display.row_converter, nullptr) << "needs the display opened above";
  constexpr uint32_t colour = 0x00F0C030;
  static uint32_t frame[640 * 480];
  for (uint32_t& p : frame) p = colour;
  for (int i = 0; i < 30; ++i) ASSERT_EQ(display_update(frame), 1) << "frame " << i;
  ASSERT_NE(display.app_active, 0) << "the fullscreen window never became active";
  // Every update after the activation flipped: the first ones may have waited for it.
  EXPECT_GT(display.flip_count, 0u);
  const uint32_t flips = display.flip_count;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(display_present(frame)) << "frame " << i;
  EXPECT_EQ(display.flip_count, flips + 10);
  HDC screen = GetDC(nullptr);
  const COLORREF shown = GetPixel(screen, 320, 240);
  ReleaseDC(nullptr, screen);
  const bool deep = desktop_mode.dmBitsPerPel > 16;
  const uint32_t kept_rb = deep ? 0xFF : 0xF8, kept_g = deep ? 0xFF : 0xFC;
  EXPECT_EQ(GetRValue(shown) & kept_rb, (colour >> 16) & kept_rb) << std::hex << shown;
  EXPECT_EQ(GetGValue(shown) & kept_g, (colour >> 8) & kept_g) << std::hex << shown;
  EXPECT_EQ(GetBValue(shown) & kept_rb, colour & kept_rb) << std::hex << shown;
}

TEST(DisplayWin32, CloseGivesTheScreenBack) {
  ASSERT_NE(display.row_converter, nullptr) << "needs the display opened above";
  display_close();
  EXPECT_EQ(screen_saver_active(), TRUE);
  const DEVMODEA now = current_mode();
  EXPECT_EQ(now.dmBitsPerPel, desktop_mode.dmBitsPerPel);
  EXPECT_EQ(now.dmPelsWidth, desktop_mode.dmPelsWidth);
  EXPECT_EQ(now.dmPelsHeight, desktop_mode.dmPelsHeight);
  EXPECT_EQ(quor_window(), nullptr) << "the window outlived the close";
  display.row_converter = nullptr;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  desktop_mode = current_mode();
  std::printf("desktop %lux%lu at %lu bits\n", desktop_mode.dmPelsWidth, desktop_mode.dmPelsHeight,
              desktop_mode.dmBitsPerPel);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
  const int result = RUN_ALL_TESTS();
  // Whatever failed above, the screen goes back before the process ends.
  if (display.row_converter != nullptr) display_close();
  std::fflush(stdout);
  return result;
}
