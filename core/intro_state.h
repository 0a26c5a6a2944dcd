// SPDX-License-Identifier: MIT
// The intro's own scalars, read by the parts that draw (the centre, the ring's angles) and by the
// frame clock (the frame-rate line's count and stamp).
#pragma once
#include <cstdint>

// Start-up and frame-loop scalars; zero before start-up.
struct IntroState {
  int32_t center_x;
  int32_t center_y;
  double cyl_rot_x;
  double cyl_rot_y;
  double cyl_rot_z;
  int32_t frame_count;
  double fps_stamp;
};
extern IntroState intro;
