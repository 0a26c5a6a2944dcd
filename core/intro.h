// The intro core: start-up, the frame loop, the frame buffers and primitives, the clock, the
// random source and the frame-rate line.
#pragma once
#include <cstdint>

constexpr int32_t screen_width = 640;
constexpr int32_t screen_height = 480;
constexpr int32_t screen_pixels = screen_width * screen_height;

// 0x00RRGGBB true colours, presented once per frame.
alignas(64) extern uint32_t FrameBuffer[screen_pixels];
// Gradient palette indices, resolved into FrameBuffer once per frame.
alignas(64) extern int32_t IndexBuffer[screen_pixels];

void frame_clear();
void disc_fill(int32_t cx, int32_t cy, int32_t r, int32_t red, int32_t green, int32_t blue);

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

// The frame loop split so that the headless renderer runs the same steps as the program:
// the tables of start-up, the composition of one frame up to what is presented, and the end of
// the frame after presenting.
void intro_tables_init();
void intro_frame_compose();
void intro_frame_finish();

// The whole program: start-up, display, music, splash and the endless frame loop.
[[noreturn]] void intro_main();

// Seconds since an arbitrary origin, monotonic.
double clock_seconds();

// Uniform in [0, 1): k / 32768 for k = 0..32767, the same sequence on every run.
double random_unit();
struct RandomState {
  uint32_t state;
};
extern RandomState random_source;
constexpr RandomState random_initial{1};

// The frame-rate line: the decimal count followed by CR LF, on standard output.
// fps_line_format writes the text into out (at least 14 bytes) and returns its length.
int32_t fps_line_format(int32_t count, char* out);
void fps_line_write(int32_t count);
