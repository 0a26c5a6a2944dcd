// SPDX-License-Identifier: MIT
// A player's start state, and forgetting its song.
#include "music/engine/player.h"

#include <cstring>

#include "music/engine/formats.h"

namespace quor::xm {

namespace {
// The guard value and zero fill of a sample with no frames.
const int16_t empty_data[3] = {};
}  // namespace

const XmSample empty_sample{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, const_cast<int16_t*>(empty_data), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};

void song_start(Player& p) {
  XmPlayback& play = p.play;
  play = XmPlayback{};
  for (int32_t k = 0; k < mixer_voices; ++k) {
    XmVoice& v = play.voices[k];
    v.index = k;
    v.step_whole = 1;
  }
  XmSequencer& s = play.seq;
  for (int32_t k = 0; k < xm_max_channels; ++k) s.channels[k].voice = &play.voices[k];
  const XmModule& m = p.module;
  for (int32_t i = 0; i < m.instruments_present() && m.instruments != nullptr; ++i) {
    const XmInstrument& instrument = m.instruments[i];
    for (int32_t k = 0; k < instrument.sample_count; ++k) {
      const XmSample* sample = instrument.samples[k];
      if (sample != nullptr) s.finetunes[sample->number] = sample->finetune;
    }
  }
  s.speed = m.default_speed;
  s.global_volume = m.format == ModuleFormat::s3m || m.format == ModuleFormat::it ? m.global_volume : 64;
  if (m.format != ModuleFormat::xm) {
    for (int32_t k = 0; k < m.channel_count && k < xm_max_channels; ++k) s.channels[k].panning = m.channel_panning[k];
  }
  // Both 0, not -1: the first tick goes to order position 0, row 0.
  s.jump_order = 0;
  s.jump_row = 0;
  set_tempo(p, m.default_bpm);
  if (m.rules != nullptr && m.rules->start != nullptr) m.rules->start(p);
}

void song_unload(Player& p) {
  // Nothing may point into the heap once it is gone.
  p.play = XmPlayback{};
  seek_forget(p);
  song_pass_forget(p);
  xm_heap_destroy(p.module.heap);
  const uint64_t cap = p.module.heap.cap;
  p.module = XmModule{};
  p.module.heap.cap = cap;
  p.loaded = false;
}

bool player_set_rate(Player& p, int32_t rate) {
  if (rate < rate_min || rate > rate_max) return false;
  p.rate = rate;
  // 128 frames at 44100 Hz, as near as whole frames come at another rate.
  p.ramp_frames = static_cast<int32_t>((int64_t{128} * rate + mix_rate / 2) / mix_rate);
  p.ramp_scale = 1.0f / static_cast<float>(255 * p.ramp_frames);
  return true;
}

namespace {
// 10^(db / 20) with nothing but additions, multiplications and divisions, so that every platform's
// libm gives way to the same bits: 2^x as 2^k e^(f ln 2) by its series.
double decibels_to_gain(double db) {
  const double x = db * 0.16609640474436813;  // log2(10) / 20
  double k = static_cast<double>(static_cast<int64_t>(x));
  if (k > x) k -= 1;
  const double y = (x - k) * 0.69314718055994531;
  double term = 1, sum = 1;
  for (int32_t n = 1; n <= 24; ++n) {
    term = term * y / n;
    sum = sum + term;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(k < 0 ? -k : k); ++i) sum = k < 0 ? sum / 2 : sum * 2;
  return sum;
}
}  // namespace

void set_gain_db(Player& p, double db) {
  float gain = 1.0f;
  if (!(db >= -100)) {
    gain = 0;
  } else if (db != 0) {
    gain = static_cast<float>(decibels_to_gain(db > 24 ? 24 : db));
  }
  uint32_t bits = 0;
  std::memcpy(&bits, &gain, sizeof bits);
  p.gain_bits.store(bits);
}

void set_volume(Player& p, uint32_t volume) {
  if (volume > 64) volume = 64;
  p.volume_divisor.store(volume == 0 ? 2147483600u : 80 - volume);
}

}  // namespace quor::xm
