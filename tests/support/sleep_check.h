// SPDX-License-Identifier: MIT
// The frame clock's sleep, checked alike on Linux and under Wine: platform_sleep_until ends at the
// time asked and never before it, and a time gone already returns at once.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include "core/platform.h"

inline void expect_sleep_until_keeps_time() {
  for (const double ahead : {-1.0, 0.0, 0.0005, 0.004, 0.0167}) {
    const double start = clock_seconds(), t = start + ahead;
    platform_sleep_until(t);
    const double now = clock_seconds();
    EXPECT_GE(now, t) << ahead;
    EXPECT_LT(now - std::max(t, start), 0.1) << ahead;
  }
}
