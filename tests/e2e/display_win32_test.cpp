// The DirectDraw screen under Wine's X11 display: run by the Wine e2e script with
// QUOR_EXPECT_BITS set to the mode the presenter should take on that X server and Wine setting
// (32 on a 24-bit server; on a 16-bit one 24, which Wine emulates, or 16 when Wine offers only
// the server's own mode). Prints the answer of every mode of the chain.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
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

// A new flip chain in the mode of `bits`, with its format and converter.
void reopen_chain(int32_t bits) {
  if (display.primary_surface != nullptr) screen_surfaces_release(display.primary_surface);
  display.primary_surface = nullptr;
  display.back_buffer = nullptr;
  ASSERT_GE(screen_mode_set(display.direct_draw, 640, 480, bits, 0), 0);
  display.primary_surface = screen_primary_create(display.direct_draw, 2);
  ASSERT_NE(display.primary_surface, nullptr);
  display.back_buffer = screen_back_buffer_get(display.primary_surface);
  ASSERT_NE(display.back_buffer, nullptr);
  ScreenPixelFormat format{};
  ASSERT_GE(screen_pixel_format_get(display.primary_surface, &format), 0);
  display.row_converter = select_row_converter(format.bit_count, format.red_mask, format.green_mask, format.blue_mask);
}
}  // namespace

TEST(DisplayWin32, OpensTheDeepestModeOnOffer) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr) << "QUOR_EXPECT_BITS must be 32, 24 or 16";
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  ASSERT_NE(display.back_buffer, nullptr);
  expect_format(*want);
  // The rate taken is the one the presenter chose from those named for the mode.
  int32_t rates[64];
  const int32_t count = screen_mode_rates(display.direct_draw, 640, 480, static_cast<int32_t>(want->bits), rates, 64);
  std::printf("rates of 640x480x%u:", want->bits);
  for (int32_t i = 0; i < count; ++i) std::printf(" %d", rates[i]);
  std::printf("; taken at %d\n", display.refresh_rate);
  EXPECT_EQ(display.refresh_rate, display_refresh_choose(rates, count));
  EXPECT_EQ(screen_saver_active(), FALSE) << "the screen saver stays on while the intro runs";
}

TEST(DisplayWin32, PresentsOnceActivated) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr);
  ASSERT_NE(display.primary_surface, nullptr) << "needs the display opened above";
  expect_presented(*want, 0x00336699);
}

// The chain as the presenter met it, on the same object at the same cooperative level: every
// mode deeper than the one taken is refused, the one taken is granted. The modes below it are
// printed too.
TEST(DisplayWin32, ModeChainStopsAtTheModeTaken) {
  const Layout* want = expected_layout();
  ASSERT_NE(want, nullptr);
  ASSERT_NE(display.primary_surface, nullptr) << "needs the display opened above";
  screen_surfaces_release(display.primary_surface);
  display.primary_surface = nullptr;
  display.back_buffer = nullptr;
  for (const int32_t bits : {32, 24, 16}) {
    const int32_t result = screen_mode_set(display.direct_draw, 640, 480, bits, 0);
    std::printf("mode 640x480x%d: %s (0x%08lx)\n", bits, result < 0 ? "refused" : "granted",
                static_cast<unsigned long>(static_cast<uint32_t>(result)));
    if (bits > static_cast<int32_t>(want->bits)) {
      EXPECT_LT(result, 0) << bits << " bits on offer after all";
    } else if (bits == static_cast<int32_t>(want->bits)) {
      EXPECT_GE(result, 0) << bits << " bits refused";
    }
  }
  reopen_chain(static_cast<int32_t>(want->bits));
  expect_format(*want);
}

TEST(DisplayWin32, SixteenBitModeIsFiveSixFive) {
  // The same backend in the 16-bit mode, wherever the chain stopped: its format, its converter
  // and a presented frame.
  ASSERT_NE(display.primary_surface, nullptr) << "needs the display opened above";
  reopen_chain(16);
  expect_format(rgb565);
  expect_presented(rgb565, 0x00F0C030);
}

TEST(DisplayWin32, CloseGivesTheScreenBack) {
  ASSERT_NE(display.direct_draw, nullptr) << "needs the display opened above";
  display_close();
  EXPECT_EQ(display.primary_surface, nullptr);
  EXPECT_EQ(display.direct_draw, nullptr);
  EXPECT_EQ(display.ddraw_module, nullptr);
  EXPECT_EQ(screen_saver_active(), TRUE);
  const DEVMODEA now = current_mode();
  EXPECT_EQ(now.dmBitsPerPel, desktop_mode.dmBitsPerPel);
  EXPECT_EQ(now.dmPelsWidth, desktop_mode.dmPelsWidth);
  EXPECT_EQ(now.dmPelsHeight, desktop_mode.dmPelsHeight);
  EXPECT_FALSE(IsWindow(static_cast<HWND>(display.window)));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  desktop_mode = current_mode();
  std::printf("desktop %lux%lu at %lu bits\n", desktop_mode.dmPelsWidth, desktop_mode.dmPelsHeight,
              desktop_mode.dmBitsPerPel);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
  const int result = RUN_ALL_TESTS();
  // Whatever failed above, the screen goes back before the process ends.
  if (display.direct_draw != nullptr) display_close();
  std::fflush(stdout);
  return result;
}
