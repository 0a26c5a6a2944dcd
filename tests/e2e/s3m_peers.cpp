// SPDX-License-Identifier: MIT
// quor_s3m_peers [DIR]: plays the S3M check modules with the engine and with libopenmpt (linear
// interpolation, 44100 Hz, through its public C++ API, muting channels through its interactive
// extension) and compares them: one pass's length within 1 %, the correlation of the 50 ms RMS
// envelopes of the whole mix and of each channel alone at least 0.99, and the pitch of each held
// note of the tone module within 2 cents. With DIR it also writes the modules there (for the
// script's xmp checks).
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/engine/player.h"
#include "tests/e2e/peer_measures.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/xm_write.h"

namespace {
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

quor::xm::Player& player() {
  static quor::xm::Player p{};
  return p;
}

// Left + right of `frames` frames of the engine's one pass, with the channels of `muted` left out.
std::vector<double> ours(uint32_t muted, uint64_t frames) {
  quor::xm::Player& p = player();
  quor::xm::song_start(p);
  p.muted.store(muted);
  std::vector<double> out;
  int16_t block[quor::xm::block_frames * 2];
  while (out.size() < frames) {
    quor::xm::render_block(p, block);
    for (int32_t k = 0; k < quor::xm::block_frames && out.size() < frames; ++k)
      out.push_back(static_cast<double>(block[2 * k]) + block[2 * k + 1]);
  }
  return out;
}

std::vector<double> theirs(const std::vector<uint8_t>& bytes, int32_t solo, int32_t channels, const std::vector<bool>& plays_notes,
                           uint64_t frames) {
  std::ostringstream log;
  openmpt::module_ext m(bytes, log);
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  m.set_repeat_count(0);
  auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
  // A channel libopenmpt mutes loses its commands too, so channels without notes (the song's
  // commands) stay on.
  if (solo >= 0 && interactive != nullptr)
    for (int32_t c = 0; c < channels; ++c) interactive->set_channel_mute_status(c, c != solo && plays_notes[c]);
  std::vector<double> out;
  std::vector<int16_t> buffer(2 * 4096);
  while (out.size() < frames) {
    const size_t got = m.read_interleaved_stereo(44100, 4096, buffer.data());
    if (got == 0) break;
    for (size_t k = 0; k < got && out.size() < frames; ++k) out.push_back(static_cast<double>(buffer[2 * k]) + buffer[2 * k + 1]);
  }
  out.resize(frames, 0.0);
  return out;
}

using peers::correlation;
using peers::energy;
using peers::envelope;
using peers::frequency;

// Whether each of the file's 32 channels has a note anywhere.
std::vector<bool> channels_with_notes(const S3mFileModule& m) {
  std::vector<bool> out(32, false);
  for (const S3mFilePattern& p : m.patterns)
    for (size_t k = 0; k < p.cells.size(); ++k)
      if (p.cells[k].note != s3m_no_note) out[k % static_cast<size_t>(m.channels)] = true;
  return out;
}

// The file's channel of each of the engine's played channels.
std::vector<int32_t> played_channels(const S3mFileModule& m) {
  std::vector<int32_t> out;
  for (int32_t c = 0; c < 32; ++c) {
    const uint8_t setting = m.channel_settings ? (*m.channel_settings)[static_cast<size_t>(c)]
                            : c < m.channels ? static_cast<uint8_t>(0) : static_cast<uint8_t>(255);
    if (setting < 16) out.push_back(c);
  }
  return out;
}

void compare(const std::string& name, const S3mFileModule& module) {
  const std::vector<uint8_t> bytes = s3m_write(module);
  quor::xm::Player& p = player();
  if (quor::xm::song_load_memory(p, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
    check(false, name + ": loads (" + p.error + ")");
    return;
  }
  bool capped = false;
  const uint64_t frames = quor::xm::song_pass_frames(p, quor::xm::pass_cap_frames, &capped);
  std::ostringstream log;
  const double peer_seconds = openmpt::module(bytes, log).get_duration_seconds();
  const double seconds = static_cast<double>(frames) / 44100;
  char line[200];
  std::snprintf(line, sizeof line, "%s: one pass %.3f s, openmpt %.3f s", name.c_str(), seconds, peer_seconds);
  check(std::fabs(seconds - peer_seconds) <= 0.01 * peer_seconds, line);

  const std::vector<double> a = ours(0, frames);
  const std::vector<bool> with_notes = channels_with_notes(module);
  const std::vector<double> b = theirs(bytes, -1, 32, with_notes, frames);
  // The tone module holds one level throughout: its envelope has nothing to correlate, its
  // pitch is what it checks.
  const bool tone = name == "s3m_tone";
  double r = correlation(envelope(a), envelope(b));
  std::snprintf(line, sizeof line, "%s: envelopes correlate %.4f", name.c_str(), r);
  if (!tone) check(r >= 0.99, line);

  const std::vector<int32_t> channels = played_channels(module);
  const int32_t file_channels = channels.empty() ? 0 : channels.back() + 1;
  for (size_t k = 0; k < channels.size() && !tone; ++k) {
    const std::vector<double> ea = envelope(ours(~(uint32_t{1} << k), frames));
    const std::vector<double> eb = envelope(theirs(bytes, channels[k], file_channels, with_notes, frames));
    const bool heard_a = energy(ea) > 0, heard_b = energy(eb) > 0;
    if (!heard_a && !heard_b) continue;
    r = heard_a && heard_b ? correlation(ea, eb) : 0;
    if (std::getenv("QUOR_S3M_PEERS_DUMP") != nullptr && r < 0.99) {
      for (size_t w = 0; w < ea.size(); ++w) std::printf("  %zu %.0f %.0f\n", w, ea[w], eb[w]);
    }
    std::snprintf(line, sizeof line, "%s: channel %d alone correlates %.4f", name.c_str(), channels[k], r);
    check(r >= 0.99, line);
  }

  if (!tone) return;
  const std::vector<S3mToneNote> notes = s3m_tone_notes();
  for (size_t k = 0; k < notes.size(); ++k) {
    const size_t start = k * 84672;
    const double fa = frequency(a, start + 1500, start + 13000);
    const double fb = frequency(b, start + 1500, start + 13000);
    const double cents = fa > 0 && fb > 0 ? 1200 * std::log2(fa / fb) : 1e9;
    std::snprintf(line, sizeof line, "%s: note %zu (octave %d, semitone %d, %u Hz) %.3f Hz, openmpt %.3f Hz, %.2f cents",
                  name.c_str(), k, notes[k].octave, notes[k].semitone, notes[k].c2spd, fa, fb, cents);
    check(std::fabs(cents) <= 2, line);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const auto& [file, bytes] : s3m_check_modules()) {
      const std::string err = file_write_whole(std::string(argv[1]) + "/" + file, bytes);
      if (!err.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), err.c_str());
        return 1;
      }
    }
  }
  compare("s3m_tone", s3m_tone_module());
  compare("s3m_effects", s3m_effects_module());
  compare("s3m_song8", s3m_song_module(8));
  quor::xm::song_unload(player());
  return failures == 0 ? 0 : 1;
}
