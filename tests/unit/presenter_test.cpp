#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "display/screen_null.h"

namespace {
class Presenter : public ::testing::Test {
 protected:
  void SetUp() override {
    null_screen = NullScreen{};
    display = DisplayState{};
  }
  static int calls(const char* name) {
    int n = 0;
    for (const auto& c : null_screen.calls) n += c == name;
    return n;
  }
  static std::vector<uint32_t> frame() {
    std::vector<uint32_t> f(640 * 480);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    return f;
  }
};
}  // namespace

TEST_F(Presenter, ModeChainFallsBackFrom32To24To16) {
  const std::pair<std::vector<int32_t>, int32_t> cases[] = {{{32, 24, 16}, 32}, {{24, 16}, 24}, {{16}, 16}};
  for (const auto& [modes, expected] : cases) {
    SetUp();
    null_screen.modes = modes;
    EXPECT_EQ(display_open("Quor", 640, 480), 1);
    EXPECT_EQ(null_screen.mode_bits, expected);
  }
  SetUp();
  null_screen.modes = {8};
  EXPECT_EQ(display_open("Quor", 640, 480), 0);
  EXPECT_EQ(calls("mode_set"), 3);
  EXPECT_EQ(calls("primary_create"), 0);
}

TEST_F(Presenter, ModeTakenAtSixtyHzOrTheNearestRate) {
  struct Case {
    std::vector<int32_t> rates;  // named for every bit count
    int32_t taken;               // the rate asked for and granted; 0: left to the display
  };
  const Case cases[] = {
      {{}, 0},
      {{0}, 0},  // a mode whose rate is not known names none
      {{120, 85, 75, 60, 50}, 60},
      {{120, 85, 75}, 75},
      {{50, 72, 120}, 50},
      {{50, 70}, 70},  // as near as each other: the higher shows every frame
      {{144}, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rates));
    SetUp();
    null_screen.rates = c.rates;
    ASSERT_EQ(display_open("Quor", 640, 480), 1);
    EXPECT_EQ(null_screen.mode_bits, 32);
    EXPECT_EQ(null_screen.mode_refresh, c.taken);
    EXPECT_EQ(display.refresh_rate, c.taken);
    EXPECT_EQ(calls("mode_set"), 1);
  }
  // A display that refuses the rate it named gives the mode at its own rate, at the same depth.
  SetUp();
  null_screen.rates = {50, 75};
  null_screen.rate_refused = true;
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(null_screen.mode_bits, 32);
  EXPECT_EQ(null_screen.mode_refresh, 0);
  EXPECT_EQ(display.refresh_rate, 0);
  EXPECT_EQ(calls("mode_set"), 2);
  // The rates are asked for each depth of the chain: only 16 bits offered, at 60 Hz.
  SetUp();
  null_screen.modes = {16};
  null_screen.rates = {85, 60};
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(null_screen.mode_bits, 16);
  EXPECT_EQ(null_screen.mode_refresh, 60);
  EXPECT_EQ(calls("mode_rates"), 3);
}

TEST_F(Presenter, SurfaceChainFallsBackAndNeedsABackBuffer) {
  null_screen.max_back_buffers = 1;
  EXPECT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(null_screen.back_buffers, 1);
  SetUp();
  null_screen.max_back_buffers = 0;  // a lone primary surface: no back buffer to attach
  EXPECT_EQ(display_open("Quor", 640, 480), 0);
  EXPECT_EQ(calls("primary_create"), 3);
  EXPECT_EQ(calls("back_buffer_get"), 1);
  SetUp();
  null_screen.max_back_buffers = -1;
  EXPECT_EQ(display_open("Quor", 640, 480), 0);
  EXPECT_EQ(calls("back_buffer_get"), 0);
}

TEST_F(Presenter, OpenFailsOnEachMissingPieceWithoutUndoing) {
  struct Case {
    const char* what;
    void (*arrange)();
    const char* last_call;
    const char* failure;  // what the program then says
  };
  const char* const odd_format = "the display's pixel format is none the intro converts to";
  const Case cases[] = {
      {"library", [] { null_screen.library_fails = true; }, "library_load", "no display found"},
      {"object", [] { null_screen.object_fails = true; }, "object_create", "no display found"},
      {"cooperative level", [] { null_screen.exclusive_fails = true; }, "cooperative_exclusive",
       "the display gave no window to take the screen with"},
      {"mode", [] { null_screen.modes = {8}; }, "mode_set", "the display refused the mode (at 32, 24 and 16 bits)"},
      {"surface", [] { null_screen.max_back_buffers = -1; }, "primary_create", "the display gave no surface to draw on"},
      {"pixel format", [] { null_screen.format_fails = true; }, "pixel_format_get", odd_format},
      {"palettized",
       [] {
         null_screen.format = {0, 8, 0, 0, 0};
       },
       "pixel_format_get", odd_format},
      {"odd masks",
       [] {
         null_screen.format = {screen_format_rgb, 32, 0xFF00, 0xFF00, 0xFF};
       },
       "pixel_format_get", odd_format},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(display_open("Quor", 640, 480), 0) << c.what;
    EXPECT_EQ(null_screen.calls.back(), c.last_call) << c.what;
    EXPECT_EQ(null_screen.saver_active, 1) << c.what;
    ASSERT_NE(display_open_failure, nullptr) << c.what;
    EXPECT_STREQ(display_open_failure, c.failure) << c.what;
  }
  // A display that opens afterwards leaves no reason standing.
  SetUp();
  EXPECT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(display_open_failure, nullptr);
}

TEST_F(Presenter, PicksTheConverterAndSwitchesTheSaverOff) {
  null_screen.format = {screen_format_rgb, 16, 0xF800, 0x7E0, 0x1F};
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  EXPECT_EQ(display.row_converter, convert_row_rgb565);
  EXPECT_EQ(null_screen.saver_active, 0);
  EXPECT_EQ(display.display_width, 640);
  EXPECT_EQ(display.display_height, 480);
}

TEST_F(Presenter, InactiveFramesAreSkippedUntilActivation) {
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  const auto f = frame();
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_EQ(calls("lock"), 0);
  null_screen.post(display_msg_activate_app, 1);
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_EQ(calls("flip"), 1);
  null_screen.post(display_msg_activate_app, 0);
  EXPECT_EQ(display_update(f.data()), 1);
  EXPECT_EQ(calls("flip"), 1);
  // The frame loop tells a picture shown from one skipped by the flips counted.
  EXPECT_EQ(display.flip_count, 1u);
}

TEST_F(Presenter, ConvertsEveryRowWithTheReturnedPitch) {
  null_screen.format = {screen_format_rgb, 16, 0xF800, 0x7E0, 0x1F};
  null_screen.pitch = 640 * 2 + 24;
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  display.app_active = 1;
  const auto f = frame();
  ASSERT_EQ(display_update(f.data()), 1);
  const std::vector<std::string> tail(null_screen.calls.end() - 4, null_screen.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"restore", "lock", "unlock", "flip"}));
  for (int y : {0, 1, 240, 479}) {
    const unsigned char* row = null_screen.surface.data() + y * null_screen.pitch;
    for (int x : {0, 1, 638, 639}) {
      const uint32_t p = f[y * 640 + x];
      const uint32_t want = ((p >> 8) & 0xF800) | ((p >> 5) & 0x7E0) | ((p >> 3) & 0x1F);
      EXPECT_EQ(row[2 * x] | row[2 * x + 1] << 8, static_cast<int>(want)) << y << "," << x;
    }
    for (int b = 1280; b < null_screen.pitch; ++b) EXPECT_EQ(row[b], 0xAB) << "pitch padding written on row " << y;
  }
}

TEST_F(Presenter, FailedLockDropsTheFrame) {
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  display.app_active = 1;
  null_screen.lock_fails = true;
  const auto f = frame();
  EXPECT_EQ(display_update(f.data()), 0);
  EXPECT_EQ(calls("unlock") + calls("flip"), 0);
  EXPECT_EQ(display.flip_count, 0u);
}

TEST_F(Presenter, WindowProcedure) {
  EXPECT_EQ(display_window_proc(nullptr, display_msg_activate_app, 1, 0), 0);
  EXPECT_EQ(display.app_active, 1);
  EXPECT_EQ(display_window_proc(nullptr, display_msg_set_cursor, 0, 0), 0);
  EXPECT_EQ(null_screen.cursor_hidden, 1);
  EXPECT_EQ(display_window_proc(nullptr, display_msg_key_down, 'A', 0), 0);
  EXPECT_EQ(display_window_proc(nullptr, 0x200, 0, 0), 7);  // default processing
  EXPECT_EQ(calls("default_proc"), 1);
}

TEST_F(Presenter, EscapeAndCloseRestoreTheDisplayAndExitWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (uint32_t key : {display_key_escape, display_key_escape | 0x100u}) {
    EXPECT_EXIT(
        {
          display_open("Quor", 640, 480);
          display_window_proc(nullptr, display_msg_key_down, key, 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EXIT(
      {
        display_open("Quor", 640, 480);
        null_screen.post(display_msg_close);
        display_update(nullptr);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Presenter, CloseReleasesInOrderAndTurnsTheSaverBackOn) {
  ASSERT_EQ(display_open("Quor", 640, 480), 1);
  null_screen.calls.clear();
  display_close();
  EXPECT_EQ(null_screen.calls, (std::vector<std::string>{"surfaces_release", "object_release", "window_destroy",
                                                         "library_free", "saver_set"}));
  EXPECT_EQ(null_screen.saver_active, 1);
  EXPECT_EQ(display.primary_surface, nullptr);
  EXPECT_EQ(display.direct_draw, nullptr);
  EXPECT_EQ(display.ddraw_module, nullptr);
}
