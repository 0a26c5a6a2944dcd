// SPDX-License-Identifier: MIT
// The voices and the mixer: samples into the float accumulator, then into 16-bit output.
#pragma once
#include <cstdint>

#include "music/engine/song.h"

namespace quor::xm {

struct XmChannel;
struct Player;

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
  const XmSample* sample;  // null: idle
  uint32_t fraction;
  int32_t backwards;
  int32_t right_current;
  int32_t left_current;
  int32_t ramp_frames;
};

constexpr int32_t mixer_voices = 64;

// The frames of the ramps' gains summed ahead for all voices at once; longer ramps (rates above
// 48 kHz) sum the rest as they mix.
constexpr int32_t ramp_gains_frames = 160;
// The mixer's room, one per player: a block's left and right sums apart (interleaved as the block
// is output), and the gains of the ramps of a stretch.
// Forward loops up to this many frames are read from a copy laid out many turns over.
constexpr int32_t loop_copy_limit = 256;
constexpr int32_t loop_copy_values = 1024;  // the copy's turns, at most
struct MixScratch {
  static constexpr int32_t frames = 1024;  // block_frames
  alignas(64) float left[frames];
  alignas(64) float right[frames];
  alignas(64) float gains[mixer_voices][2][ramp_gains_frames + 16];
  // Each voice's copy of its short loop: whole turns of it and the first value once more, so that
  // a steady segment runs across many loop ends at once. The length of the loop copied, or 0.
  alignas(64) int16_t loop_copy[mixer_voices][loop_copy_values + 32];
  int32_t loop_copy_period[mixer_voices] = {};
};

// The mixer's code levels for steady gains, the volume ramps and the full-volume output: frame by
// frame, four lanes (the compiler's vectors: SSE2 on x86-64), eight lanes (AVX2), sixteen lanes
// (AVX-512) and in WebAssembly four lanes of SIMD128.
// `widest` stands for the widest the build and the processor have, found when first mixed.
enum class MixLevel : int32_t { plain = 0, sse2 = 1, avx2 = 2, simd128 = 3, avx512 = 4, widest = 5 };
constexpr MixLevel mix_levels[] = {MixLevel::plain, MixLevel::sse2, MixLevel::avx2, MixLevel::simd128,
                                   MixLevel::avx512};
// The level's name, for reports.
const char* mix_level_name(MixLevel level);
// The widest level the build and the processor have.
MixLevel mix_level_widest();
// Mixes at that level, or at the widest the build and processor have when they lack it; returns
// the level in use. For tests, benchmarks and the fuzzer: every level gives the same sums to the
// bit.
MixLevel mixer_use_level(Player& p, MixLevel level);

// The block's accumulated floats (p.mix_scratch's left and right) rounded, clipped and scaled
// into out, left and right side by side; returns the block's mean absolute levels,
// left << 16 | right.
uint32_t block_output(Player& p, int16_t* out);
// Adds frames frames of every active voice into destination (interleaved left, right).
void mix_voices(Player& p, float* destination, int32_t frames);
// The same into left and right apart, as render_area mixes; frames at most MixScratch::frames.
void mix_voices_apart(Player& p, float* left, float* right, int32_t frames);
// The volume (1/255 units) a ramp reaches after `frames` frames from `current` by `step` a frame,
// exactly as the mixing loops sum and round it; the dry run takes it without the frame-by-frame
// sums.
int32_t ramp_volume_reached(int32_t current, float step, int32_t frames);
// Makes the channel's voice play sample from its start (or the pending start_offset), handing a
// still-sounding voice's sound over to its twin's slot to fade out.
void voice_start(Player& p, XmChannel& channel, const XmSample* sample);

}  // namespace quor::xm
