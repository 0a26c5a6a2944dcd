// SPDX-License-Identifier: MIT
// quor_pcm_match CAPTURE.raw RENDER.wav MIN_SECONDS: checks that what a sound device captured
// (raw 16-bit stereo) is the rendered song from its start, frame for frame, for at least
// MIN_SECONDS. The device's silence before playback and after it stopped is allowed; anything
// else that differs (a block lost, repeated or torn) fails, naming the first block that does.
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: quor_pcm_match CAPTURE.raw RENDER.wav MIN_SECONDS\n");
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
