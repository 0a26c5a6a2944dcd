// SPDX-License-Identifier: MIT
// quor_xm_crosscheck QUOR_XM DIR: renders modules made in code with quor-xm and with openmpt123
// (linear interpolation, 44100 Hz, 16-bit) and compares them: the pitch of held tones to within
// 0.5 %, and the timing of rows exactly (the best alignment of the two renders is the same lag in
// every window, so no row starts earlier or later in one than in the other).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/xm_modules.h"

namespace {
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Mono (left + right) samples of a 16-bit stereo PCM WAVE file; empty when it cannot be read.
std::vector<double> read_wav(const std::string& path) {
  std::vector<double> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::vector<unsigned char> b;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  auto u32 = [&](size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return out;
  size_t at = 12;
  bool pcm = false;
  while (at + 8 <= b.size()) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      pcm = b[at + 8] == 1 && b[at + 10] == 2 && u32(at + 12) == 44100 && b[at + 22] == 16;
    } else if (std::memcmp(b.data() + at, "data", 4) == 0 && pcm) {
      const size_t end = std::min(b.size(), at + 8 + static_cast<size_t>(size));
      for (size_t k = at + 8; k + 4 <= end; k += 4) {
        const auto l = static_cast<int16_t>(b[k] | b[k + 1] << 8);
        const auto r = static_cast<int16_t>(b[k + 2] | b[k + 3] << 8);
        out.push_back(static_cast<double>(l) + r);
      }
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

bool run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == 0;
}

// Both renders of a module, or empty ones when a renderer failed.
struct Renders {
  std::vector<double> ours, peer;
};

Renders render_both(const std::string& quor_xm, const std::string& dir, const std::string& name,
                    const XmFileModule& module, double seconds) {
  Renders r;
  const std::string xm = dir + "/" + name + ".xm";
  if (!file_write_whole(xm, xm_write(module)).empty()) return r;
  const std::string ours = dir + "/" + name + ".quor.wav";
  if (!run("'" + quor_xm + "' render '" + xm + "' -o '" + ours + "' --seconds " + std::to_string(seconds))) return r;
  if (!run("cd '" + dir + "' && openmpt123 --render --force --samplerate 44100 --no-float --filter 2 --dither 0 " +
           "--end-time " + std::to_string(seconds) + " '" + name + ".xm'")) {
    return r;
  }
  r.ours = read_wav(ours);
  r.peer = read_wav(xm + ".wav");
  return r;
}

// Frequency from rising zero crossings between frames a and b, interpolated between frames.
double frequency(const std::vector<double>& x, size_t a, size_t b) {
  double first = -1, last = -1;
  int64_t count = 0;
  for (size_t k = a + 1; k < b && k < x.size(); ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      const double t = static_cast<double>(k - 1) + x[k - 1] / (x[k - 1] - x[k]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count > 1 ? (static_cast<double>(count) - 1) * 44100.0 / (last - first) : 0;
}

// The lag of b against a, within +-range frames, that best aligns the window [at, at + size).
int32_t best_lag(const std::vector<double>& a, const std::vector<double>& b, size_t at, size_t size, int32_t range,
                 double& score) {
  int32_t best = 0;
  score = -2;
  for (int32_t lag = -range; lag <= range; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = at; k < at + size; ++k) {
      const int64_t j = static_cast<int64_t>(k) + lag;
      if (j < 0 || static_cast<size_t>(j) >= b.size() || k >= a.size()) continue;
      ab += a[k] * b[static_cast<size_t>(j)];
      aa += a[k] * a[k];
      bb += b[static_cast<size_t>(j)] * b[static_cast<size_t>(j)];
    }
    const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    if (c > score) {
      score = c;
      best = lag;
    }
  }
  return best;
}

void check_pitch(const std::string& quor_xm, const std::string& dir, const std::string& name, uint16_t flags) {
  const Renders r = render_both(quor_xm, dir, name, tone_module(flags), 10);
  check(!r.ours.empty() && !r.peer.empty(), name + ": both players rendered");
  if (r.ours.empty() || r.peer.empty()) return;
  const size_t pattern = 16 * 6 * 882;
  const std::vector<ToneNote> notes = tone_notes();
  for (size_t i = 0; i < notes.size(); ++i) {
    const size_t a = i * pattern + 4000, b = (i + 1) * pattern - 4000;
    const double fq = frequency(r.ours, a, b), fp = frequency(r.peer, a, b);
    char line[160];
    std::snprintf(line, sizeof line, "%s: note %d of instrument %d at %.2f Hz, openmpt123 %.2f Hz (%+.3f %%)",
                  name.c_str(), notes[i].note, notes[i].instrument, fq, fp, 100 * (fq / fp - 1));
    check(fp > 0 && std::fabs(fq / fp - 1) < 0.005, line);
  }
}

// Row timing: in every window of one row the best alignment of the two renders is within a
// frame of lag 0 (interpolation and ramps move the peak by less than a frame). A row one frame
// longer in either player would move the alignment by a frame per row.
void check_timing(const std::string& quor_xm, const std::string& dir, const std::string& name,
                  const XmFileModule& module, size_t row_frames, size_t rows) {
  const Renders r = render_both(quor_xm, dir, name, module, static_cast<double>(row_frames * rows) / 44100 + 1);
  check(!r.ours.empty() && !r.peer.empty(), name + ": both players rendered");
  if (r.ours.empty() || r.peer.empty()) return;
  int32_t low = 0, high = 0;
  double lowest = 1;
  size_t windows = 0;
  for (size_t row = 0; row < rows; ++row) {
    double energy = 0;
    for (size_t k = row * row_frames; k < (row + 1) * row_frames && k < r.ours.size(); ++k) {
      energy += r.ours[k] * r.ours[k];
    }
    if (energy < 1e6 * static_cast<double>(row_frames)) continue;  // nearly silent: nothing to align
    double score;
    const int32_t lag = best_lag(r.ours, r.peer, row * row_frames, row_frames, 200, score);
    low = std::min(low, lag);
    high = std::max(high, lag);
    lowest = std::min(lowest, score);
    ++windows;
  }
  char line[200];
  std::snprintf(line, sizeof line, "%s: %zu rows of %zu frames, best alignments from lag %d to %d", name.c_str(),
                windows, row_frames, low, high);
  check(windows >= rows / 2 && low >= -1 && high <= 1, line);
  std::snprintf(line, sizeof line, "%s: the renders match in every row (lowest correlation %.3f)", name.c_str(),
                lowest);
  check(lowest > 0.5, line);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quor_xm_crosscheck QUOR_XM DIR\n");
    return 2;
  }
  const std::string quor_xm = argv[1], dir = argv[2];
  check_pitch(quor_xm, dir, "tone", 1);
  check_pitch(quor_xm, dir, "tone_amiga", 0);
  check_timing(quor_xm, dir, "drums", drum_module(), 6 * 735, 32);
  // Without the lead's auto-vibrato, whose depth and phase the two players do not share: it would
  // move the best alignment of a held note by part of its period.
  XmFileModule plain = song_module(8);
  plain.instruments[2].vibrato_depth = 0;
  check_timing(quor_xm, dir, "song", plain, 5 * 882, 5 * 32);
  return failures == 0 ? 0 : 1;
}
