// SPDX-License-Identifier: MIT
// Rounding to the nearest integer, ties to even, without a library call in the common case.
#pragma once
#include <cmath>
#include <cstdint>

// 1.5 x 2^52: added to a double well inside +-2^51 it leaves no bits below the unit, so the
// addition's own round-to-nearest rounds to a whole number, ties to even, and the low bits of the
// sum hold that number as an integer. Needs the default rounding mode, which start-up sets.
constexpr double round_even_shift = 6755399441055744.0;

// v rounded to the nearest integer, ties to even, for |v| < 2^31, without a library call.
inline int32_t to_int_even(double v) { return static_cast<int32_t>((v + round_even_shift) - round_even_shift); }

// v rounded to the nearest integer, ties to even, as a double: nearbyint in the default rounding
// mode without a library call, apart from the sign of a zero result. Outside +-2^51 (and for
// infinities and NaN) nearbyint itself is called.
inline double round_even(double v) {
  if (!(std::fabs(v) < 0x1p51)) return std::nearbyint(v);
  return (v + round_even_shift) - round_even_shift;
}
