// SPDX-License-Identifier: MIT
// A player's start state, and forgetting its song.
#include "music/player.h"

namespace quor::xm {

namespace {
// The guard value and zero fill of a sample with no frames.
const int16_t empty_data[3] = {};
}  // namespace

const XmSample empty_sample{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, const_cast<int16_t*>(empty_data), 0};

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
  s.global_volume = 64;
  // Both 0, not -1: the first tick goes to order position 0, row 0.
  s.jump_order = 0;
  s.jump_row = 0;
  set_tempo(p, m.default_bpm);
}

void song_unload(Player& p) {
  // Nothing may point into the heap once it is gone.
  p.play = XmPlayback{};
  seek_forget(p);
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

void set_volume(Player& p, uint32_t volume) {
  if (volume > 64) volume = 64;
  p.volume_divisor.store(volume == 0 ? 2147483600u : 80 - volume);
}

}  // namespace quor::xm
