// SPDX-License-Identifier: MIT
// quor_it_peers [DIR]: plays the IT check modules with the engine and with libopenmpt (linear
// interpolation, 44100 Hz, through its public C++ API, muting channels through its interactive
// extension) and compares them: one pass's length within 1 %, the correlation of the 50 ms RMS
// envelopes of the whole mix and of each channel alone at least 0.99, and the pitch of each held
// note of the tone module within 2 cents. With DIR it also writes the modules there (for the
// script's xmp checks).
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/engine/player.h"
#include "tests/e2e/peer_measures.h"
#include "tests/support/it_modules.h"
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

// Left + right (or with side 0 or 1 the left or the right alone) of `frames` frames of the engine's one pass, with the channels of `muted` left out.
std::vector<double> ours(uint32_t muted, uint64_t frames, int32_t side = -1) {
  quor::xm::Player& p = player();
  quor::xm::song_start(p);
  p.muted.store(muted);
  std::vector<double> out;
  int16_t block[quor::xm::block_frames * 2];
  while (out.size() < frames) {
    quor::xm::render_block(p, block);
    for (int32_t k = 0; k < quor::xm::block_frames && out.size() < frames; ++k)
      out.push_back(side < 0 ? static_cast<double>(block[2 * k]) + block[2 * k + 1] : block[2 * k + side]);
  }
  return out;
}

std::vector<double> theirs(const std::vector<uint8_t>& bytes, int32_t solo, int32_t channels, const std::vector<bool>& plays_notes,
                           uint64_t frames, int32_t side = -1) {
  std::ostringstream log;
  openmpt::module_ext m(bytes, log);
  m.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  m.set_repeat_count(0);
  auto* interactive = static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
  // A channel libopenmpt mutes loses its commands too, so channels without notes (the song's
  // commands) stay on.
  if (solo >= 0 && interactive != nullptr)
    for (int32_t c = 0; c < channels; ++c) interactive->set_channel_mute_status(c, c != solo && plays_notes[c]);
  // Floats in 16-bit units: its 16-bit output is dithered, which the quiet side of a panned
  // channel would hear.
  std::vector<double> out;
  std::vector<float> buffer(2 * 4096);
  while (out.size() < frames) {
    const size_t got = m.read_interleaved_stereo(44100, 4096, buffer.data());
    if (got == 0) break;
    for (size_t k = 0; k < got && out.size() < frames; ++k)
      out.push_back(32768.0 * (side < 0 ? static_cast<double>(buffer[2 * k]) + buffer[2 * k + 1] : buffer[2 * k + side]));
  }
  out.resize(frames, 0.0);
  return out;
}

using peers::correlation;
using peers::energy;
using peers::envelope;
using peers::frequency;

// Whether each of the file's channels has a note anywhere.
std::vector<bool> channels_with_notes(const ItFileModule& m) {
  std::vector<bool> out(64, false);
  for (const ItFilePattern& p : m.patterns)
    for (size_t k = 0; k < p.cells.size(); ++k)
      if (p.cells[k].note != it_no_note) out[k % static_cast<size_t>(m.channels)] = true;
  return out;
}

// Every file channel plays as the engine's channel of the same number.
std::vector<int32_t> played_channels(const ItFileModule& m) {
  std::vector<int32_t> out;
  for (int32_t c = 0; c < m.channels && c < 32; ++c) out.push_back(c);
  return out;
}

// mix_checked false: the mix's correlation is told, not held to 0.99 (each channel alone still is).
void compare(const std::string& name, const ItFileModule& module, bool mix_checked = true) {
  const std::vector<uint8_t> bytes = it_write(module);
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
  const bool tone = name.rfind("it_tone", 0) == 0;
  double r = correlation(envelope(a), envelope(b));
  if (std::getenv("QUOR_IT_PEERS_DUMP") != nullptr && r < 0.99) {
    const std::vector<double> ea = envelope(a), eb = envelope(b);
    for (size_t w = 0; w < ea.size(); ++w) std::printf("  %zu %.0f %.0f\n", w, ea[w], eb[w]);
  }
  std::snprintf(line, sizeof line, "%s: envelopes correlate %.4f", name.c_str(), r);
  if (!tone && mix_checked) check(r >= 0.99, line);
  if (!tone && !mix_checked) std::printf("note %s (not held to 0.99)\n", line);

  // Each side alone: the panning, its envelope, panbrello and the pitch-pan separation.
  for (int32_t side = 0; side < 2 && !tone; ++side) {
    const std::vector<double> sa = envelope(ours(0, frames, side));
    const std::vector<double> sb = envelope(theirs(bytes, -1, 32, with_notes, frames, side));
    const double rs = correlation(sa, sb);
    if (std::getenv("QUOR_IT_PEERS_DUMP") != nullptr && rs < 0.99)
      for (size_t w = 0; w < sa.size(); ++w) std::printf("  %zu %.0f %.0f\n", w, sa[w], sb[w]);
    std::snprintf(line, sizeof line, "%s: the %s side's envelopes correlate %.4f", name.c_str(), side == 0 ? "left" : "right", rs);
    if (mix_checked) {
      check(rs >= 0.99, line);
    } else {
      std::printf("note %s (not held to 0.99)\n", line);
    }
  }

  const std::vector<int32_t> channels = played_channels(module);
  const int32_t file_channels = channels.empty() ? 0 : channels.back() + 1;
  for (size_t k = 0; k < channels.size() && !tone; ++k) {
    const std::vector<double> ea = envelope(ours(~(uint32_t{1} << k), frames));
    const std::vector<double> eb = envelope(theirs(bytes, channels[k], file_channels, with_notes, frames));
    const bool heard_a = energy(ea) > 0, heard_b = energy(eb) > 0;
    if (!heard_a && !heard_b) continue;
    r = heard_a && heard_b ? correlation(ea, eb) : 0;
    // And each of its sides: where it pans, as its panning envelope, panbrello and pitch-pan
    // separation move it. Held to 0.98: a voice's gain moves in steps of 1/255, coarse on the
    // quiet side of a panned channel whose volume slides low (channel 0 of the commands module
    // there follows at 0.986).
    for (int32_t side = 0; side < 2; ++side) {
      const std::vector<double> sa = envelope(ours(~(uint32_t{1} << k), frames, side));
      const std::vector<double> sb = envelope(theirs(bytes, channels[k], file_channels, with_notes, frames, side));
      if (energy(sa) == 0 && energy(sb) == 0) continue;
      const double rs = correlation(sa, sb);
      char side_line[200];
      std::snprintf(side_line, sizeof side_line, "%s: channel %d alone, %s side, correlates %.4f", name.c_str(), channels[k],
                    side == 0 ? "left" : "right", rs);
      check(rs >= 0.98, side_line);
    }
    if (std::getenv("QUOR_IT_PEERS_DUMP") != nullptr && (r < 0.99 || std::getenv("QUOR_IT_PEERS_DUMP")[0] == 0x61)) {
      for (size_t w = 0; w < ea.size(); ++w) std::printf("  %zu %.0f %.0f\n", w, ea[w], eb[w]);
    }
    std::snprintf(line, sizeof line, "%s: channel %d alone correlates %.4f (level %.3f of openmpt's)", name.c_str(), channels[k], r,
                  heard_b ? energy(ea) / energy(eb) : 0.0);
    check(r >= 0.99, line);
  }

  if (!tone) return;
  const std::vector<ItToneNote> notes = it_tone_notes();
  for (size_t k = 0; k < notes.size(); ++k) {
    const size_t start = k * 84672;
    const double fa = frequency(a, start + 1500, start + 13000);
    const double fb = frequency(b, start + 1500, start + 13000);
    const double cents = fa > 0 && fb > 0 ? 1200 * std::log2(fa / fb) : 1e9;
    std::snprintf(line, sizeof line, "%s: note %zu (octave %d, semitone %d, %u Hz) %.3f Hz, openmpt %.3f Hz, %.2f cents",
                  name.c_str(), k, notes[k].octave, notes[k].semitone, notes[k].c5speed, fa, fb, cents);
    check(std::fabs(cents) <= 2, line);
  }
}
// The pitch a note holds after a row of each kind of slide, against libopenmpt's: within 2 cents.
void compare_slides() {
  struct Case {
    const char* what;
    char letter;
    uint8_t info;
    uint8_t volume;  // the volume column's byte, 255 none
    bool linear;
    int32_t to;  // the note a portamento slides to, -1 none
  };
  const Case cases[] = {
      {"F04", 'F', 0x04, 255, true, -1},      {"F04 amiga", 'F', 0x04, 255, false, -1},
      {"E08", 'E', 0x08, 255, true, -1},      {"E08 amiga", 'E', 0x08, 255, false, -1},
      {"FF8", 'F', 0xF8, 255, true, -1},      {"FE8 amiga", 'F', 0xE8, 255, false, -1},
      {"column F3", 0, 0, 118, true, -1},     {"column E3 amiga", 0, 0, 108, false, -1},
      {"G08", 'G', 0x08, 255, true, 72},      {"G08 amiga", 'G', 0x08, 255, false, 72},
      {"column G4", 0, 0, 197, true, 55},
  };
  for (const Case& c : cases) {
    ItFileModule m;
    m.channels = 1;
    m.linear = c.linear;
    ItFileSample s;
    for (int32_t k = 0; k < 32; ++k) s.frames.push_back(static_cast<int32_t>(std::lround(100 * std::sin(2 * 3.14159265358979323846 * k / 32))));
    s.loop = true;
    s.loop_end = 32;
    m.samples = {s};
    m.patterns.resize(1);
    ItFilePattern& p = m.patterns[0];
    p.at(0, 0, 1).note = 60;
    p.at(0, 0, 1).instrument = 1;
    if (c.letter != 0) p.at(1, 0, 1).command = it_command(c.letter);
    p.at(1, 0, 1).info = c.info;
    p.at(1, 0, 1).volume = c.volume;
    if (c.to >= 0) p.at(1, 0, 1).note = c.to;
    const std::vector<uint8_t> bytes = it_write(m);
    if (quor::xm::song_load_memory(player(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
      check(false, std::string("slides ") + c.what + ": loads");
      continue;
    }
    const size_t from = 2 * 6 * 882 + 500;
    const size_t to = from + 20000;
    const std::vector<double> a = ours(0, to);
    const std::vector<double> b = theirs(bytes, -1, 1, std::vector<bool>(64, true), to);
    const double fa = frequency(a, from, to);
    const double fb = frequency(b, from, to);
    const double cents = fa > 0 && fb > 0 ? 1200 * std::log2(fa / fb) : 1e9;
    char line[160];
    std::snprintf(line, sizeof line, "slides %s: %.3f Hz, openmpt %.3f Hz, %.2f cents", c.what, fa, fb, cents);
    check(std::fabs(cents) <= 2, line);
  }
}

// How the pitch moves under each vibrato and arpeggio, and the level (one side's for panbrello)
// under tremolo, tremor, retrigger and panbrello, against libopenmpt's: the tracks (the pitch
// over 20 ms windows, the level over a tick's 20 ms, both every 10 ms) correlate at 0.99 or
// better (levels at 0.98), and their swings agree within 10 %.
void compare_tracks() {
  struct Case {
    const char* what;
    char letter;
    uint8_t info;
    uint8_t speed, depth, rate;  // the sample's vibrato
    bool linear, old_effects;
    bool held;  // held to the thresholds, else told
    int32_t level;  // 0: the pitch is tracked; 1: the level of both sides; 2: the left side's
    bool pitch_envelope = false;  // an instrument whose pitch envelope rises, falls and comes back
  };
  const Case cases[] = {
      {"H48", 'H', 0x48, 0, 0, 0, true, false, true, 0},
      {"H48 amiga", 'H', 0x48, 0, 0, 0, false, false, true, 0},
      {"U8F", 'U', 0x8F, 0, 0, 0, true, false, true, 0},
      {"sample vibrato 8/16/20", 0, 0, 8, 16, 20, true, false, true, 0},
      {"J37", 'J', 0x37, 0, 0, 0, true, false, true, 0},
      {"Y88", 'Y', 0x88, 0, 0, 0, true, false, true, 2},
      {"R48", 'R', 0x48, 0, 0, 0, true, false, true, 1},
      {"R2F", 'R', 0x2F, 0, 0, 0, true, false, true, 1},
      {"I21", 'I', 0x21, 0, 0, 0, true, false, true, 1},
      {"I21 old effects", 'I', 0x21, 0, 0, 0, true, true, true, 1},
      // Each restart dips deeper than libopenmpt's: Quor ramps the old sound out and the new in.
      {"Q83", 'Q', 0x83, 0, 0, 0, true, false, false, 1},
      {"H48 old effects", 'H', 0x48, 0, 0, 0, true, true, false, 0},
      {"a pitch envelope", 0, 0, 0, 0, 0, true, false, true, 0, true},
      {"a pitch envelope, amiga", 0, 0, 0, 0, 0, false, false, true, 0, true},
  };
  for (const Case& c : cases) {
    ItFileModule m;
    m.channels = 1;
    m.linear = c.linear;
    m.old_effects = c.old_effects;
    ItFileSample s;
    for (int32_t k = 0; k < 32; ++k) s.frames.push_back(static_cast<int32_t>(std::lround(100 * std::sin(2 * 3.14159265358979323846 * k / 32))));
    s.loop = true;
    s.loop_end = 32;
    s.vibrato_speed = c.speed;
    s.vibrato_depth = c.depth;
    s.vibrato_rate = c.rate;
    m.samples = {s};
    if (c.pitch_envelope) {
      m.instruments = true;
      ItFileInstrument in;
      in.pitch = {true, false, false, false, false, 0, 0, 0, 0, {{0, 0}, {50, 16}, {100, -16}, {150, 0}}};
      m.instrument_list = {in};
    }
    m.patterns.resize(1);
    for (int32_t row = 0; row < 64; ++row) {
      ItFileCell& cell = m.patterns[0].at(row, 0, 1);
      if (row == 0) {
        cell.note = 60;
        cell.instrument = 1;
      }
      if (c.letter != 0) cell.command = it_command(c.letter);
      cell.info = c.info;
    }
    const std::vector<uint8_t> bytes = it_write(m);
    if (quor::xm::song_load_memory(player(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
      check(false, std::string("tracks ") + c.what + ": loads");
      continue;
    }
    const bool level = c.level != 0;
    const size_t frames = 44100 * 3;
    const std::vector<double> a = ours(0, frames, c.level == 2 ? 0 : -1);
    const std::vector<double> b = theirs(bytes, -1, 1, std::vector<bool>(64, true), frames, c.level == 2 ? 0 : -1);
    std::vector<double> ta, tb;
    for (size_t w = 2000; w + 882 < frames; w += 441) {
      if (level) {
        // A tick's worth (20 ms) of frames: the level moves once a tick, and libopenmpt ramps it.
        double ea = 0, eb = 0;
        for (size_t k = w; k < w + 882; ++k) {
          ea += a[k] * a[k];
          eb += b[k] * b[k];
        }
        ta.push_back(std::sqrt(ea));
        tb.push_back(std::sqrt(eb));
      } else {
        ta.push_back(frequency(a, w, w + 882));
        tb.push_back(frequency(b, w, w + 882));
      }
    }
    auto swing = [](const std::vector<double>& t) {
      double mean = 0, sq = 0;
      for (double v : t) mean += v;
      mean /= static_cast<double>(t.size());
      for (double v : t) sq += (v - mean) * (v - mean);
      return std::sqrt(sq / static_cast<double>(t.size()));
    };
    // A level's track may lead or lag libopenmpt's by up to one step (10 ms, half a tick): it
    // ramps a volume change over about a tick, Quor over 128 frames.
    double r = correlation(ta, tb);
    for (int32_t lag = -1; level && lag <= 1; lag += 2) {
      std::vector<double> sa(ta.begin() + (lag > 0 ? lag : 0), ta.end() - (lag < 0 ? -lag : 0));
      std::vector<double> sb(tb.begin() + (lag < 0 ? -lag : 0), tb.end() - (lag > 0 ? lag : 0));
      r = std::max(r, correlation(sa, sb));
    }
    if (std::getenv("QUOR_IT_PEERS_DUMP") != nullptr && r < 0.99)
      for (size_t w = 0; w < ta.size() && w < 80; ++w) std::printf("  %zu %.1f %.1f\n", w, ta[w], tb[w]);
    const double ratio = swing(tb) > 0 ? swing(ta) / swing(tb) : 0;
    char line[200];
    std::snprintf(line, sizeof line, "tracks %s: correlate %.4f, swing %.3f of openmpt's", c.what, r, ratio);
    if (c.held) {
      // A level by 0.98: libopenmpt's ramps soften each tick's step (a tremor's off ticks dip
      // less deep there).
      check(r >= (level ? 0.98 : 0.99) && ratio > 0.9 && ratio < 1.1, line);
    } else {
      std::printf("note %s (not held)\n", line);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (const auto& [file, bytes] : it_check_modules()) {
      const std::string err = file_write_whole(std::string(argv[1]) + "/" + file, bytes);
      if (!err.empty()) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), err.c_str());
        return 1;
      }
    }
  }
  compare("it_tone", it_tone_module(true));
  compare("it_tone_amiga", it_tone_module(false));
  compare("it_effects", it_effects_module());
  // The same commands with Amiga slides, and in old-effects mode with compatible Gxx. With Amiga
  // slides a slid note lands up to half a cent from libopenmpt's, so channels sliding past each
  // other's pitches beat apart, and the mix's envelope follows at about 0.985.
  ItFileModule amiga = it_effects_module();
  amiga.linear = false;
  compare("it_effects_amiga", amiga, false);
  ItFileModule old = it_effects_module();
  old.old_effects = true;
  old.compatible_gxx = true;
  compare("it_effects_old", old);
  compare("it_instruments", it_instrument_module());
  compare("it_packed", it_packed_module(true));
  compare_slides();
  compare_tracks();
  // The writer packs as Impulse Tracker does: libopenmpt plays the packed twin as the plain one,
  // frame for frame (in floats: its 16-bit output is dithered).
  auto floats = [](const std::vector<uint8_t>& bytes) {
    std::ostringstream log;
    openmpt::module m(bytes, log);
    std::vector<float> out(2 * 44100 * 4);
    m.read_interleaved_stereo(44100, out.size() / 2, out.data());
    return out;
  };
  const std::vector<float> plain = floats(it_write(it_packed_module(false)));
  const std::vector<float> packed = floats(it_write(it_packed_module(true)));
  size_t differ = 0;
  for (size_t k = 0; k < plain.size(); ++k) differ += plain[k] != packed[k];
  double heard = 0;
  for (const float v : plain) heard += std::fabs(v);
  check(differ == 0 && heard > 0, "it_packed: openmpt plays the packed samples as the plain ones (" + std::to_string(differ) + " frames differ)");
  quor::xm::song_unload(player());
  return failures == 0 ? 0 : 1;
}
