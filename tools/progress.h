// SPDX-License-Identifier: MIT
// The tools' progress bar on standard error: "[####....]  40%", redrawn in place whenever the
// whole percentage changes, ended with a newline when the work is done.
#pragma once
#include <cstdint>
#include <cstdio>

class Progress {
 public:
  // shown: whether to draw at all (the callers draw on a terminal only).
  Progress(bool shown, int64_t total) : shown_(shown && total > 0), total_(total) {}

  void update(int64_t done) {
    if (!shown_) return;
    const int64_t percent = done * 100 / total_;
    if (percent == shown_percent_) return;
    shown_percent_ = percent;
    constexpr int width = 40;
    const int64_t filled = done * width / total_;
    char bar[width + 1];
    for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r[%s] %3lld%%", bar, static_cast<long long>(percent));
    if (done == total_) std::fputc('\n', stderr);
  }

 private:
  bool shown_;
  int64_t total_;
  int64_t shown_percent_ = -1;
};
