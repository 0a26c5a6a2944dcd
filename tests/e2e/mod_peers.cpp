// SPDX-License-Identifier: MIT
// quor_mod_peers [FILE.mod...]: the MOD modules made in code (and any files given) through the
// player and through libopenmpt (linear interpolation, 44100 Hz, its default stereo separation),
// compared: the 50 ms RMS envelopes of both sides correlate to 0.99 or better, for the whole mix
// and for each channel played alone (the others muted in both); one pass lasts the same to 1 %;
// the held notes of the tone module sound within 2 cents of each other.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <string>
#include <vector>

#include "quor-xm.h"
#include "tests/support/mod_modules.h"

namespace {
constexpr int32_t rate = 44100;
// check adds to this and carries on, so one disagreement does not hide later ones; main turns the
// total into the exit status.
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Interleaved stereo floats of one pass, channels outside `heard` muted (0: all heard).
std::vector<float> ours(const std::vector<uint8_t>& bytes, uint32_t muted, double* seconds) {
  qxm_config config;
  qxm_config_init(&config);
  config.format = QXM_FORMAT_F32;
  qxm_player* p = qxm_create(&config);
  std::vector<float> out;
  if (p == nullptr || qxm_load_memory(p, bytes.data(), bytes.size()) != 0) {
    std::printf("     quor: %s\n", p != nullptr ? qxm_error(p) : "no player");
    qxm_destroy(p);
    // The empty vector is the sign of failure, which compare turns into a failed check; *seconds
    // keeps the caller's value.
    return out;
  }
  qxm_info info{};
  info.size = sizeof info;
  qxm_get_info(p, &info);
  *seconds = static_cast<double>(info.duration_frames) / rate;
  qxm_set_muted(p, muted);
  // Two floats a frame, sized for exactly the one pass that the next call asks for.
  out.resize(static_cast<size_t>(info.duration_frames) * 2);
  qxm_render(p, out.data(), info.duration_frames);
  qxm_destroy(p);
  return out;
}

// Collects libopenmpt's render block by block until it reports the end. An exception ends it early
// with whatever was gathered, so a module it refuses to load gives an empty vector.
std::vector<float> theirs(const std::vector<uint8_t>& bytes, uint32_t muted, double* seconds, int32_t* channels) {
  std::vector<float> out;
  try {
    openmpt::module_ext m(bytes);
    m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    *seconds = m.get_duration_seconds();
    *channels = m.get_num_channels();
    auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    // The same mask as ours() takes: bit c set mutes channel c. With 0xFFFFFFFD only channel 1
    // stays on.
    for (int32_t c = 0; c < *channels; ++c) interactive->set_channel_mute_status(c, (muted >> c & 1) != 0);
    std::vector<float> block(2 * 1024);
    for (;;) {
      const size_t n = m.read_interleaved_stereo(rate, 1024, block.data());
      if (n == 0) break;
      // n counts frames, so 2 * n floats are new; the last block may be short, and what lies
      // beyond is left from the block before.
      out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
  } catch (const std::exception& e) {
    std::printf("     libopenmpt: %s\n", e.what());
  }
  return out;
}

// 50 ms RMS of each side, left's windows then right's.
std::vector<double> envelope(const std::vector<float>& pcm, size_t frames) {
  const size_t window = rate / 20;
  std::vector<double> left, right;
  // Whole windows of 2205 frames only; a shorter tail is dropped.
  for (size_t at = 0; at + window <= frames && 2 * (at + window) <= pcm.size(); at += window) {
    double l = 0, r = 0;
    for (size_t k = at; k < at + window; ++k) {
      l += double{pcm[2 * k]} * pcm[2 * k];
      r += double{pcm[2 * k + 1]} * pcm[2 * k + 1];
    }
    left.push_back(std::sqrt(l / window));
    right.push_back(std::sqrt(r / window));
  }
  // Joining the sides lets one correlation cover the panning too: both share one mean, so a wrong
  // balance between left and right lowers the result.
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// Pearson's correlation; 1 for two silent envelopes, 0 for one silent and one not.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  // The result ignores overall gain: {1, 2, 3} against {2, 4, 6} gives ab 4, aa 2, bb 8, and 4 /
  // sqrt(16) = 1.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  double ma = 0, mb = 0;
  for (size_t k = 0; k < n; ++k) ma += a[k], mb += b[k];
  ma /= static_cast<double>(n), mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < n; ++k) {
    ab += (a[k] - ma) * (b[k] - mb);
    aa += (a[k] - ma) * (a[k] - ma);
    bb += (b[k] - mb) * (b[k] - mb);
  }
  // aa and bb measure spread around the mean, not loudness. These two cases also keep the division
  // below away from zero.
  if (aa < 1e-18 && bb < 1e-18) return 1;
  if (aa < 1e-18 || bb < 1e-18) return 0;
  return ab / std::sqrt(aa * bb);
}

// The frequency of the left side between two frames, from its rising zero crossings.
double frequency(const std::vector<float>& pcm, size_t from, size_t to) {
  double first = -1, last = -1;
  int32_t count = 0;
  for (size_t k = from; k + 1 < to && 2 * k + 2 < pcm.size(); ++k) {
    const double a = pcm[2 * k], b = pcm[2 * k + 2];
    // Strict on one side only, so a sample of exactly 0 counts once: -1, 0, 1 is a single
    // crossing.
    if (a < 0 && b >= 0) {
      // Places the crossing between the two samples on a straight line: -1 then 3 crosses at k +
      // 0.25. Whole frames would be too coarse for a limit of 2 cents.
      const double at = static_cast<double>(k) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++count;
    }
  }
  // count crossings enclose count - 1 periods: 5 of them from 100.25 to 500.25 give 4 * 44100 /
  // 400 = 441 Hz. Under 3 crossings, 0 means no pitch found.
  return count < 3 ? 0 : (count - 1) * rate / (last - first);
}

void compare(const std::string& name, const std::vector<uint8_t>& bytes) {
  double our_seconds = 0, their_seconds = 0;
  int32_t channels = 0;
  const std::vector<float> a = ours(bytes, 0, &our_seconds);
  const std::vector<float> b = theirs(bytes, 0, &their_seconds, &channels);
  if (a.empty() || b.empty()) {
    check(false, name + ": both players render it");
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s: one pass %.3f s, libopenmpt %.3f s", name.c_str(), our_seconds, their_seconds);
  check(std::fabs(our_seconds - their_seconds) <= 0.01 * their_seconds, line);
  // Both envelopes are cut to the shorter render. With different window counts, the right side's
  // windows would start at different places in the joined envelopes and be compared with the wrong
  // ones.
  const size_t frames = (a.size() < b.size() ? a.size() : b.size()) / 2;
  const double whole = correlation(envelope(a, frames), envelope(b, frames));
  std::snprintf(line, sizeof line, "%s: envelopes correlate %.4f", name.c_str(), whole);
  check(whole >= 0.99, line);
  // The mask has 32 bits, so channels past the 32nd are not tried alone.
  for (int32_t c = 0; c < channels && c < 32; ++c) {
    const uint32_t others = ~(uint32_t{1} << c);
    // Takes the durations of the solo renders, which nobody reads: the pass length was checked
    // above.
    double s = 0;
    const std::vector<float> ca = ours(bytes, others, &s);
    const std::vector<float> cb = theirs(bytes, others, &s, &channels);
    const double r = correlation(envelope(ca, frames), envelope(cb, frames));
    std::snprintf(line, sizeof line, "%s: channel %d alone correlates %.4f", name.c_str(), c + 1, r);
    check(r >= 0.99, line);
  }
}

void compare_pitch() {
  const std::vector<uint8_t> bytes = mod_write(mod_tone_module());
  double s = 0;
  int32_t channels = 0;
  const std::vector<float> a = ours(bytes, 0, &s);
  const std::vector<float> b = theirs(bytes, 0, &s, &channels);
  // 84672 frames, 1.92 s, for each note.
  const size_t pattern = 16 * 6 * 882;  // 16 rows of 6 ticks of 882 frames
  const std::vector<ModToneNote> notes = mod_tone_notes();
  for (size_t k = 0; k < notes.size(); ++k) {
    // Leaves out 4000 frames, about 91 ms, at each end, away from the note changes: note 0 is
    // measured from 4000 to 80672.
    const size_t from = k * pattern + 4000, to = (k + 1) * pattern - 4000;
    const double fa = frequency(a, from, to), fb = frequency(b, from, to);
    // 1200 cents make an octave, so 2 cents is a ratio of about 1.00116, or 0.5 Hz at 440 Hz. If
    // either pitch is missing, 1e9 makes the check fail and avoids the logarithm of 0 or a
    // division by it.
    const double cents = fa > 0 && fb > 0 ? 1200 * std::log2(fa / fb) : 1e9;
    char line[160];
    std::snprintf(line, sizeof line, "tone note %zu (finetune %d): %.3f Hz, libopenmpt %.3f Hz, %.2f cents", k + 1,
                  notes[k].finetune, fa, fb, cents);
    check(std::fabs(cents) <= 2, line);
  }
}
}  // namespace

int main(int argc, char** argv) {
  compare_pitch();
  compare("tone", mod_write(mod_tone_module()));
  for (int32_t channels : {4, 8}) compare("song" + std::to_string(channels), mod_write(mod_song_module(channels)));
  for (const auto& [name, module] : mod_behaviour_modules()) compare(name, mod_write(module));
  for (int k = 1; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    compare(argv[k], std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  std::printf("%s\n", failures == 0 ? "all agree" : "some disagree");
  return failures == 0 ? 0 : 1;
}
