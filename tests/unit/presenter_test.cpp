// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "tests/support/screen_fake.h"

namespace {
class Presenter : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_screen = FakeScreen{};
    display = DisplayState{};
  }
  static int calls(const char* name) {
    int n = 0;
    for (const auto& c : fake_screen.calls) n += c == name;
    return n;
  }
  static std::vector<uint32_t> frame() {
    std::vector<uint32_t> f(640 * 480);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    return f;
  }
};
}  // namespace

TEST(RefreshRule, SixtyHzOrTheNearestNamedRate) {
  struct Case {
    std::vector<int32_t> rates;
    int32_t chosen;  // 0: the rate is left to the display
  };
  const Case cases[] = {
      {{}, 0},
      {{0}, 0},  // a mode whose rate is not known names none
      {{-60, 0}, 0},
      {{120, 85, 75, 60, 50}, 60},
      {{120, 85, 75}, 75},
      {{50, 72, 120}, 50},
      {{50, 70}, 70},  // as near as each other: the higher shows every frame
      {{70, 50}, 70},
      {{0, 144}, 144},
  };
  for (const Case& c : cases)
    EXPECT_EQ(display_refresh_choose(c.rates.data(), static_cast<int32_t>(c.rates.size())), c.chosen)
        << testing::PrintToString(c.rates);
}

TEST_F(Presenter, OpensWithTheRefreshRuleAndKeepsTheRateTaken) {
  fake_screen.rates = {85, 75, 120};
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(fake_screen.title, "Quor");
  EXPECT_EQ(fake_screen.width, 640);
  EXPECT_EQ(fake_screen.height, 480);
  EXPECT_EQ(display.refresh_rate, 75);
  EXPECT_EQ(display.display_width, 640);
  EXPECT_EQ(display.display_height, 480);
  EXPECT_EQ(display_open_failure, nullptr);
}

TEST_F(Presenter, PicksTheConverterOfTheReportedFormat) {
  struct Case {
    ScreenPixelFormat format;
    RowConverter converter;  // null: no converter, and the open is refused
  };
  const Case cases[] = {
      {{32, 0xFF0000, 0xFF00, 0xFF}, convert_row_xrgb32},
      {{32, 0xFF, 0xFF00, 0xFF0000}, convert_row_xbgr32},
      {{24, 0xFF0000, 0xFF00, 0xFF}, convert_row_rgb24},
      {{24, 0xFF, 0xFF00, 0xFF0000}, convert_row_bgr24},
      {{16, 0xF800, 0x7E0, 0x1F}, convert_row_rgb565},
      {{16, 0x1F, 0x7E0, 0xF800}, convert_row_bgr565},
      {{16, 0x7C00, 0x3E0, 0x1F}, convert_row_rgb555},
      {{16, 0x1F, 0x3E0, 0x7C00}, convert_row_bgr555},
      {{32, 0xFF00, 0xFF00, 0xFF}, nullptr},
      {{8, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    fake_screen.format = c.format;
    EXPECT_EQ(display_open("Quor", 640, 480), c.converter != nullptr ? 1 : 0) << c.format.bit_count;
    EXPECT_EQ(display.row_converter, c.converter) << c.format.bit_count;
    // What the program then says.
    if (c.converter == nullptr) {
      EXPECT_STREQ(display_open_failure, "the display's pixel format is none the intro converts to");
    } else {
      EXPECT_EQ(display_open_failure, nullptr);
    }
  }
}

TEST_F(Presenter, RefusedOpenFailsAndLeavesTheScreenAsItIs) {
  fake_screen.open_fails = true;
  fake_screen.open_failure = "the display refused the mode";
  EXPECT_EQ(display_open("Quor", 640, 480), 0);
  // Nothing undone: the program ends at once, and the screen goes back with the process.
  EXPECT_EQ(fake_screen.calls, std::vector<std::string>{"open"});
  EXPECT_EQ(display.row_converter, nullptr);
  // The backend's reason is what the program says.
  EXPECT_STREQ(display_open_failure, "the display refused the mode");
}

TEST_F(Presenter, InactiveFramesAreSkippedUntilActivation) {
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  const auto f = frame();
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_FALSE(display_present(f.data()));
  EXPECT_EQ(calls("present"), 0);
  fake_screen.events = {ScreenEvent::activated};
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_EQ(calls("present"), 1);
  EXPECT_TRUE(display_present(f.data()));
  // Events are taken in order before the frame: the last one here leaves the display inactive.
  fake_screen.events = {ScreenEvent::activated, ScreenEvent::deactivated};
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_FALSE(display_present(f.data()));
  EXPECT_EQ(calls("present"), 2);
  // The frame loop tells a picture shown from one skipped by the flips counted.
  EXPECT_EQ(display.flip_count, 2u);
  EXPECT_EQ(display.app_active, 0);
}

TEST_F(Presenter, ConvertsEveryRowWithTheSurfacesPitch) {
  fake_screen.format = {16, 0xF800, 0x7E0, 0x1F};
  fake_screen.pitch = 640 * 2 + 24;
  fake_screen.events = {ScreenEvent::activated};
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  const auto f = frame();
  ASSERT_TRUE(display_present(f.data()));
  for (int y : {0, 1, 240, 479}) {
    const unsigned char* row = fake_screen.surface.data() + y * fake_screen.pitch;
    for (int x : {0, 1, 638, 639}) {
      const uint32_t p = f[y * 640 + x];
      const uint32_t want = ((p >> 8) & 0xF800) | ((p >> 5) & 0x7E0) | ((p >> 3) & 0x1F);
      EXPECT_EQ(row[2 * x] | row[2 * x + 1] << 8, static_cast<int>(want)) << y << "," << x;
    }
    for (int b = 1280; b < fake_screen.pitch; ++b) EXPECT_EQ(row[b], 0xAB) << "pitch padding written on row " << y;
  }
}

TEST_F(Presenter, FrameWithoutASurfaceIsLost) {
  fake_screen.events = {ScreenEvent::activated};
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  fake_screen.surface_fails = true;
  const auto f = frame();
  EXPECT_EQ(display_update(f.data()), 0);
  EXPECT_FALSE(display_present(f.data()));
  EXPECT_EQ(display.flip_count, 0u);
  // The next frame tries again.
  fake_screen.surface_fails = false;
  EXPECT_TRUE(display_present(f.data()));
}

TEST_F(Presenter, EscapeAndCloseGiveTheScreenBackAndExitWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const ScreenEvent ending : {ScreenEvent::escape, ScreenEvent::close}) {
    const auto run = [ending] {
      fake_screen.on_close = [] { std::fputs("screen closed\n", stderr); };
      display_open("Quor", 640, 480);
      // What follows the ending is never taken: the frame is not looked at either.
      fake_screen.events = {ScreenEvent::activated, ending, ScreenEvent::deactivated};
      display_update(nullptr);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "screen closed");
  }
}
