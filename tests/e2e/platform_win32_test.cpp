// SPDX-License-Identifier: MIT
// The Windows platform services under Wine: the clock and its fallback to the tick count, the
// frame clock's sleep, the frame-rate line through the standard output handle. The e2e script
// runs this with standard output redirected to a file and checks the bytes.
#include "core/platform_win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/fps.h"
#include "core/platform.h"
#include "tests/support/sleep_check.h"

namespace {
BOOL WINAPI no_counter(LARGE_INTEGER*) { return FALSE; }
BOOL WINAPI zero_frequency(LARGE_INTEGER* f) {
  f->QuadPart = 0;
  return TRUE;
}
int frequency_queries;
BOOL WINAPI calls_noted(LARGE_INTEGER* f) {
  ++frequency_queries;
  return QueryPerformanceFrequency(f);
}

class Win32ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { win32_clock = win32_clock_initial; }
  void TearDown() override { win32_clock = win32_clock_initial; }
};
}  // namespace

TEST_F(Win32ClockTest, PerformanceCounterIsAskedOnceAndKept) {
  win32_clock.query_frequency = calls_noted;
  frequency_queries = 0;
  const double a = clock_seconds();
  Sleep(50);
  const double b = clock_seconds();
  EXPECT_EQ(win32_clock.mode, 2);
  EXPECT_EQ(frequency_queries, 1);
  EXPECT_GE(b - a, 0.045);
  EXPECT_LT(b - a, 1.0);
}

TEST_F(Win32ClockTest, FallsBackToTheTickCountForGood) {
  for (auto failing : {no_counter, zero_frequency}) {
    win32_clock = win32_clock_initial;
    win32_clock.query_frequency = failing;
    const double before = static_cast<double>(GetTickCount()) * 0.001;
    const double t = clock_seconds();
    const double after = static_cast<double>(GetTickCount()) * 0.001;
    EXPECT_EQ(win32_clock.mode, 1);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // Whole milliseconds, scaled as the tick count is: t * 1000 need not be exact, this is.
    EXPECT_EQ(t, std::round(t * 1000) * 0.001) << "not whole milliseconds";
    // A counter that would answer now is not asked again.
    win32_clock.query_frequency = calls_noted;
    frequency_queries = 0;
    clock_seconds();
    EXPECT_EQ(frequency_queries, 0);
    EXPECT_EQ(win32_clock.mode, 1);
  }
}

TEST(Win32Sleep, EndsAtTheTimeAskedNotBefore) { expect_sleep_until_keeps_time(); }

// The lines go through the standard output handle as it is at start-up, byte for byte; without
// one every write fails quietly.
TEST(Win32Output, FrameRateLinesThroughTheStandardOutputHandle) {
  char dir[MAX_PATH], path[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
  ASSERT_NE(GetTempFileNameA(dir, "fps", 0, path), 0u);
  HANDLE file =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  platform_output_open();
  fps_line_write(60);
  fps_line_write(0);
  fps_line_write(-7);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  platform_output_open();
  EXPECT_EQ(platform_output_write("lost", 4), -1);
  fps_line_write(5);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  platform_output_open();

  char got[64] = {};
  DWORD n = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ASSERT_NE(ReadFile(file, got, sizeof got - 1, &n, nullptr), 0);
  CloseHandle(file);
  DeleteFileA(path);
  EXPECT_EQ(std::string(got, n), "60\r\n0\r\n-7\r\n");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
