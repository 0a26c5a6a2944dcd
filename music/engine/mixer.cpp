// SPDX-License-Identifier: MIT
// Voices into sound: linear interpolation into a float accumulator, loops, 128-frame volume
// ramps, and one rounding and clipping pass per block into the ring.
//
// Each voice is mixed in segments whose length is known before the segment starts (to the loop
// or sample boundary, the ramp end or the chunk end), so the inner loops test nothing per frame.
// Positions are 32.32 values in 64 bits; the frame count to a boundary is the exact quotient
// rounded up, so the last frame read before a boundary is always inside the sample's data and its
// guard value.
#include <cmath>
#include <cstring>

#include "music/engine/mixer.h"

#include "music/engine/player.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#define QUOR_MIX_AVX2 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define QUOR_MIX_SIMD128 1
#endif

namespace quor::xm {

// Lengths come from heap blocks, so twice a loop length in 32.32 still fits in 64 bits.
static_assert(xm_heap_limit < (uint64_t{1} << 31));

namespace {
constexpr float inv255 = 0.003921568859368563f;
constexpr float fraction_scale = 4.656612873077393e-10f;  // 2^-31

inline float interpolate(const int16_t* data, uint64_t pos) {
  const uint64_t p = pos >> 32;
  const float f = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1)) * fraction_scale;
  const int32_t d0 = data[p];
  const int32_t d1 = data[p + 1];
  return static_cast<float>(d0) + f * static_cast<float>(d1 - d0);
}

// Constant gains, frame by frame: the mixing rule as it stands, and the tail of the wider loops.
uint64_t mix_plain(float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta, float gl, float gr) {
  for (int32_t k = 0; k < frames; ++k) {
    const float y = interpolate(data, pos);
    pos += delta;
    out[0] = out[0] + y * gl;
    out[1] = out[1] + y * gr;
    out += 2;
  }
  return pos;
}

// Four lanes of 32-bit floats or integers (the compiler's vector types): each lane does exactly
// the operations of one frame of the plain loop, so the sums are the same to the bit.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Constant gains, four frames per pass. The fraction of each lane advances by the step's fraction
// modulo 2^32, exactly as the low half of the 64-bit position does; each frame's two values are
// read as one 32-bit word and split.
uint64_t mix_flat(float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta, float gl, float gr) {
  const Floats4 left = {gl, gl, gl, gl};
  const Floats4 right = {gr, gr, gr, gr};
  const Floats4 scale = {fraction_scale, fraction_scale, fraction_scale, fraction_scale};
  const auto d = static_cast<uint32_t>(delta);
  Words4 fraction = {static_cast<uint32_t>(pos), static_cast<uint32_t>(pos) + d, static_cast<uint32_t>(pos) + 2 * d,
                     static_cast<uint32_t>(pos) + 3 * d};
  const Words4 fraction_step = {4 * d, 4 * d, 4 * d, 4 * d};
  int32_t k = 0;
  for (; k + 3 < frames; k += 4) {
    Ints4 pairs;
    for (int32_t i = 0; i < 4; ++i) {
      int32_t pair;
      std::memcpy(&pair, data + (pos >> 32), 4);
      pairs[i] = pair;
      pos += delta;
    }
    const Ints4 d0 = (pairs << 16) >> 16;
    const Ints4 d1 = pairs >> 16;
    const Floats4 f = __builtin_convertvector(__builtin_convertvector(fraction >> 1, Ints4), Floats4) * scale;
    fraction += fraction_step;
    const Floats4 y = __builtin_convertvector(d0, Floats4) + f * __builtin_convertvector(d1 - d0, Floats4);
    const Floats4 yl = y * left;
    const Floats4 yr = y * right;
    Floats4 lo, hi;
    std::memcpy(&lo, out, sizeof lo);
    std::memcpy(&hi, out + 4, sizeof hi);
    lo = lo + __builtin_shufflevector(yl, yr, 0, 4, 1, 5);
    hi = hi + __builtin_shufflevector(yl, yr, 2, 6, 3, 7);
    std::memcpy(out, &lo, sizeof lo);
    std::memcpy(out + 4, &hi, sizeof hi);
    out += 8;
  }
  return mix_plain(out, frames - k, data, pos, delta, gl, gr);
}

#if QUOR_MIX_AVX2
// The same frames eight a pass with AVX2, each lane doing exactly the operations of one frame of
// the plain loop. Each frame's two values are read as one word by plain loads (a gather is
// slower on the processors measured). Mixes frames rounded down to a multiple of 8; returns the
// position reached.
__attribute__((target("avx2"))) uint64_t mix_flat_avx2(float* out, int32_t frames, const int16_t* data, uint64_t pos,
                                                       uint64_t delta, float gl, float gr) {
  const __m256 left = _mm256_set1_ps(gl);
  const __m256 right = _mm256_set1_ps(gr);
  const __m256 scale = _mm256_set1_ps(fraction_scale);
  const auto d = static_cast<uint32_t>(delta);
  const auto p0 = static_cast<uint32_t>(pos);
  __m256i fraction =
      _mm256_setr_epi32(static_cast<int>(p0), static_cast<int>(p0 + d), static_cast<int>(p0 + 2 * d),
                        static_cast<int>(p0 + 3 * d), static_cast<int>(p0 + 4 * d), static_cast<int>(p0 + 5 * d),
                        static_cast<int>(p0 + 6 * d), static_cast<int>(p0 + 7 * d));
  const __m256i fraction_step = _mm256_set1_epi32(static_cast<int>(8 * d));
  int32_t k = 0;
  for (; k + 7 < frames; k += 8) {
    int32_t w[8];
    for (int32_t i = 0; i < 8; ++i) {
      std::memcpy(&w[i], data + (pos >> 32), 4);
      pos += delta;
    }
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i d0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i d1 = _mm256_srai_epi32(pairs, 16);
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), scale);
    fraction = _mm256_add_epi32(fraction, fraction_step);
    const __m256 y =
        _mm256_add_ps(_mm256_cvtepi32_ps(d0), _mm256_mul_ps(f, _mm256_cvtepi32_ps(_mm256_sub_epi32(d1, d0))));
    const __m256 yl = _mm256_mul_ps(y, left);
    const __m256 yr = _mm256_mul_ps(y, right);
    const __m256 lo = _mm256_unpacklo_ps(yl, yr);  // frames 0, 1 | 4, 5
    const __m256 hi = _mm256_unpackhi_ps(yl, yr);  // frames 2, 3 | 6, 7
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_permute2f128_ps(lo, hi, 0x20)));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_permute2f128_ps(lo, hi, 0x31)));
    out += 16;
  }
  return pos;
}

bool avx2_present() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#else
bool avx2_present() { return false; }
#endif

#if QUOR_MIX_SIMD128
// WebAssembly's 128-bit vectors, four frames a pass, each lane doing exactly the operations of
// one frame of the plain loop. The compiler's own vectors (mix_flat) come out several times
// slower here: it builds the lanes through memory and moves the 64-bit positions in vectors too.

// The fractions of the four frames from pos on; each lane then advances by four steps.
inline v128_t fractions4(uint64_t pos, uint64_t delta) {
  const auto d = static_cast<uint32_t>(delta);
  const auto p0 = static_cast<uint32_t>(pos);
  return wasm_u32x4_make(p0, p0 + d, p0 + 2 * d, p0 + 3 * d);
}

// The interpolated values of the four frames from pos on, each frame's two values loaded as one
// word straight into its lane; pos and the fractions move on by four frames.
inline v128_t interpolate4(const int16_t* data, uint64_t& pos, uint64_t delta, v128_t& fraction) {
  v128_t pairs = wasm_v128_load32_zero(data + (pos >> 32));
  pos += delta;
  pairs = wasm_v128_load32_lane(data + (pos >> 32), pairs, 1);
  pos += delta;
  pairs = wasm_v128_load32_lane(data + (pos >> 32), pairs, 2);
  pos += delta;
  pairs = wasm_v128_load32_lane(data + (pos >> 32), pairs, 3);
  pos += delta;
  const v128_t d0 = wasm_i32x4_shr(wasm_i32x4_shl(pairs, 16), 16);
  const v128_t d1 = wasm_i32x4_shr(pairs, 16);
  const v128_t f =
      wasm_f32x4_mul(wasm_f32x4_convert_i32x4(wasm_u32x4_shr(fraction, 1)), wasm_f32x4_splat(fraction_scale));
  fraction = wasm_i32x4_add(fraction, wasm_u32x4_splat(4 * static_cast<uint32_t>(delta)));
  return wasm_f32x4_add(wasm_f32x4_convert_i32x4(d0), wasm_f32x4_mul(f, wasm_f32x4_convert_i32x4(wasm_i32x4_sub(d1, d0))));
}

// Adds four frames' left and right values into out, interleaved.
inline void add4(float* out, v128_t yl, v128_t yr) {
  wasm_v128_store(out, wasm_f32x4_add(wasm_v128_load(out), wasm_i32x4_shuffle(yl, yr, 0, 4, 1, 5)));
  wasm_v128_store(out + 4, wasm_f32x4_add(wasm_v128_load(out + 4), wasm_i32x4_shuffle(yl, yr, 2, 6, 3, 7)));
}

// Steady gains: mixes frames rounded down to a multiple of 4; returns the position reached.
uint64_t mix_flat_simd128(float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta, float gl,
                          float gr) {
  const v128_t left = wasm_f32x4_splat(gl);
  const v128_t right = wasm_f32x4_splat(gr);
  v128_t fraction = fractions4(pos, delta);
  for (int32_t k = 0; k + 3 < frames; k += 4, out += 8) {
    const v128_t y = interpolate4(data, pos, delta, fraction);
    add4(out, wasm_f32x4_mul(y, left), wasm_f32x4_mul(y, right));
  }
  return pos;
}

// A ramp. The gains stay a serial sum, but lane j of the gain vector advanced by four additions
// of the step is exactly the gain four frames on, so each lane's products and sums are those of
// the plain loop. Mixes frames rounded down to a multiple of 4 and leaves gl and gr at the gains
// reached.
uint64_t mix_ramp_simd128(float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta, float& gl,
                          float& gr, float sl, float sr) {
  const float l1 = gl + sl, l2 = l1 + sl, l3 = l2 + sl;
  const float r1 = gr + sr, r2 = r1 + sr, r3 = r2 + sr;
  v128_t gains_left = wasm_f32x4_make(gl, l1, l2, l3);
  v128_t gains_right = wasm_f32x4_make(gr, r1, r2, r3);
  const v128_t step_left = wasm_f32x4_splat(sl);
  const v128_t step_right = wasm_f32x4_splat(sr);
  v128_t fraction = fractions4(pos, delta);
  for (int32_t k = 0; k + 3 < frames; k += 4, out += 8) {
    const v128_t y = interpolate4(data, pos, delta, fraction);
    add4(out, wasm_f32x4_mul(y, gains_left), wasm_f32x4_mul(y, gains_right));
    for (int32_t i = 0; i < 4; ++i) {
      gains_left = wasm_f32x4_add(gains_left, step_left);
      gains_right = wasm_f32x4_add(gains_right, step_right);
    }
  }
  gl = wasm_f32x4_extract_lane(gains_left, 0);
  gr = wasm_f32x4_extract_lane(gains_right, 0);
  return pos;
}

// Every engine that runs this module has SIMD128: it would not compile otherwise.
bool simd128_present() { return true; }
#else
bool simd128_present() { return false; }
#endif

// Steady gains at the level given.
uint64_t mix_steady(MixLevel level, float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta,
                    float gl, float gr) {
  if (level == MixLevel::plain) return mix_plain(out, frames, data, pos, delta, gl, gr);
#if QUOR_MIX_AVX2
  if (frames >= 8 && level == MixLevel::avx2) {
    const int32_t wide = frames & ~7;
    pos = mix_flat_avx2(out, wide, data, pos, delta, gl, gr);
    out += 2 * wide;
    frames -= wide;
  }
#elif QUOR_MIX_SIMD128
  if (frames >= 4 && level == MixLevel::simd128) {
    const int32_t wide = frames & ~3;
    pos = mix_flat_simd128(out, wide, data, pos, delta, gl, gr);
    out += 2 * wide;
    frames -= wide;
  }
#endif
  return mix_flat(out, frames, data, pos, delta, gl, gr);
}

// Gains moving by a fixed step after every frame; returns the gains reached.
uint64_t mix_ramp(MixLevel level, float* out, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta, float& gl, float& gr,
                  float sl, float sr) {
  (void)level;
#if QUOR_MIX_SIMD128
  if (frames >= 4 && level == MixLevel::simd128) {
    const int32_t wide = frames & ~3;
    pos = mix_ramp_simd128(out, wide, data, pos, delta, gl, gr, sl, sr);
    out += 2 * wide;
    frames -= wide;
  }
#endif
  float l = gl, r = gr;
  for (int32_t k = 0; k < frames; ++k) {
    const float y = interpolate(data, pos);
    pos += delta;
    out[0] = out[0] + y * l;
    out[1] = out[1] + y * r;
    out += 2;
    l = l + sl;
    r = r + sr;
  }
  gl = l;
  gr = r;
  return pos;
}

// Brings a voice that reached its boundary back into its loop; false when it stops.
bool loop_voice(XmVoice& v, uint64_t& pos) {
  const XmSample& s = *v.sample;
  const uint64_t start = uint64_t{s.loop_start} << 32;
  const uint64_t length = uint64_t{s.loop_length} << 32;
  if ((s.loop_type != 1 && s.loop_type != 2) || length == 0) return false;
  if (s.loop_type == 1) {
    v.backwards = 0;
    if (pos >= start + length) pos = start + (pos - start) % length;
    return true;
  }
  // Ping-pong, unfolded: a reflection at the end maps u to 2L - u - 2^-32, one at the start
  // maps -w (below the start) to w - 2^-32, and a reflection at each end is a shift by 2L.
  uint64_t u;
  if (v.backwards) {
    const uint64_t below = start - pos;
    // Landing exactly on the start reflects to the start itself, not one unit before it.
    u = below == 0 ? 0 : below - 1;
  } else {
    u = pos - start;
  }
  v.backwards = 0;
  if (u >= length) {
    const uint64_t r = u % (2 * length);
    if (r >= length) {
      u = 2 * length - r - 1;
      v.backwards = 1;
    } else {
      u = r;
    }
  }
  pos = start + u;
  return true;
}

// The voice goes idle, its position back at the start.
void voice_stop(XmVoice& v) {
  v.sample = nullptr;
  v.position = 0;
  v.fraction = 0;
}

// Dry: every state change of the voice exactly as when mixing (positions, loops, ramps, stops),
// but no sample is read and nothing is added; out is not used. Seeking runs the song this way.
// How a player mixes: the code level and the volume ramp at its rate.
struct MixSetup {
  MixLevel level;
  int32_t ramp_frames;
  float ramp_scale;
};

template <bool dry>
void mix_voice(const MixSetup& setup, XmVoice& v, float* out, int32_t rest) {
  const MixLevel level = setup.level;
  const XmSample& s = *v.sample;
  const uint64_t loop_end = uint64_t{s.loop_start} + s.loop_length;
  const uint64_t step = uint64_t{v.step_whole} << 32 | v.step_fraction;
  uint64_t pos = uint64_t{v.position} << 32 | v.fraction;
  while (rest > 0) {
    // Frames to the next boundary in the direction of play.
    uint64_t distance;
    if (!v.backwards) {
      const uint64_t end = (pos >> 32) <= loop_end ? loop_end << 32 : uint64_t{s.length} << 32;
      distance = end > pos ? end - pos : 0;
    } else {
      const uint64_t start = uint64_t{s.loop_start} << 32;
      distance = pos > start ? pos - start : 0;
    }
    int32_t seg = rest;
    bool hit = false;
    if (step != 0) {
      const uint64_t count = distance / step + (distance % step != 0);
      if (count <= static_cast<uint64_t>(rest)) {
        seg = static_cast<int32_t>(count);
        hit = true;
      }
    }

    if (!(v.ramp_frames > 0 && v.right_target == v.last_right_target && v.left_target == v.last_left_target)) {
      v.last_right_target = v.right_target;
      v.last_left_target = v.left_target;
      v.right_ramp_step = 0;
      v.left_ramp_step = 0;
      if (v.right_target != v.right_current) {
        v.right_ramp_step = static_cast<float>(int64_t{v.right_target} - v.right_current) * setup.ramp_scale;
        v.ramp_frames = setup.ramp_frames;
      }
      if (v.left_target != v.left_current) {
        v.left_ramp_step = static_cast<float>(int64_t{v.left_target} - v.left_current) * setup.ramp_scale;
        v.ramp_frames = setup.ramp_frames;
      }
    }
    if (v.ramp_frames > 0 && seg > v.ramp_frames) {
      seg = v.ramp_frames;
      hit = false;
    }

    const uint64_t delta = v.backwards ? 0 - step : step;
    if (v.ramp_frames > 0) {
      float gl = static_cast<float>(v.left_current) * inv255;
      float gr = static_cast<float>(v.right_current) * inv255;
      if constexpr (dry) {
        // The gains as the mixing loops sum them: one addition of the step per frame.
        for (int32_t k = 0; k < seg; ++k) {
          gl = gl + v.left_ramp_step;
          gr = gr + v.right_ramp_step;
        }
        pos += static_cast<uint64_t>(seg) * delta;
      } else {
        pos = mix_ramp(level, out, seg, s.data, pos, delta, gl, gr, v.left_ramp_step, v.right_ramp_step);
      }
      v.left_current = static_cast<int32_t>(std::lrint(gl * 255.0f));
      v.right_current = static_cast<int32_t>(std::lrint(gr * 255.0f));
      v.ramp_frames -= seg;
      if (v.ramp_frames == 0) {
        v.right_ramp_step = 0;
        v.left_ramp_step = 0;
        v.right_current = v.right_target;
        v.left_current = v.left_target;
      }
    } else if (dry || (v.left_target == 0 && v.right_target == 0)) {
      // Silent: the position moves on exactly as frame by frame, and nothing is added.
      pos += static_cast<uint64_t>(seg) * delta;
    } else {
      pos = mix_steady(level, out, seg, s.data, pos, delta, static_cast<float>(v.left_target) * inv255,
                       static_cast<float>(v.right_target) * inv255);
    }
    if constexpr (!dry) out += 2 * seg;
    rest -= seg;

    if (hit && !loop_voice(v, pos)) {
      voice_stop(v);
      return;
    }
  }
  v.position = static_cast<uint32_t>(pos >> 32);
  v.fraction = static_cast<uint32_t>(pos);
}
}  // namespace

MixLevel mix_level_widest() {
  return avx2_present() ? MixLevel::avx2 : simd128_present() ? MixLevel::simd128 : MixLevel::sse2;
}

MixLevel mixer_use_level(Player& p, MixLevel level) {
  // A wide level the build or processor lacks gives way to the widest it has.
  if (level == MixLevel::widest || (level == MixLevel::avx2 && !avx2_present()) || (level == MixLevel::simd128 && !simd128_present()))
    level = mix_level_widest();
  p.mix_level = level;
  return level;
}

namespace {
// The channels left out of the sound: the muted ones, and while a solo is set, all but its own.
uint32_t unheard_channels(const Player& p) {
  const uint32_t solo = p.solo.load(std::memory_order_relaxed);
  return p.muted.load(std::memory_order_relaxed) | (solo != 0 ? ~solo : 0);
}

// Muted channels' voices run dry, so that their state moves on exactly as when heard and unmuting
// brings them back where the song has them.
template <bool dry>
void mix_all(Player& p, float* destination, int32_t frames, uint32_t muted) {
  XmPlayback& play = p.play;
  const MixSetup setup{p.mix_level, p.ramp_frames, p.ramp_scale};
  for (int32_t k = 0; k < mixer_voices; ++k) {
    XmVoice& v = play.voices[k];
    if (v.sample == nullptr) continue;
    // A sound handed over to the twin that has faded out for good: nothing it could still add is
    // heard, and the channel takes the voice over afresh when it needs it again.
    if (v.ramp_frames == 0 && v.left_target == 0 && v.right_target == 0 && v.left_current == 0 &&
        v.right_current == 0 && play.seq.channels[k % xm_max_channels].voice != &v) {
      voice_stop(v);
      continue;
    }
    if (!dry && (muted >> (k % xm_max_channels) & 1) != 0) {
      mix_voice<true>(setup, v, nullptr, frames);
    } else {
      mix_voice<dry>(setup, v, destination, frames);
    }
  }
}

// One block's worth of the song, or its first `frames` frames: ticks as their frames come due,
// the voices over each stretch between them, and the song time.
template <bool dry>
void run_block(Player& p, float* area, int32_t frames = block_frames) {
  XmSequencer& song = p.play.seq;
  int32_t done = 0;
  int32_t left = song.tick_samples_left;
  // Read once, so that a block is heard with one set of channels.
  const uint32_t muted = dry ? 0 : unheard_channels(p);
  p.recording = !dry || p.record_dry;
  const int64_t block_start = static_cast<int64_t>(p.play.position.blocks) * block_frames;
  while (done < frames) {
    if (left <= 0) {
      p.tick_frame = block_start + done;
      if (p.tick_watch != nullptr) p.tick_watch(p);
      replay_tick(p);
      left = song.samples_per_tick > 0 ? song.samples_per_tick : 1;
    }
    const int32_t n = left < frames - done ? left : frames - done;
    mix_all<dry>(p, dry ? nullptr : area + 2 * done, n, muted);
    song.elapsed_ms =
        static_cast<int32_t>(static_cast<uint32_t>(song.elapsed_ms) + static_cast<uint32_t>(int64_t{1000} * n / p.rate));
    left -= n;
    done += n;
  }
  song.tick_samples_left = left;
  p.play.position.blocks += 1;
  p.recording = false;
}
}  // namespace

void mix_voices(Player& p, float* destination, int32_t frames) { mix_all<false>(p, destination, frames, unheard_channels(p)); }

void voice_start(Player& p, XmChannel& channel, const XmSample* sample) {
  XmVoice* v = channel.voice;
  if (v->sample != nullptr) {
    // The old sound stays on this voice and fades out; the new note goes to the twin, which takes
    // over the voice's settings (what the start below sets afresh aside) but keeps its own index.
    XmVoice& w = p.play.voices[(v - p.play.voices) ^ 32];
    const int32_t index = w.index;
    w = *v;
    w.index = index;
    v->final_volume = 0;
    v->right_target = 0;
    v->left_target = 0;
    channel.voice = &w;
    v = &w;
  }
  v->sample = sample;
  v->fraction = 0;
  v->backwards = 0;
  v->right_current = 0;
  v->left_current = 0;
  v->ramp_frames = 0;
  v->position = v->start_offset;
  v->start_offset = 0;
}

void render_area(Player& p, int32_t heard) {
  if (p.mix_level == MixLevel::widest) p.mix_level = mix_level_widest();
  float* area = p.mix_area;
  std::memset(area, 0, sizeof p.mix_area);
  // The song runs only as far as it is heard, so the block's record is where it ends.
  if (heard > 0) run_block<false>(p, area, heard);
}

uint32_t render_block(Player& p, int16_t* out, int32_t heard) {
  render_area(p, heard);
  return block_output(p, out);
}

void skip_block(Player& p) {
  if (p.mix_level == MixLevel::widest) p.mix_level = mix_level_widest();
  run_block<true>(p, nullptr);
}

namespace {
constexpr float round_magic = 12582912.0f;  // 1.5 x 2^23: adding and taking it away rounds to even

// One value of the block: rounded to nearest (ties to even), clipped, scaled by 16 / divisor and
// cut to 16 bits.
inline int32_t output_value(float x, int32_t divisor) {
  x = x < -32768.0f ? -32768.0f : x;
  x = x > 32767.0f ? 32767.0f : x;
  const auto value = static_cast<int32_t>((x + round_magic) - round_magic);
  return static_cast<int16_t>(value * 16 / divisor);
}

Floats4 select(Ints4 mask, Floats4 a, Floats4 b) {
  Ints4 ai, bi;
  std::memcpy(&ai, &a, sizeof a);
  std::memcpy(&bi, &b, sizeof b);
  const Ints4 r = (ai & mask) | (bi & ~mask);
  Floats4 out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}

// At full volume the scaling is none: two frames (four values) a pass, the same operations per
// value as output_value.
void output_full(const float* area, int16_t* ring, uint32_t& sum_left, uint32_t& sum_right) {
  const Floats4 lo = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
  const Floats4 hi = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
  const Floats4 magic = {round_magic, round_magic, round_magic, round_magic};
  Ints4 sums = {0, 0, 0, 0};
  for (int32_t k = 0; k < block_frames * 2; k += 4) {
    Floats4 x;
    std::memcpy(&x, area + k, sizeof x);
    x = select(x < lo, lo, x);
    x = select(x > hi, hi, x);
    const Ints4 v = __builtin_convertvector((x + magic) - magic, Ints4);
    int16_t values[4] = {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                         static_cast<int16_t>(v[3])};
    std::memcpy(ring + k, values, sizeof values);
    const Ints4 sign = v >> 31;
    sums += (v ^ sign) - sign;
  }
  sum_left = static_cast<uint32_t>(sums[0] + sums[2]);
  sum_right = static_cast<uint32_t>(sums[1] + sums[3]);
}
#if QUOR_MIX_AVX2
// output_full with AVX2, eight frames a pass: the same clip and rounding per value; the values
// are already within 16 bits, so packing with saturation keeps them as they are.
__attribute__((target("avx2"))) void output_full_avx2(const float* area, int16_t* ring, uint32_t& sum_left,
                                                      uint32_t& sum_right) {
  const __m256 lo = _mm256_set1_ps(-32768.0f);
  const __m256 hi = _mm256_set1_ps(32767.0f);
  const __m256 magic = _mm256_set1_ps(round_magic);
  __m256i sums = _mm256_setzero_si256();
  for (int32_t k = 0; k < block_frames * 2; k += 16) {
    __m256 x0 = _mm256_loadu_ps(area + k);
    __m256 x1 = _mm256_loadu_ps(area + k + 8);
    x0 = _mm256_min_ps(_mm256_max_ps(x0, lo), hi);
    x1 = _mm256_min_ps(_mm256_max_ps(x1, lo), hi);
    const __m256i v0 = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(x0, magic), magic));
    const __m256i v1 = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(x1, magic), magic));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(v0, v1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ring + k), packed);
    sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_abs_epi32(v0), _mm256_abs_epi32(v1)));
  }
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  sum_left = lanes[0] + lanes[2] + lanes[4] + lanes[6];
  sum_right = lanes[1] + lanes[3] + lanes[5] + lanes[7];
}
#elif QUOR_MIX_SIMD128
// output_full with WebAssembly's vectors, four frames a pass: the pseudo-minimum and -maximum are
// exactly the clip's selects, and the values already fit 16 bits, so the saturating narrow keeps
// them as they are.
void output_full_simd128(const float* area, int16_t* ring, uint32_t& sum_left, uint32_t& sum_right) {
  const v128_t lo = wasm_f32x4_splat(-32768.0f);
  const v128_t hi = wasm_f32x4_splat(32767.0f);
  const v128_t magic = wasm_f32x4_splat(round_magic);
  v128_t sums = wasm_i32x4_splat(0);
  for (int32_t k = 0; k < block_frames * 2; k += 8) {
    // pmax(x, lo) is x < lo ? lo : x; pmin(x, hi) is hi < x ? hi : x.
    const v128_t x0 = wasm_f32x4_pmin(wasm_f32x4_pmax(wasm_v128_load(area + k), lo), hi);
    const v128_t x1 = wasm_f32x4_pmin(wasm_f32x4_pmax(wasm_v128_load(area + k + 4), lo), hi);
    const v128_t v0 = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_sub(wasm_f32x4_add(x0, magic), magic));
    const v128_t v1 = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_sub(wasm_f32x4_add(x1, magic), magic));
    wasm_v128_store(ring + k, wasm_i16x8_narrow_i32x4(v0, v1));
    sums = wasm_i32x4_add(sums, wasm_i32x4_add(wasm_i32x4_abs(v0), wasm_i32x4_abs(v1)));
  }
  sum_left = wasm_u32x4_extract_lane(sums, 0) + wasm_u32x4_extract_lane(sums, 2);
  sum_right = wasm_u32x4_extract_lane(sums, 1) + wasm_u32x4_extract_lane(sums, 3);
}
#endif
}  // namespace

namespace {
float gain_of(const Player& p) {
  const uint32_t bits = p.gain_bits.load(std::memory_order_relaxed);
  float gain = 1;
  std::memcpy(&gain, &bits, sizeof gain);
  return gain;
}
}  // namespace

uint32_t block_output(Player& p, int16_t* ring) {
  float* area = p.mix_area;
  if (const float gain = gain_of(p); gain != 1.0f)
    for (float& x : p.mix_area) x = x * gain;
  uint32_t divisor = p.volume_divisor.load();
  if (divisor == 0) divisor = 16;
  // Every divisor that is set fits 31 bits (set_volume's largest is 2147483600).
  const int32_t d = divisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(divisor);
  uint32_t sum_left = 0, sum_right = 0;
  const MixLevel level = p.mix_level;
  if (d == 16 && level != MixLevel::plain) {
#if QUOR_MIX_AVX2
    if (level == MixLevel::avx2) {
      output_full_avx2(area, ring, sum_left, sum_right);
    } else {
      output_full(area, ring, sum_left, sum_right);
    }
#elif QUOR_MIX_SIMD128
    if (level == MixLevel::simd128) {
      output_full_simd128(area, ring, sum_left, sum_right);
    } else {
      output_full(area, ring, sum_left, sum_right);
    }
#else
    output_full(area, ring, sum_left, sum_right);
#endif
  } else {
    for (int32_t k = 0; k < block_frames; ++k) {
      const int32_t l = output_value(area[2 * k], d);
      const int32_t r = output_value(area[2 * k + 1], d);
      ring[2 * k] = static_cast<int16_t>(l);
      ring[2 * k + 1] = static_cast<int16_t>(r);
      sum_left += static_cast<uint32_t>(l < 0 ? -l : l);
      sum_right += static_cast<uint32_t>(r < 0 ? -r : r);
    }
  }
  return ((sum_left >> 10) << 16) | ((sum_right >> 10) & 0xFFFF);
}

uint32_t block_output_as(Player& p, void* out, SampleFormat format, int32_t channels) {
  if (format == SampleFormat::s16 && channels == 2) return block_output(p, static_cast<int16_t*>(out));
  float* area = p.mix_area;
  const float gain = gain_of(p);
  uint32_t divisor = p.volume_divisor.load();
  if (divisor == 0) divisor = 16;
  const int32_t d = divisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(divisor);
  if (channels == 1)
    for (int32_t k = 0; k < block_frames; ++k) area[k] = (area[2 * k] + area[2 * k + 1]) * 0.5f;
  const int32_t values = block_frames * channels;
  uint32_t sums[2] = {0, 0};
  if (format == SampleFormat::s16) {
    auto* to = static_cast<int16_t*>(out);
    for (int32_t k = 0; k < values; ++k) {
      const int32_t v = output_value(gain != 1.0f ? area[k] * gain : area[k], d);
      to[k] = static_cast<int16_t>(v);
      sums[k % channels] += static_cast<uint32_t>(v < 0 ? -v : v);
    }
  } else {
    // The volume as the 16-bit output scales it, as one factor.
    const float scale = 16.0f / static_cast<float>(d) * (1.0f / 32768);
    auto* to = static_cast<float*>(out);
    for (int32_t k = 0; k < values; ++k) {
      const float v = (gain != 1.0f ? area[k] * gain : area[k]) * scale;
      to[k] = v;
      const float a = (v < 0 ? -v : v) * 32768.0f;
      sums[k % channels] += a >= 32768.0f ? 32768u : static_cast<uint32_t>(a);
    }
  }
  if (channels == 1) sums[1] = sums[0];
  return ((sums[0] >> 10) << 16) | ((sums[1] >> 10) & 0xFFFF);
}

}  // namespace quor::xm
