// SPDX-License-Identifier: MIT
// The splash: the logo fading in and out for eight seconds, every channel capped at a level.
// The program's own splash loop (splash_run) is declared with the program, in core/intro.h.
#pragma once
#include <cstdint>

constexpr double splash_seconds = 8.0;
// Draws the logo into FrameBuffer with its top-left corner 9 rows below (x, y), every channel
// capped at level; logo column 0 is not drawn.
void logo_draw(int32_t x, int32_t y, int32_t level);
// The cap after one pass of the fade at t seconds into the splash, given the cap before it.
int32_t splash_level_next(int32_t level, double t);
// The cap of the picture presented at t seconds by a splash that presents 60 pictures a second.
int32_t splash_level_at(double t);
