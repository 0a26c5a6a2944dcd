// The intro core: start-up, the frame loop, the frame buffers and primitives, the clock, the
// random source and the frame-rate line.
#pragma once
#include <cmath>
#include <cstdint>
#include <string_view>

constexpr int32_t screen_width = 640;
constexpr int32_t screen_height = 480;
constexpr int32_t screen_pixels = screen_width * screen_height;

// 0x00RRGGBB true colours, presented once per frame.
alignas(64) extern uint32_t FrameBuffer[screen_pixels];
// Gradient palette indices, resolved into FrameBuffer once per frame.
alignas(64) extern int32_t IndexBuffer[screen_pixels];

void frame_clear();
void disc_fill(int32_t cx, int32_t cy, int32_t r, int32_t red, int32_t green, int32_t blue);

// Built-in assets: the stored forms and the working tables filled from them at start-up.
constexpr int32_t logo_width = 640;
constexpr int32_t logo_height = 325;
constexpr int32_t logo_palette_bytes = 768;
constexpr int32_t logo_image_bytes = logo_width * logo_height;
extern const uint8_t LogoPalette[logo_palette_bytes];  // red, green, blue per colour
extern const uint8_t LogoImage[logo_image_bytes];      // one palette index per pixel, top row first
constexpr int32_t asset_value_count = 4258;
// Font bits, blob / 25, star sprites: asset_value_count values, checked where they are defined.
extern const uint8_t AssetValues[];

extern int32_t LogoRed[256];
extern int32_t LogoGreen[256];
extern int32_t LogoBlue[256];
extern int32_t LogoPixels[logo_image_bytes];
// Glyph g is the character code 32 + g; [g][row][column], 1 = lit.
extern int32_t FontBits[64][8][8];
extern int32_t BlobSprite[11][11];  // 0..175
extern int32_t StarSprite5[5][5];   // 0..4
extern int32_t StarSprite4[4][4];   // 0..4

void logo_unpack();
void data_tables_load();

// The splash: the logo fading in and out for eight seconds, every channel capped at a level.
void splash_run();
void logo_draw(int32_t x, int32_t y, int32_t level);
constexpr double splash_seconds = 8.0;
// The cap after one pass of the fade at t seconds into the splash, given the cap before it.
int32_t splash_level_next(int32_t level, double t);
// The cap of the picture presented at t seconds by a splash that presents 60 pictures a second.
int32_t splash_level_at(double t);

// The opening disc wipe, drawn over the first 64 frames.
struct WipeState {
  int32_t wipe_radius;
  int32_t wipe_offset;
};
extern WipeState wipe;
void disc_wipe_step();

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
// Puts every part's state, the random source and both buffers back to their zero start, so that a
// second run in the same process repeats the first.
void intro_reset();
void intro_frame_compose();
void intro_frame_finish();

// The whole program: start-up, display, music, splash and the endless frame loop.
[[noreturn]] void intro_main();

// The frame clock: frame n falls due (n - 1) / 60 s after the loop starts, whatever the display
// refreshes at, so motion keeps its speed everywhere. One pass of the frame loop composes the
// frames due and presents the newest. A pass with none due presents the newest again where the
// flip waits for the display's refresh, and where it does not, sleeps until the next frame is due.
constexpr double frame_rate = 60.0;
// More frames due than this in one pass is a stall (a suspended machine, a lost focus): one frame
// is composed and the clock goes on from there instead of catching up.
constexpr int32_t frames_due_max = 4;
// Presents of one frame beyond what a refresh of up to 480 Hz gives: the flip does not wait.
constexpr int32_t present_repeat_max = 8;

struct FrameClock {
  double clock_base;        // clock_seconds at which frame 1 was due, moved by the phase keeping
  int64_t frames_composed;  // since the loop started
  double pass_stamp;        // clock_seconds at the start of the previous pass
  int32_t pass_frames;      // frames the previous pass composed
  int32_t repeat_count;     // presents of the newest frame after its first
  int32_t flip_waits;       // 1 until presents come back faster than any display refreshes
};
extern FrameClock frame_clock;

// What one pass does to the world; the program's are the clock, the frame steps and the display,
// the tests' a fake clock and a fake flip.
struct FramePassIo {
  double (*clock)();
  void (*sleep_until)(double t);
  void (*compose)();   // frame steps 1 to 13
  bool (*present)();   // frame step 14; true when a picture reached the screen
  void (*finish)();    // frame steps 15 to 17
  void (*fps_line)(int32_t count);
};

// Starts the clock at now: the first pass composes frame 1.
void frame_clock_start(double now);
// Frames due at now and not yet composed, at most frames_due_max + 1.
int32_t frame_clock_due(double now);
// One pass of the frame loop, with the frame-rate line (step 18) at its end.
void frame_pass(const FramePassIo& io);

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

// Seconds since an arbitrary origin, monotonic.
double clock_seconds();

struct RandomState {
  uint32_t state;
};
extern RandomState random_source;
constexpr RandomState random_initial{1};

// One step of the classic 15-bit linear congruential generator on the given state: the next k of
// 0..32767. A loop that draws once per scan line steps a local copy of random_source, so that
// the state stays in a register while the loop stores into the buffers.
inline uint32_t random_advance(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFFu;
}
// The next k from random_source, which is never reseeded.
inline uint32_t random_next() { return random_advance(random_source.state); }

// Uniform in [0, 1): k / 32768 for k = 0..32767, the same sequence on every run.
inline double random_unit() { return random_next() * 0.000030517578125; }

// The frame-rate line: the decimal count followed by CR LF, on standard output.
// fps_line_format writes the text into out (at least 14 bytes) and returns its length.
int32_t fps_line_format(int32_t count, char* out);
void fps_line_write(int32_t count);

// The three scroll texts, built at start-up from their pieces (assets/*_text.txt), and the
// horizontal scroller that shows ScrollerText at the top and the bottom of the screen.
// Positions in the texts count from 1.
constexpr int32_t cylinder_text_length = 1249;
constexpr int32_t mesh_text_length = 997;
constexpr int32_t scroller_text_length = 2105;
extern const std::string_view CylinderTextPieces[16];
extern const std::string_view MeshTextPieces[14];
extern const std::string_view ScrollerTextPieces[10];

struct TextState {
  char CylinderText[cylinder_text_length];  // upper case
  char MeshText[mesh_text_length];          // upper case
  char ScrollerText[scroller_text_length];  // as written
  int32_t scroller_pos;                     // first character of the visible window
  int32_t scroller_x;                       // left edge of that character's cell, -8..0
};
extern TextState texts;

inline std::string_view cylinder_text() { return {texts.CylinderText, cylinder_text_length}; }
inline std::string_view mesh_text() { return {texts.MeshText, mesh_text_length}; }
inline std::string_view scroller_text() { return {texts.ScrollerText, scroller_text_length}; }

// "a".."z" become capitals; every other byte stays.
constexpr char text_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
void cylinder_text_build();
void mesh_text_build();
// Also puts the scroller back to its start: position 1, x = 0.
void scroller_text_build();

// Draws text in capitals into FrameBuffer, its first 9-pixel cell at column x and its top at row
// y; glyph row j has the colour (r*j+60, g*j+60, b*j+60) and blackens the pixel below each lit one.
void text_draw(int32_t x, int32_t y, std::string_view text, int32_t r, int32_t g, int32_t b);
void scroller_step();

// The glyph feeds of the ring and the mesh: a glyph held as [row 1..8][column 1..9], column 9
// blank, handed out one column at a time from a text.
using FeedGlyph = int32_t[9][10];
// Glyph a = character code - 31 into rows and columns 1..8; a code without a glyph loads a blank.
void feed_glyph_load(FeedGlyph& glyph, int32_t a);
// After column 9, column 1 of the next character (pos counts from 1 and wraps after the last),
// whose glyph is loaded; otherwise just the next column.
void feed_column_next(FeedGlyph& glyph, int32_t& column, int32_t& pos, std::string_view text);
