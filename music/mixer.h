// SPDX-License-Identifier: MIT
// The voices and the mixer: samples into the float accumulator, then into the ring.
#pragma once
#include <cstdint>

#include "music/player_state.h"
#include "music/song.h"

struct XmChannel;

struct XmVoice {
  int32_t index;
  int32_t final_volume;   // 0..128
  int32_t final_panning;  // 0..255
  uint32_t start_offset;
  int32_t right_target;  // 1/255 gain units
  int32_t left_target;
  uint32_t position;
  uint32_t step_fraction;
  uint32_t step_whole;
  int32_t last_right_target;
  int32_t last_left_target;
  float right_ramp_step;
  float left_ramp_step;
  XmSample* sample;  // null: idle
  uint32_t fraction;
  int32_t backwards;
  int32_t right_current;
  int32_t left_current;
  int32_t ramp_frames;
};

constexpr int32_t mixer_voices = 64;

struct MixerState {
  XmVoice voices[mixer_voices];
  alignas(64) float mix_buffer[ring_blocks][block_frames * 2];
};
extern MixerState mixer;

// The all-zero sample a note without a sample plays; a voice on it goes idle at once.
extern XmSample empty_sample;

// The end of render_block: the block's accumulated floats rounded, clipped and scaled into its
// part of audio_ring, write_block advanced and the block's levels filed under the next slot.
void block_output(uint32_t block);
// Adds frames frames of every active voice into destination (interleaved left, right).
void mix_voices(float* destination, int32_t frames);
// The mixer's code levels for steady gains and the full-volume output: frame by frame, four lanes
// (the compiler's vectors: SSE2 on x86-64), eight lanes (AVX2), and in WebAssembly four lanes of
// SIMD128, which takes the volume ramps too.
enum class MixLevel : int32_t { plain = 0, sse2 = 1, avx2 = 2, simd128 = 3 };
constexpr MixLevel mix_levels[] = {MixLevel::plain, MixLevel::sse2, MixLevel::avx2, MixLevel::simd128};
// Mixes at that level, or at the widest the build and processor have when they lack it (the
// default is the widest); returns the level in use. For tests, benchmarks and the fuzzer: every
// level gives the same sums to the bit.
MixLevel mixer_use_level(MixLevel level);
// Makes the channel's voice play sample from its start (or the pending start_offset), handing a
// still-sounding voice's sound over to its twin's slot to fade out.
void voice_start(XmChannel& channel, XmSample* sample);
