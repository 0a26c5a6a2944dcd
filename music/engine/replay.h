// SPDX-License-Identifier: MIT
// Per-channel replay state and the replay's steps: rows, ticks, periods, envelopes.
#pragma once
#include <cstdint>

#include "music/engine/song.h"

namespace quor::xm {

// update_flags bits
constexpr uint8_t flag_pitch = 1;
constexpr uint8_t flag_volume = 2;
constexpr uint8_t flag_panning = 4;
constexpr uint8_t flag_start = 8;
constexpr uint8_t flag_rewind = 16;

struct XmVoice;
struct Player;

// A channel's step as last worked out, and what it was worked out from, so that a tick that
// leaves the pitch as it stands does no exp2 and no division. key 0: nothing worked out yet.
struct XmStepMemo {
  int32_t period;
  int32_t period_delta;
  uint32_t key;  // the output rate times 2, plus 1 for the linear table
  uint32_t step_whole;
  uint32_t step_fraction;
};

// IT: what an Impulse Tracker channel keeps besides the rest (commands_it.cpp).
struct ItEnvelopeState {
  int32_t tick;   // the envelope's position
  int32_t value;  // its value there in 256ths: volume 0..64, panning and pitch -32..32
  uint8_t on;     // as the instrument says, until S7x turns it off or on
  uint8_t ended;  // past its last node
};
struct ItChannel {
  const XmSample* sample;        // the sample the channel plays, null none
  const ItInstrument* instrument;  // instrument mode: the one it plays
  int32_t channel_volume;        // 0..64
  int32_t fade;                  // 1024 .. 0
  int32_t pan;                   // 0..256
  int32_t pan_delta;             // panbrello's, this tick
  ItEnvelopeState envelope[3];   // volume, panning, pitch
  uint8_t fading;
  uint8_t key_off;
  uint8_t note;        // the key pressed, 0..119
  uint8_t played_note; // the note the key maps to
  uint8_t pitch_memory;  // E, F (and G, unless G keeps its own)
  uint8_t tone_memory;
  uint8_t volume_memory;  // D, K, L
  uint8_t column_memory;  // the volume column's slides
  uint8_t channel_memory; // N
  uint8_t pan_memory;     // P
  uint8_t global_memory;  // W
  uint8_t tempo_memory;   // T
  uint8_t tremor_memory;  // I
  uint8_t arpeggio_memory;  // J
  uint8_t retrig_memory;    // Q
  uint8_t offset_high;      // SAx
  uint8_t panbrello_speed;
  uint8_t panbrello_depth;
  uint8_t panbrello_pos;
  uint8_t panbrello_wave;
  uint8_t vib_pos;  // 0..255
  uint8_t trem_pos;
  uint8_t tremor_count;
  uint8_t autovib_pos;
  int32_t autovib_depth;  // rises by the rate each tick to the sample's depth, 256 times finer
  uint8_t delayed;        // SDx: the row's cell waits for its tick
};

struct XmChannel {
  uint8_t note;  // 0..95
  uint8_t update_flags;
  uint8_t instrument;  // 0-based
  XmVoice* voice;
  int32_t period;
  int32_t volume;
  int32_t volume_delta;
  int32_t period_delta;
  int32_t panning;
  int32_t vol_env_tick;
  int32_t vol_env_point;
  int32_t vol_env_slope;
  int32_t pan_env_point;
  int32_t pan_env_tick;
  int32_t pan_env_slope;
  int32_t autovib_sweep_pos;
  int32_t autovib_pos;
  uint8_t key_off;
  uint8_t vol_env_done;
  uint8_t pan_env_done;
  uint8_t tremor_pos;
  int32_t vol_env_fixed;
  int32_t vol_env_value;
  int32_t pan_env_fixed;
  int32_t pan_env_value;
  int32_t fadeout_volume;
  int32_t note_period;
  int32_t offset_memory;
  int32_t porta_target;
  int32_t loop_row;
  int32_t loop_count;
  uint8_t real_note;
  uint8_t last_effect;
  uint8_t porta_down_memory;
  uint8_t porta_up_memory;
  uint8_t xfine_down_memory;
  uint8_t xfine_up_memory;
  uint8_t vol_slide_memory;
  uint8_t pan_slide_memory;
  uint8_t retrig_volume;
  uint8_t retrig_interval;
  uint8_t porta_speed;
  int8_t vib_pos;
  uint8_t vib_speed;
  uint8_t vib_depth;
  int8_t trem_pos;
  uint8_t trem_speed;
  uint8_t trem_depth;
  uint8_t tremor_on;
  uint8_t tremor_off;
  uint8_t wave_control;
  int8_t fine_vol_memory;
  uint8_t fine_up_memory;
  uint8_t fine_down_memory;
  // MOD: the channel's finetune (0..15, 8..15 below 0), glissando on, and where its sample starts
  // (an offset command moves it on; mod_past_end: past the sample's end).
  uint8_t finetune;
  uint8_t glissando;
  uint8_t swap_pending;  // a sample number came without a note: its sample follows the loop
  uint32_t sample_start;
  uint32_t swap_mark;  // the voice's position when last looked at
  XmStepMemo step_memo;
  uint8_t s3m_memory;    // S3M: the last non-zero parameter of the commands that share one
  uint8_t retrig_count;  // S3M: ticks since the last retrigger
  ItChannel it;
};

constexpr int32_t xm_max_channels = 32;

// Where the song stands and what drives it on: the replay's state between two ticks.
struct XmSequencer {
  int32_t tick_samples_left;
  int32_t global_volume;
  int32_t tick;
  int32_t speed;
  int32_t order_position;
  int32_t row;
  int32_t extra_ticks;
  int32_t jump_order;  // -1: stay
  int32_t jump_row;    // -1: none
  int32_t elapsed_ms;
  int32_t samples_per_tick;
  uint8_t global_volume_slide;
  // Set by a position jump during the row being processed; cleared when a row begins.
  bool jump_seen;
  // IT: a row delay was given in the row being processed (the first one counts).
  bool row_delay_seen;
  // IT: the random variations' generator.
  uint32_t random_state;
  XmChannel channels[xm_max_channels];
  // Each sample's finetune by XmSample::number, as loaded until set-finetune changes it.
  int8_t finetunes[xm_max_samples];
};

// One tick of the song; called by render_block whenever the current tick's frames are used up.
void replay_tick(Player& p);
// Tick 0 of the current row for every played channel; returns the pattern played.
const XmPattern* process_row(Player& p);
// A tick other than 0 for every played channel.
void process_tick(Player& p);
// The channel's state into its voice: sample start, targets, step.
void update_channel(Player& p, XmChannel& channel, const XmSample* sample, const XmInstrument& instrument);
// samples_per_tick = 110250 / bpm; 0 counts as 1 BPM.
void set_tempo(Player& p, uint32_t bpm);
// Amiga period of real note n (-1 and up) with a sample's finetune.
int32_t amiga_period(int32_t n, int32_t finetune);
// The period of real note n for the song's frequency table, with the sample's finetune as it
// stands in the playback.
int32_t note_period_of(const Player& p, int32_t n, const XmSample& sample);
void apply_sample_defaults(XmChannel& channel, const XmSample& sample);
enum class XmEnvelope { volume, panning };
void envelope_step(XmChannel& channel, const XmInstrument& instrument, XmEnvelope kind);
// The frequency in Hz that a period with its per-tick offset plays, at least 100; 0 when period +
// period_delta is 0 and the step is to stay as it is.
uint32_t channel_frequency(const XmModule& module, int32_t period, int32_t period_delta);

// The instrument a channel's number names (an empty one when the table has none) and the sample
// its note maps to (empty_sample when none).
const XmInstrument& channel_instrument(const XmModule& module, const XmChannel& channel);
const XmSample* channel_sample(const XmChannel& channel, const XmInstrument& instrument);

}  // namespace quor::xm
