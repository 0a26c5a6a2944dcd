// SPDX-License-Identifier: MIT
// Voices into sound: linear interpolation into a float accumulator, loops, 128-frame volume
// ramps, and one rounding and clipping pass per block into the ring.
//
// Each voice is mixed in segments whose length is known before the segment starts (to the loop
// or sample boundary, the ramp end or the chunk end), so the inner loops test nothing per frame.
// Positions are 32.32 values in 64 bits; the frame count to a boundary is the exact quotient
// rounded up, so the last frame read before a boundary is always inside the sample's data and its
// guard value.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/engine/mixer.h"

#include "music/engine/player.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define QUOR_MIX_AVX2 1
// The Windows programs leave the AVX-512 level out: the intro stays within its size.
#if defined(_WIN32)
#define QUOR_MIX_AVX512 0
#else
#define QUOR_MIX_AVX512 1
#endif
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

// How a segment's gains go: steady; given frame by frame (summed ahead, see ramp_gains); or a
// ramp summed here, one addition of the step after every frame.
enum class Gain { steady, given, ramp };
struct Gains {
  float left, right;             // steady: the gains; ramp: the gains now, then the gains reached
  float left_step, right_step;   // ramp
  const float* given_left;       // given: one gain a frame
  const float* given_right;
};

// Frame by frame: the mixing rule as it stands, and the tail of the wider loops. Mixes frames
// frames from frame `from` of the gains given.
template <Gain mode>
uint64_t mix_plain(float* left, float* right, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta,
                   Gains& g, int32_t from = 0) {
  float l = g.left, r = g.right;
  for (int32_t k = 0; k < frames; ++k) {
    const float y = interpolate(data, pos);
    pos += delta;
    if constexpr (mode == Gain::given) {
      l = g.given_left[from + k];
      r = g.given_right[from + k];
    }
    left[k] = left[k] + y * l;
    right[k] = right[k] + y * r;
    if constexpr (mode == Gain::ramp) {
      l = l + g.left_step;
      r = r + g.right_step;
    }
  }
  if constexpr (mode == Gain::ramp) {
    g.left = l;
    g.right = r;
  }
  return pos;
}

// Four lanes of 32-bit floats or integers (the compiler's vector types): each lane does exactly
// the operations of one frame of the plain loop, so the sums are the same to the bit.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Four frames per pass. The fraction of each lane advances by the step's fraction modulo 2^32,
// exactly as the low half of the 64-bit position does; each frame's two values are read as one
// 32-bit word and split. A ramp's lane j holds the gain of frame k + j and takes four additions of
// the step a pass, so each lane sums exactly the plain loop's chain.
template <Gain mode>
uint64_t mix_lanes4(float* left, float* right, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta,
                    Gains& g) {
  const Floats4 scale = {fraction_scale, fraction_scale, fraction_scale, fraction_scale};
  const auto d = static_cast<uint32_t>(delta);
  Words4 fraction = {static_cast<uint32_t>(pos), static_cast<uint32_t>(pos) + d, static_cast<uint32_t>(pos) + 2 * d,
                     static_cast<uint32_t>(pos) + 3 * d};
  const Words4 fraction_step = {4 * d, 4 * d, 4 * d, 4 * d};
  Floats4 gl = {g.left, g.left, g.left, g.left};
  Floats4 gr = {g.right, g.right, g.right, g.right};
  const Floats4 sl = {g.left_step, g.left_step, g.left_step, g.left_step};
  const Floats4 sr = {g.right_step, g.right_step, g.right_step, g.right_step};
  if constexpr (mode == Gain::ramp) {
    for (int32_t j = 1; j < 4; ++j) {
      gl[j] = gl[j - 1] + g.left_step;
      gr[j] = gr[j - 1] + g.right_step;
    }
  }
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
    if constexpr (mode == Gain::given) {
      std::memcpy(&gl, g.given_left + k, sizeof gl);
      std::memcpy(&gr, g.given_right + k, sizeof gr);
    }
    Floats4 l, r;
    std::memcpy(&l, left + k, sizeof l);
    std::memcpy(&r, right + k, sizeof r);
    l = l + y * gl;
    r = r + y * gr;
    std::memcpy(left + k, &l, sizeof l);
    std::memcpy(right + k, &r, sizeof r);
    if constexpr (mode == Gain::ramp) {
      for (int32_t i = 0; i < 4; ++i) {
        gl = gl + sl;
        gr = gr + sr;
      }
    }
  }
  if constexpr (mode == Gain::ramp) {
    g.left = gl[0];
    g.right = gr[0];
  }
  return mix_plain<mode>(left + k, right + k, frames - k, data, pos, delta, g, k);
}

#if QUOR_MIX_AVX2
// Eight frames a pass with AVX2, each lane doing exactly the operations of one frame of the plain
// loop. Each frame's two values are read as one word straight into its lane (a gather is slower
// on the processors measured); the positions move on in two chains, even and odd frames, so that
// the additions do not wait on each other. The last frames short of eight are one more pass with
// the lanes past them masked off. Returns the position reached.
template <Gain mode>
__attribute__((target("avx2"))) uint64_t mix_lanes8(float* left, float* right, int32_t frames, const int16_t* data,
                                                    uint64_t pos, uint64_t delta, Gains& g) {
  const __m256 scale = _mm256_set1_ps(fraction_scale);
  // Lane j's fraction: the low half of pos + j * delta, which 32-bit sums give as they are.
  const auto d = static_cast<uint32_t>(delta);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i fraction = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pos))),
                                      _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(d))));
  const __m256i fraction_step = _mm256_set1_epi32(static_cast<int32_t>(8 * d));
  __m256 gl = _mm256_set1_ps(g.left);
  __m256 gr = _mm256_set1_ps(g.right);
  const __m256 sl = _mm256_set1_ps(g.left_step);
  const __m256 sr = _mm256_set1_ps(g.right_step);
  if constexpr (mode == Gain::ramp) {
    // Lane j takes the chain's first j additions, one after another.
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xFE);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xFE);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xFC);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xFC);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xF8);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xF8);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xF0);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xF0);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xE0);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xE0);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0xC0);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0xC0);
    gl = _mm256_blend_ps(gl, _mm256_add_ps(gl, sl), 0x80);
    gr = _mm256_blend_ps(gr, _mm256_add_ps(gr, sr), 0x80);
  }
  const auto* bytes = reinterpret_cast<const char*>(data);
  const auto word = [bytes](uint64_t at) {
    int32_t w;
    std::memcpy(&w, bytes + 2 * (at >> 32), 4);
    return w;
  };
  // The pass's sums from the frames' pairs of values.
  const auto mix_pairs = [&](int32_t k, __m256i pairs, bool whole, __m256i lanes)
                           __attribute__((target("avx2"), always_inline)) {
    const __m256i v0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i v1 = _mm256_srai_epi32(pairs, 16);
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fraction, 1)), scale);
    fraction = _mm256_add_epi32(fraction, fraction_step);
    const __m256 y =
        _mm256_add_ps(_mm256_cvtepi32_ps(v0), _mm256_mul_ps(f, _mm256_cvtepi32_ps(_mm256_sub_epi32(v1, v0))));
    if (whole) {
      if constexpr (mode == Gain::given) {
        gl = _mm256_loadu_ps(g.given_left + k);
        gr = _mm256_loadu_ps(g.given_right + k);
      }
      _mm256_storeu_ps(left + k, _mm256_add_ps(_mm256_loadu_ps(left + k), _mm256_mul_ps(y, gl)));
      _mm256_storeu_ps(right + k, _mm256_add_ps(_mm256_loadu_ps(right + k), _mm256_mul_ps(y, gr)));
    } else {
      if constexpr (mode == Gain::given) {
        gl = _mm256_maskload_ps(g.given_left + k, lanes);
        gr = _mm256_maskload_ps(g.given_right + k, lanes);
      }
      _mm256_maskstore_ps(left + k, lanes, _mm256_add_ps(_mm256_maskload_ps(left + k, lanes), _mm256_mul_ps(y, gl)));
      _mm256_maskstore_ps(right + k, lanes,
                          _mm256_add_ps(_mm256_maskload_ps(right + k, lanes), _mm256_mul_ps(y, gr)));
    }
  };
  uint64_t even = pos, odd = pos + delta;
  const uint64_t twice = 2 * delta;
  int32_t k = 0;
  for (; k + 7 < frames; k += 8) {
    __m128i a = _mm_cvtsi32_si128(word(even));
    __m128i b = _mm_cvtsi32_si128(word(even + 4 * delta));
    a = _mm_insert_epi32(a, word(odd), 1);
    b = _mm_insert_epi32(b, word(odd + 4 * delta), 1);
    even += twice;
    odd += twice;
    a = _mm_insert_epi32(a, word(even), 2);
    b = _mm_insert_epi32(b, word(even + 4 * delta), 2);
    a = _mm_insert_epi32(a, word(odd), 3);
    b = _mm_insert_epi32(b, word(odd + 4 * delta), 3);
    even += 3 * twice;
    odd += 3 * twice;
    mix_pairs(k, _mm256_set_m128i(b, a), true, lane);
    if constexpr (mode == Gain::ramp) {
      for (int32_t i = 0; i < 8; ++i) {
        gl = _mm256_add_ps(gl, sl);
        gr = _mm256_add_ps(gr, sr);
      }
    }
  }
  const int32_t tail = frames - k;
  if (tail > 0) {
    // Only the frames there are read; the other lanes' pairs are zero and never stored.
    alignas(32) int32_t words[8] = {};
    uint64_t at = even;
    for (int32_t j = 0; j < tail; ++j, at += delta) words[j] = word(at);
    mix_pairs(k, _mm256_load_si256(reinterpret_cast<const __m256i*>(words)), false,
              _mm256_cmpgt_epi32(_mm256_set1_epi32(tail), lane));
  }
  if constexpr (mode == Gain::ramp) {
    // The gain of the frame after the last: lane `tail` of the pass.
    const __m256i at = _mm256_set1_epi32(tail);
    g.left = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(gl, at));
    g.right = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(gr, at));
  }
  return pos + static_cast<uint64_t>(frames) * delta;
}

#if QUOR_MIX_AVX512
// GCC's AVX-512 headers build their vectors from undefined ones, which it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Steps below this many frames a frame: sixteen frames' values lie within 62 values; below the
// narrow limit within 32, one vector's worth.
constexpr uint32_t window_step_limit = 4;
constexpr uint32_t narrow_step_limit = 2;

// The same sixteen frames a pass with AVX-512, for steps below window_step_limit: the values the
// pass reads are loaded as one window of up to 64 (masked to those it reads, so nothing past them
// is touched), and each lane's pair is picked out of it by a word permute; the positions stay in
// the lanes, whole part and fraction apart. The last frames short of sixteen are one more pass
// with the lanes past them masked off, so a segment of any length is mixed here whole.
template <Gain mode, bool backwards, bool narrow>
__attribute__((target("avx512f,avx512bw"))) uint64_t mix_lanes16(float* left, float* right, int32_t frames,
                                                                 const int16_t* data, uint64_t pos, uint64_t delta,
                                                                 Gains& g) {
  const __m512 scale = _mm512_set1_ps(fraction_scale);
  // Lane j at pos + j * delta: the 64-bit positions of lanes 0-7 and 8-15, split into whole parts
  // and fractions.
  const __m512i d1 = _mm512_set1_epi64(static_cast<int64_t>(delta));
  const __m512i d2 = _mm512_add_epi64(d1, d1);
  const __m512i d4 = _mm512_add_epi64(d2, d2);
  __m512i low8 = _mm512_set1_epi64(static_cast<int64_t>(pos));
  low8 = _mm512_mask_add_epi64(low8, 0xAA, low8, d1);
  low8 = _mm512_mask_add_epi64(low8, 0xCC, low8, d2);
  low8 = _mm512_mask_add_epi64(low8, 0xF0, low8, d4);
  const __m512i high8 = _mm512_add_epi64(low8, _mm512_add_epi64(d4, d4));
  const __m512i index = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(low8, 32))),
      _mm512_cvtepi64_epi32(_mm512_srli_epi64(high8, 32)), 1);
  // Each lane's two values' places as the permute takes them, whole part w and w + 1 in its low
  // and high halves, kept modulo 2^32: less the window's base times 0x10001, they are the places
  // in the window (below 64, so the halves never carry into each other).
  const __m512i one = _mm512_set1_epi32(1);
  __m512i places = _mm512_add_epi32(index, _mm512_slli_epi32(_mm512_add_epi32(index, one), 16));
  __m512i fraction = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(low8)),
                                        _mm512_cvtepi64_epi32(high8), 1);
  const uint64_t pass = 16 * delta;
  const __m512i fraction_step = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pass)));
  const __m512i places_step = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pass >> 32) * 0x10001u));
  const __m512i places_carry = _mm512_set1_epi32(0x10001);
  __m512 gl = _mm512_set1_ps(g.left);
  __m512 gr = _mm512_set1_ps(g.right);
  const __m512 sl = _mm512_set1_ps(g.left_step);
  const __m512 sr = _mm512_set1_ps(g.right_step);
  if constexpr (mode == Gain::ramp) {
    // Lane j takes the chain's first j additions, one after another.
    for (int32_t i = 1; i < 16; ++i) {
      const auto lanes = static_cast<__mmask16>(0xFFFFu << i);
      gl = _mm512_mask_add_ps(gl, lanes, gl, sl);
      gr = _mm512_mask_add_ps(gr, lanes, gr, sr);
    }
  }
  // The frames of a pass: the window runs from the lowest of them to one value past the highest.
  const auto pass_of = [&](int32_t k, uint64_t first, int32_t count, __mmask16 lanes)
                         __attribute__((target("avx512f,avx512bw"), always_inline)) {
    const uint64_t last = first + static_cast<uint64_t>(count - 1) * delta;
    const auto base = static_cast<uint32_t>((backwards ? last : first) >> 32);
    const auto top = static_cast<uint32_t>((backwards ? first : last) >> 32);
    const uint64_t mask = (uint64_t{2} << (top + 1 - base)) - 1;
    const __m512i window_low = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(mask), data + base);
    const __m512i words = _mm512_sub_epi32(places, _mm512_set1_epi32(static_cast<int32_t>(base * 0x10001u)));
    __m512i pairs;
    if constexpr (narrow) {
      pairs = _mm512_permutexvar_epi16(words, window_low);
    } else {
      const __m512i window_high = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(mask >> 32), data + base + 32);
      pairs = _mm512_permutex2var_epi16(window_low, words, window_high);
    }
    const __m512i v0 = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
    const __m512i v1 = _mm512_srai_epi32(pairs, 16);
    const __m512 f = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fraction, 1)), scale);
    fraction = _mm512_add_epi32(fraction, fraction_step);
    const __mmask16 carry = _mm512_cmplt_epu32_mask(fraction, fraction_step);
    places = _mm512_add_epi32(places, places_step);
    places = _mm512_mask_add_epi32(places, carry, places, places_carry);
    const __m512 y =
        _mm512_add_ps(_mm512_cvtepi32_ps(v0), _mm512_mul_ps(f, _mm512_cvtepi32_ps(_mm512_sub_epi32(v1, v0))));
    if constexpr (mode == Gain::given) {
      gl = _mm512_maskz_loadu_ps(lanes, g.given_left + k);
      gr = _mm512_maskz_loadu_ps(lanes, g.given_right + k);
    }
    _mm512_mask_storeu_ps(left + k, lanes, _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, left + k), _mm512_mul_ps(y, gl)));
    _mm512_mask_storeu_ps(right + k, lanes,
                          _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, right + k), _mm512_mul_ps(y, gr)));
  };
  int32_t k = 0;
  uint64_t first = pos;
  for (; k + 15 < frames; k += 16, first += pass) {
    pass_of(k, first, 16, 0xFFFF);
    if constexpr (mode == Gain::ramp) {
      for (int32_t i = 0; i < 16; ++i) {
        gl = _mm512_add_ps(gl, sl);
        gr = _mm512_add_ps(gr, sr);
      }
    }
  }
  const int32_t tail = frames - k;
  if (tail > 0) pass_of(k, first, tail, static_cast<__mmask16>((1u << tail) - 1));
  if constexpr (mode == Gain::ramp) {
    // The gain of the frame after the last: lane `tail` of the pass.
    const __m512i lane = _mm512_set1_epi32(tail);
    g.left = _mm512_cvtss_f32(_mm512_permutexvar_ps(lane, gl));
    g.right = _mm512_cvtss_f32(_mm512_permutexvar_ps(lane, gr));
  }
  return pos + static_cast<uint64_t>(frames) * delta;
}
#pragma GCC diagnostic pop
#endif

// The processor asked directly, for the two features alone: __builtin_cpu_supports would link
// libgcc's probe of every feature, run before main in every program (tens of microseconds under
// a hypervisor, where each CPUID traps). A level counts only when the system saves its registers.
struct WideLevels {
  bool avx2 = false;
  bool avx512 = false;
};
WideLevels wide_levels_probe() {
  WideLevels w;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return w;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // XMM and YMM state; for AVX-512 also the mask registers and both halves of the ZMM state.
  const bool ymm = (lo & 0x06) == 0x06, zmm = (lo & 0xE6) == 0xE6;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return w;
  w.avx2 = ymm && (b & bit_AVX2) != 0;
  w.avx512 = zmm && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
  return w;
}
// The probe's answer, asked once: -1 not yet, else bit 0 AVX2 and bit 1 AVX-512. Threads that
// ask at once both probe and store the same answer.
std::atomic<int> wide_levels_found{-1};
int wide_levels() {
  int found = wide_levels_found.load(std::memory_order_relaxed);
  if (found < 0) {
    const WideLevels w = wide_levels_probe();
    found = (w.avx2 ? 1 : 0) | (w.avx512 ? 2 : 0);
    wide_levels_found.store(found, std::memory_order_relaxed);
  }
  return found;
}
bool avx2_present() { return (wide_levels() & 1) != 0; }
bool avx512_present() { return QUOR_MIX_AVX512 && (wide_levels() & 2) != 0; }
#else
bool avx2_present() { return false; }
bool avx512_present() { return false; }
#endif

#if QUOR_MIX_SIMD128
// WebAssembly's 128-bit vectors, four frames a pass, each lane doing exactly the operations of
// one frame of the plain loop. The compiler's own vectors (mix_lanes4) come out several times
// slower here: it builds the lanes through memory and moves the 64-bit positions in vectors too.
// Each frame's two values are loaded as one word straight into its lane. Mixes frames rounded
// down to a multiple of 4; returns the position reached.
template <Gain mode>
uint64_t mix_simd128(float* left, float* right, int32_t frames, const int16_t* data, uint64_t pos, uint64_t delta,
                     Gains& g) {
  const auto d = static_cast<uint32_t>(delta);
  const auto p0 = static_cast<uint32_t>(pos);
  v128_t fraction = wasm_u32x4_make(p0, p0 + d, p0 + 2 * d, p0 + 3 * d);
  const v128_t fraction_step = wasm_u32x4_splat(4 * d);
  const v128_t scale = wasm_f32x4_splat(fraction_scale);
  const float l1 = g.left + g.left_step, l2 = l1 + g.left_step, l3 = l2 + g.left_step;
  const float r1 = g.right + g.right_step, r2 = r1 + g.right_step, r3 = r2 + g.right_step;
  v128_t gl = mode == Gain::ramp ? wasm_f32x4_make(g.left, l1, l2, l3) : wasm_f32x4_splat(g.left);
  v128_t gr = mode == Gain::ramp ? wasm_f32x4_make(g.right, r1, r2, r3) : wasm_f32x4_splat(g.right);
  const v128_t sl = wasm_f32x4_splat(g.left_step);
  const v128_t sr = wasm_f32x4_splat(g.right_step);
  for (int32_t k = 0; k + 3 < frames; k += 4) {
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
    const v128_t f = wasm_f32x4_mul(wasm_f32x4_convert_i32x4(wasm_u32x4_shr(fraction, 1)), scale);
    fraction = wasm_i32x4_add(fraction, fraction_step);
    const v128_t y =
        wasm_f32x4_add(wasm_f32x4_convert_i32x4(d0), wasm_f32x4_mul(f, wasm_f32x4_convert_i32x4(wasm_i32x4_sub(d1, d0))));
    if constexpr (mode == Gain::given) {
      gl = wasm_v128_load(g.given_left + k);
      gr = wasm_v128_load(g.given_right + k);
    }
    wasm_v128_store(left + k, wasm_f32x4_add(wasm_v128_load(left + k), wasm_f32x4_mul(y, gl)));
    wasm_v128_store(right + k, wasm_f32x4_add(wasm_v128_load(right + k), wasm_f32x4_mul(y, gr)));
    if constexpr (mode == Gain::ramp) {
      for (int32_t i = 0; i < 4; ++i) {
        gl = wasm_f32x4_add(gl, sl);
        gr = wasm_f32x4_add(gr, sr);
      }
    }
  }
  if constexpr (mode == Gain::ramp) {
    g.left = wasm_f32x4_extract_lane(gl, 0);
    g.right = wasm_f32x4_extract_lane(gr, 0);
  }
  return pos;
}

// Every engine that runs this module has SIMD128: it would not compile otherwise.
bool simd128_present() { return true; }
#else
bool simd128_present() { return false; }
#endif

// A segment at the level given: the widest loop over as many frames as it takes, the rest frame
// by frame. A ramp's gains are left at those reached.
template <Gain mode>
uint64_t mix_segment(MixLevel level, float* left, float* right, int32_t frames, const int16_t* data, uint64_t pos,
                     uint64_t delta, Gains& g) {
  if (level == MixLevel::plain) return mix_plain<mode>(left, right, frames, data, pos, delta, g);
  int32_t wide = 0;
#if QUOR_MIX_AVX2
  const uint64_t size = (delta >> 63) != 0 ? 0 - delta : delta;
#if QUOR_MIX_AVX512
  if (level == MixLevel::avx512 && size < uint64_t{narrow_step_limit} << 32) {
    return (delta >> 63) != 0 ? mix_lanes16<mode, true, true>(left, right, frames, data, pos, delta, g)
                              : mix_lanes16<mode, false, true>(left, right, frames, data, pos, delta, g);
  }
  if (level == MixLevel::avx512 && size < uint64_t{window_step_limit} << 32) {
    return (delta >> 63) != 0 ? mix_lanes16<mode, true, false>(left, right, frames, data, pos, delta, g)
                              : mix_lanes16<mode, false, false>(left, right, frames, data, pos, delta, g);
  }
#else
  (void)size;
#endif
  if (level == MixLevel::avx2 || level == MixLevel::avx512)
    return mix_lanes8<mode>(left, right, frames, data, pos, delta, g);
#elif QUOR_MIX_SIMD128
  if (level == MixLevel::simd128 && frames >= 4) {
    wide = frames & ~3;
    pos = mix_simd128<mode>(left, right, wide, data, pos, delta, g);
  }
#endif
  if (wide == frames) return pos;
  if constexpr (mode == Gain::given) {
    g.given_left += wide;
    g.given_right += wide;
  }
  return mix_lanes4<mode>(left + wide, right + wide, frames - wide, data, pos, delta, g);
}

// Brings a voice that reached its boundary back into its loop; false when it stops.
bool loop_voice(XmVoice& v, uint64_t& pos) {
  const XmSample& s = *v.sample;
  const uint64_t start = uint64_t{s.loop_start} << 32;
  const uint64_t length = uint64_t{s.loop_length} << 32;
  if ((s.loop_type != 1 && s.loop_type != 2) || length == 0) return false;
  if (s.loop_type == 1) {
    v.backwards = 0;
    if (pos >= start + length) {
      // Mostly less than one loop length past the end.
      uint64_t u = pos - start - length;
      if (u >= length) u %= length;
      pos = start + u;
    }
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
    const uint64_t r = u < 2 * length ? u : u % (2 * length);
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

#if QUOR_MIX_AVX2
// An 8 x 8 block of floats turned over: rows become columns.
__attribute__((target("avx2"))) inline void transpose8(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// ramp_gains with a chain in each lane (four voices' left and right in a vector) and up to four
// vectors side by side, so that the chains' additions do not wait on each other; every eight
// frames each vector's block is turned over so that each chain's gains lie in a row.
template <int32_t vectors>
__attribute__((target("avx2"))) void ramp_chains_avx2(MixScratch& room, const XmVoice* const* ramps, int32_t first,
                                                      int32_t count, int32_t frames) {
  alignas(32) float start[vectors][8] = {}, step[vectors][8] = {};
  for (int32_t j = 0; j < count; ++j) {
    const XmVoice& v = *ramps[first + j];
    start[j / 4][j % 4 * 2] = static_cast<float>(v.left_current) * inv255;
    start[j / 4][j % 4 * 2 + 1] = static_cast<float>(v.right_current) * inv255;
    step[j / 4][j % 4 * 2] = v.left_ramp_step;
    step[j / 4][j % 4 * 2 + 1] = v.right_ramp_step;
  }
  __m256 g[vectors], s[vectors];
  for (int32_t n = 0; n < vectors; ++n) {
    g[n] = _mm256_load_ps(start[n]);
    s[n] = _mm256_load_ps(step[n]);
  }
  for (int32_t k = 0; k <= frames; k += 8) {
    __m256 rows[vectors][8];
    for (int32_t i = 0; i < 8; ++i) {
      for (int32_t n = 0; n < vectors; ++n) {
        rows[n][i] = g[n];
        g[n] = _mm256_add_ps(g[n], s[n]);
      }
    }
    for (int32_t n = 0; n < vectors; ++n) {
      transpose8(rows[n]);
      for (int32_t c = 0; c < 8 && n * 4 + c / 2 < count; ++c)
        _mm256_storeu_ps(room.gains[first + n * 4 + c / 2][c % 2] + k, rows[n][c]);
    }
  }
}

__attribute__((target("avx2"))) void ramp_gains_avx2(MixScratch& room, const XmVoice* const* ramps, int32_t count,
                                                     int32_t frames) {
  int32_t first = 0;
  for (; count - first > 16; first += 16) ramp_chains_avx2<4>(room, ramps, first, 16, frames);
  const int32_t rest = count - first;
  switch ((rest + 3) / 4) {
    case 1: ramp_chains_avx2<1>(room, ramps, first, rest, frames); break;
    case 2: ramp_chains_avx2<2>(room, ramps, first, rest, frames); break;
    case 3: ramp_chains_avx2<3>(room, ramps, first, rest, frames); break;
    default: ramp_chains_avx2<4>(room, ramps, first, rest, frames); break;
  }
}
#endif

// The voice goes idle, its position back at the start.
void voice_stop(XmVoice& v) {
  v.sample = nullptr;
  v.position = 0;
  v.fraction = 0;
}

// How a player mixes: the code level and the volume ramp at its rate.
struct MixSetup {
  MixLevel level;
  int32_t ramp_frames;
  float ramp_scale;
};

// A new ramp when the targets moved since the last one was set: its step, and its length when
// either side has somewhere to go. Setting it again changes nothing.
void ramp_setup(const MixSetup& setup, XmVoice& v) {
  if (v.ramp_frames > 0 && v.right_target == v.last_right_target && v.left_target == v.last_left_target) return;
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

// Where a voice mixes: the stretch's left and right sums, and the gains of the ramp it starts
// with, summed ahead (given_frames + 1 of them, the last the gain reached), or none.
struct VoiceOut {
  float* left;
  float* right;
  const float* given;  // left gains, then the right ones ramp_gains_stride further
  int32_t given_frames;
};
constexpr int32_t ramp_gains_stride = ramp_gains_frames + 16;

// The volume a ramp segment reaches, as the mixing loops give it: from current / 255, `frames`
// additions of step in floats, then lrint(gain * 255).
int32_t ramp_chain(int32_t current, float step, int32_t frames) {
  float g = static_cast<float>(current) * inv255;
  for (int32_t k = 0; k < frames; ++k) g = g + step;
  return static_cast<int32_t>(std::lrint(g * 255.0f));
}

// The same without the additions where it can be: each one rounds by at most 2^-24 of its sum, so
// the float chain stays within frames * 2^-24 * M of the exact line (M bounding the line's values
// plus the error itself, which is kept below 2^-7). Where the line times 255 is further than that
// (and the product's rounding) from a half, the chain rounds to the line's nearest integer; only
// close to a half are the additions made one by one.
inline int32_t ramp_reached_at_once(int32_t current, float step, int32_t frames) {
  const float g0 = static_cast<float>(current) * inv255;
  // Exact in doubles but for the sum's rounding where it is used (24-bit values, frames below 2^23).
  const double line = static_cast<double>(g0) + static_cast<double>(frames) * static_cast<double>(step);
  const double a = std::fabs(line), b = std::fabs(static_cast<double>(g0));
  const double most = (a > b ? a : b) + 1.0 / 64;
  const double n = static_cast<double>(frames);
  constexpr double u = 0x1p-24;
  const double x = line * 255.0;
  // Rounded to the nearest integer (adding and taking away 1.5 x 2^52), and how far x is from
  // the nearest half.
  const double nearest = (x + 0x1.8p52) - 0x1.8p52;
  const double off = 0.5 - std::fabs(x - nearest);
  // The chain's error, the float product's rounding, and the doubles' own (2^-53 twice).
  const double margin = 255.0 * u * (n + 1) * most + 255.0 * (most + 1) * 0x1p-50;
  if (n * u * most <= 1.0 / 128 && off > margin) return static_cast<int32_t>(nearest);
  return ramp_chain(current, step, frames);
}

__extension__ using Wide = unsigned __int128;

// (w + frames * step) mod period, in 64 bits where they hold it.
inline uint64_t ahead(uint64_t w, uint64_t frames, uint64_t step, uint64_t period) {
  uint64_t moved = 0;
  if (!__builtin_mul_overflow(frames, step, &moved) && !__builtin_add_overflow(w, moved, &moved))
    return moved < period ? moved : moved % period;
  return static_cast<uint64_t>((Wide{w} + Wide{frames} * step) % period);
}


// Where a voice inside its loop stands after n frames, worked out at once rather than loop end by
// loop end; false, with nothing changed, where this does not hold and the voice must go segment
// by segment. Offsets into the loop are in 2^-32 frames, L the loop length.
// Forward: each loop end takes the position back by whole loop lengths, so the offset after n
// frames is (offset + n * step) mod L.
// Ping-pong, unfolded: w is the offset going forwards and 2L - 1 - offset going backwards. With
// step < L every frame adds step to w modulo 2L (each end reflects at most once a frame), except
// that a backward frame landing exactly on the loop start reflects to the start itself: w goes
// from 2L - 1 to 0, one unit further. Such a frame j solves j * step = 2L - 1 - w (mod 2L), so
// also modulo 2^32, which 2L is a multiple of: with step's low word an odd number times 2^t, j
// is fixed modulo 2^(32 - t), and each candidate is checked in full.
bool leap(const XmSample& s, XmVoice& v, uint64_t& pos, uint64_t step, int32_t n) {
  const uint64_t start = uint64_t{s.loop_start} << 32;
  const uint64_t length = uint64_t{s.loop_length} << 32;
  if (length == 0 || step == 0 || pos < start || pos - start >= length) return false;
  if (s.loop_type == 1) {
    if (v.backwards != 0) return false;
    pos = start + ahead(pos - start, static_cast<uint64_t>(n), step, length);
    return true;
  }
  if (s.loop_type != 2 || step >= length || (v.backwards != 0 && pos == start)) return false;
  const uint64_t period = 2 * length;
  uint64_t w = v.backwards != 0 ? period - 1 - (pos - start) : pos - start;
  const auto low = static_cast<uint32_t>(step);
  const int32_t t = low == 0 ? 32 : __builtin_ctz(low);
  uint64_t left = static_cast<uint64_t>(n);
  for (;;) {
    const auto target = static_cast<uint32_t>(period - 1 - w);
    uint64_t landing = 0;
    if (t == 32) {
      // A whole step keeps the low word: it can land on the start only when that word is right,
      // and then the voice goes segment by segment.
      if (target == 0) return false;
    } else if ((target & ((uint32_t{1} << t) - 1)) == 0) {
      // Past 24 zero bits the candidates come every 256 frames or closer: too many to check, so
      // segment by segment.
      if (t > 24) return false;
      // The inverse of step's odd part modulo 2^32: (3a) xor 2 holds five bits, Newton's
      // iteration doubles them.
      const uint32_t odd = low >> t;
      uint32_t inverse = (3 * odd) ^ 2;
      for (int32_t k = 0; k < 3; ++k) inverse *= 2 - odd * inverse;
      const uint64_t spacing = uint64_t{1} << (32 - t);
      uint64_t j = static_cast<uint64_t>((target >> t) * inverse) & (spacing - 1);
      if (j == 0) j = spacing;
      for (; j <= left; j += spacing) {
        if (ahead(w, j, step, period) == period - 1) {
          landing = j;
          break;
        }
      }
    }
    if (landing == 0) {
      w = ahead(w, left, step, period);
      break;
    }
    w = 0;
    left -= landing;
  }
  if (w < length) {
    v.backwards = 0;
    pos = start + w;
  } else {
    v.backwards = 1;
    pos = start + (period - 1 - w);
  }
  return true;
}

// Runs the voice dry: every state change exactly as mix_voice_wet makes it (positions, loops, ramps,
// stops), but no sample is read and nothing is added. Seeking runs the song this way.
void skip_voice(const MixSetup& setup, XmVoice& v, int32_t rest) {
  const XmSample& s = *v.sample;
  const uint64_t loop_end = uint64_t{s.loop_start} + s.loop_length;
  const uint64_t step = uint64_t{v.step_whole} << 32 | v.step_fraction;
  uint64_t pos = uint64_t{v.position} << 32 | v.fraction;
  while (rest > 0) {
    ramp_setup(setup, v);
    // With no ramp to cut the stretch, only the loop ends do, and inside the loop all of them at
    // once.
    if (v.ramp_frames == 0 && leap(s, v, pos, step, rest)) break;
    uint64_t distance;
    if (!v.backwards) {
      const uint64_t end = (pos >> 32) <= loop_end ? loop_end << 32 : uint64_t{s.length} << 32;
      distance = end > pos ? end - pos : 0;
    } else {
      const uint64_t start = uint64_t{s.loop_start} << 32;
      distance = pos > start ? pos - start : 0;
    }
    // As mix_voice_wet cuts it: at the boundary when it comes within the stretch and the ramp, else
    // at the nearer of their ends.
    int32_t seg = v.ramp_frames > 0 && v.ramp_frames < rest ? v.ramp_frames : rest;
    bool hit = false;
    uint64_t reach = 0;
    if (step != 0 && (__builtin_mul_overflow(static_cast<uint64_t>(seg), step, &reach) || distance <= reach)) {
      seg = static_cast<int32_t>(distance / step + (distance % step != 0));
      hit = true;
    }
    const uint64_t delta = v.backwards ? 0 - step : step;
    if (v.ramp_frames > 0) {
      // A ramp that ends here ends at its targets whatever the sums.
      if (v.ramp_frames > seg) {
        v.left_current = ramp_reached_at_once(v.left_current, v.left_ramp_step, seg);
        v.right_current = ramp_reached_at_once(v.right_current, v.right_ramp_step, seg);
      }
      v.ramp_frames -= seg;
      if (v.ramp_frames == 0) {
        v.right_ramp_step = 0;
        v.left_ramp_step = 0;
        v.right_current = v.right_target;
        v.left_current = v.left_target;
      }
    }
    pos += static_cast<uint64_t>(seg) * delta;
    rest -= seg;
    if (hit && !loop_voice(v, pos)) {
      voice_stop(v);
      return;
    }
  }
  v.position = static_cast<uint32_t>(pos >> 32);
  v.fraction = static_cast<uint32_t>(pos);
}

// The copy of the voice's loop laid out turn after turn, when the loop is short and forward and
// its last frame is followed by its first (as the guard is when the loop ends the sample), so that
// reading across a turn's end reads what the loop wraps to; null otherwise. The copy is made
// afresh when it does not hold these values; turns is set to the whole turns it holds.
const int16_t* loop_copy(MixScratch& room, int32_t k, const XmSample& s, uint32_t& turns) {
  const uint32_t length = s.loop_length;
  if (s.loop_type != 1 || length == 0 || length > static_cast<uint32_t>(loop_copy_limit)) return nullptr;
  const int16_t* loop = s.data + s.loop_start;
  if (loop[length] != loop[0]) return nullptr;
  int16_t* copy = room.loop_copy[k];
  turns = static_cast<uint32_t>(loop_copy_values) / length;
  // A copy is always whole turns of its first, so the first turn tells it.
  if (room.loop_copy_period[k] == static_cast<int32_t>(length) &&
      std::memcmp(copy, loop, length * sizeof(int16_t)) == 0)
    return copy;
  const uint32_t values = turns * length + 1;
  std::memcpy(copy, loop, length * sizeof(int16_t));
  for (uint32_t done = length; done < values;) {
    const uint32_t n = done < values - done ? done : values - done;
    std::memcpy(copy + done, copy, n * sizeof(int16_t));
    done += n;
  }
  room.loop_copy_period[k] = static_cast<int32_t>(length);
  return copy;
}

// The wet mix of one voice; a steady segment inside a short forward loop is read
// from the loop's copy (copy, turns whole turns), running across as many loop ends as the copy
// holds: the position within the loop then moves on exactly as wrapping at every end would leave
// it (modulo the loop's length), and every frame reads the values it would read in the loop. A
// ramp still ends its segments at each loop end, where its gains start again.
void mix_voice_wet(const MixSetup& setup, XmVoice& v, VoiceOut out, int32_t rest, const int16_t* copy,
                   uint32_t turns) {
  const MixLevel level = setup.level;
  const XmSample& s = *v.sample;
  const uint64_t loop_end = uint64_t{s.loop_start} + s.loop_length;
  const uint64_t step = uint64_t{v.step_whole} << 32 | v.step_fraction;
  uint64_t pos = uint64_t{v.position} << 32 | v.fraction;
  const uint64_t loop_start = uint64_t{s.loop_start} << 32;
  const uint64_t period = uint64_t{s.loop_length} << 32;
  const uint64_t span = static_cast<uint64_t>(turns) * period;
  if (step == 0) copy = nullptr;
  while (rest > 0) {
    ramp_setup(setup, v);
    if (copy != nullptr && v.ramp_frames == 0 && !v.backwards && pos >= loop_start && (pos >> 32) < loop_end) {
      uint64_t offset = pos - loop_start;
      const uint64_t distance = span - offset;
      int32_t seg = rest;
      uint64_t reach = 0;
      if (__builtin_mul_overflow(static_cast<uint64_t>(rest), step, &reach) || distance <= reach)
        seg = static_cast<int32_t>(distance / step + (distance % step != 0));
      if (v.left_target == 0 && v.right_target == 0) {
        offset += static_cast<uint64_t>(seg) * step;
      } else {
        Gains g{static_cast<float>(v.left_target) * inv255, static_cast<float>(v.right_target) * inv255, 0, 0,
                nullptr, nullptr};
        offset = mix_segment<Gain::steady>(level, out.left, out.right, seg, copy, offset, step, g);
      }
      if (offset >= period) offset %= period;
      pos = loop_start + offset;
      out.left += seg;
      out.right += seg;
      rest -= seg;
      continue;
    }
    // Frames to the next boundary in the direction of play.
    uint64_t distance;
    if (!v.backwards) {
      const uint64_t end = (pos >> 32) <= loop_end ? loop_end << 32 : uint64_t{s.length} << 32;
      distance = end > pos ? end - pos : 0;
    } else {
      distance = pos > loop_start ? pos - loop_start : 0;
    }
    int32_t seg = rest;
    bool hit = false;
    // The boundary is in reach when distance <= rest * step (always when that overflows); only
    // then is the count worked out.
    uint64_t reach = 0;
    if (step != 0 && (__builtin_mul_overflow(static_cast<uint64_t>(rest), step, &reach) || distance <= reach)) {
      seg = static_cast<int32_t>(distance / step + (distance % step != 0));
      hit = true;
    }
    if (v.ramp_frames > 0 && seg > v.ramp_frames) {
      seg = v.ramp_frames;
      hit = false;
    }

    const uint64_t delta = v.backwards ? 0 - step : step;
    if (v.ramp_frames > 0) {
      Gains g{static_cast<float>(v.left_current) * inv255, static_cast<float>(v.right_current) * inv255,
              v.left_ramp_step, v.right_ramp_step, nullptr, nullptr};
      int32_t done = 0;
      const int32_t was_left = v.left_current, was_right = v.right_current;
      if (out.given != nullptr && seg > 0) {
        // The ramp's first frames in the stretch: their gains were summed ahead from these.
        done = seg < out.given_frames ? seg : out.given_frames;
        const float* given_left = out.given;
        const float* given_right = out.given + ramp_gains_stride;
        g.given_left = given_left;
        g.given_right = given_right;
        pos = mix_segment<Gain::given>(level, out.left, out.right, done, s.data, pos, delta, g);
        g.left = given_left[done];
        g.right = given_right[done];
        out.given = nullptr;
      }
      if (done < seg)
        pos = mix_segment<Gain::ramp>(level, out.left + done, out.right + done, seg - done, s.data, pos, delta, g);
      v.left_current = static_cast<int32_t>(std::lrint(g.left * 255.0f));
      v.right_current = static_cast<int32_t>(std::lrint(g.right * 255.0f));
      // The gains summed ahead hold while the chain would still start where they started.
      if (v.left_current != was_left || v.right_current != was_right) out.given = nullptr;
      v.ramp_frames -= seg;
      if (v.ramp_frames == 0) {
        v.right_ramp_step = 0;
        v.left_ramp_step = 0;
        v.right_current = v.right_target;
        v.left_current = v.left_target;
      }
    } else if (v.left_target == 0 && v.right_target == 0) {
      // Silent: the position moves on exactly as frame by frame, and nothing is added.
      pos += static_cast<uint64_t>(seg) * delta;
    } else {
      Gains g{static_cast<float>(v.left_target) * inv255, static_cast<float>(v.right_target) * inv255, 0, 0, nullptr,
              nullptr};
      pos = mix_segment<Gain::steady>(level, out.left, out.right, seg, s.data, pos, delta, g);
    }
    out.left += seg;
    out.right += seg;
    rest -= seg;

    if (hit && !loop_voice(v, pos)) {
      voice_stop(v);
      return;
    }
  }
  v.position = static_cast<uint32_t>(pos >> 32);
  v.fraction = static_cast<uint32_t>(pos);
}

// The gains of every ramp starting the stretch, frame after frame: each voice's chain is serial,
// so the voices' chains are summed side by side, each slot's given_frames + 1 gains from its
// current ones on.
void ramp_gains(MixScratch& room, const XmVoice* const* ramps, int32_t count, int32_t frames) {
  float gl[mixer_voices], gr[mixer_voices], sl[mixer_voices], sr[mixer_voices];
  for (int32_t j = 0; j < count; ++j) {
    gl[j] = static_cast<float>(ramps[j]->left_current) * inv255;
    gr[j] = static_cast<float>(ramps[j]->right_current) * inv255;
    sl[j] = ramps[j]->left_ramp_step;
    sr[j] = ramps[j]->right_ramp_step;
  }
  for (int32_t k = 0; k <= frames; ++k) {
    for (int32_t j = 0; j < count; ++j) {
      room.gains[j][0][k] = gl[j];
      room.gains[j][1][k] = gr[j];
      gl[j] = gl[j] + sl[j];
      gr[j] = gr[j] + sr[j];
    }
  }
}

}  // namespace

MixLevel mix_level_widest() {
  return avx512_present() ? MixLevel::avx512
         : avx2_present() ? MixLevel::avx2
         : simd128_present() ? MixLevel::simd128
                             : MixLevel::sse2;
}

MixLevel mixer_use_level(Player& p, MixLevel level) {
  // A wide level the build or processor lacks gives way to the widest it has.
  if (level == MixLevel::widest || (level == MixLevel::avx2 && !avx2_present()) ||
      (level == MixLevel::avx512 && !avx512_present()) || (level == MixLevel::simd128 && !simd128_present()))
    level = mix_level_widest();
  p.mix_level = level;
  return level;
}

const char* mix_level_name(MixLevel level) {
  switch (level) {
    case MixLevel::plain: return "frame by frame";
    case MixLevel::sse2: return "four lanes";
    case MixLevel::avx2: return "eight lanes (AVX2)";
    case MixLevel::simd128: return "four lanes of SIMD128";
    case MixLevel::avx512: return "sixteen lanes (AVX-512)";
    case MixLevel::widest: break;
  }
  return "the widest";
}

namespace {
static_assert(MixScratch::frames == block_frames);

// The channels left out of the sound: the muted ones, and while a solo is set, all but its own.
uint32_t unheard_channels(const Player& p) {
  const uint32_t solo = p.solo.load(std::memory_order_relaxed);
  return p.muted.load(std::memory_order_relaxed) | (solo != 0 ? ~solo : 0);
}

// A sound handed over to the twin that has faded out for good: nothing it could still add is
// heard, and the channel takes the voice over afresh when it needs it again.
bool faded_out(const Player& p, const XmVoice& v, int32_t k) {
  return v.ramp_frames == 0 && v.left_target == 0 && v.right_target == 0 && v.left_current == 0 &&
         v.right_current == 0 && p.play.seq.channels[k % xm_max_channels].voice != &v;
}

// Muted channels' voices run dry, so that their state moves on exactly as when heard and unmuting
// brings them back where the song has them. The heard voices' ramps have their gains summed
// first, all together; then every voice is mixed in turn, into left and right.
template <bool dry>
void mix_all(Player& p, float* left, float* right, int32_t frames, uint32_t muted) {
  XmPlayback& play = p.play;
  const MixSetup setup{p.mix_level, p.ramp_frames, p.ramp_scale};
  if constexpr (dry) {
    // Only the channels the module plays start voices: each its own and its twin, 32 further.
    const int32_t used = p.module.channel_count >= 0 && p.module.channel_count < xm_max_channels
                             ? p.module.channel_count
                             : xm_max_channels;
    for (int32_t twin = 0; twin < mixer_voices; twin += xm_max_channels) {
      for (int32_t k = twin; k < twin + used; ++k) {
        XmVoice& v = play.voices[k];
        if (v.sample == nullptr) continue;
        if (faded_out(p, v, k)) {
          voice_stop(v);
          continue;
        }
        skip_voice(setup, v, frames);
      }
    }
  } else {
    const XmVoice* ramps[mixer_voices];
    int8_t slot[mixer_voices];
    // The voices that sound, in order: the second walk takes only these.
    int8_t sounding[mixer_voices];
    int32_t count = 0, longest = 0, voices = 0;
    const int32_t most = frames < ramp_gains_frames ? frames : ramp_gains_frames;
    for (int32_t k = 0; k < mixer_voices; ++k) {
      XmVoice& v = play.voices[k];
      slot[k] = -1;
      if (v.sample == nullptr) continue;
      if (faded_out(p, v, k)) {
        voice_stop(v);
        continue;
      }
      sounding[voices++] = static_cast<int8_t>(k);
      if ((muted >> (k % xm_max_channels) & 1) != 0) continue;
      ramp_setup(setup, v);
      if (v.ramp_frames > 0) {
        slot[k] = static_cast<int8_t>(count);
        ramps[count++] = &v;
        const int32_t n = v.ramp_frames < most ? v.ramp_frames : most;
        longest = n > longest ? n : longest;
      }
    }
    if (count > 0) {
#if QUOR_MIX_AVX2
      if (setup.level == MixLevel::avx2 || setup.level == MixLevel::avx512) {
        ramp_gains_avx2(p.mix_scratch, ramps, count, longest);
      } else {
        ramp_gains(p.mix_scratch, ramps, count, longest);
      }
#else
      ramp_gains(p.mix_scratch, ramps, count, longest);
#endif
    }
    for (int32_t j = 0; j < voices; ++j) {
      const int32_t k = sounding[j];
      XmVoice& v = play.voices[k];
      if ((muted >> (k % xm_max_channels) & 1) != 0) {
        skip_voice(setup, v, frames);
      } else {
        uint32_t turns = 0;
        const int16_t* copy = loop_copy(p.mix_scratch, k, *v.sample, turns);
        if (slot[k] >= 0) {
          const int32_t n = v.ramp_frames < most ? v.ramp_frames : most;
          mix_voice_wet(setup, v, VoiceOut{left, right, p.mix_scratch.gains[slot[k]][0], n}, frames, copy, turns);
        } else {
          mix_voice_wet(setup, v, VoiceOut{left, right, nullptr, 0}, frames, copy, turns);
        }
      }
    }
  }
}

// One block's worth of the song, or its first `frames` frames, into p.mix_scratch's left and
// right: ticks as their frames come due, the voices over each stretch between them, and the song
// time.
template <bool dry>
void run_block(Player& p, int32_t frames = block_frames) {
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
    mix_all<dry>(p, p.mix_scratch.left + done, p.mix_scratch.right + done, n, muted);
    song.elapsed_ms =
        static_cast<int32_t>(static_cast<uint32_t>(song.elapsed_ms) + static_cast<uint32_t>(int64_t{1000} * n / p.rate));
    left -= n;
    done += n;
  }
  song.tick_samples_left = left;
  p.play.position.blocks += 1;
  p.recording = false;
}

void interleave(float* to, const float* left, const float* right, int32_t frames) {
  for (int32_t k = 0; k < frames; ++k) {
    to[2 * k] = left[k];
    to[2 * k + 1] = right[k];
  }
}

void deinterleave(float* left, float* right, const float* from, int32_t frames) {
  for (int32_t k = 0; k < frames; ++k) {
    left[k] = from[2 * k];
    right[k] = from[2 * k + 1];
  }
}
}  // namespace

int32_t ramp_volume_reached(int32_t current, float step, int32_t frames) {
  return ramp_reached_at_once(current, step, frames);
}

void mix_voices_apart(Player& p, float* left, float* right, int32_t frames) {
  if (p.mix_level == MixLevel::widest) p.mix_level = mix_level_widest();
  mix_all<false>(p, left, right, frames, unheard_channels(p));
}

void mix_voices(Player& p, float* destination, int32_t frames) {
  if (p.mix_level == MixLevel::widest) p.mix_level = mix_level_widest();
  const uint32_t muted = unheard_channels(p);
  if (frames <= MixScratch::frames) {
    float* left = p.mix_scratch.left;
    float* right = p.mix_scratch.right;
    deinterleave(left, right, destination, frames);
    mix_all<false>(p, left, right, frames, muted);
    interleave(destination, left, right, frames);
  } else {
    // Longer than a block: only tests mix such stretches in one go. Plain malloc keeps the C++
    // runtime's exceptions out of the programs that link the mixer.
    auto* sums = static_cast<float*>(std::malloc(2 * sizeof(float) * static_cast<size_t>(frames)));
    if (sums == nullptr) return;
    deinterleave(sums, sums + frames, destination, frames);
    mix_all<false>(p, sums, sums + frames, frames, muted);
    interleave(destination, sums, sums + frames, frames);
    std::free(sums);
  }
}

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
  std::memset(p.mix_scratch.left, 0, sizeof p.mix_scratch.left);
  std::memset(p.mix_scratch.right, 0, sizeof p.mix_scratch.right);
  // The song runs only as far as it is heard, so the block's record is where it ends.
  if (heard > 0) run_block<false>(p, heard);
}

uint32_t render_block(Player& p, int16_t* out, int32_t heard) {
  render_area(p, heard);
  return block_output(p, out);
}

void skip_block(Player& p) {
  if (p.mix_level == MixLevel::widest) p.mix_level = mix_level_widest();
  run_block<true>(p);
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

// At full volume the scaling is none: four frames a pass, left and right apart, the same
// operations per value as output_value.
void output_full(const float* left, const float* right, int16_t* ring, uint32_t& sum_left, uint32_t& sum_right) {
  const Floats4 lo = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
  const Floats4 hi = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
  const Floats4 magic = {round_magic, round_magic, round_magic, round_magic};
  Ints4 sums_left = {0, 0, 0, 0}, sums_right = {0, 0, 0, 0};
  const auto value = [&](const float* from) {
    Floats4 x;
    std::memcpy(&x, from, sizeof x);
    x = select(x < lo, lo, x);
    x = select(x > hi, hi, x);
    return __builtin_convertvector((x + magic) - magic, Ints4);
  };
  for (int32_t k = 0; k < block_frames; k += 4) {
    const Ints4 l = value(left + k);
    const Ints4 r = value(right + k);
    const int16_t values[8] = {static_cast<int16_t>(l[0]), static_cast<int16_t>(r[0]), static_cast<int16_t>(l[1]),
                               static_cast<int16_t>(r[1]), static_cast<int16_t>(l[2]), static_cast<int16_t>(r[2]),
                               static_cast<int16_t>(l[3]), static_cast<int16_t>(r[3])};
    std::memcpy(ring + 2 * k, values, sizeof values);
    const Ints4 sign_left = l >> 31, sign_right = r >> 31;
    sums_left += (l ^ sign_left) - sign_left;
    sums_right += (r ^ sign_right) - sign_right;
  }
  sum_left = static_cast<uint32_t>(sums_left[0] + sums_left[1] + sums_left[2] + sums_left[3]);
  sum_right = static_cast<uint32_t>(sums_right[0] + sums_right[1] + sums_right[2] + sums_right[3]);
}
#if QUOR_MIX_AVX2
// output_full with AVX2, eight frames a pass: the same clip and rounding per value; the values
// are already within 16 bits, so packing with saturation keeps them as they are, and a byte
// shuffle in each half puts left and right side by side.
__attribute__((target("avx2"))) void output_full_avx2(const float* left, const float* right, int16_t* ring,
                                                      uint32_t& sum_left, uint32_t& sum_right) {
  const __m256 lo = _mm256_set1_ps(-32768.0f);
  const __m256 hi = _mm256_set1_ps(32767.0f);
  const __m256i side_by_side = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  __m256i sums_left = _mm256_setzero_si256(), sums_right = _mm256_setzero_si256();
  for (int32_t k = 0; k < block_frames; k += 8) {
    const __m256 x0 = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(left + k), lo), hi);
    const __m256 x1 = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(right + k), lo), hi);
    // Within 16 bits the conversion's rounding to nearest, ties to even, is that of adding and
    // taking away round_magic.
    const __m256i v0 = _mm256_cvtps_epi32(x0);
    const __m256i v1 = _mm256_cvtps_epi32(x1);
    // Each half: four frames' left values, then their right ones.
    const __m256i packed = _mm256_shuffle_epi8(_mm256_packs_epi32(v0, v1), side_by_side);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ring + 2 * k), packed);
    sums_left = _mm256_add_epi32(sums_left, _mm256_abs_epi32(v0));
    sums_right = _mm256_add_epi32(sums_right, _mm256_abs_epi32(v1));
  }
  alignas(32) uint32_t lanes[2][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sums_left);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), sums_right);
  sum_left = sum_right = 0;
  for (int32_t j = 0; j < 8; ++j) {
    sum_left += lanes[0][j];
    sum_right += lanes[1][j];
  }
}

#if QUOR_MIX_AVX512
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// output_full_avx2 with AVX-512, sixteen frames a pass, the same operations per value.
__attribute__((target("avx512f,avx512bw"))) void output_full_avx512(const float* left, const float* right,
                                                                     int16_t* ring, uint32_t& sum_left,
                                                                     uint32_t& sum_right) {
  const __m512 lo = _mm512_set1_ps(-32768.0f);
  const __m512 hi = _mm512_set1_ps(32767.0f);
  const __m512i side_by_side =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
  __m512i sums_left = _mm512_setzero_si512(), sums_right = _mm512_setzero_si512();
  for (int32_t k = 0; k < block_frames; k += 16) {
    const __m512 x0 = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(left + k), lo), hi);
    const __m512 x1 = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(right + k), lo), hi);
    const __m512i v0 = _mm512_cvtps_epi32(x0);
    const __m512i v1 = _mm512_cvtps_epi32(x1);
    const __m512i packed = _mm512_shuffle_epi8(_mm512_packs_epi32(v0, v1), side_by_side);
    _mm512_storeu_si512(ring + 2 * k, packed);
    sums_left = _mm512_add_epi32(sums_left, _mm512_abs_epi32(v0));
    sums_right = _mm512_add_epi32(sums_right, _mm512_abs_epi32(v1));
  }
  sum_left = static_cast<uint32_t>(_mm512_reduce_add_epi32(sums_left));
  sum_right = static_cast<uint32_t>(_mm512_reduce_add_epi32(sums_right));
}
#pragma GCC diagnostic pop
#endif
#elif QUOR_MIX_SIMD128
// output_full with WebAssembly's vectors, four frames a pass: the pseudo-minimum and -maximum are
// exactly the clip's selects, and the values already fit 16 bits, so the saturating narrow keeps
// them as they are; a shuffle puts left and right side by side.
void output_full_simd128(const float* left, const float* right, int16_t* ring, uint32_t& sum_left,
                         uint32_t& sum_right) {
  const v128_t lo = wasm_f32x4_splat(-32768.0f);
  const v128_t hi = wasm_f32x4_splat(32767.0f);
  const v128_t magic = wasm_f32x4_splat(round_magic);
  v128_t sums_left = wasm_i32x4_splat(0), sums_right = wasm_i32x4_splat(0);
  for (int32_t k = 0; k < block_frames; k += 4) {
    // pmax(x, lo) is x < lo ? lo : x; pmin(x, hi) is hi < x ? hi : x.
    const v128_t x0 = wasm_f32x4_pmin(wasm_f32x4_pmax(wasm_v128_load(left + k), lo), hi);
    const v128_t x1 = wasm_f32x4_pmin(wasm_f32x4_pmax(wasm_v128_load(right + k), lo), hi);
    const v128_t v0 = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_sub(wasm_f32x4_add(x0, magic), magic));
    const v128_t v1 = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_sub(wasm_f32x4_add(x1, magic), magic));
    const v128_t packed = wasm_i16x8_narrow_i32x4(v0, v1);
    wasm_v128_store(ring + 2 * k, wasm_i16x8_shuffle(packed, packed, 0, 4, 1, 5, 2, 6, 3, 7));
    sums_left = wasm_i32x4_add(sums_left, wasm_i32x4_abs(v0));
    sums_right = wasm_i32x4_add(sums_right, wasm_i32x4_abs(v1));
  }
  sum_left = wasm_u32x4_extract_lane(sums_left, 0) + wasm_u32x4_extract_lane(sums_left, 1) +
             wasm_u32x4_extract_lane(sums_left, 2) + wasm_u32x4_extract_lane(sums_left, 3);
  sum_right = wasm_u32x4_extract_lane(sums_right, 0) + wasm_u32x4_extract_lane(sums_right, 1) +
              wasm_u32x4_extract_lane(sums_right, 2) + wasm_u32x4_extract_lane(sums_right, 3);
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
  float* left = p.mix_scratch.left;
  float* right = p.mix_scratch.right;
  if (const float gain = gain_of(p); gain != 1.0f) {
    for (float& x : p.mix_scratch.left) x = x * gain;
    for (float& x : p.mix_scratch.right) x = x * gain;
  }
  uint32_t divisor = p.volume_divisor.load();
  if (divisor == 0) divisor = 16;
  // Every divisor that is set fits 31 bits (set_volume's largest is 2147483600).
  const int32_t d = divisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(divisor);
  uint32_t sum_left = 0, sum_right = 0;
  const MixLevel level = p.mix_level;
  if (d == 16 && level != MixLevel::plain) {
#if QUOR_MIX_AVX2
#if QUOR_MIX_AVX512
    if (level == MixLevel::avx512) {
      output_full_avx512(left, right, ring, sum_left, sum_right);
    } else
#endif
    if (level == MixLevel::avx2) {
      output_full_avx2(left, right, ring, sum_left, sum_right);
    } else {
      output_full(left, right, ring, sum_left, sum_right);
    }
#elif QUOR_MIX_SIMD128
    if (level == MixLevel::simd128) {
      output_full_simd128(left, right, ring, sum_left, sum_right);
    } else {
      output_full(left, right, ring, sum_left, sum_right);
    }
#else
    output_full(left, right, ring, sum_left, sum_right);
#endif
  } else {
    for (int32_t k = 0; k < block_frames; ++k) {
      const int32_t l = output_value(left[k], d);
      const int32_t r = output_value(right[k], d);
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
  float* left = p.mix_scratch.left;
  float* right = p.mix_scratch.right;
  const float gain = gain_of(p);
  uint32_t divisor = p.volume_divisor.load();
  if (divisor == 0) divisor = 16;
  const int32_t d = divisor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(divisor);
  // One channel: the mean of the two sides, in the left's place.
  if (channels == 1)
    for (int32_t k = 0; k < block_frames; ++k) left[k] = (left[k] + right[k]) * 0.5f;
  // Value k of the output: frame k / channels, left or right.
  const auto area = [&](int32_t k) { return channels == 1 ? left[k] : (k & 1) != 0 ? right[k >> 1] : left[k >> 1]; };
  const int32_t values = block_frames * channels;
  uint32_t sums[2] = {0, 0};
  if (format == SampleFormat::s16) {
    auto* to = static_cast<int16_t*>(out);
    for (int32_t k = 0; k < values; ++k) {
      const int32_t v = output_value(gain != 1.0f ? area(k) * gain : area(k), d);
      to[k] = static_cast<int16_t>(v);
      sums[k % channels] += static_cast<uint32_t>(v < 0 ? -v : v);
    }
  } else {
    // The volume as the 16-bit output scales it, as one factor.
    const float scale = 16.0f / static_cast<float>(d) * (1.0f / 32768);
    auto* to = static_cast<float*>(out);
    for (int32_t k = 0; k < values; ++k) {
      const float v = (gain != 1.0f ? area(k) * gain : area(k)) * scale;
      to[k] = v;
      const float a = (v < 0 ? -v : v) * 32768.0f;
      sums[k % channels] += a >= 32768.0f ? 32768u : static_cast<uint32_t>(a);
    }
  }
  if (channels == 1) sums[1] = sums[0];
  return ((sums[0] >> 10) << 16) | ((sums[1] >> 10) & 0xFFFF);
}

}  // namespace quor::xm
