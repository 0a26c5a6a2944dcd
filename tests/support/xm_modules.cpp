// SPDX-License-Identifier: MIT
#include "tests/support/xm_modules.h"

#include <cmath>
#include <cstdio>

#include "tests/support/it_modules.h"
#include "tests/support/mod_modules.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/xm_seeds.h"

namespace {
// Builds test songs from arithmetic alone, so that no sample files are needed. Waveform helpers
// make looped cycles and one-shot drums, one() wraps each as an instrument, and the module
// builders place notes row by row. slides_module, short_module and busy_hour_module start from
// song_module and change its cells or orders, so an edit there reaches them and several fuzz seeds
// too. pass_modules pairs modules with their worked-out length in frames, and fuzz_seed_modules
// turns modules of four formats into file bytes, with cut and ill-fitting copies among them.
constexpr double pi = 3.14159265358979323846;

// The same numbers on every machine: a small linear congruential generator.
struct Noise {
  uint32_t state = 12345;
  int32_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF) - 16384;
  }
};

// Limits to -32767..32767, then rounds to the nearest integer. It does not limit to 8 bits, so the
// builders of 8-bit samples keep their amplitudes within 127 themselves.
int16_t clip16(double v) { return static_cast<int16_t>(std::lrint(v < -32767 ? -32767 : v > 32767 ? 32767 : v)); }

XmFileSample looped(std::vector<int16_t> frames, bool is_16bit, uint8_t loop_type) {
  XmFileSample s;
  s.is_16bit = is_16bit;
  s.loop_type = loop_type;
  s.loop_start = 0;
  // The length has to be read before the frames are moved away below, or the loop could come out
  // empty.
  s.loop_length = static_cast<uint32_t>(frames.size());
  s.frames = std::move(frames);
  return s;
}

XmFileSample sine_cycle(int32_t n, double amplitude, bool is_16bit) {
  std::vector<int16_t> f(static_cast<size_t>(n));
  // The phase is k / n, so frame n would equal frame 0 and the loop closes without a repeated
  // frame. With n = 16 the peak falls on k = 4.
  for (int32_t k = 0; k < n; ++k) f[static_cast<size_t>(k)] = clip16(amplitude * std::sin(2 * pi * k / n));
  return looped(f, is_16bit, 1);
}

XmFileSample saw_cycle(int32_t n, double amplitude) {
  std::vector<int16_t> f(static_cast<size_t>(n));
  // Stops one step short of the top, where the loop drops back: with n = 32 and amplitude 90 the
  // frames run from -90 to 84.
  for (int32_t k = 0; k < n; ++k) f[static_cast<size_t>(k)] = clip16(amplitude * (2.0 * k / n - 1.0));
  return looped(f, false, 1);
}

XmFileSample triangle_ping_pong(int32_t n, double amplitude) {
  std::vector<int16_t> f(static_cast<size_t>(n));
  // Dividing by n - 1 lets the last frame reach the full amplitude. The ping-pong loop plays the
  // way down, so only the rising half is stored. n must be at least 2.
  for (int32_t k = 0; k < n; ++k) f[static_cast<size_t>(k)] = clip16(amplitude * (2.0 * k / (n - 1) - 1.0));
  return looped(f, true, 2);
}

XmFileSample square_cycle(int32_t n, double amplitude) {
  std::vector<int16_t> f(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) f[static_cast<size_t>(k)] = clip16(k < n / 2 ? amplitude : -amplitude);
  return looped(f, false, 1);
}

// One-shot drums at the sample rate of a C-4 (8363 Hz), 8-bit.
XmFileSample kick() {
  XmFileSample s;
  double phase = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    const double t = k / 8363.0;
    // The frequency falls from 150 Hz towards 50 Hz. The phase is summed step by step, because the
    // sine of the current frequency times t would not follow that glide.
    phase += 2 * pi * (50 + 100 * std::exp(-t * 30)) / 8363.0;
    s.frames.push_back(clip16(120 * std::sin(phase) * std::exp(-t * 8)));
  }
  return s;
}

XmFileSample snare() {
  XmFileSample s;
  Noise noise;
  for (int32_t k = 0; k < 2500; ++k) {
    const double t = k / 8363.0;
    // The noise reaches at most 82 and the tone 40, so the sum stays within 122 and fits 8 bits.
    s.frames.push_back(clip16((noise.next() / 200.0 + 40 * std::sin(2 * pi * 180 * t)) * std::exp(-t * 14)));
  }
  return s;
}

XmFileSample hat() {
  XmFileSample s;
  Noise noise;
  // A seed other than the snare's, so that the two drums do not start from the same noise.
  noise.state = 777;
  for (int32_t k = 0; k < 700; ++k) s.frames.push_back(clip16(noise.next() / 300.0 * std::exp(-k / 150.0)));
  return s;
}

XmFileInstrument one(const XmFileSample& s) {
  XmFileInstrument in;
  in.samples.push_back(s);
  return in;
}

XmFileCell note_cell(uint8_t note, uint8_t instrument) { return XmFileCell{note, instrument, 0, 0, 0}; }
}  // namespace

std::vector<ToneNote> tone_notes() { return {{49, 1}, {58, 1}, {65, 1}, {44, 1}, {49, 2}}; }

// Bit 0 of the flags picks linear periods over Amiga ones. Each tone has a pattern and an order of
// its own, so the order number is also the index into tone_notes().
XmFileModule tone_module(uint16_t flags) {
  XmFileModule m;
  m.title = flags & 1 ? "tone" : "tone (amiga)";
  m.channels = 1;
  m.flags = flags;
  m.speed = 6;
  m.bpm = 125;
  XmFileSample s = sine_cycle(16, 12000, true);
  XmFileSample tuned = s;
  // Untuned, note 49 plays at 8363 Hz. Raising it by 29 semitones less 28/128 multiplies that by
  // about 5.27, which gives about 44092 Hz.
  tuned.relative_note = 29;
  tuned.finetune = -28;
  m.instruments = {one(s), one(tuned)};
  m.orders.clear();
  for (const ToneNote& n : tone_notes()) {
    XmFilePattern p = xm_pattern_blank(16, 1);
    p.at(0, 0, 1) = note_cell(n.note, n.instrument);
    // Read before the push, the size is the index of the pattern about to be added.
    m.orders.push_back(static_cast<uint8_t>(m.patterns.size()));
    m.patterns.push_back(p);
  }
  return m;
}

std::vector<int32_t> drum_kick_rows() { return {0, 4, 8, 10, 12}; }

// At 150 BPM and speed 6 a row lasts 0.1 s (6 ticks of 2.5 / 150 s), so two passes over the 16
// rows take 3.2 s.
XmFileModule drum_module() {
  XmFileModule m;
  m.title = "drums";
  m.channels = 4;
  m.speed = 6;
  m.bpm = 150;
  m.instruments = {one(kick()), one(snare()), one(hat())};
  XmFilePattern p = xm_pattern_blank(16, 4);
  for (int32_t r : drum_kick_rows()) p.at(r, 0, 4) = note_cell(49, 1);
  for (int32_t r : {4, 12}) p.at(r, 1, 4) = note_cell(49, 2);
  for (int32_t r = 2; r < 16; r += 4) p.at(r, 2, 4) = note_cell(61, 3);
  m.patterns = {p};
  m.orders = {0, 0};
  return m;
}

// Needs at least 4 channels, since bass, lead and drums write to channels 0 to 3 whatever the
// count. Pad chords fill the channels from 4 on, so the four-channel song has none.
XmFileModule song_module(int32_t channels) {
  XmFileModule m;
  m.title = "song " + std::to_string(channels);
  m.channels = static_cast<uint16_t>(channels);
  m.speed = 5;
  m.bpm = 125;

  XmFileInstrument bass = one(saw_cycle(32, 90));
  bass.volume_envelope.points = {{0, 64}, {8, 48}, {40, 20}, {80, 0}};
  bass.volume_envelope.sustain = 1;
  // On (1) with sustain (2): a held note stays at point 1, level 48, until its key-off lets the
  // envelope run on to 0.
  bass.volume_envelope.type = 1 | 2;
  bass.fadeout = 800;
  XmFileInstrument pad = one(triangle_ping_pong(64, 6000));
  // Above eight channels more than four pad voices sound together, so each gets half the volume.
  pad.samples[0].volume = channels > 8 ? 12 : 24;
  pad.volume_envelope.points = {{0, 0}, {16, 64}, {32, 40}, {48, 64}};
  pad.volume_envelope.loop_start = 1;
  pad.volume_envelope.loop_end = 3;
  // On (1) with a loop (4) round points 1 to 3, ticks 16 to 48. Both ends are at 64, so the level
  // does not jump when the loop restarts.
  pad.volume_envelope.type = 1 | 4;
  pad.panning_envelope.points = {{0, 16}, {30, 48}, {60, 16}};
  pad.panning_envelope.loop_start = 0;
  pad.panning_envelope.loop_end = 2;
  pad.panning_envelope.type = 1 | 4;
  pad.fadeout = 400;
  XmFileInstrument lead = one(square_cycle(16, 50));
  lead.samples[0].volume = 40;
  lead.vibrato_type = 0;
  lead.vibrato_depth = 6;
  lead.vibrato_rate = 10;
  lead.vibrato_sweep = 20;
  m.instruments = {bass, pad, lead, one(kick()), one(snare()), one(hat())};

  // The first index of these tables is the pattern. A bass entry spans four rows and a melody
  // entry two, so 8 and 16 entries fill the 32 rows; in the melody 0 leaves the cell blank and 97
  // is a key-off.
  const uint8_t bass_line[3][8] = {
      {25, 25, 32, 30, 25, 25, 28, 30}, {22, 22, 29, 27, 22, 22, 25, 27}, {20, 20, 27, 25, 23, 23, 30, 28}};
  const uint8_t melody[3][16] = {{61, 0, 64, 66, 68, 0, 66, 64, 61, 0, 59, 61, 0, 0, 97, 0},
                                 {58, 0, 61, 63, 65, 0, 63, 61, 58, 0, 56, 58, 0, 0, 97, 0},
                                 {56, 59, 61, 63, 64, 63, 61, 59, 63, 0, 66, 0, 68, 0, 97, 0}};
  const uint8_t chords[3][4] = {{49, 53, 56, 61}, {46, 49, 53, 58}, {44, 47, 51, 56}};
  for (int32_t p = 0; p < 3; ++p) {
    XmFilePattern pat = xm_pattern_blank(32, channels);
    for (int32_t r = 0; r < 32; ++r) {
      // Row 12 of pattern 0 takes entry 3, note 30, and the key-off for it follows on row 15.
      if (r % 4 == 0) pat.at(r, 0, channels) = note_cell(bass_line[p][r / 4], 1);
      if (r % 4 == 3) pat.at(r, 0, channels) = note_cell(97, 0);
      if (r % 2 == 0 && melody[p][r / 2] != 0) {
        const uint8_t n = melody[p][r / 2];
        pat.at(r, 1, channels) = note_cell(n, n == 97 ? 0 : 3);
      }
      if (r % 8 == 0 || r == 22) pat.at(r, 2, channels) = note_cell(49, 4);
      if (r % 8 == 4) pat.at(r, 3, channels) = note_cell(49, 5);
      // Snare rows are even and hat rows odd, so both fit on channel 3 without overwriting each
      // other.
      if (r % 2 == 1) pat.at(r, 3, channels) = note_cell(61, 6);
      for (int32_t c = 4; c < channels; ++c) {
        const int32_t voice = c - 4;
        // Four voices make a chord, and each further group of four moves from -12 to 0 to 12 and
        // round again. Channel 9 is voice 5: chord tone 1 at octave offset 0, note 53 in pattern
        // 0.
        const int32_t octave = 12 * ((voice / 4) % 3) - 12;
        if (r == 0 || r == 16) {
          pat.at(r, c, channels) = note_cell(static_cast<uint8_t>(chords[p][voice % 4] + octave), 2);
        }
        if (r == 14 || r == 30) pat.at(r, c, channels) = note_cell(97, 0);
      }
    }
    m.patterns.push_back(pat);
  }
  m.orders = {0, 1, 0, 2, 1};
  m.restart_position = 1;
  return m;
}

XmFileModule slides_module() {
  XmFileModule m = song_module(8);
  m.title = "slides 8";
  // Every cell slides its channel's volume, down for four rows and back up for four, so that the
  // gains move on nearly every tick.
  for (XmFilePattern& pat : m.patterns)
    for (int32_t r = 0; r < pat.rows; ++r)
      for (int32_t c = 0; c < m.channels; ++c) {
        // The song's cells have no effects, so nothing is lost here. The low digit slides down and
        // the high one up, on four of a row's five ticks: 12 steps a row, up to 48 over four rows.
        XmFileCell& cell = pat.at(r, c, m.channels);
        cell.effect = 0xA;
        cell.param = r % 8 < 4 ? 0x03 : 0x30;
      }
  return m;
}

XmFileModule short_module() {
  XmFileModule m = song_module(4);
  m.title = "short 4";
  m.orders = {0};
  // The song's restart at order 1 would lie past the end of this single order.
  m.restart_position = 0;
  return m;
}

XmFileModule busy_hour_module(int32_t channels) {
  XmFileModule m = song_module(channels);
  m.title = "busy hour " + std::to_string(channels);
  for (XmFilePattern& p : m.patterns) {
    // E60 marks the loop start and E6F on the last row goes back 15 times, so an order plays its
    // 32 rows 16 times: 512 rows, or 51.2 s at speed 5 and 125 BPM.
    p.at(0, 0, channels).effect = 0xE;
    p.at(0, 0, channels).param = 0x60;
    p.at(31, 0, channels).effect = 0xE;
    p.at(31, 0, channels).param = 0x6F;
  }
  m.orders.clear();
  // Gives patterns 0, 1, 0, 2 over and over.
  for (int32_t k = 0; k < busy_hour_orders; ++k) m.orders.push_back(static_cast<uint8_t>(k % 4 == 3 ? 2 : k % 2));
  m.restart_position = 1;
  return m;
}

namespace {
// Two channels: a held tone on the first, the commands under test on the second.
XmFileModule pass_base(std::vector<uint8_t> orders, int32_t patterns) {
  XmFileModule m;
  m.channels = 2;
  m.speed = 6;
  m.bpm = 50;
  m.instruments = {one(sine_cycle(32, 8000, true))};
  m.instruments[0].name = "tone   ";
  m.instruments[0].samples[0].name = "sine";
  for (int32_t p = 0; p < patterns; ++p) {
    XmFilePattern pat = xm_pattern_blank(64, 2);
    // The pitch tells the patterns apart: note 49 in pattern 0, 51 in pattern 1.
    pat.at(0, 0, 2) = note_cell(static_cast<uint8_t>(49 + 2 * p), 1);
    m.patterns.push_back(pat);
  }
  m.orders = std::move(orders);
  return m;
}

// Writes to channel 1 only, so the tone on channel 0 is left alone.
void command(XmFileModule& m, int32_t pattern, int32_t row, uint8_t effect, uint8_t param) {
  XmFileCell& c = m.patterns[static_cast<size_t>(pattern)].at(row, 1, 2);
  c.effect = effect;
  c.param = param;
}
}  // namespace

// Pairs each module with the length of one pass, up to the point where playback would reach a row
// already played. The lengths are sums written by hand, so a change to orders, commands, speed or
// tempo has to be carried into them.
std::vector<PassModule> pass_modules() {
  // A tick lasts 2.5 / BPM seconds, which is 110250 / BPM frames at 44100 Hz; the 50 BPM of
  // pass_base divides that evenly.
  constexpr uint64_t tick = 2205;  // 110250 / 50
  constexpr uint64_t row = 6 * tick;
  std::vector<PassModule> out;
  auto add = [&](const std::string& name, XmFileModule m, uint64_t frames) {
    m.title = name;
    out.push_back({name, std::move(m), frames});
  };

  // Four orders, then the restart position (1) is a row already played.
  XmFileModule plain = pass_base({0, 1, 0, 1}, 2);
  plain.restart_position = 1;
  add("pass_plain", plain, 256 * row);

  // D10 on row 31: order 1 starts at row 10.
  XmFileModule brk = pass_base({0, 1, 1, 1}, 2);
  command(brk, 0, 31, 0xD, 0x10);
  // Rows 0..31 of order 0, rows 10..63 of order 1, then two whole orders.
  add("pass_break", brk, (32 + 54 + 64 + 64) * row);

  // B01 on row 40 of the last order goes back to a played order.
  XmFileModule back = pass_base({0, 0, 0, 1}, 2);
  command(back, 1, 40, 0xB, 0x01);
  // Row 40 itself is still played, hence 41 rows of the last order.
  add("pass_jump_back", back, (3 * 64 + 41) * row);

  // B03 on row 20 skips orders 1 and 2.
  XmFileModule forward = pass_base({0, 1, 1, 1, 1, 1}, 2);
  command(forward, 0, 20, 0xB, 0x03);
  // Rows 0..20 of order 0, then the whole of orders 3, 4 and 5.
  add("pass_jump_forward", forward, (21 + 3 * 64) * row);

  // E60 on row 8, E63 on row 15: rows 8..15 four times.
  XmFileModule loop = pass_base({0, 1, 1}, 2);
  command(loop, 0, 8, 0xE, 0x60);
  command(loop, 0, 15, 0xE, 0x63);
  // The 64 already counts rows 8..15 once, so the three repeats add 3 * 8.
  add("pass_loop", loop, (64 + 3 * 8 + 128) * row);

  // Row 7 breaks (D00, channel 0) and loops back to row 4 (E62, channel 1): the break names the
  // next order, the later channel's loop the row, so playback goes on at order 1, row 4.
  XmFileModule loop_break = pass_base({0, 1, 1, 1}, 2);
  command(loop_break, 0, 4, 0xE, 0x60);
  command(loop_break, 0, 7, 0xE, 0x62);
  // The break goes in directly because command() reaches channel 1 only. It must stand left of the
  // loop, whose row then replaces the one the break set.
  loop_break.patterns[0].at(7, 0, 2).effect = 0xD;
  add("pass_loop_break", loop_break, (8 + 60 + 2 * 64) * row);

  // F03 on row 32: three ticks a row from there on.
  XmFileModule speed = pass_base({0, 1, 1, 1, 1, 1}, 2);
  command(speed, 0, 32, 0xF, 0x03);
  // The new speed already holds for the row it stands on, so only rows 0..31 last 6 ticks.
  add("pass_speed", speed, (32 * 6 + (32 + 5 * 64) * 3) * tick);

  // F4B on row 32: 75 BPM, 1470 frames a tick, from there on.
  XmFileModule tempo = pass_base({0, 1, 1, 1, 1}, 2);
  command(tempo, 0, 32, 0xF, 0x4B);
  // 0x4B is 75, and 110250 / 75 is 1470; a parameter below 0x20 would set the speed instead.
  add("pass_tempo", tempo, 32 * row + (32 + 4 * 64) * 6 * uint64_t{1470});

  // EE3 on row 10: that row lasts four times as long.
  XmFileModule delay = pass_base({0, 1, 1, 1}, 2);
  command(delay, 0, 10, 0xE, 0xE3);
  add("pass_delay", delay, (4 * 64 + 3) * row);

  // Speed 31 at 32 BPM (3445 frames a tick), seven orders of 256 rows: over 72 minutes.
  XmFileModule hour = pass_base({0, 0, 0, 0, 0, 0, 0}, 1);
  hour.speed = 31;
  hour.bpm = 32;
  hour.patterns[0] = xm_pattern_blank(256, 2);
  // The blank pattern replaced the one that held the tone, so its note is set again.
  hour.patterns[0].at(0, 0, 2) = note_cell(49, 1);
  // 110250 / 32 is 3445.3, counted here as 3445 whole frames a tick.
  add("pass_hour", hour, 7 * 256 * 31 * uint64_t{3445});
  return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> fuzz_seed_modules() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  auto add = [&](const std::string& name, const XmFileModule& m) { out.emplace_back(name, xm_write(m)); };
  add("tone", tone_module(1));
  add("tone_amiga", tone_module(0));
  add("drums", drum_module());
  add("song4", song_module(4));
  add("song32", song_module(32));

  // MOD: each layout the loader knows, every behaviour module, and cut copies.
  {
    const auto add_mod = [&](const std::string& name, const ModFileModule& m) { out.emplace_back(name + ".mod", mod_write(m)); };
    add_mod("mod_song4", mod_song_module(4));
    add_mod("mod_song8", mod_song_module(8));
    add_mod("mod_song12", mod_song_module(12));
    ModFileModule flt8 = mod_song_module(8);
    flt8.tag = "FLT8";
    add_mod("mod_flt8", flt8);
    ModFileModule fifteen = mod_song_module(4);
    fifteen.tag = "";
    add_mod("mod_15_samples", fifteen);
    add_mod("mod_tone", mod_tone_module());
    for (const auto& [name, m] : mod_behaviour_modules()) add_mod("mod_" + name, m);
    const std::vector<uint8_t> whole = mod_write(mod_song_module(4));
    // With 31 samples a MOD's patterns start at byte 1084, so the first cut keeps the header
    // alone; 2000 ends inside the first 1024-byte pattern, and the last cut drops the final 300
    // bytes.
    for (size_t keep : {size_t{1084}, size_t{2000}, whole.size() - 300})
      out.emplace_back("cut_mod_" + std::to_string(keep) + ".mod", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
  }

  // S3M: the check modules, and cut copies of the song.
  for (auto& [name, bytes] : s3m_check_modules()) {
    // The cut copies must be taken before bytes is moved into the list below.
    if (name == "s3m_song8.s3m")
      for (size_t keep : {size_t{96}, size_t{400}, bytes.size() - 300})
        out.emplace_back("cut_s3m_" + std::to_string(keep) + ".s3m",
                         std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    out.emplace_back(name, std::move(bytes));
  }

  // IT: the check modules (the instrument one cut short as well), and every command and
  // volume-column byte over four channels.
  for (auto& [name, bytes] : it_check_modules()) {
    if (name == "it_instruments.it")
      for (size_t keep : {size_t{192}, size_t{1500}, bytes.size() - 300})
        out.emplace_back("cut_it_" + std::to_string(keep) + ".it",
                         std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    out.emplace_back(name, std::move(bytes));
  }
  {
    ItFileModule m = it_instrument_module();
    m.title = "it commands";
    ItFilePattern p;
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t k = r * 4 + c;
        ItFileCell& cell = p.at(r, c, 4);
        // Every third row has notes 0..119. Elsewhere each eleventh cell gets 255, 254 or 253, the
        // values above the note range: k = 33 gives 255, k = 22 gives 254 and k = 11 gives 253.
        cell.note = r % 3 == 0 ? (k * 7) % 120 : k % 11 == 0 ? 255 - (k % 3) : it_no_note;
        cell.instrument = static_cast<uint8_t>(r % 5 == 0 ? 1 + k % 5 : 0);
        // 13 and 213 share no factor, so the 256 cells take in every value from 0 to 212.
        cell.volume = static_cast<uint8_t>((k * 13) % 213);
        cell.command = static_cast<uint8_t>(1 + k % 26);
        // 37 is odd, so the low byte takes each of the 256 values once over the pattern.
        cell.info = static_cast<uint8_t>(k * 37);
      }
    }
    m.patterns = {p};
    m.orders = {0, 255};
    out.emplace_back("it_commands.it", it_write(m));
  }

  // Every effect type and every volume-column range, over four channels and 64 rows.
  {
    XmFileModule m = song_module(4);
    m.title = "commands";
    XmFilePattern p = xm_pattern_blank(64, 4);
    for (int32_t r = 0; r < 64; ++r) {
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t k = r * 4 + c;
        XmFileCell& cell = p.at(r, c, 4);
        cell.note = static_cast<uint8_t>(r % 3 == 0 ? 37 + (k % 48) : (k % 11 == 0 ? 97 : 0));
        cell.instrument = static_cast<uint8_t>(r % 5 == 0 ? 1 + k % 6 : 0);
        // Covers 0x10 to 0xFF in full, since 7 and 0xF0 share no factor and there are more cells
        // than values.
        cell.volume = static_cast<uint8_t>(0x10 + (k * 7) % 0xF0);
        cell.effect = static_cast<uint8_t>(k % 0x22);
        cell.param = static_cast<uint8_t>(k * 37 + 0x11);
        // Keeps jumps and breaks to targets 0..3; the general formula would send most of them far
        // past the three orders.
        if (cell.effect == 0x0B || cell.effect == 0x0D) cell.param = static_cast<uint8_t>(r % 4);
        // Ranges over 3..66, so it is never 0 and falls on both sides of 0x20: early rows set the
        // speed, later ones the tempo.
        if (cell.effect == 0x0F) cell.param = static_cast<uint8_t>(3 + r % 100);
      }
    }
    // Becomes pattern 3, after the song's own three, which is why the orders below name 3.
    m.patterns.push_back(p);
    m.orders = {3, 0, 3};
    add("commands", m);
  }
  // 16-bit and ADPCM samples, Amiga periods.
  {
    XmFileModule m = drum_module();
    m.title = "sample kinds";
    m.flags = 0;
    m.instruments[0].samples[0].is_16bit = true;
    // The kick's frames lie within 120 of zero, so times 200 they reach at most 24000 and still
    // fit 16 bits.
    for (int16_t& f : m.instruments[0].samples[0].frames) f = static_cast<int16_t>(f * 200);
    XmFileSample adpcm;
    adpcm.packing = 0xAD;
    adpcm.loop_type = 2;
    adpcm.loop_start = 10;
    adpcm.loop_length = 90;
    std::vector<uint8_t> raw = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
    // These 50 bytes hold two 4-bit codes each, which makes the 100 frames that stored_length
    // gives; the loop of 10 + 90 ends at the last of them.
    for (int32_t k = 0; k < 50; ++k) raw.push_back(static_cast<uint8_t>(k * 29));
    adpcm.raw_data = raw;
    adpcm.stored_length = 100;
    adpcm.stored_loop_start = 10;
    adpcm.stored_loop_length = 90;
    m.instruments[1].samples.push_back(adpcm);
    // Sends the notes to index 1, the sample just added; the snare stays at index 0.
    m.instruments[1].sample_map.fill(1);
    add("sample_kinds", m);
  }
  // More channels than are played: the rows are unpacked 32 cells wide, so the rest of the
  // module is read out of step.
  {
    XmFileModule m = song_module(6);
    m.title = "wide";
    m.channels = 40;
    for (XmFilePattern& p : m.patterns) {
      // Each pattern must be indexed with its own width, 40 for the copy and 6 for the source, or
      // cells would land on other rows and channels.
      XmFilePattern wide = xm_pattern_blank(p.rows, 40);
      for (int32_t r = 0; r < p.rows; ++r)
        for (int32_t c = 0; c < 6; ++c) wide.at(r, c, 40) = p.at(r, c, 6);
      p = wide;
    }
    add("wide", m);
  }
  // Odd shapes the loader must take as they are.
  {
    XmFileModule m = song_module(6);
    m.title = "odd";
    // Order 1 names pattern 9, though the song has only patterns 0 to 2.
    m.orders = {0, 9, 1, 2};
    m.stored_header_size = 300;
    m.instruments[0].stored_header_size = 300;
    // Instrument 2 is the lead, whose sample is just 16 frames long.
    m.instruments[2].samples[0].stored_loop_length = 5000;
    add("odd", m);
  }
  // Every command with every parameter, and the song-position commands in a fixed random order.
  add("all_commands_linear", xm_seed_commands(1));
  add("all_commands_amiga", xm_seed_commands(0));
  // Seeds 1 and 3 run with linear periods, 2 and 4 with Amiga ones.
  for (uint32_t seed = 1; seed <= 4; ++seed) add("flow" + std::to_string(seed), xm_seed_flow(seed, seed & 1));
  // One effect type (or the volume column) each, short enough that a run reaches every cell.
  for (int32_t e = 0; e <= 0x23; ++e) {
    char name[16];
    std::snprintf(name, sizeof name, "effect_%02x", e);
    // The period flag follows the effect number's lowest bit, so odd effects run linear and even
    // ones Amiga.
    add(name, xm_seed_effect(static_cast<uint8_t>(e), static_cast<uint16_t>(e & 1)));
  }
  add("volume_column_linear", xm_seed_volume_column(1));
  add("volume_column_amiga", xm_seed_volume_column(0));
  add("waveforms_linear", xm_seed_waveforms(1));
  add("waveforms_amiga", xm_seed_waveforms(0));
  // Cut-off copies.
  const std::vector<uint8_t> whole = xm_write(song_module(8));
  // One copy keeps a third of the file and the other nine tenths; the resulting size goes into the
  // seed's name.
  for (size_t cut : {whole.size() / 3, whole.size() * 9 / 10}) {
    out.emplace_back("cut" + std::to_string(cut), std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
  }
  return out;
}
