// SPDX-License-Identifier: MIT
// The fullscreen presenter and the row converters.
#pragma once
#include <cstdint>

// Converts count 0x00RRGGBB pixels into the display's format at dst, packed, little-endian.
using RowConverter = void (*)(const uint32_t* src, void* dst, int32_t count);

void convert_row_xrgb32(const uint32_t* src, void* dst, int32_t count);
void convert_row_xbgr32(const uint32_t* src, void* dst, int32_t count);
void convert_row_rgb24(const uint32_t* src, void* dst, int32_t count);
void convert_row_bgr24(const uint32_t* src, void* dst, int32_t count);
void convert_row_rgb565(const uint32_t* src, void* dst, int32_t count);
void convert_row_bgr565(const uint32_t* src, void* dst, int32_t count);
void convert_row_rgb555(const uint32_t* src, void* dst, int32_t count);
void convert_row_bgr555(const uint32_t* src, void* dst, int32_t count);

// The converter whose bit count and masks equal the given ones exactly, or null.
RowConverter select_row_converter(uint32_t bit_count, uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask);

struct DisplayState {
  int32_t app_active;  // 1 from an activation to a deactivation; frames are presented only then
  int32_t display_width;
  int32_t display_height;
  RowConverter row_converter;
  int32_t refresh_rate;  // Hz of the mode taken, as asked of the display; 0 when none was named
  uint32_t flip_count;   // flips since open: the frame loop's sign that a picture was shown
};
extern DisplayState display;

// The rate the exclusive mode is taken at: the frame clock's where the display offers it, else
// the nearest offered (the higher of two as near: it can show every frame); 0 when none is named.
constexpr int32_t display_refresh_wanted = 60;
int32_t display_refresh_choose(const int32_t* rates, int32_t count);

// 1 when the display is ready, 0 on any failure (what was made stays in place).
int32_t display_open(const char* title, int32_t width, int32_t height);
// After a failed display_open, what failed in a few words ("no display found", "the display
// refused the mode ..."); null after one that succeeded.
extern const char* display_open_failure;
// Takes the display's events first: Escape or a close request gives the display back and ends
// the process with status 0. 1 when presented or skipped while inactive, 0 when the screen had no
// surface for the frame.
int32_t display_update(const uint32_t* frame);
// display_update for the frame clock: true when the picture reached the screen, false when it
// was skipped or lost.
bool display_present(const uint32_t* frame);
void display_close();
