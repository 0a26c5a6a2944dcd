// SPDX-License-Identifier: MIT
// quor-compose: writes the intro's song, an XM module whose samples are synthesised here.
// Everything is computed from constants (the noise from a fixed-seed generator), so running it
// again writes the same bytes.
//
// The grid: 4 ticks per row at 120 BPM is 12 rows a second; a bar is 16 rows (4 beats of 4 rows),
// a pattern 8 bars. Key of A minor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/xm_write.h"
#include "tools/cli.h"

namespace {
constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr int32_t channels = 8;
constexpr int32_t rows = 128;
constexpr int32_t bar = 16;

// Instruments, 1-based as the cells name them.
constexpr uint8_t pad = 1, bass = 2, lead = 3, kick = 4, snare = 5, hat = 6;
// Channels.
constexpr int32_t ch_kick = 0, ch_snare = 1, ch_hat = 2, ch_bass = 3, ch_pad_a = 4, ch_pad_b = 5, ch_arp = 6,
                  ch_lead = 7;

// ---------------------------------------------------------------------------------------------
// Synthesis

struct Noise {
  uint32_t s = 0x9E3779B9u;
  double next() {  // uniform in [-1, 1)
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<double>(s) / 2147483648.0 - 1.0;
  }
};

// Peak-normalised to `peak` (of 127) and rounded to signed bytes.
std::vector<int16_t> to_8bit(const std::vector<double>& x, double peak) {
  double m = 1e-12;
  for (double v : x) m = std::fmax(m, std::fabs(v));
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = std::nearbyint(x[i] / m * peak);
    out[i] = static_cast<int16_t>(std::fmax(-128.0, std::fmin(127.0, v)));
  }
  return out;
}

// Frames holding `cycles` whole periods of frequency f: the loop is seamless when every partial
// completes a whole number of turns over it.
int32_t loop_frames(double f, int32_t cycles) { return static_cast<int32_t>(std::lround(cycles * rate / f)); }

// A sum of harmonics h = 1..H of a fundamental that makes exactly `cycles` turns over `loop`
// frames, amplitude amp(h, t) at time t in seconds.
template <typename Amp>
void add_partials(std::vector<double>& x, int32_t loop, double cycles, int32_t harmonics, Amp amp, Noise& phases) {
  std::vector<double> phase(static_cast<size_t>(harmonics) + 1);
  for (double& p : phase) p = (phases.next() + 1.0) * pi;
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double turn = 2.0 * pi * cycles * static_cast<double>(n) / loop;
    for (int32_t h = 1; h <= harmonics; ++h) {
      const double a = amp(h, t);
      if (a != 0.0) x[n] += a * std::sin(turn * h + phase[static_cast<size_t>(h)]);
    }
  }
}

// Pad, recorded at C-4: three detuned band-limited saws over one long loop.
XmFileSample make_pad() {
  const int32_t cycles = 100;
  const int32_t loop = loop_frames(261.6255653, cycles);
  std::vector<double> x(static_cast<size_t>(loop), 0.0);
  Noise n{0x1234567u};
  for (int32_t detune : {-1, 0, 1}) {
    const double c = cycles + detune;
    add_partials(
        x, loop, c, 28, [](int32_t h, double) { return std::pow(h, -1.3) * (h > 20 ? 0.5 : 1.0); }, n);
  }
  XmFileSample s;
  s.name = "pad";
  s.frames = to_8bit(x, 120);
  s.loop_type = 1;
  s.loop_start = 0;
  s.loop_length = static_cast<uint32_t>(loop);
  s.volume = 40;
  s.panning = 104;
  s.relative_note = 29;
  s.finetune = -28;
  return s;
}

// Bass, recorded at C-2: saw and square blend behind a falling low-pass, then a steady loop.
XmFileSample make_bass() {
  const double f = 65.40639133;
  const int32_t cycles = 4;
  const int32_t loop = loop_frames(f, cycles);
  const int32_t attack = 6 * loop;  // about 0.37 s of filter sweep
  std::vector<double> x(static_cast<size_t>(attack + loop), 0.0);
  Noise n{0xBA55u};
  const double settle = static_cast<double>(attack) / rate;
  add_partials(
      x, loop, cycles, 70,
      [&](int32_t h, double t) {
        const double tt = std::fmin(t, settle);
        const double cutoff = 260.0 + 2400.0 * std::exp(-tt / 0.07);
        const double fh = f * h;
        const double lp = 1.0 / (1.0 + std::pow(fh / cutoff, 4.0));
        const double wave = (h % 2 == 1 ? 1.0 : 0.45) / h;
        return wave * lp;
      },
      n);
  XmFileSample s;
  s.name = "bass";
  s.frames = to_8bit(x, 124);
  s.loop_type = 1;
  s.loop_start = static_cast<uint32_t>(attack);
  s.loop_length = static_cast<uint32_t>(loop);
  s.volume = 48;
  s.panning = 128;
  s.relative_note = 29 + 24;
  s.finetune = -28;
  return s;
}

// Lead, recorded at C-5: a band-limited pulse of 30 % duty with a short brighter onset.
XmFileSample make_lead() {
  const double f = 523.2511306;
  const int32_t cycles = 37;
  const int32_t loop = loop_frames(f, cycles);
  const int32_t attack = 3 * loop;
  std::vector<double> x(static_cast<size_t>(attack + loop), 0.0);
  Noise n{0x1EADu};
  const double settle = static_cast<double>(attack) / rate;
  add_partials(
      x, loop, cycles, 18,
      [&](int32_t h, double t) {
        const double pulse = std::sin(pi * h * 0.3) / h;
        const double bright = 1.0 + 0.8 * std::exp(-std::fmin(t, settle) / 0.03) * (h > 4 ? 1.0 : 0.0);
        const double soft = 1.0 / (1.0 + std::pow(h / 11.0, 2.0));
        return pulse * bright * soft;
      },
      n);
  XmFileSample s;
  s.name = "lead";
  s.frames = to_8bit(x, 120);
  s.loop_type = 1;
  s.loop_start = static_cast<uint32_t>(attack);
  s.loop_length = static_cast<uint32_t>(loop);
  s.volume = 44;
  s.panning = 144;
  s.relative_note = 29 - 12;
  s.finetune = -28;
  return s;
}

XmFileSample one_shot(const char* name, const std::vector<double>& x, double peak, uint8_t volume, uint8_t panning) {
  XmFileSample s;
  s.name = name;
  s.frames = to_8bit(x, peak);
  s.volume = volume;
  s.panning = panning;
  s.relative_note = 29;
  s.finetune = -28;
  return s;
}

// Kick: a sine falling from about 160 Hz to 45 Hz with a click, softly saturated.
XmFileSample make_kick() {
  std::vector<double> x(static_cast<size_t>(0.34 * rate));
  Noise n{0x4B1Cu};
  double phase = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = 45.0 + 115.0 * std::exp(-t / 0.035);
    phase += 2 * pi * f / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.12) * std::fmin(1.0, t / 0.0015);
    const double click = n.next() * std::exp(-t / 0.002) * 0.5;
    x[i] = std::tanh(1.8 * (body + click));
  }
  return one_shot("kick", x, 124, 60, 128);
}

// Snare: a short falling tone under band-passed noise.
XmFileSample make_snare() {
  std::vector<double> x(static_cast<size_t>(0.26 * rate));
  Noise n{0x5A4Eu};
  double phase = 0, low = 0, prev = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2 * pi * (175.0 + 60.0 * std::exp(-t / 0.02)) / rate;
    const double tone = std::sin(phase) * std::exp(-t / 0.045);
    const double w = n.next();
    low += 0.45 * (w - low);               // low-pass near 6 kHz
    const double band = low - prev * 0.6;  // and a gentle high-pass
    prev = low;
    const double noise = band * std::exp(-t / 0.075);
    x[i] = std::tanh(2.2 * (0.75 * tone + 1.3 * noise)) * std::fmin(1.0, t / 0.001);
  }
  return one_shot("snare", x, 120, 52, 120);
}

// Hi-hat: high-passed noise with a fast decay.
XmFileSample make_hat() {
  std::vector<double> x(static_cast<size_t>(0.09 * rate));
  Noise n{0x4A7u};
  double a = 0, b = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double w = n.next();
    const double hp = w - a;  // first difference twice: a steep tilt towards the top
    a = w;
    const double hp2 = hp - b;
    b = hp;
    x[i] = hp2 * std::exp(-t / 0.018);
  }
  return one_shot("hat", x, 124, 40, 164);
}

XmFileInstrument instrument(const char* name, XmFileSample s) {
  XmFileInstrument ins;
  ins.name = name;
  ins.samples.push_back(std::move(s));
  return ins;
}

std::vector<XmFileInstrument> make_instruments() {
  std::vector<XmFileInstrument> out;
  XmFileInstrument p = instrument("pad", make_pad());
  p.volume_envelope.points = {{0, 0}, {14, 52}, {40, 64}, {90, 50}};
  p.volume_envelope.sustain = 3;
  p.volume_envelope.type = 3;
  p.fadeout = 700;
  p.vibrato_type = 0;
  p.vibrato_sweep = 60;
  p.vibrato_depth = 3;
  p.vibrato_rate = 12;
  out.push_back(p);

  XmFileInstrument b = instrument("bass", make_bass());
  b.volume_envelope.points = {{0, 64}, {6, 54}, {24, 44}};
  b.volume_envelope.sustain = 2;
  b.volume_envelope.type = 3;
  b.fadeout = 2400;
  out.push_back(b);

  XmFileInstrument l = instrument("lead", make_lead());
  l.volume_envelope.points = {{0, 40}, {2, 64}, {10, 50}, {50, 44}};
  l.volume_envelope.sustain = 3;
  l.volume_envelope.type = 3;
  l.fadeout = 1400;
  l.vibrato_type = 0;
  l.vibrato_sweep = 36;
  l.vibrato_depth = 6;
  l.vibrato_rate = 24;
  out.push_back(l);

  out.push_back(instrument("kick", make_kick()));
  out.push_back(instrument("snare", make_snare()));
  out.push_back(instrument("hi-hat", make_hat()));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Score

// Note names as "A4", "C#5", "Bb3".
uint8_t note(const std::string& n) {
  static const std::map<char, int32_t> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  int32_t semi = base.at(n.at(0));
  size_t i = 1;
  if (n.at(i) == '#')
    ++semi, ++i;
  else if (n.at(i) == 'b')
    --semi, ++i;
  const int32_t octave = n.at(i) - '0';
  return xm_note(octave, semi);
}

struct Chord {
  const char* root;  // in octave 0, e.g. "A0"
  bool minor;
  // Two upper voices for the pad.
  const char* pad_a;
  const char* pad_b;
};

uint8_t transpose(uint8_t n, int32_t semitones) { return static_cast<uint8_t>(n + semitones); }
uint8_t arp_of(const Chord& c) { return c.minor ? 0x37 : 0x47; }
// The whole mix, in percent: the headroom the loudest moments need.
constexpr int32_t master_level = 86;
// The volume-column byte that sets volume v (0..64), scaled by the master level.
uint8_t vol(int32_t v) {
  const int32_t scaled = (std::max(0, std::min(64, v)) * master_level + 50) / 100;
  return static_cast<uint8_t>(0x10 + scaled);
}

// The mix: each part's volumes as written below are scaled by its level (in percent).
constexpr int32_t pad_level = 150, bass_level = 125, lead_level = 116, arp_level = 135;
int32_t level(int32_t v, int32_t percent) { return (v * percent + 50) / 100; }

const Chord Am{"A0", true, "C4", "E4"}, F{"F0", false, "C4", "A3"}, C{"C0", false, "E4", "G3"},
    G{"G0", false, "D4", "B3"}, Em{"E0", true, "E4", "B3"}, Dm{"D0", true, "D4", "A3"}, E{"E0", false, "E4", "B3"},
    G2{"G0", false, "D4", "G3"};

using Progression = std::vector<Chord>;  // one chord per bar, 8 bars
const Progression prog_verse = {Am, F, C, G, Am, F, G, E};
const Progression prog_chorus = {F, G, Em, Am, F, G2, Am, Am};
const Progression prog_bridge = {Dm, Am, F, C, Dm, Am, F, E};

struct Song {
  std::vector<XmFilePattern> patterns;
  XmFileCell& at(int32_t p, int32_t row, int32_t ch) {
    return patterns.at(static_cast<size_t>(p)).at(row, ch, channels);
  }
  void put(int32_t p, int32_t row, int32_t ch, uint8_t n, uint8_t ins, uint8_t v) {
    XmFileCell& c = at(p, row, ch);
    c.note = n;
    c.instrument = ins;
    c.volume = v;
  }
};

// A melody line from the pattern's first row: "E5:4 D5:2 -:2 ^:2" — note and length in rows; "-"
// rests (the note rings on), "^" releases.
void line(Song& s, int32_t p, int32_t ch, uint8_t ins, int32_t volume, const std::string& text,
          int32_t transpose_by = 0) {
  volume = level(volume, ins == lead && ch == ch_lead ? lead_level : arp_level);
  std::istringstream in(text);
  std::string tok;
  int32_t row = 0;
  while (in >> tok) {
    const size_t colon = tok.find(':');
    const std::string what = tok.substr(0, colon);
    const int32_t len = std::atoi(tok.substr(colon + 1).c_str());
    if (what == "^")
      s.put(p, row, ch, xm_key_off, 0, 0);
    else if (what != "-")
      s.put(p, row, ch, transpose(note(what), transpose_by), ins, vol(volume));
    row += len;
  }
}

enum class Drums { intro, verse, chorus, half };
enum class Fill { none, snare_roll, short_fill };

void drums(Song& s, int32_t p, Drums style, Fill fill, int32_t from_bar = 0, int32_t to_bar = 8) {
  for (int32_t b = from_bar; b < to_bar; ++b) {
    const int32_t r = b * bar;
    const bool last = b == 7;
    // Kick.
    if (style == Drums::intro) {
      s.put(p, r, ch_kick, note("C4"), kick, vol(56));
    } else if (style == Drums::half) {
      s.put(p, r, ch_kick, note("C4"), kick, vol(60));
      if (b % 2 == 1) s.put(p, r + 10, ch_kick, note("C4"), kick, vol(48));
    } else {
      s.put(p, r, ch_kick, note("C4"), kick, vol(64));
      s.put(p, r + 10, ch_kick, note("C4"), kick, vol(58));
      if (style == Drums::chorus && b % 2 == 1) s.put(p, r + 7, ch_kick, note("C4"), kick, vol(44));
    }
    // Snare on the back beats.
    if (style != Drums::intro) {
      if (style == Drums::half) {
        s.put(p, r + 8, ch_snare, note("C4"), snare, vol(56));
      } else {
        s.put(p, r + 4, ch_snare, note("C4"), snare, vol(62));
        s.put(p, r + 12, ch_snare, note("C4"), snare, vol(64));
        if (style == Drums::chorus && b % 4 == 3) s.put(p, r + 15, ch_snare, note("C4"), snare, vol(30));
      }
    }
    // Hats: eighths, sixteenths in the chorus, accents on the off-beats.
    for (int32_t k = 0; k < bar; ++k) {
      const bool eighth = k % 2 == 0;
      if (style == Drums::chorus) {
        const int32_t v = k % 4 == 2 ? 54 : eighth ? 42 : 30;
        s.put(p, r + k, ch_hat, note("C4"), hat, vol(v));
      } else if (eighth) {
        const int32_t v = k % 4 == 2 ? 54 : 38;
        if (style != Drums::intro || k % 4 == 2) s.put(p, r + k, ch_hat, note("C4"), hat, vol(v));
      }
    }
    if (last && fill != Fill::none) {
      // Clear the bar's second half and roll into the next pattern.
      for (int32_t k = 8; k < bar; ++k) {
        s.at(p, r + k, ch_snare) = {};
        s.at(p, r + k, ch_kick) = {};
      }
      if (fill == Fill::snare_roll) {
        for (int32_t k = 8; k < bar; ++k) s.put(p, r + k, ch_snare, note("C4"), snare, vol(24 + 5 * (k - 8)));
        s.put(p, r + 8, ch_kick, note("C4"), kick, vol(56));
      } else {
        for (int32_t k : {10, 13, 14, 15}) s.put(p, r + k, ch_snare, note("C4"), snare, vol(k == 10 ? 50 : 40 + k));
        s.put(p, r + 8, ch_kick, note("C4"), kick, vol(60));
        s.put(p, r + 12, ch_kick, note("C4"), kick, vol(52));
      }
    }
  }
}

enum class Bass { whole, pulse, drive };

void bassline(Song& s, int32_t p, const Progression& prog, Bass style, int32_t volume = 48) {
  volume = level(volume, bass_level);
  for (int32_t b = 0; b < 8; ++b) {
    const int32_t r = b * bar;
    const uint8_t low = transpose(note(prog[static_cast<size_t>(b)].root), 12);  // octave 1
    const uint8_t high = transpose(low, 12);
    auto hit = [&](int32_t k, uint8_t n, int32_t v) { s.put(p, r + k, ch_bass, n, bass, vol(v)); };
    switch (style) {
      case Bass::whole:
        hit(0, low, volume);
        s.put(p, r + 14, ch_bass, xm_key_off, 0, 0);
        break;
      case Bass::pulse:
        // Syncopated: the two-step under the kick.
        hit(0, low, volume);
        hit(3, low, volume - 14);
        hit(6, high, volume - 8);
        hit(8, low, volume - 4);
        hit(10, low, volume);
        hit(12, high, volume - 10);
        hit(14, low, volume - 12);
        s.put(p, r + 15, ch_bass, xm_key_off, 0, 0);
        break;
      case Bass::drive:
        for (int32_t k = 0; k < bar; k += 2) hit(k, (k / 2) % 4 == 2 ? high : low, k % 4 == 0 ? volume : volume - 12);
        if (b % 2 == 1) hit(14, transpose(low, 7), volume - 6);  // the fifth leads into the next bar
        break;
    }
  }
}

// Pad: two voices holding each chord for the bar; `swell` raises the volume over the pattern.
void pads(Song& s, int32_t p, const Progression& prog, int32_t volume, bool swell = false) {
  volume = level(volume, pad_level);
  for (int32_t b = 0; b < 8; ++b) {
    const Chord& c = prog[static_cast<size_t>(b)];
    const int32_t v = swell ? 12 + (volume - 12) * b / 7 : volume;
    s.put(p, b * bar, ch_pad_a, note(c.pad_a), pad, vol(v));
    s.put(p, b * bar, ch_pad_b, note(c.pad_b), pad, vol(v - 4));
  }
}

// Arpeggios on the chord's root: minor or major triads at tick speed, a new note every `every`
// rows with accents.
void arps(Song& s, int32_t p, const Progression& prog, int32_t octave, int32_t volume, int32_t every = 2,
          int32_t from_bar = 0) {
  volume = level(volume, arp_level);
  for (int32_t b = from_bar; b < 8; ++b) {
    const Chord& c = prog[static_cast<size_t>(b)];
    const uint8_t root = transpose(note(c.root), 12 * octave);
    for (int32_t k = 0; k < bar; ++k) {
      XmFileCell& cell = s.at(p, b * bar + k, ch_arp);
      cell.effect = 0;
      cell.param = arp_of(c);
      if (k % every == 0) {
        cell.note = k % 8 == 6 ? transpose(root, 12) : root;
        cell.instrument = lead;
        cell.volume = vol(k % 4 == 0 ? volume : volume - 8);
      }
    }
  }
}

// Melodies, one line of the literal per bar. Verse over Am F C G Am F G E, chorus over
// F G Em Am F G Am Am, bridge over Dm Am F C Dm Am F E.
const char* const verse_a =
    "E5:4 D5:2 C5:2 A4:4 C5:2 D5:2 "
    "C5:6 A4:2 F5:6 E5:2 "
    "E5:4 G5:4 E5:2 D5:2 C5:4 "
    "D5:6 B4:2 G4:4 B4:2 D5:2 "
    "E5:4 A5:4 G5:2 E5:2 C5:4 "
    "F5:4 E5:2 D5:2 C5:4 A4:4 "
    "B4:4 D5:4 G5:4 F5:2 D5:2 "
    "E5:8 G#5:4 B5:2 ^:2";
const char* const verse_b =
    "A5:6 G5:2 E5:4 C5:4 "
    "F5:4 E5:2 F5:2 A5:8 "
    "G5:4 E5:4 C5:4 E5:2 G5:2 "
    "B5:6 A5:2 G5:4 D5:4 "
    "E5:2 A5:2 C6:4 B5:2 A5:2 E5:4 "
    "F5:2 A5:2 C6:4 D6:4 C6:2 A5:2 "
    "B5:4 G5:4 D5:4 G5:2 B5:2 "
    "G#5:4 E5:4 B4:4 ^:4";
const char* const chorus_a =
    "C6:4 A5:4 F5:4 A5:2 C6:2 "
    "B5:4 G5:4 D5:4 G5:2 B5:2 "
    "B5:6 G5:2 E5:4 G5:2 B5:2 "
    "C6:6 B5:2 A5:8 "
    "A5:4 C6:4 D6:4 C6:2 A5:2 "
    "B5:4 D6:4 G5:4 A5:2 B5:2 "
    "C6:4 B5:2 A5:2 E5:4 G5:2 A5:2 "
    "A5:12 ^:4";
const char* const chorus_b =
    "F5:2 A5:2 C6:4 F6:4 E6:2 C6:2 "
    "D6:4 B5:4 G5:4 B5:2 D6:2 "
    "E6:6 D6:2 B5:4 G5:2 E5:2 "
    "A5:4 C6:4 E6:4 D6:2 C6:2 "
    "C6:4 A5:4 F5:4 A5:2 C6:2 "
    "D6:4 B5:2 G5:2 D6:4 E6:2 D6:2 "
    "C6:4 B5:2 A5:2 B5:2 C6:2 D6:2 E6:2 "
    "A5:8 E6:4 ^:4";
const char* const bridge_a =
    "D5:8 F5:4 A5:4 "
    "E5:12 C5:4 "
    "F5:4 A5:4 C6:4 A5:4 "
    "G5:12 E5:4 "
    "F5:6 E5:2 D5:8 "
    "C5:6 D5:2 E5:8 "
    "A5:6 G5:2 F5:4 C5:4 "
    "B4:4 E5:4 G#5:4 ^:4";

// ---------------------------------------------------------------------------------------------

XmFileModule compose() {
  Song s;
  s.patterns.assign(15, xm_pattern_blank(rows, channels));

  // 0: intro, the pad swelling in, hats from the middle, arpeggios in the second half.
  pads(s, 0, prog_verse, 44, true);
  drums(s, 0, Drums::intro, Fill::none, 4, 8);
  arps(s, 0, prog_verse, 4, 22, 4, 4);

  // 1: intro 2, bass and kick enter, roll into the verse.
  pads(s, 1, prog_verse, 44);
  bassline(s, 1, prog_verse, Bass::whole);
  drums(s, 1, Drums::half, Fill::snare_roll);
  arps(s, 1, prog_verse, 4, 26, 2);

  // 2: verse groove without the lead (the loop comes back here).
  pads(s, 2, prog_verse, 36);
  bassline(s, 2, prog_verse, Bass::pulse);
  drums(s, 2, Drums::verse, Fill::short_fill);
  arps(s, 2, prog_verse, 4, 28, 2);

  // 3: verse with the lead.
  pads(s, 3, prog_verse, 34);
  bassline(s, 3, prog_verse, Bass::pulse);
  drums(s, 3, Drums::verse, Fill::none);
  arps(s, 3, prog_verse, 4, 22, 2);
  line(s, 3, ch_lead, lead, 50, verse_a);

  // 4: chorus.
  pads(s, 4, prog_chorus, 36);
  bassline(s, 4, prog_chorus, Bass::drive);
  drums(s, 4, Drums::chorus, Fill::none);
  arps(s, 4, prog_chorus, 4, 22, 2);
  line(s, 4, ch_lead, lead, 48, chorus_a);

  // 5: chorus, the higher answer, a fill at the end.
  pads(s, 5, prog_chorus, 36);
  bassline(s, 5, prog_chorus, Bass::drive);
  drums(s, 5, Drums::chorus, Fill::short_fill);
  arps(s, 5, prog_chorus, 5, 18, 2);
  line(s, 5, ch_lead, lead, 44, chorus_b);

  // 6: breakdown: no kick and snare, the bridge chords, a sparse lead.
  pads(s, 6, prog_bridge, 46);
  bassline(s, 6, prog_bridge, Bass::whole, 44);
  drums(s, 6, Drums::intro, Fill::none);
  arps(s, 6, prog_bridge, 4, 24, 4);
  line(s, 6, ch_lead, lead, 40, bridge_a);

  // 7: build: the bridge again with the groove returning and a roll.
  pads(s, 7, prog_bridge, 40);
  bassline(s, 7, prog_bridge, Bass::pulse);
  drums(s, 7, Drums::half, Fill::none, 0, 4);
  drums(s, 7, Drums::verse, Fill::snare_roll, 4, 8);
  arps(s, 7, prog_bridge, 4, 26, 1);
  line(s, 7, ch_lead, lead, 46, bridge_a, 12);

  // 8: verse 3, the second melody.
  pads(s, 8, prog_verse, 34);
  bassline(s, 8, prog_verse, Bass::pulse);
  drums(s, 8, Drums::verse, Fill::none);
  arps(s, 8, prog_verse, 5, 18, 2);
  line(s, 8, ch_lead, lead, 46, verse_b);

  // 9: verse 4, the first melody over the driving bass.
  pads(s, 9, prog_verse, 34);
  bassline(s, 9, prog_verse, Bass::drive);
  drums(s, 9, Drums::verse, Fill::short_fill);
  arps(s, 9, prog_verse, 4, 22, 2);
  line(s, 9, ch_lead, lead, 50, verse_a);

  // 10: chorus, the high answer over the first chorus line an octave down on the arpeggio channel.
  pads(s, 10, prog_chorus, 34);
  bassline(s, 10, prog_chorus, Bass::drive);
  drums(s, 10, Drums::chorus, Fill::none);
  line(s, 10, ch_lead, lead, 46, chorus_b);
  line(s, 10, ch_arp, lead, 28, chorus_a, -12);

  // 11: second breakdown, half time, the bridge melody an octave up.
  pads(s, 11, prog_bridge, 42);
  bassline(s, 11, prog_bridge, Bass::pulse, 44);
  drums(s, 11, Drums::half, Fill::snare_roll);
  arps(s, 11, prog_bridge, 5, 18, 2);
  line(s, 11, ch_lead, lead, 42, bridge_a, 12);

  // 12: final chorus.
  pads(s, 12, prog_chorus, 38);
  bassline(s, 12, prog_chorus, Bass::drive, 50);
  drums(s, 12, Drums::chorus, Fill::none);
  arps(s, 12, prog_chorus, 4, 22, 1);
  line(s, 12, ch_lead, lead, 50, chorus_a);

  // 13: final chorus, the high answer.
  pads(s, 13, prog_chorus, 38);
  bassline(s, 13, prog_chorus, Bass::drive, 50);
  drums(s, 13, Drums::chorus, Fill::short_fill);
  arps(s, 13, prog_chorus, 5, 18, 1);
  line(s, 13, ch_lead, lead, 46, chorus_b);

  // 14: outro: the verse chords thinning out, then back to the verse groove.
  pads(s, 14, prog_verse, 40);
  bassline(s, 14, prog_verse, Bass::whole);
  drums(s, 14, Drums::half, Fill::snare_roll);
  arps(s, 14, prog_verse, 4, 24, 2);
  line(s, 14, ch_lead, lead, 36, "E5:16 C5:16 G5:16 D5:16 E5:16 F5:16 D5:16 B4:12 ^:4");
  s.at(14, rows - 1, ch_lead).effect = 0xB;
  s.at(14, rows - 1, ch_lead).param = 0x02;

  XmFileModule m;
  m.title = "Quor";
  m.tracker = "quor-compose";
  m.channels = channels;
  m.flags = 1;
  m.speed = 4;
  m.bpm = 120;
  m.restart_position = 2;
  // The first chorus (pattern 4) comes twice; the last pattern jumps back to order position 2.
  m.orders = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 10, 11, 12, 13, 14};
  m.patterns = std::move(s.patterns);
  m.instruments = make_instruments();
  return m;
}
}  // namespace

int main(int argc, char** argv) {
  // The shared command line: its messages, and standard output checked at exit.
  CommandLine cli("quor-compose", "usage: quor-compose OUT.xm\nWrites the intro's song.\n", QUOR_VERSION);
  std::string out;
  cli.words([&](const std::string& w) {
    if (!out.empty() || w == "-") cli.usage_error("give the output file");
    out = w;
  });
  cli.parse(argc, argv);
  if (out.empty()) cli.usage_error("give the output file");
  const std::vector<uint8_t> bytes = xm_write(compose());
  const std::string err = file_write_whole(out, bytes);
  if (!err.empty()) cli.fail(out + ": " + err);
  return 0;
}
