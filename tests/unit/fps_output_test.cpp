// SPDX-License-Identifier: MIT
// The frame-rate line on the real standard output: file descriptor 1 pointed at a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/fps.h"
#include "core/platform.h"

namespace {
class FpsOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    ASSERT_GE(saved_, 0);
    ASSERT_EQ(pipe(ends_), 0);
    ASSERT_GE(dup2(ends_[1], STDOUT_FILENO), 0);
    close(ends_[1]);
    platform_output_open();
  }
  void TearDown() override {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    if (ends_[0] >= 0) close(ends_[0]);
  }
  // Everything written so far; fd 1 is closed first so that the read ends.
  std::string written() {
    close(STDOUT_FILENO);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(ends_[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
    return all;
  }
  int saved_ = -1;
  int ends_[2] = {-1, -1};
};
}  // namespace

TEST_F(FpsOutput, LinesGoToFileDescriptorOne) {
  fps_line_write(60);
  fps_line_write(0);
  fps_line_write(-12);
  EXPECT_EQ(written(), "60\r\n0\r\n-12\r\n");
}

// A write that cannot go on is given up at once: a full pipe that would block is not waited for
// and nothing is written later in its place.
TEST_F(FpsOutput, AFailedWriteIsAbandoned) {
  ASSERT_EQ(fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  size_t filled = 0;
  // Filled to the last byte.
  for (ssize_t n; (n = write(STDOUT_FILENO, block.data(), block.size())) > 0;) filled += static_cast<size_t>(n);
  while (write(STDOUT_FILENO, "x", 1) == 1) ++filled;
  fps_line_write(60);
  EXPECT_EQ(written(), std::string(filled, 'x'));
}

// A reader that went away fails the write and the program goes on.
TEST_F(FpsOutput, AClosedReaderDoesNotEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the child writes into the broken pipe; this process reports on its own output.
  const int broken = dup(STDOUT_FILENO);
  dup2(saved_, STDOUT_FILENO);
  close(ends_[0]);
  ends_[0] = -1;
  EXPECT_EXIT(
      {
        dup2(broken, STDOUT_FILENO);
        platform_output_open();
        fps_line_write(60);
        fps_line_write(61);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  close(broken);
}
