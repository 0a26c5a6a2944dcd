// SPDX-License-Identifier: MIT
// quor-logo: draws the splash logo, "QUOR" in chrome letters, as a 640x325 8-bit indexed PNG.
//
// The splash fades by capping every channel, so the picture is built as a brightness field: palette
// index i is a colour whose brightest channel is about i. Shadow, halo and outlines live in the low
// indices and surface first; the chrome body spreads over the middle; rims, the horizon line and
// the glints sit at the top and arrive last. Only exact arithmetic and square roots are used, so
// the same build writes the same bytes every time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/png_write.h"

namespace {
constexpr int width = 640;
constexpr int height = 325;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double smooth(double v) {
  v = clamp01(v);
  return v * v * (3 - 2 * v);
}

struct Vec {
  double x, y;
};

// Distance to the segment a-b.
double segment(Vec p, Vec a, Vec b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy));
  const double ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
  return std::sqrt(ex * ex + ey * ey);
}

// Signed distance to a rounded rectangle centred at c with half sizes h and corner radius r.
double rounded_box(Vec p, Vec c, Vec h, double r) {
  const double qx = std::fabs(p.x - c.x) - (h.x - r), qy = std::fabs(p.y - c.y) - (h.y - r);
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

constexpr double stroke = 19;  // half the width of a letter stroke
constexpr double top = 34;     // letter tops; letters are 200 tall
constexpr double letter_h = 200;
constexpr double shear = 0.16;  // forward slant
constexpr double letter_x[4] = {34, 182, 330, 478};

// Letter-local coordinates: the letter box is 0..130 across and 0..200 down, before the slant.
Vec local(double x, double y, int letter) {
  const double ly = y - top;
  return {x - letter_x[letter] + (ly - letter_h / 2) * shear, ly};
}

double ring(Vec p, Vec c, Vec h, double r) { return std::fabs(rounded_box(p, c, h, r)) - stroke; }

double letter_q(Vec p) {
  const double o = ring(p, {65, 100}, {46, 81}, 42);
  return std::min(o, segment(p, {78, 146}, {122, 196}) - stroke * 0.85);
}
double letter_u(Vec p) {
  const double bowl = std::max(ring(p, {65, 100}, {46, 81}, 42), 100 - p.y);
  const double sides = std::min(std::max(std::fabs(p.x - 19) - stroke, std::max(-p.y + 0, p.y - 102)),
                                std::max(std::fabs(p.x - 111) - stroke, std::max(-p.y + 0, p.y - 102)));
  return std::min(bowl, sides);
}
double letter_o(Vec p) { return ring(p, {65, 100}, {46, 81}, 42); }
double letter_r(Vec p) {
  const double stem = std::max(std::fabs(p.x - 19) - stroke, std::max(-p.y, p.y - 200));
  const double bowl = std::max(ring(p, {58, 56}, {53, 37}, 34), 19 - p.x);
  const double leg = segment(p, {62, 100}, {111, 185}) - stroke;
  const double foot = std::max(std::fabs(p.x - 112) - stroke * 0.95, std::fabs(p.y - 186) - 14);
  return std::min({stem, bowl, leg, foot});
}

// Signed distance to the word: negative inside the letters.
double word(double x, double y) {
  return std::min(
      {letter_q(local(x, y, 0)), letter_u(local(x, y, 1)), letter_o(local(x, y, 2)), letter_r(local(x, y, 3))});
}

// A small deterministic hash in 0..1 for the brushed streaks of the chrome.
double hash(int32_t a, int32_t b) {
  uint32_t h = static_cast<uint32_t>(a) * 0x9E3779B1u ^ static_cast<uint32_t>(b) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<double>(h & 0xFFFFu) / 65535.0;
}
double streak(double x, double y) {
  const double fx = x / 37;
  const auto ix = static_cast<int32_t>(std::floor(fx));
  const double t = smooth(fx - ix);
  const auto row = static_cast<int32_t>(std::floor(y));
  return hash(ix, row) * (1 - t) + hash(ix + 1, row) * t;
}

// The chrome body: a bright sky above a dark horizon, a lighter ground below it.
double chrome(double u) {
  if (u < 0.47) return 236 - 120 * smooth(u / 0.47);          // 236 at the top to 116
  if (u < 0.52) return 116 - 78 * smooth((u - 0.47) / 0.05);  // the horizon, down to 38
  return 62 + 128 * smooth((u - 0.52) / 0.48);                // 62 back up to 190
}

constexpr Vec glints[] = {{92, 38}, {219, 37}, {438, 37}, {572, 38}, {596, 276}, {139, 227}};

double sparkle(double x, double y) {
  double v = 0;
  for (const Vec g : glints) {
    const double dx = std::fabs(x - g.x), dy = std::fabs(y - g.y);
    const double arm =
        std::max(clamp01(1 - dx / 26) * clamp01(1 - dy / 1.3), clamp01(1 - dy / 20) * clamp01(1 - dx / 1.3));
    const double core = clamp01(1.5 - std::sqrt(dx * dx + dy * dy) / 4);  // a white centre
    v = std::max(v, 255 * std::max(arm * arm, core));
  }
  return v;
}

// Brightness 0..255 of one sample point.
double shade(double x, double y) {
  const double d = word(x, y);
  double v = 0;
  if (d < 0) {
    // Inside: chrome by height, streaked, with a bevel lit from the upper left near the edges.
    const double e = 0.5;
    const double nx = word(x + e, y) - word(x - e, y), ny = word(x, y + e) - word(x, y - e);
    const double len = std::sqrt(nx * nx + ny * ny);
    const double lit = len > 0 ? (-0.6 * nx - 0.8 * ny) / len : 0;
    const double depth = -d;
    const double bevel = 1 - smooth(depth / 7);
    v = chrome((y - top) / letter_h) + 14 * (streak(x, y) - 0.5);
    v = v * (1 - bevel) + (150 + 105 * lit) * bevel;
    // The dark rim: the outline that shows before anything else of the letter.
    v = std::min(v, 26 + (v - 26) * smooth((depth - 0.6) / 2.2));
  } else {
    // Outside: a drop shadow down and to the right over a faint violet halo.
    const double s = word(x - 9, y - 11);
    const double shadow = s < 0 ? 12 + 6 * smooth(-s / 10) : 12 * (1 - smooth(s / 5));
    const double fall = 1 - clamp01(d / 30);
    const double halo = 34 * fall * fall;
    v = std::max(shadow, halo);
    if (d < 2.5) v = std::max(v, 30 * (1 - d / 2.5));
  }
  // The horizon line under the word, brightest in the middle.
  const double dy = std::fabs(y - 276);
  const double span = clamp01(1 - std::fabs(x - 320) / 300);
  const double line = span * span * (dy < 1.2 ? 232 : 232 * std::max(0.0, 1 - (dy - 1.2) / 5) * 0.35);
  v = std::max(v, line);
  return std::max(v, sparkle(x, y));
}

// Palette: black through indigo and violet to steel, ice and white, linear between key colours.
struct Key {
  int i, r, g, b;
};
constexpr Key keys[] = {{0, 0, 0, 0},        {16, 12, 6, 26},      {48, 40, 22, 78},     {96, 84, 62, 150},
                        {144, 98, 132, 196}, {192, 156, 204, 232}, {232, 224, 240, 252}, {255, 255, 255, 255}};

void build_palette(uint8_t* pal) {
  for (int i = 0; i < 256; ++i) {
    int k = 0;
    while (keys[k + 1].i < i) ++k;
    const Key a = keys[k], b = keys[k + 1];
    const int span = b.i - a.i, t = i - a.i;
    // Integer interpolation, rounded half up.
    pal[3 * i] = static_cast<uint8_t>((a.r * (span - t) * 2 + b.r * t * 2 + span) / (2 * span));
    pal[3 * i + 1] = static_cast<uint8_t>((a.g * (span - t) * 2 + b.g * t * 2 + span) / (2 * span));
    pal[3 * i + 2] = static_cast<uint8_t>((a.b * (span - t) * 2 + b.b * t * 2 + span) / (2 * span));
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::puts("usage: quor-logo OUT.png\nDraws the splash logo, 640x325 with 256 colours, the same bytes every run.");
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: quor-logo OUT.png\n", stderr);
    return 2;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  constexpr int n = 4;  // samples per pixel edge
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) sum += shade(x + (sx + 0.5) / n, y + (sy + 0.5) / n);
      const double v = std::clamp(sum / (n * n), 0.0, 255.0);
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::floor(v + 0.5));
    }
  uint8_t palette[768];
  build_palette(palette);
  const std::string err = png_write_indexed(argv[1], pixels.data(), width, height, palette, 256);
  if (!err.empty()) {
    std::fprintf(stderr, "quor-logo: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  return 0;
}
