// SPDX-License-Identifier: MIT
// The mixer on voices set up by hand, and render_block on a started song.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "unit/xm_support.h"

using namespace quor::xm;

namespace {
// A sample owned by the test: values, guard and zero fill exactly as the loader lays them out,
// in storage of exactly that size so that any read past it is caught by the address sanitizer.
struct OwnedSample {
  std::unique_ptr<int16_t[]> store;
  XmSample s{};
};

std::unique_ptr<OwnedSample> make_sample(const std::vector<int16_t>& values, uint8_t loop_type = 0,
                                         uint32_t loop_start = 0, uint32_t loop_length = 0) {
  auto o = std::make_unique<OwnedSample>();
  const size_t n = values.size();
  o->store = std::make_unique<int16_t[]>(n + 3);
  for (size_t k = 0; k < n; ++k) o->store[k] = values[k];
  o->s.length = static_cast<uint32_t>(n);
  o->s.loop_type = loop_type;
  o->s.loop_start = loop_type == 0 ? 0 : loop_start;
  o->s.loop_length = loop_type == 0 ? static_cast<uint32_t>(n) : loop_length;
  if (n > 0 && loop_type == 1) o->store[n] = o->store[loop_start];
  if (n > 0 && loop_type == 2) o->store[n] = o->store[n - 1];
  o->s.data = o->store.get();
  return o;
}

std::vector<int16_t> ramp_values(int32_t n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) v[static_cast<size_t>(k)] = static_cast<int16_t>(100 * k);
  return v;
}

// A voice at full gain (255/255 on both sides, no ramp) with the given step, the only one active,
// and nothing muted.
XmVoice& steady_voice(XmSample& s, double step) {
  test_player().muted.store(0);
  XmVoice* voices = test_player().play.voices;
  for (int32_t k = 0; k < mixer_voices; ++k) voices[k] = XmVoice{};
  XmVoice& v = voices[0];
  v.sample = &s;
  v.left_target = v.right_target = v.left_current = v.right_current = 255;
  v.last_left_target = v.last_right_target = 255;
  v.step_whole = static_cast<uint32_t>(step);
  v.step_fraction = static_cast<uint32_t>((step - std::floor(step)) * 4294967296.0);
  return v;
}

void set_position(XmVoice& v, double p) {
  v.position = static_cast<uint32_t>(p);
  v.fraction = static_cast<uint32_t>((p - std::floor(p)) * 4294967296.0);
}

std::vector<float> mix(int32_t frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
  mix_voices(test_player(), out.data(), frames);
  return out;
}

// Runs check at every mixing level this build and processor have on a fresh player, then goes
// back to the widest.
void at_every_level(void (*check)()) {
  Player& p = fresh_player();
  for (const MixLevel level : mix_levels) {
    if (mixer_use_level(p, level) != level) continue;
    SCOPED_TRACE(static_cast<int32_t>(level));
    check();
  }
  mixer_use_level(p, MixLevel::widest);
}

TEST(XmMixer, SampleWithoutLoopPlaysItsFramesThenStops) {
  auto o = make_sample(ramp_values(100));
  XmVoice& v = steady_voice(o->s, 1.0);
  const std::vector<float> out = mix(150);
  for (int32_t k = 0; k < 100; ++k) {
    EXPECT_EQ(out[2 * k], static_cast<float>(100 * k)) << k;
    EXPECT_EQ(out[2 * k + 1], static_cast<float>(100 * k)) << k;
  }
  for (int32_t k = 100; k < 150; ++k) EXPECT_EQ(out[2 * k], 0.0f) << k;
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(v.position, 0u);
}

TEST(XmMixer, InterpolatesBetweenFrames) {
  auto o = make_sample({0, 1000, -1000, 0});
  XmVoice& v = steady_voice(o->s, 0.25);
  const std::vector<float> out = mix(8);
  const float want[] = {0, 250, 500, 750, 1000, 500, 0, -500};
  for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k], want[k]) << k;
  EXPECT_EQ(v.position, 2u);
}

// A voice at 2500 + 0x0F0F0F0F / 2^32 mixed for the case's frames, left and right going from
// their current volume to their target: the sums are those of the mixing rule taken frame by
// frame in single precision (a ramp's gain growing by (target - current) / 32640 for 128 frames,
// then the target gain), to the bit, and so are the position and the volumes reached.
struct GainCase {
  int32_t frames;
  uint32_t whole, fraction;
  int32_t backwards;
  int32_t left_from, left_to, right_from, right_to;
};

void sums_match_the_rule(const std::vector<GainCase>& cases) {
  std::vector<int16_t> values(5000);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int16_t>(k * 2654435761u >> 16);
  auto o = make_sample(values, 1, 0, 5000);
  constexpr float inv255 = 0.003921568859368563f;
  constexpr float ramp_scale = 3.0637256713816896e-05f;
  for (const GainCase& c : cases) {
    XmVoice& v = steady_voice(o->s, 1.0);
    v.step_whole = c.whole;
    v.step_fraction = c.fraction;
    v.backwards = c.backwards;
    v.position = 2500;
    v.fraction = 0x0F0F0F0F;
    v.left_current = c.left_from;
    v.right_current = c.right_from;
    v.left_target = v.last_left_target = c.left_to;
    v.right_target = v.last_right_target = c.right_to;
    const bool ramp = c.left_from != c.left_to || c.right_from != c.right_to;
    std::vector<float> out(2 * static_cast<size_t>(c.frames));
    for (size_t k = 0; k < out.size(); ++k) out[k] = 0.25f * static_cast<float>(k);
    std::vector<float> want = out;
    const uint64_t step = uint64_t{c.whole} << 32 | c.fraction;
    uint64_t pos = uint64_t{2500} << 32 | 0x0F0F0F0F;
    float gl = static_cast<float>(c.left_from) * inv255;
    float gr = static_cast<float>(c.right_from) * inv255;
    const float sl = static_cast<float>(c.left_to - c.left_from) * ramp_scale;
    const float sr = static_cast<float>(c.right_to - c.right_from) * ramp_scale;
    for (int32_t k = 0; k < c.frames; ++k) {
      if (k == 128) {
        gl = static_cast<float>(c.left_to) * inv255;
        gr = static_cast<float>(c.right_to) * inv255;
      }
      const auto p = static_cast<size_t>(pos >> 32);
      const float f = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * 4.656612873077393e-10f;
      const float y = static_cast<float>(values[p]) + f * static_cast<float>(values[p + 1] - values[p]);
      want[2 * static_cast<size_t>(k)] += y * gl;
      want[2 * static_cast<size_t>(k) + 1] += y * gr;
      if (ramp && k < 128) {
        gl = gl + sl;
        gr = gr + sr;
      }
      pos = c.backwards ? pos - step : pos + step;
    }
    mix_voices(test_player(), out.data(), c.frames);
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], want[k]) << c.frames << " frames, value " << k;
    EXPECT_EQ((uint64_t{v.position} << 32 | v.fraction), pos) << c.frames;
    if (ramp && c.frames < 128) {
      EXPECT_EQ(v.ramp_frames, 128 - c.frames);
      EXPECT_EQ(v.left_current, static_cast<int32_t>(std::lrint(gl * 255.0f))) << c.frames;
      EXPECT_EQ(v.right_current, static_cast<int32_t>(std::lrint(gr * 255.0f))) << c.frames;
    } else {
      EXPECT_EQ(v.ramp_frames, 0);
      EXPECT_EQ(v.left_current, c.left_to);
      EXPECT_EQ(v.right_current, c.right_to);
    }
  }
}

void steady_sums_match_the_rule() {
  sums_match_the_rule({{1, 1, 0x12345678, 0, 255, 255, 255, 255},
                       {3, 0, 0x9ABCDEF1, 0, 17, 17, 200, 200},
                       {7, 2, 0xFFFFFFFF, 0, 128, 128, 0, 0},
                       {13, 0, 0x00000001, 0, 1, 1, 254, 254},
                       {64, 1, 0x80000000, 1, 99, 99, 3, 3},
                       {101, 3, 0x7FFFFFFF, 1, 64, 64, 63, 63},
                       {8, 0, 0xC0000000, 0, 255, 255, 1, 1},
                       {17, 1, 0x00010000, 1, 40, 40, 41, 41},
                       {1000, 0, 0x0A3D70A4, 0, 200, 200, 55, 55},
                       // The widest window of values a pass can read, forwards and backwards, and
                       // the first step too wide for it.
                       {48, 3, 0xFFFFFFFF, 0, 255, 255, 255, 255},
                       {48, 3, 0xFFFFFFFF, 1, 255, 255, 255, 255},
                       // The widest that fits one vector, and the same in a last short pass.
                       {48, 1, 0xFFFFFFFF, 0, 255, 255, 255, 255},
                       {31, 1, 0xFFFFFFFF, 1, 255, 255, 255, 255},
                       {47, 2, 0x00000000, 1, 255, 255, 255, 255},
                       // The widest window in a last pass short of its lanes.
                       {15, 3, 0xFFFFFFFF, 1, 255, 255, 255, 255},
                       {31, 3, 0xFFFFFFFF, 0, 255, 255, 255, 255},
                       {40, 4, 0x00000000, 0, 255, 255, 9, 9},
                       {40, 7, 0x12345678, 1, 9, 9, 255, 255}});
}

// Whatever the frame count, step and direction, the sums are those of the mixing rule taken
// frame by frame in single precision, to the bit, at every vector level the processor has.
TEST(XmMixer, SteadyGainsSumExactlyFrameByFrame) {
  at_every_level(steady_sums_match_the_rule);
}

void ramped_sums_match_the_rule() {
  sums_match_the_rule({{1, 1, 0x12345678, 0, 0, 128, 0, 128},
                       {3, 0, 0x9ABCDEF1, 0, 255, 0, 17, 200},
                       {4, 2, 0xFFFFFFFF, 1, 64, 65, 200, 199},
                       {5, 0, 0x00000001, 0, 0, 255, 255, 0},
                       {7, 1, 0x80000000, 1, 99, 3, 3, 99},
                       {64, 3, 0x7FFFFFFF, 1, 128, 0, 128, 128},
                       {127, 0, 0xC0000000, 0, 1, 254, 254, 1},
                       {128, 1, 0x00010000, 0, 40, 41, 0, 0},
                       {131, 0, 0x0A3D70A4, 1, 0, 100, 50, 60},
                       {300, 2, 0x55555555, 0, 255, 1, 7, 250},
                       {100, 3, 0xFFFFFFFF, 1, 3, 250, 250, 3},
                       {133, 5, 0x00000000, 0, 0, 255, 255, 0},
                       {15, 3, 0xFFFFFFFF, 1, 0, 255, 255, 0},
                       {29, 3, 0xFFFFFFFF, 0, 7, 250, 250, 7},
                       {9, 5, 0x12345678, 1, 255, 1, 1, 255}});
}

TEST(XmMixer, RampedGainsSumExactlyFrameByFrame) {
  at_every_level(ramped_sums_match_the_rule);
}

// A ramp across the ends of a short forward loop: each time the loop wraps, the gains start again
// from the volumes reached (rounded to 1/255), as every segment of a ramp does; the sums, the
// position and the volumes are the rule's to the bit at every level.
void ramps_across_loop_ends_match_the_rule() {
  std::vector<int16_t> values(64);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int16_t>(k * 2654435761u >> 16);
  auto o = make_sample(values, 1, 16, 48);
  constexpr float inv255 = 0.003921568859368563f;
  constexpr float ramp_scale = 3.0637256713816896e-05f;
  struct Case {
    int32_t frames;
    uint32_t whole, fraction;
    int32_t left_from, left_to, right_from, right_to;
  };
  for (const Case& c : std::vector<Case>{{200, 1, 0x4CCCCCCD, 0, 255, 255, 0},
                                         {160, 3, 0xB3333333, 200, 10, 10, 200},
                                         {150, 0, 0xF0000000, 1, 254, 128, 129}}) {
    XmVoice& v = steady_voice(o->s, 1.0);
    v.step_whole = c.whole;
    v.step_fraction = c.fraction;
    v.position = 20;
    v.left_current = c.left_from;
    v.right_current = c.right_from;
    v.left_target = c.left_to;
    v.right_target = c.right_to;
    std::vector<float> out(2 * static_cast<size_t>(c.frames), 1.0f);
    std::vector<float> want = out;
    const uint64_t step = uint64_t{c.whole} << 32 | c.fraction;
    const uint64_t end = uint64_t{64} << 32, length = uint64_t{48} << 32;
    uint64_t pos = uint64_t{20} << 32;
    float gl = static_cast<float>(c.left_from) * inv255;
    float gr = static_cast<float>(c.right_from) * inv255;
    const float sl = static_cast<float>(c.left_to - c.left_from) * ramp_scale;
    const float sr = static_cast<float>(c.right_to - c.right_from) * ramp_scale;
    for (int32_t k = 0; k < c.frames; ++k) {
      if (k == 128) {
        gl = static_cast<float>(c.left_to) * inv255;
        gr = static_cast<float>(c.right_to) * inv255;
      }
      const auto p = static_cast<size_t>(pos >> 32);
      const float f = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * 4.656612873077393e-10f;
      // Past the last value comes the loop's first, as the loader lays it out.
      const int16_t* d = o->s.data;
      const float y = static_cast<float>(d[p]) + f * static_cast<float>(d[p + 1] - d[p]);
      want[2 * static_cast<size_t>(k)] += y * gl;
      want[2 * static_cast<size_t>(k) + 1] += y * gr;
      if (k < 128) {
        gl = gl + sl;
        gr = gr + sr;
      }
      pos += step;
      if (pos >= end) {
        pos -= length;
        if (k + 1 < 128) {
          gl = static_cast<float>(std::lrint(gl * 255.0f)) * inv255;
          gr = static_cast<float>(std::lrint(gr * 255.0f)) * inv255;
        }
      }
    }
    mix_voices(test_player(), out.data(), c.frames);
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], want[k]) << c.frames << " frames, value " << k;
    EXPECT_EQ((uint64_t{v.position} << 32 | v.fraction), pos);
    EXPECT_EQ(v.left_current, c.left_to);
    EXPECT_EQ(v.right_current, c.right_to);
  }
}

TEST(XmMixer, RampsAcrossLoopEndsStartAgainFromTheVolumesReached) {
  at_every_level(ramps_across_loop_ends_match_the_rule);
}

// A steady voice on a short forward loop, mixed over many turns in stretches of several lengths:
// the sums and the position are those of the mixing rule wrapping at every loop end, to the bit,
// at every level, whether the loop ends the sample (its last frame followed by its first) or not.
struct ShortLoopCase {
  int32_t values;  // the sample's length
  uint32_t loop_start, loop_length;
  double step, position;
  int32_t gain;
  int32_t after_loop;  // > 0: the value after the loop's end where it does not end the sample
};

std::vector<int16_t> short_loop_values(const ShortLoopCase& c, uint32_t seed) {
  std::vector<int16_t> values(static_cast<size_t>(c.values));
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int16_t>((k + seed) * 2654435761u >> 16);
  const size_t end = c.loop_start + c.loop_length;
  if (c.after_loop > 0 && end < values.size()) values[end] = static_cast<int16_t>(c.after_loop);
  return values;
}

// The rule frame by frame over o's values from pos, added into want.
uint64_t short_loop_rule(const OwnedSample& o, uint64_t pos, uint64_t step, float gain, std::vector<float>& want) {
  const uint64_t start = uint64_t{o.s.loop_start} << 32;
  const uint64_t end = uint64_t{o.s.loop_start + o.s.loop_length} << 32;
  const uint64_t length = uint64_t{o.s.loop_length} << 32;
  const int16_t* d = o.s.data;
  for (size_t k = 0; k < want.size() / 2; ++k) {
    const auto p = static_cast<size_t>(pos >> 32);
    const float f = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * 4.656612873077393e-10f;
    const float y = static_cast<float>(d[p]) + f * static_cast<float>(d[p + 1] - d[p]);
    want[2 * k] += y * gain;
    want[2 * k + 1] += y * gain;
    pos += step;
    if (pos >= end) pos = start + (pos - start) % length;
  }
  return pos;
}

void short_loops_match_the_rule() {
  constexpr float inv255 = 0.003921568859368563f;
  const ShortLoopCase cases[] = {
      {40, 24, 16, 0.37, 30.25, 255, 0},   // the loop ends the sample
      {40, 24, 16, 0.37, 3.5, 200, 0},     // started before the loop
      {50, 10, 16, 0.61, 12.0, 255, 7},    // the frame after the loop is not its first
      {50, 10, 16, 0.61, 12.0, 255, -1},   // ... or is, by chance of its value
      {9, 8, 1, 3.25, 8.0, 128, 0},        // one frame, stepped over many times a frame
      {12, 9, 3, 5.5, 10.75, 255, 0},      // a step longer than the loop
      {300, 44, 256, 1.999, 290.0, 77, 0},  // the longest loop copied
      {300, 43, 257, 1.999, 290.0, 77, 0},  // and one longer
      {64, 0, 64, 3.99, 0.0, 255, 0},      // the widest window, all through the sample
      {40, 24, 16, 0.37, 30.25, 0, 0},     // silent: only the position moves
  };
  for (const ShortLoopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loop_start << "+" << c.loop_length << " step " << c.step);
    std::vector<int16_t> values = short_loop_values(c, 0);
    if (c.after_loop < 0) values[c.loop_start + c.loop_length] = values[c.loop_start];
    auto o = make_sample(values, 1, c.loop_start, c.loop_length);
    XmVoice& v = steady_voice(o->s, c.step);
    v.left_target = v.right_target = v.left_current = v.right_current = c.gain;
    v.last_left_target = v.last_right_target = c.gain;
    // The channel's own voice, so that silent it still plays on.
    test_player().play.seq.channels[0].voice = &v;
    set_position(v, c.position);
    uint64_t pos = uint64_t{v.position} << 32 | v.fraction;
    const uint64_t step = uint64_t{v.step_whole} << 32 | v.step_fraction;
    // The stretches; halfway the sample's values change where they lie, as a new module's may.
    for (const int32_t frames : {1024, 7, 3000, 1, 700}) {
      if (frames == 3000) {
        values = short_loop_values(c, 12345);
        if (c.after_loop < 0) values[c.loop_start + c.loop_length] = values[c.loop_start];
        for (size_t k = 0; k < values.size(); ++k) o->store[k] = values[k];
        o->store[values.size()] = values[c.loop_start];
      }
      std::vector<float> out(2 * static_cast<size_t>(frames), 0.5f);
      std::vector<float> want = out;
      pos = short_loop_rule(*o, pos, step, static_cast<float>(c.gain) * inv255, want);
      mix_voices(test_player(), out.data(), frames);
      for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], want[k]) << frames << " frames, value " << k;
      ASSERT_EQ((uint64_t{v.position} << 32 | v.fraction), pos) << frames << " frames";
    }
  }
}

TEST(XmMixer, ShortForwardLoopsOverManyTurnsSumExactlyFrameByFrame) {
  at_every_level(short_loops_match_the_rule);
}

// Many voices at once, ramping and steady, on short loops and long ones, both ways, mixed in
// stretches of several lengths: every level gives the plain level's sums, positions and volumes
// to the bit. More than sixteen voices ramp together, ramps cross loop ends (each segment then
// starts its gains afresh from the volume reached) and, at the higher rates, run longer than the
// gains summed ahead.
struct Crowd {
  std::vector<std::unique_ptr<OwnedSample>> samples;
};

Crowd crowd_start(Player& p) {
  Crowd c;
  std::vector<int16_t> values(3000);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int16_t>(k * 2246822519u >> 16);
  c.samples.push_back(make_sample(values, 1, 100, 2900));                                  // long forward loop
  c.samples.push_back(make_sample(std::vector<int16_t>(values.begin(), values.begin() + 40), 1, 7, 21));  // short
  c.samples.push_back(make_sample(std::vector<int16_t>(values.begin(), values.begin() + 90), 2, 0, 90));  // ping-pong
  c.samples.push_back(make_sample(std::vector<int16_t>(values.begin(), values.begin() + 700)));         // no loop
  p.muted.store(0);
  for (int32_t k = 0; k < mixer_voices; ++k) p.play.voices[k] = XmVoice{};
  for (int32_t k = 0; k < 40; ++k) {
    XmVoice& v = p.play.voices[k];
    v.sample = &c.samples[static_cast<size_t>(k) % c.samples.size()]->s;
    v.position = static_cast<uint32_t>(k * 7 % 20);
    v.fraction = static_cast<uint32_t>(k) * 0x9E3779B9u;
    v.step_whole = static_cast<uint32_t>(k % 5 == 4 ? 5 : k % 4);
    v.step_fraction = static_cast<uint32_t>(k) * 0x7F4A7C15u;
    v.left_current = k * 37 % 256;
    v.right_current = k * 91 % 256;
    // Most voices head somewhere new; every fifth stays where it is.
    v.left_target = k % 5 == 0 ? v.left_current : k * 53 % 256;
    v.right_target = k % 5 == 0 ? v.right_current : (k * 17 + 5) % 256;
  }
  return c;
}

struct CrowdResult {
  std::vector<float> sums;
  std::vector<XmVoice> voices;
};

// muted: the channels whose voices run dry instead.
CrowdResult crowd_mix(MixLevel level, int32_t rate, uint32_t muted = 0) {
  Player& p = fresh_player();
  player_set_rate(p, rate);
  mixer_use_level(p, level);
  const Crowd c = crowd_start(p);
  p.muted.store(muted);
  CrowdResult r;
  for (const int32_t frames : {1, 37, 200, 1024, 5, 333}) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (size_t k = 0; k < out.size(); ++k) out[k] = 0.5f * static_cast<float>(k % 7);
    mix_voices(p, out.data(), frames);
    r.sums.insert(r.sums.end(), out.begin(), out.end());
    // New targets after each stretch, as a tick sets them.
    for (int32_t k = 0; k < 40; k += 3) p.play.voices[k].left_target = (p.play.voices[k].left_target + 77) % 256;
  }
  for (int32_t k = 0; k < mixer_voices; ++k) r.voices.push_back(p.play.voices[k]);
  for (int32_t k = 0; k < mixer_voices; ++k) p.play.voices[k] = XmVoice{};
  return r;
}

TEST(XmMixer, EveryLevelMixesACrowdOfVoicesAsThePlainLevel) {
  for (const int32_t rate : {44100, 96000, 8000}) {
    SCOPED_TRACE(rate);
    const CrowdResult want = crowd_mix(MixLevel::plain, rate);
    for (const MixLevel level : mix_levels) {
      if (mixer_use_level(fresh_player(), level) != level) continue;
      SCOPED_TRACE(mix_level_name(level));
      const CrowdResult got = crowd_mix(level, rate);
      ASSERT_EQ(got.sums.size(), want.sums.size());
      for (size_t k = 0; k < want.sums.size(); ++k) ASSERT_EQ(got.sums[k], want.sums[k]) << "value " << k;
      for (int32_t k = 0; k < mixer_voices; ++k) {
        const XmVoice& a = got.voices[static_cast<size_t>(k)];
        const XmVoice& b = want.voices[static_cast<size_t>(k)];
        EXPECT_EQ(a.sample == nullptr, b.sample == nullptr) << k;
        EXPECT_EQ(a.position, b.position) << k;
        EXPECT_EQ(a.fraction, b.fraction) << k;
        EXPECT_EQ(a.backwards, b.backwards) << k;
        EXPECT_EQ(a.left_current, b.left_current) << k;
        EXPECT_EQ(a.right_current, b.right_current) << k;
        EXPECT_EQ(a.ramp_frames, b.ramp_frames) << k;
      }
    }
  }
  player_set_rate(fresh_player(), mix_rate);
  mixer_use_level(fresh_player(), MixLevel::widest);
}

// The dry run (what seeking runs) leaves every voice of the crowd exactly where mixing it does:
// positions, directions, stops, and the volumes reached where ramps are cut by loop ends.
TEST(XmMixer, DryVoicesEndWhereMixedOnesDo) {
  for (const int32_t rate : {44100, 96000, 8000, 192000}) {
    SCOPED_TRACE(rate);
    const CrowdResult want = crowd_mix(MixLevel::plain, rate);
    const CrowdResult got = crowd_mix(MixLevel::plain, rate, 0xFFFFFFFFu);
    for (int32_t k = 0; k < mixer_voices; ++k) {
      const XmVoice& a = got.voices[static_cast<size_t>(k)];
      const XmVoice& b = want.voices[static_cast<size_t>(k)];
      EXPECT_EQ(a.sample == nullptr, b.sample == nullptr) << k;
      EXPECT_EQ(a.position, b.position) << k;
      EXPECT_EQ(a.fraction, b.fraction) << k;
      EXPECT_EQ(a.backwards, b.backwards) << k;
      EXPECT_EQ(a.left_current, b.left_current) << k;
      EXPECT_EQ(a.right_current, b.right_current) << k;
      EXPECT_EQ(a.ramp_frames, b.ramp_frames) << k;
    }
  }
  player_set_rate(fresh_player(), mix_rate);
}

// The volume a cut ramp reaches, taken at once, against the sums made one frame at a time: every
// volume from 0 to 255, every distance to a target, every cut before the ramp's end, at the
// ramp lengths of the lowest, the usual and the highest rates.
TEST(XmMixer, RampVolumeReachedIsTheFrameByFrameSum) {
  constexpr float inv255 = 0.003921568859368563f;
  for (const int32_t rate : {8000, 44100, 48000, 192000}) {
    Player& p = fresh_player();
    ASSERT_TRUE(player_set_rate(p, rate));
    SCOPED_TRACE(rate);
    int32_t wrong = 0;
    for (int32_t distance = -255; distance <= 255; ++distance) {
      const float step = static_cast<float>(distance) * p.ramp_scale;
      for (int32_t current = 0; current <= 255; ++current) {
        float g = static_cast<float>(current) * inv255;
        for (int32_t frames = 1; frames < p.ramp_frames; ++frames) {
          g = g + step;
          const auto want = static_cast<int32_t>(std::lrint(g * 255.0f));
          const int32_t got = ramp_volume_reached(current, step, frames);
          if (got != want && ++wrong <= 5)
            ADD_FAILURE() << current << " by " << distance << " over " << frames << ": " << got << " not " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  player_set_rate(fresh_player(), mix_rate);
}

// A voice on a loop run dry for a stretch against the same voice mixed one frame at a time, where
// every loop end is met as it comes. Short loops stepped over many times a stretch, both loop
// kinds, both directions, a start before the loop, steps past a whole loop, whole steps, steps
// whose fraction ends in many zero bits, and backward frames that land exactly on the loop start
// (a ping-pong loop reflects those to the start itself), at the last frame too.
struct DryCase {
  uint8_t loop_type;
  uint32_t loop_start, loop_length, sample_length;
  uint64_t step;      // 32.32
  uint64_t position;  // 32.32
  int32_t backwards;
  int32_t frames;
};

constexpr uint64_t whole(double x) { return static_cast<uint64_t>(x * 4294967296.0); }

void dry_matches_frame_by_frame(const DryCase& c) {
  SCOPED_TRACE(testing::Message() << "type " << int{c.loop_type} << " loop " << c.loop_start << "+" << c.loop_length
                                  << " step " << std::hex << c.step << " at " << c.position << std::dec << " back "
                                  << c.backwards << " frames " << c.frames);
  std::vector<int16_t> values(c.sample_length);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<int16_t>(k * 40503u);
  auto o = make_sample(values, c.loop_type, c.loop_start, c.loop_length);
  XmVoice got{}, want{};
  for (const bool dry : {false, true}) {
    XmVoice& v = steady_voice(o->s, 0);
    v.step_whole = static_cast<uint32_t>(c.step >> 32);
    v.step_fraction = static_cast<uint32_t>(c.step);
    v.position = static_cast<uint32_t>(c.position >> 32);
    v.fraction = static_cast<uint32_t>(c.position);
    v.backwards = c.backwards;
    if (dry) {
      test_player().muted.store(1);
      mix(c.frames);
      test_player().muted.store(0);
      got = v;
    } else {
      for (int32_t k = 0; k < c.frames; ++k) mix(1);
      want = v;
    }
  }
  EXPECT_EQ(got.sample == nullptr, want.sample == nullptr);
  EXPECT_EQ(got.position, want.position);
  EXPECT_EQ(got.fraction, want.fraction);
  EXPECT_EQ(got.backwards, want.backwards);
}

TEST(XmMixer, DryVoiceMeetsEveryLoopEndAsFrameByFrame) {
  const DryCase cases[] = {
      {1, 7, 21, 40, whole(1.37), whole(9.5), 0, 1024},             // forward, many ends
      {1, 7, 21, 40, whole(1.37), whole(2.25), 0, 1024},            // starts before the loop
      {1, 2, 5, 8, whole(3.0), whole(4.0), 0, 777},                 // whole steps
      {1, 0, 3, 3, whole(7.25), whole(1.0), 0, 1024},               // past the loop every frame
      {1, 5, 1, 6, whole(0.5) + 1, whole(5.0), 0, 3000},            // one-frame loop, a long stretch
      {2, 10, 20, 30, whole(1.5), whole(14.5), 1, 1024},            // lands on the start at frame 3
      {2, 10, 20, 30, whole(1.5), whole(14.5), 1, 3},               // ... the stretch's last frame
      {2, 10, 20, 30, (1ull << 32) + 1, (19ull << 32) + 0xFFFFFFE1u, 0, 1024},  // lands at frame 30
      {2, 4, 20, 30, (1ull << 32) + (1ull << 23), 4 * (1ull << 32) + 3 * ((1ull << 32) + (1ull << 23)), 1, 1024},
      {2, 4, 20, 30, (1ull << 32) + (1ull << 27), whole(11.0), 1, 1024},  // fraction ending in 27 zeros
      {2, 3, 9, 12, whole(2.0), whole(7.0), 1, 1024},              // whole steps landing on the start
      {2, 3, 9, 12, whole(2.0), whole(7.5), 1, 1024},              // whole steps, never on it
      {2, 0, 4, 4, whole(1.0), whole(1.0), 1, 1024},               // the start is frame 0
      {2, 0, 8, 8, whole(0.75) + 3, whole(0.0), 0, 1024},          // from the start itself
      {2, 2, 3, 5, whole(3.5), whole(4.0), 0, 1024},               // past a whole loop each frame
      {2, 6, 64, 70, whole(0.37), whole(1.0), 0, 1024},            // starts before the loop
      {2, 6, 64, 70, whole(2.9), whole(69.0), 1, 3000},            // backwards from the far end
      {0, 0, 0, 50, whole(0.3), whole(10.0), 0, 1024},             // no loop: stops
  };
  for (const DryCase& c : cases) dry_matches_frame_by_frame(c);
  // And a spread of loops, steps and places drawn from a fixed seed.
  uint64_t seed = 0x9E3779B97F4A7C15u;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 16;
  };
  for (int32_t k = 0; k < 400; ++k) {
    DryCase c{};
    c.loop_type = static_cast<uint8_t>(1 + next() % 2);
    c.loop_start = static_cast<uint32_t>(next() % 8);
    c.loop_length = static_cast<uint32_t>(1 + next() % 70);
    c.sample_length = c.loop_start + c.loop_length;
    // Steps from a sliver to past a whole loop, their fractions sometimes cut to a few bits.
    c.step = next() % (uint64_t{c.loop_length + 2} << 32);
    if (next() % 4 == 0) c.step &= ~((uint64_t{1} << (next() % 33)) - 1);
    if (c.step == 0) c.step = 1;
    const uint64_t offset = next() % (uint64_t{c.loop_length} << 32);
    c.backwards = c.loop_type == 2 ? static_cast<int32_t>(next() % 2) : 0;
    c.position = (uint64_t{c.loop_start} << 32) + offset + (c.backwards != 0 && offset == 0 ? 1 : 0);
    c.frames = static_cast<int32_t>(1 + next() % 400);
    dry_matches_frame_by_frame(c);
  }
}

TEST(XmMixer, ForwardLoopWraps) {
  auto o = make_sample(ramp_values(30), 1, 10, 20);
  XmVoice& v = steady_voice(o->s, 1.5);
  set_position(v, 28.0);
  const std::vector<float> out = mix(2);
  EXPECT_EQ(out[0], 2800.0f);
  EXPECT_EQ(out[2], (2900.0f + 1000.0f) / 2);  // the guard after frame 29 is frame 10
  EXPECT_EQ(v.position, 11u);
  EXPECT_EQ(v.fraction, 0u);
  EXPECT_EQ(v.backwards, 0);
}

TEST(XmMixer, PingPongLoopReflects) {
  auto o = make_sample(ramp_values(30), 2, 10, 20);
  XmVoice& v = steady_voice(o->s, 1.5);
  set_position(v, 28.0);
  mix(2);
  EXPECT_EQ(v.position, 28u);
  EXPECT_EQ(v.fraction, 0xFFFFFFFFu);
  EXPECT_EQ(v.backwards, 1);
  // Backwards from just below 29 by 1.5 a frame: 27.5, 26, ... down past the start at 10.
  const std::vector<float> out = mix(13);
  EXPECT_NEAR(out[0], 2900.0f, 0.01f);
  EXPECT_NEAR(out[2], 2750.0f, 0.01f);
  // 29 - 13 x 1.5 = 9.5 (less a hair) reflects at 10 to 10.5 forward.
  EXPECT_EQ(v.backwards, 0);
  EXPECT_EQ(v.position, 10u);
  EXPECT_NEAR(v.fraction / 4294967296.0, 0.5, 1e-6);
}

// Loops at frame 0 and steps longer than the loop: every read stays in the sample (the address
// sanitizer watches the exactly sized storage) and the position ends inside the loop.
TEST(XmMixer, PingPongEdgesStayInsideTheSample) {
  struct Case {
    uint32_t loop_start, loop_length;
    double step, position;
    int32_t backwards;
  };
  const Case cases[] = {
      {0, 4, 1.0, 1.0, 1},    // lands exactly on frame 0 going backwards
      {0, 4, 0.5, 0.5, 1},    // the same, in halves
      {0, 1, 3.25, 0.0, 0},   // a one-frame loop, stepped over many times a frame
      {2, 3, 7.0, 4.0, 0},    // the step passes both ends at once
      {0, 8, 100.0, 0.0, 0},  // far past both ends
  };
  for (const Case& c : cases) {
    auto o = make_sample(ramp_values(8), 2, c.loop_start, c.loop_length);
    XmVoice& v = steady_voice(o->s, c.step);
    set_position(v, c.position);
    v.backwards = c.backwards;
    mix(1024);
    ASSERT_NE(v.sample, nullptr);
    const double p = v.position + v.fraction / 4294967296.0;
    EXPECT_GE(p, c.loop_start) << c.step;
    EXPECT_LT(p, c.loop_start + c.loop_length) << c.step;
  }
}

TEST(XmMixer, VoiceStartedPastItsSampleEndsOrLoopsAtOnce) {
  auto once = make_sample(ramp_values(10));
  XmVoice& v = steady_voice(once->s, 1.0);
  set_position(v, 50.0);
  std::vector<float> out = mix(4);
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(out[0], 0.0f);
  auto looped = make_sample(ramp_values(10), 1, 2, 4);
  XmVoice& w = steady_voice(looped->s, 1.0);
  set_position(w, 50.0);
  out = mix(2);
  // 50 wraps into 2..5 as 2 + (48 mod 4) = 2.
  EXPECT_EQ(out[0], 200.0f);
  EXPECT_EQ(out[2], 300.0f);
}

TEST(XmMixer, VolumeRampsOver128Frames) {
  auto o = make_sample(std::vector<int16_t>(4000, 1000), 1, 0, 4000);
  XmVoice& v = steady_voice(o->s, 1.0);
  v.left_current = v.right_current = 0;
  v.left_target = v.right_target = 64;
  std::vector<float> out = mix(128);
  EXPECT_EQ(v.ramp_frames, 0);
  EXPECT_EQ(v.left_current, 64);
  EXPECT_EQ(v.right_current, 64);
  EXPECT_EQ(out[0], 0.0f);
  const float step = 64 * 3.0637256713816896e-05f;
  EXPECT_NEAR(out[2 * 127], 1000.0f * 127 * step, 0.01f);
  // After the ramp: the target gain.
  out = mix(2);
  EXPECT_EQ(out[0], 1000.0f * (64 * 0.003921568859368563f));

  // Half way through a ramp down, the target changes again: a new ramp of 128 frames starts
  // from the volume reached.
  v.left_target = v.right_target = 0;
  mix(64);
  EXPECT_EQ(v.ramp_frames, 64);
  EXPECT_EQ(v.left_current, 32);
  v.left_target = v.right_target = 128;
  mix(100);
  EXPECT_EQ(v.ramp_frames, 28);
  mix(28);
  EXPECT_EQ(v.ramp_frames, 0);
  EXPECT_EQ(v.left_current, 128);
  EXPECT_EQ(v.right_current, 128);
}

// Each side ramps on its own, from its own gain to its own target, frame by frame; a side whose
// gain does not change stays steady meanwhile.
TEST(XmMixer, EachSideRampsOnItsOwn) {
  const struct {
    int32_t left_from, left_to, right_from, right_to;
  } cases[] = {{0, 64, 0, 64}, {0, 64, 64, 64}, {64, 64, 0, 64}, {128, 0, 0, 128}, {32, 96, 96, 32}};
  constexpr float inv255 = 0.003921568859368563f;
  constexpr float ramp = 3.0637256713816896e-05f;  // 1/255 per 128 frames
  for (const auto& c : cases) {
    auto o = make_sample(std::vector<int16_t>(4000, 1000), 1, 0, 4000);
    XmVoice& v = steady_voice(o->s, 1.0);
    v.left_current = c.left_from;
    v.right_current = c.right_from;
    v.left_target = c.left_to;
    v.right_target = c.right_to;
    const std::vector<float> out = mix(130);
    // The gains as the mixer sums them: the start, then one step added after every frame.
    float gl = static_cast<float>(c.left_from) * inv255, gr = static_cast<float>(c.right_from) * inv255;
    const float sl = static_cast<float>(c.left_to - c.left_from) * ramp;
    const float sr = static_cast<float>(c.right_to - c.right_from) * ramp;
    for (int32_t k = 0; k < 128; ++k) {
      EXPECT_NEAR(out[2 * k], 1000.0f * gl, 0.01f) << c.left_from << "->" << c.left_to << " left, frame " << k;
      EXPECT_NEAR(out[2 * k + 1], 1000.0f * gr, 0.01f) << c.right_from << "->" << c.right_to << " right, frame " << k;
      gl = gl + sl;
      gr = gr + sr;
    }
    EXPECT_EQ(out[2 * 129], 1000.0f * (static_cast<float>(c.left_to) * inv255));
    EXPECT_EQ(out[2 * 129 + 1], 1000.0f * (static_cast<float>(c.right_to) * inv255));
  }
}

TEST(XmMixer, NewNoteHandsTheOldSoundToTheTwin) {
  auto old_sound = make_sample(std::vector<int16_t>(1000, 1000), 1, 0, 1000);
  auto new_sound = make_sample(std::vector<int16_t>(1000, -500), 1, 0, 1000);
  Player& p = fresh_player();
  song_start(p);
  XmChannel& ch = p.play.seq.channels[3];
  ASSERT_EQ(ch.voice, &p.play.voices[3]);
  voice_start(p, ch, &old_sound->s);
  ch.voice->left_target = ch.voice->right_target = 128;
  mix(300);
  EXPECT_EQ(p.play.voices[3].left_current, 128);

  voice_start(p, ch, &new_sound->s);
  ASSERT_EQ(ch.voice, &p.play.voices[35]);
  ch.voice->left_target = ch.voice->right_target = 128;
  const XmVoice& fading = p.play.voices[3];
  EXPECT_EQ(fading.sample, &old_sound->s);
  EXPECT_EQ(fading.left_target, 0);
  EXPECT_EQ(p.play.voices[35].position, 0u);
  std::vector<float> out = mix(128);
  // First frame: the old sound at full volume, the new one silent; last frame the other way.
  EXPECT_NEAR(out[0], 1000.0f * 128 / 255, 0.01f);
  EXPECT_NEAR(out[2 * 127], (1000.0f * 1 - 500.0f * 127) / 255, 0.05f);
  EXPECT_EQ(fading.left_current, 0);
  EXPECT_EQ(p.play.voices[35].left_current, 128);

  voice_start(p, ch, &old_sound->s);
  EXPECT_EQ(ch.voice, &p.play.voices[3]);
}

TEST(XmMixer, NoteWithoutSampleFadesTheOldSoundOut) {
  auto sound = make_sample(std::vector<int16_t>(1000, 1000), 1, 0, 1000);
  Player& p = fresh_player();
  song_start(p);
  XmChannel& ch = p.play.seq.channels[0];
  voice_start(p, ch, &sound->s);
  ch.voice->left_target = ch.voice->right_target = 100;
  mix(200);
  voice_start(p, ch, &empty_sample);
  ch.voice->left_target = ch.voice->right_target = 100;
  std::vector<float> out = mix(130);
  EXPECT_EQ(p.play.voices[32].sample, nullptr);  // idle in its first mix
  EXPECT_GT(out[0], 390.0f);
  EXPECT_EQ(out[2 * 128], 0.0f);
  EXPECT_EQ(p.play.voices[0].left_current, 0);
}

// A handed-over sound that has faded out to nothing goes idle; a channel's own voice at zero
// volume keeps moving through its sample, so raising the volume later plays the right frames.
TEST(XmMixer, OnlyAFadedOutHandedOverVoiceGoesIdle) {
  auto sound = make_sample(ramp_values(1000), 1, 0, 1000);
  Player& p = fresh_player();
  song_start(p);
  XmChannel& ch = p.play.seq.channels[2];
  voice_start(p, ch, &sound->s);
  mix(300);
  EXPECT_EQ(ch.voice, &p.play.voices[2]);
  EXPECT_EQ(ch.voice->position, 300u);  // silent, yet on its way
  ch.voice->left_target = ch.voice->right_target = 200;
  mix(200);
  voice_start(p, ch, &sound->s);
  ASSERT_EQ(ch.voice, &p.play.voices[34]);
  const XmVoice& old_voice = p.play.voices[2];
  mix(128);
  EXPECT_EQ(old_voice.left_current, 0);
  EXPECT_NE(old_voice.sample, nullptr);  // the fade has just ended
  mix(1);
  EXPECT_EQ(old_voice.sample, nullptr);
  EXPECT_EQ(ch.voice->sample, &sound->s);
  EXPECT_EQ(ch.voice->position, 129u);
  // The next note takes the idle voice over as the twin.
  voice_start(p, ch, &sound->s);
  EXPECT_EQ(ch.voice, &p.play.voices[2]);
  EXPECT_EQ(p.play.voices[34].sample, &sound->s);
}

void block_output_rounds_clips_scales_and_measures() {
  Player& p = test_player();
  // Value k of the block as it is output: frame k / 2, left or right.
  const auto area = [&p](int32_t k) -> float& {
    return (k & 1) != 0 ? p.mix_scratch.right[k >> 1] : p.mix_scratch.left[k >> 1];
  };
  std::vector<int16_t> out(2 * block_frames);
  int16_t* ring = out.data();
  for (int32_t k = 0; k < block_frames; ++k) {
    area(2 * k) = -32768.0f;
    area(2 * k + 1) = 0.0f;
  }
  area(0) = 40000.3f;
  area(1) = -32768.5f;
  area(2) = 2.5f;
  area(3) = -2.5f;
  area(4) = -1e30f;
  p.volume_divisor.store(16);
  block_output(p, ring);
  EXPECT_EQ(ring[0], 32767);
  EXPECT_EQ(ring[1], -32768);
  EXPECT_EQ(ring[2], 2);  // ties to even
  EXPECT_EQ(ring[3], -2);
  EXPECT_EQ(ring[4], -32768);

  // Every left value -32768 and every right 0.
  area(0) = area(2) = area(4) = -32768.0f;
  area(1) = area(3) = 0.0f;
  EXPECT_EQ(block_output(p, ring), 0x80000000u);

  p.volume_divisor.store(17);
  block_output(p, ring);
  EXPECT_EQ(ring[0], -30840);
  set_volume(p, 32);  // divisor 48: a third, truncated
  area(0) = 1000.0f;
  area(1) = -1000.0f;
  block_output(p, ring);
  EXPECT_EQ(ring[0], 333);
  EXPECT_EQ(ring[1], -333);
  set_volume(p, 0);
  block_output(p, ring);
  EXPECT_EQ(ring[0], 0);
  EXPECT_EQ(ring[2], 0);
  set_volume(p, 200);
  EXPECT_EQ(p.volume_divisor.load(), 16u);

  // A block of varied values, every one converted by the rule and in its place, and the levels
  // its mean absolute values, at full and at a third of the volume.
  for (const uint32_t divisor : {16u, 48u}) {
    p.volume_divisor.store(divisor);
    for (int32_t k = 0; k < 2 * block_frames; ++k) {
      area(k) = static_cast<float>((k * 7919) % 90001 - 45000) + 0.5f * static_cast<float>(k % 3);
    }
    const uint32_t levels = block_output(p, ring);
    uint32_t sum[2] = {0, 0};
    for (int32_t k = 0; k < 2 * block_frames; ++k) {
      float x = area(k);
      x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
      const auto want =
          static_cast<int16_t>(static_cast<int32_t>(std::nearbyint(x)) * 16 / static_cast<int32_t>(divisor));
      ASSERT_EQ(ring[k], want) << k;
      sum[k & 1] += static_cast<uint32_t>(std::abs(int32_t{want}));
    }
    EXPECT_EQ(levels, ((sum[0] >> 10) << 16) | ((sum[1] >> 10) & 0xFFFF));
  }
  p.volume_divisor.store(16);
}

TEST(XmMixer, BlockOutputRoundsClipsScalesAndMeasures) {
  at_every_level(block_output_rounds_clips_scales_and_measures);
}

TEST(XmMixer, FirstBlockAfterSongStart) {
  XmFileModule m = blank_module(4, 64);
  m.speed = 4;
  m.bpm = 120;
  Output& o = fresh_output();
  ASSERT_TRUE(load_module_of(m));
  const XmSequencer& song = test_player().play.seq;
  EXPECT_EQ(song.samples_per_tick, 918);
  EXPECT_EQ(ring_render_next(o), 0u);
  EXPECT_EQ(song.tick_samples_left, 812);  // 918 of tick 0, 106 of tick 1
  EXPECT_EQ(song.tick, 2);
  EXPECT_EQ(song.elapsed_ms, 22);  // 20 + 2, per chunk
  EXPECT_EQ(o.times[0].load(), 22u);
  EXPECT_EQ(o.write_block.load(), 1u);
  for (uint32_t b = 1; b < 16; ++b) EXPECT_EQ(ring_render_next(o), b);
  EXPECT_EQ(o.write_block.load(), 0u);
}
}  // namespace

#if defined(__SSE2__) && defined(__x86_64__)
namespace {
// The widest level is the one this processor and its system have, as the compiler's runtime
// reads their features: a level missed here would also drop out of every test at each level.
TEST(XmMixer, WidestLevelIsTheProcessors) {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  const MixLevel want = avx512                             ? MixLevel::avx512
                        : __builtin_cpu_supports("avx2") ? MixLevel::avx2
                                                           : MixLevel::sse2;
  EXPECT_EQ(mix_level_widest(), want);
}
}  // namespace
#endif
