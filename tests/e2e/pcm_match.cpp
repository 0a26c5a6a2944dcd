// SPDX-License-Identifier: MIT
// quor_pcm_match CAPTURE.raw RENDER.wav MIN_SECONDS [RESUMED.wav]: checks that what a sound
// device captured (raw 16-bit stereo) is the rendered song from its start, frame for frame, for
// at least MIN_SECONDS. The device's silence before playback and after it stopped is allowed;
// anything else that differs (a block lost, repeated or torn) fails, naming the first block that
// does.
// With RESUMED, the capture holds a pause: RENDER up to the device's silence, then RESUMED (the
// same song with what was changed in the pause) from the start of a block at or before the song
// frame where the pause began, and at most one block before it, to the end: nothing skipped, at
// most the block being heard heard again, and the change heard from there exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {
std::vector<uint32_t> frames_of(const char* path, size_t skip) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quor_pcm_match: cannot read %s\n", path);
    std::exit(2);
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<uint32_t> frames(bytes.size() > skip ? (bytes.size() - skip) / 4 : 0);
  if (!frames.empty()) std::memcpy(frames.data(), bytes.data() + skip, frames.size() * 4);
  return frames;
}

size_t first_sound(const std::vector<uint32_t>& f) {
  size_t k = 0;
  while (k < f.size() && f[k] == 0) ++k;
  return k;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: quor_pcm_match CAPTURE.raw RENDER.wav MIN_SECONDS [RESUMED.wav]\n");
    return 2;
  }
  const std::vector<uint32_t> got = frames_of(argv[1], 0);
  const std::vector<uint32_t> want = frames_of(argv[2], 44);
  const double min_seconds = std::atof(argv[3]);

  // The song's own leading silence is part of the device's; both start at the first sound.
  const size_t g0 = first_sound(got);
  const size_t w0 = first_sound(want);
  size_t n = 0;
  while (g0 + n < got.size() && w0 + n < want.size() && got[g0 + n] == want[w0 + n]) ++n;
  size_t rest = g0 + n;
  while (rest < got.size() && got[rest] == 0) ++rest;

  if (argc == 5) {
    const std::vector<uint32_t> resumed = frames_of(argv[4], 44);
    const size_t paused_at = w0 + n;  // the song frame the device's silence began at, or before
    if (rest == got.size()) {
      std::printf("FAIL: no pause and no sound after one (%zu frames as rendered)\n", n);
      return 1;
    }
    // The capture goes on at rest; the song at a block start X, its own silence from there
    // heard within the device's.
    size_t best = 0, best_from = 0;
    const size_t last_block = paused_at / 1024;
    for (size_t b = last_block + 1; b-- > 0 && b * 1024 + 1024 >= paused_at;) {
      size_t f = b * 1024;
      while (f < resumed.size() && resumed[f] == 0) ++f;
      size_t m = 0;
      while (rest + m < got.size() && f + m < resumed.size() && got[rest + m] == resumed[f + m]) ++m;
      size_t tail = rest + m;
      while (tail < got.size() && got[tail] == 0) ++tail;
      if (tail == got.size() && m > best) best = m, best_from = b;
    }
    std::printf("%.2f s as rendered up to the pause at song frame %zu, %.2f s after it from block %zu\n",
                static_cast<double>(n) / 44100, paused_at, static_cast<double>(best) / 44100, best_from);
    if (best == 0) {
      std::printf("FAIL: after the pause the capture is not the resumed render from block %zu or the one before it\n",
                  last_block);
      return 1;
    }
    if (static_cast<double>(n + best) / 44100 < min_seconds) {
      std::printf("FAIL: fewer than %.2f s captured\n", min_seconds);
      return 1;
    }
    return 0;
  }

  const double seconds = static_cast<double>(n) / 44100;
  std::printf("%.2f s (%zu whole blocks) played as rendered\n", seconds, (w0 + n) / 1024);
  if (rest < got.size()) {
    std::printf("FAIL: the capture differs from the render at song frame %zu (block %zu, frame %zu in it)\n", w0 + n,
                (w0 + n) / 1024, (w0 + n) % 1024);
    return 1;
  }
  if (seconds < min_seconds) {
    std::printf("FAIL: fewer than %.2f s captured\n", min_seconds);
    return 1;
  }
  return 0;
}
