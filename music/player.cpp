// SPDX-License-Identifier: MIT
// The player's records and the state a song starts from.
#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"

XmSong xm_song;
ReplayState replay;
MixerState mixer;
PlayerState player;
XmModuleNotes xm_notes;

namespace {
// The guard value and zero fill of a sample with no frames.
int16_t empty_data[3];
}  // namespace

XmSample empty_sample{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, empty_data, 0};

void song_start() {
  replay = ReplayState{};
  position_state = PositionState{};
  for (int32_t k = 0; k < mixer_voices; ++k) {
    XmVoice& v = mixer.voices[k];
    v = XmVoice{};
    v.index = k;
    v.step_whole = 1;
  }
  for (int32_t k = 0; k < xm_max_channels; ++k) replay.channels[k].voice = &mixer.voices[k];
  if (player.volume_divisor.load() == 0) player.volume_divisor.store(16);

  XmSong& song = xm_song;
  // A restart plays what a fresh load would: nothing of the last run stays in the samples.
  for (int32_t i = 0; i < song_instruments(); ++i) {
    const XmInstrument& instrument = song.instruments[i];
    for (int32_t k = 0; k < instrument.sample_count; ++k) {
      if (instrument.samples[k] != nullptr) instrument.samples[k]->finetune = instrument.samples[k]->loaded_finetune;
    }
  }
  song.speed = song.default_speed;
  song.global_volume = 64;
  song.global_volume_slide = 0;
  song.tick_samples_left = 0;
  song.tick = 0;
  song.extra_ticks = 0;
  song.elapsed_ms = 0;
  song.order_position = 0;
  song.row = 0;
  // Both 0, not -1: the first tick goes to order position 0, row 0.
  song.jump_order = 0;
  song.jump_row = 0;
  set_tempo(song.default_bpm);
}

void song_unload() {
  // Nothing may point into the heap once it is gone.
  for (XmVoice& v : mixer.voices) v = XmVoice{};
  seek_forget();
  position_clear();
  replay = ReplayState{};
  xm_heap_destroy();
  xm_song = XmSong{};
  player.song_title[0] = 0;
}

void music_set_volume(uint32_t volume) {
  if (volume > 64) volume = 64;
  player.volume_divisor.store(volume == 0 ? 2147483600u : 80 - volume);
}
