// SPDX-License-Identifier: MIT
// Row converters: 0x00RRGGBB rows into the display's pixel format.
//
// The x86-64 build has four levels of the same blocks. The baseline uses SSE2 only. With SSSE3
// the 24-bit and red-low 32-bit layouts take byte shuffles. Processors with AVX get the blocks
// recompiled with VEX encoding (three-operand forms, no register copies, unaligned memory
// operands), which matters because the blocks are bound by the number of instructions, and the
// unsigned pack of SSE4.1 for 5-6-5. With AVX2 the
// 16-bit and red-low 32-bit blocks work on eight pixels per register, half the instructions
// again. Stores are ordinary ones: on a surface in system memory the display server reads the
// rows right after the flip, and on write-combined video memory plain stores are combined already.
#include <array>
#include <atomic>
#include <cstring>

#include "display/convert_levels.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <utility>
#define QUOR_WASM 1
#endif

#if defined(__SSE2__)
#include <immintrin.h>
#define QUOR_X86 1
// Blocks and row loops are always inlined, so that each level's entry point compiles them with
// its own instruction set.
#define QUOR_INLINE inline __attribute__((always_inline))
#define QUOR_SSSE3 __attribute__((target("ssse3")))
#define QUOR_SSE41 __attribute__((target("sse4.1")))
#define QUOR_AVX __attribute__((target("avx")))
#define QUOR_AVX2 __attribute__((target("avx2")))
#endif

namespace {
// The per-pixel formulas; every vector block agrees with them bit for bit.
uint32_t px_xrgb32(uint32_t p) { return p; }
uint32_t px_xbgr32(uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }
uint32_t px_rgb24(uint32_t p) { return p; }
uint32_t px_bgr24(uint32_t p) { return px_xbgr32(p); }
uint32_t px_rgb565(uint32_t p) { return ((p >> 8) & 0xF800u) | ((p >> 5) & 0x7E0u) | ((p >> 3) & 0x1Fu); }
uint32_t px_bgr565(uint32_t p) { return ((p << 8) & 0xF800u) | ((p >> 5) & 0x7E0u) | ((p >> 19) & 0x1Fu); }
uint32_t px_rgb555(uint32_t p) { return ((p >> 9) & 0x7C00u) | ((p >> 6) & 0x3E0u) | ((p >> 3) & 0x1Fu); }
uint32_t px_bgr555(uint32_t p) { return ((p << 7) & 0x7C00u) | ((p >> 6) & 0x3E0u) | ((p >> 19) & 0x1Fu); }

// Pixels from..to-1 one at a time, each stored as its low Bytes bytes, low byte first.
template <int Bytes, uint32_t (*Pixel)(uint32_t)>
inline void pixels(const uint32_t* src, unsigned char* d, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    const uint32_t v = Pixel(src[i]);
    for (int b = 0; b < Bytes; ++b) d[Bytes * i + b] = static_cast<unsigned char>(v >> (8 * b));
  }
}

#if QUOR_X86
QUOR_INLINE __m128i load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
QUOR_INLINE void store(unsigned char* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
QUOR_INLINE __m128i splat(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }

// A block converts Pixels source pixels into Pixels x Bytes bytes (a multiple of 16).
struct CopyBlock {
  static constexpr int Bytes = 4, Pixels = 16;
  QUOR_INLINE static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = load(s), b = load(s + 4), c = load(s + 8), e = load(s + 12);
    store(d, a);
    store(d + 16, b);
    store(d + 32, c);
    store(d + 48, e);
  }
};

// A word swap per lane puts red into the low byte and blue into byte 2; green comes from the
// pixel as it was. The shuffles write a new register, so the pixel needs no copy.
QUOR_INLINE __m128i swap_red_blue(__m128i p) {
  const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xB1), 0xB1);
  return _mm_or_si128(_mm_and_si128(swapped, splat(0x00FF00FF)), _mm_and_si128(p, splat(0xFF00)));
}

struct SwapBlock {
  static constexpr int Bytes = 4, Pixels = 8;
  QUOR_INLINE static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = swap_red_blue(load(s)), b = swap_red_blue(load(s + 4));
    store(d, a);
    store(d + 16, b);
  }
};

// Each 64-bit lane's pixel pair packed into its low 48 bits.
QUOR_INLINE __m128i pair24(__m128i p) {
  const __m128i lo = _mm_and_si128(p, _mm_set1_epi64x(0xFFFFFF));
  const __m128i hi = _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set1_epi64x(0xFFFFFF000000));
  return _mm_or_si128(lo, hi);
}

// Eight 48-bit pairs, two per register, laid end to end into 48 bytes: regrouped so that both
// lanes of a register need the same shift.
QUOR_INLINE void join24(__m128i a, __m128i b, __m128i c, __m128i e, unsigned char* d) {
  const __m128i l04 = _mm_unpacklo_epi64(a, c), l15 = _mm_unpackhi_epi64(a, c);
  const __m128i l26 = _mm_unpacklo_epi64(b, e), l37 = _mm_unpackhi_epi64(b, e);
  const __m128i q03 = _mm_or_si128(l04, _mm_slli_epi64(l15, 48));
  const __m128i q14 = _mm_or_si128(_mm_srli_epi64(l15, 16), _mm_slli_epi64(l26, 32));
  const __m128i q25 = _mm_or_si128(_mm_srli_epi64(l26, 32), _mm_slli_epi64(l37, 16));
  store(d, _mm_unpacklo_epi64(q03, q14));
  store(d + 16, _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(q03), _mm_castsi128_pd(q25))));
  store(d + 32, _mm_unpackhi_epi64(q14, q25));
}

template <bool Swap>
struct Pack24Block {
  static constexpr int Bytes = 3, Pixels = 16;
  QUOR_INLINE static __m128i pixel4(const uint32_t* s) { return pair24(Swap ? swap_red_blue(load(s)) : load(s)); }
  QUOR_INLINE static void run(const uint32_t* s, unsigned char* d) {
    join24(pixel4(s), pixel4(s + 4), pixel4(s + 8), pixel4(s + 12), d);
  }
};

// 16-bit layouts: the top bits of red and blue masked into the two 16-bit halves of each lane
// and put in place by one multiply-add, green's top bits or-ed in. LowFactor scales the channel
// from bits 0-7 (blue), HighFactor the one from bits 16-23 (red).
template <int LowFactor, int HighFactor, uint32_t GreenMask>
QUOR_INLINE __m128i fields16(__m128i p) {
  const __m128i factors = _mm_set1_epi32(HighFactor << 16 | LowFactor);
  const __m128i rb = _mm_madd_epi16(_mm_and_si128(p, splat(0x00F800F8)), factors);
  return _mm_or_si128(rb, _mm_and_si128(p, splat(GreenMask)));
}

// 5-5-5: fields at bits 6-20, below 0x8000 after the shift, so the signed pack keeps them.
template <int LowFactor, int HighFactor>
struct Block555 {
  static constexpr int Bytes = 2, Pixels = 16;
  QUOR_INLINE static __m128i pixel4(const uint32_t* s) {
    return _mm_srli_epi32(fields16<LowFactor, HighFactor, 0xF800>(load(s)), 6);
  }
  QUOR_INLINE static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = _mm_packs_epi32(pixel4(s), pixel4(s + 4)), b = _mm_packs_epi32(pixel4(s + 8), pixel4(s + 12));
    store(d, a);
    store(d + 16, b);
  }
};

// 5-6-5: fields at bits 5-20, up to 0xFFFF after the shift; biased by -0x8000 into the signed
// pack's range and flipped back after it.
template <int LowFactor, int HighFactor>
struct Block565 {
  static constexpr int Bytes = 2, Pixels = 16;
  QUOR_INLINE static __m128i pixel4(const uint32_t* s) {
    return _mm_srai_epi32(_mm_sub_epi32(fields16<LowFactor, HighFactor, 0xFC00>(load(s)), splat(0x8000u << 5)), 5);
  }
  QUOR_INLINE static __m128i pixel8(const uint32_t* s) {
    return _mm_xor_si128(_mm_packs_epi32(pixel4(s), pixel4(s + 4)), _mm_set1_epi16(-0x8000));
  }
  QUOR_INLINE static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = pixel8(s), b = pixel8(s + 8);
    store(d, a);
    store(d + 16, b);
  }
};

// With SSE4.1 the unsigned pack takes 5-6-5 values as they are.
template <int LowFactor, int HighFactor>
struct Block565Unsigned {
  static constexpr int Bytes = 2, Pixels = 16;
  QUOR_INLINE static __m128i pixel4(const uint32_t* s) {
    return _mm_srli_epi32(fields16<LowFactor, HighFactor, 0xFC00>(load(s)), 5);
  }
  QUOR_INLINE QUOR_SSE41 static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = _mm_packus_epi32(pixel4(s), pixel4(s + 4)), b = _mm_packus_epi32(pixel4(s + 8), pixel4(s + 12));
    store(d, a);
    store(d + 16, b);
  }
};

// SSSE3 byte shuffles. Mask for output register Out of a 48-byte group of 16 pixels, taking the
// bytes that source register Reg holds: output byte j is byte Order[j % 3] of pixel j / 3.
template <int Out, int Reg, int O0, int O1, int O2>
struct Mask24 {
  static constexpr std::array<signed char, 16> make() {
    const int order[3] = {O0, O1, O2};
    std::array<signed char, 16> m{};
    for (int j = 0; j < 16; ++j) {
      const int k = (16 * Out + j) / 3, byte = 4 * k + order[(16 * Out + j) % 3];
      m[j] = static_cast<signed char>(byte / 16 == Reg ? byte % 16 : -128);
    }
    return m;
  }
  alignas(16) static constexpr std::array<signed char, 16> bytes = make();
};

template <int Out, int Reg, int O0, int O1, int O2>
QUOR_INLINE __m128i mask24() {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(Mask24<Out, Reg, O0, O1, O2>::bytes.data()));
}

// Order: source byte for each target byte of a pixel (0 blue, 1 green, 2 red).
template <int O0, int O1, int O2>
struct Shuffle24Block {
  static constexpr int Bytes = 3, Pixels = 16;
  QUOR_INLINE QUOR_SSSE3 static void run(const uint32_t* s, unsigned char* d) {
    const __m128i a = load(s), b = load(s + 4), c = load(s + 8), e = load(s + 12);
    store(d, _mm_or_si128(_mm_shuffle_epi8(a, mask24<0, 0, O0, O1, O2>()),
                          _mm_shuffle_epi8(b, mask24<0, 1, O0, O1, O2>())));
    store(d + 16, _mm_or_si128(_mm_shuffle_epi8(b, mask24<1, 1, O0, O1, O2>()),
                               _mm_shuffle_epi8(c, mask24<1, 2, O0, O1, O2>())));
    store(d + 32, _mm_or_si128(_mm_shuffle_epi8(c, mask24<2, 2, O0, O1, O2>()),
                               _mm_shuffle_epi8(e, mask24<2, 3, O0, O1, O2>())));
  }
};

struct ShuffleSwapBlock {
  static constexpr int Bytes = 4, Pixels = 16;
  QUOR_INLINE QUOR_SSSE3 static void run(const uint32_t* s, unsigned char* d) {
    const __m128i m = _mm_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    const __m128i a = _mm_shuffle_epi8(load(s), m), b = _mm_shuffle_epi8(load(s + 4), m);
    const __m128i c = _mm_shuffle_epi8(load(s + 8), m), e = _mm_shuffle_epi8(load(s + 12), m);
    store(d, a);
    store(d + 16, b);
    store(d + 32, c);
    store(d + 48, e);
  }
};

// AVX2: eight pixels per register. The 16-bit fields are those of fields16; the pack works within
// each 128-bit half, so a permute puts the four 64-bit groups back in pixel order. Both 16-bit
// layouts fit the unsigned pack as they are.
QUOR_INLINE QUOR_AVX2 __m256i load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QUOR_INLINE QUOR_AVX2 void store32(unsigned char* d, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}
QUOR_INLINE QUOR_AVX2 __m256i splat8(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }

template <int LowFactor, int HighFactor, uint32_t GreenMask, int Shift>
struct Wide16Block {
  static constexpr int Bytes = 2, Pixels = 16;
  QUOR_INLINE QUOR_AVX2 static __m256i pixel8(const uint32_t* s) {
    const __m256i p = load8(s);
    const __m256i rb = _mm256_madd_epi16(_mm256_and_si256(p, splat8(0x00F800F8)), splat8(HighFactor << 16 | LowFactor));
    return _mm256_srli_epi32(_mm256_or_si256(rb, _mm256_and_si256(p, splat8(GreenMask))), Shift);
  }
  QUOR_INLINE QUOR_AVX2 static void run(const uint32_t* s, unsigned char* d) {
    store32(d, _mm256_permute4x64_epi64(_mm256_packus_epi32(pixel8(s), pixel8(s + 8)), 0xD8));
  }
};

struct WideSwapBlock {
  static constexpr int Bytes = 4, Pixels = 16;
  QUOR_INLINE QUOR_AVX2 static void run(const uint32_t* s, unsigned char* d) {
    const __m256i m = _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128,  //
                                       2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    const __m256i a = _mm256_shuffle_epi8(load8(s), m), b = _mm256_shuffle_epi8(load8(s + 8), m);
    store32(d, a);
    store32(d + 32, b);
  }
};

// Whole blocks, then the rest pixel by pixel. One driver per level, as a block compiled for a
// level can only be inlined into code of the same level.
#define QUOR_ROWS(attr, driver)                                                                       \
  template <class Block, uint32_t (*Pixel)(uint32_t)>                                                 \
  QUOR_INLINE attr void driver(const uint32_t* src, void* dst, int32_t count) {                       \
    auto* d = static_cast<unsigned char*>(dst);                                                       \
    int32_t i = 0;                                                                                    \
    for (; i + Block::Pixels <= count; i += Block::Pixels) Block::run(src + i, d + Block::Bytes * i); \
    pixels<Block::Bytes, Pixel>(src, d, i, count);                                                    \
  }
QUOR_ROWS(, rows_sse2)
QUOR_ROWS(QUOR_SSSE3, rows_ssse3)
QUOR_ROWS(QUOR_AVX, rows_avx)
QUOR_ROWS(QUOR_AVX2, rows_avx2)

#define QUOR_LEVEL(attr, suffix, name, Block, Pixel)                         \
  attr void name##_##suffix(const uint32_t* src, void* dst, int32_t count) { \
    rows_##suffix<Block, Pixel>(src, dst, count);                            \
  }

// Factors (blue, red): the channel that ends in the high field gets the larger one.
using Rgb565Block = Block565<4, 8192>;
using Bgr565Block = Block565<8192, 4>;
using Rgb565UnsignedBlock = Block565Unsigned<4, 8192>;
using Bgr565UnsignedBlock = Block565Unsigned<8192, 4>;
using Rgb555Block = Block555<8, 8192>;
using Bgr555Block = Block555<8192, 8>;
using Rgb24Block = Pack24Block<false>;
using Bgr24Block = Pack24Block<true>;
using Rgb24ShuffleBlock = Shuffle24Block<0, 1, 2>;
using Bgr24ShuffleBlock = Shuffle24Block<2, 1, 0>;
using Rgb565WideBlock = Wide16Block<4, 8192, 0xFC00, 5>;
using Bgr565WideBlock = Wide16Block<8192, 4, 0xFC00, 5>;
using Rgb555WideBlock = Wide16Block<8, 8192, 0xF800, 6>;
using Bgr555WideBlock = Wide16Block<8192, 8, 0xF800, 6>;

#define QUOR_COMMON(attr, suffix)                          \
  QUOR_LEVEL(attr, suffix, xrgb32, CopyBlock, px_xrgb32)   \
  QUOR_LEVEL(attr, suffix, rgb555, Rgb555Block, px_rgb555) \
  QUOR_LEVEL(attr, suffix, bgr555, Bgr555Block, px_bgr555)
#else
// Plain C++: the formulas pixel by pixel.
template <int Bytes, uint32_t (*Pixel)(uint32_t)>
void rows(const uint32_t* src, void* dst, int32_t count) {
  pixels<Bytes, Pixel>(src, static_cast<unsigned char*>(dst), 0, count);
}
#endif

#if QUOR_WASM
// WebAssembly's 128-bit vectors, 16 pixels a block: the per-pixel formulas on four lanes at once
// for the 16-bit layouts, byte shuffles for the others.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

v128_t wload(const uint32_t* p) { return wasm_v128_load(p); }
void wstore(unsigned char* d, v128_t v) { wasm_v128_store(d, v); }
v128_t field(v128_t p, int right, int left, uint32_t mask) {
  return wasm_v128_and(left > 0 ? wasm_i32x4_shl(p, static_cast<uint32_t>(left)) : wasm_u32x4_shr(p, static_cast<uint32_t>(right)),
                       wasm_u32x4_splat(mask));
}

// Output register Out of the 48 bytes of 16 pixels, taken from source registers Out and Out + 1
// (byte 16 x Out of the source onward): output byte j is byte Order[j % 3] of pixel j / 3.
template <int Out, int O0, int O1, int O2>
struct Pick24 {
  static constexpr int at(int j) {
    const int order[3] = {O0, O1, O2};
    const int k = 16 * Out + j;
    return 4 * (k / 3) + order[k % 3] - 16 * Out;
  }
};

template <class Pick, size_t... J>
v128_t pick(v128_t a, v128_t b, std::index_sequence<J...>) {
  return reinterpret_cast<v128_t>(
      __builtin_shufflevector(reinterpret_cast<Bytes16>(a), reinterpret_cast<Bytes16>(b), Pick::at(J)...));
}

struct WasmCopyBlock {
  static constexpr int Bytes = 4, Pixels = 16;
  static void run(const uint32_t* s, unsigned char* d) {
    const v128_t a = wload(s), b = wload(s + 4), c = wload(s + 8), e = wload(s + 12);
    wstore(d, a);
    wstore(d + 16, b);
    wstore(d + 32, c);
    wstore(d + 48, e);
  }
};

struct WasmSwapBlock {
  static constexpr int Bytes = 4, Pixels = 16;
  static v128_t swap(v128_t p) {
    return wasm_i8x16_shuffle(p, wasm_i32x4_splat(0), 2, 1, 0, 16, 6, 5, 4, 16, 10, 9, 8, 16, 14, 13, 12, 16);
  }
  static void run(const uint32_t* s, unsigned char* d) {
    const v128_t a = swap(wload(s)), b = swap(wload(s + 4)), c = swap(wload(s + 8)), e = swap(wload(s + 12));
    wstore(d, a);
    wstore(d + 16, b);
    wstore(d + 32, c);
    wstore(d + 48, e);
  }
};

template <int O0, int O1, int O2>
struct Wasm24Block {
  static constexpr int Bytes = 3, Pixels = 16;
  static void run(const uint32_t* s, unsigned char* d) {
    const v128_t a = wload(s), b = wload(s + 4), c = wload(s + 8), e = wload(s + 12);
    const auto lanes = std::make_index_sequence<16>();
    wstore(d, pick<Pick24<0, O0, O1, O2>>(a, b, lanes));
    wstore(d + 16, pick<Pick24<1, O0, O1, O2>>(b, c, lanes));
    wstore(d + 32, pick<Pick24<2, O0, O1, O2>>(c, e, lanes));
  }
};

// Fields(p) is the pixel formula on four lanes; the results fit 16 bits, so the unsigned narrow
// keeps them as they are.
template <v128_t (*Fields)(v128_t)>
struct Wasm16Block {
  static constexpr int Bytes = 2, Pixels = 16;
  static void run(const uint32_t* s, unsigned char* d) {
    wstore(d, wasm_u16x8_narrow_i32x4(Fields(wload(s)), Fields(wload(s + 4))));
    wstore(d + 16, wasm_u16x8_narrow_i32x4(Fields(wload(s + 8)), Fields(wload(s + 12))));
  }
};

v128_t v_rgb565(v128_t p) {
  return wasm_v128_or(wasm_v128_or(field(p, 8, 0, 0xF800), field(p, 5, 0, 0x7E0)), field(p, 3, 0, 0x1F));
}
v128_t v_bgr565(v128_t p) {
  return wasm_v128_or(wasm_v128_or(field(p, 0, 8, 0xF800), field(p, 5, 0, 0x7E0)), field(p, 19, 0, 0x1F));
}
v128_t v_rgb555(v128_t p) {
  return wasm_v128_or(wasm_v128_or(field(p, 9, 0, 0x7C00), field(p, 6, 0, 0x3E0)), field(p, 3, 0, 0x1F));
}
v128_t v_bgr555(v128_t p) {
  return wasm_v128_or(wasm_v128_or(field(p, 0, 7, 0x7C00), field(p, 6, 0, 0x3E0)), field(p, 19, 0, 0x1F));
}

template <class Block, uint32_t (*Pixel)(uint32_t)>
void rows_simd128(const uint32_t* src, void* dst, int32_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  int32_t i = 0;
  for (; i + Block::Pixels <= count; i += Block::Pixels) Block::run(src + i, d + Block::Bytes * i);
  pixels<Block::Bytes, Pixel>(src, d, i, count);
}

const RowConverterSet simd128_set = {"simd128",
                                     rows_simd128<WasmCopyBlock, px_xrgb32>,
                                     rows_simd128<WasmSwapBlock, px_xbgr32>,
                                     rows_simd128<Wasm24Block<0, 1, 2>, px_rgb24>,
                                     rows_simd128<Wasm24Block<2, 1, 0>, px_bgr24>,
                                     rows_simd128<Wasm16Block<v_rgb565>, px_rgb565>,
                                     rows_simd128<Wasm16Block<v_bgr565>, px_bgr565>,
                                     rows_simd128<Wasm16Block<v_rgb555>, px_rgb555>,
                                     rows_simd128<Wasm16Block<v_bgr555>, px_bgr555>};
#endif
}  // namespace

// Every engine that runs a module built with SIMD128 has it: the module would not compile
// otherwise.
const RowConverterSet* row_converters_simd128() {
#if QUOR_WASM
  return &simd128_set;
#else
  return nullptr;
#endif
}

#if QUOR_X86
namespace {
QUOR_COMMON(, sse2)
QUOR_LEVEL(, sse2, xbgr32, SwapBlock, px_xbgr32)
QUOR_LEVEL(, sse2, rgb24, Rgb24Block, px_rgb24)
QUOR_LEVEL(, sse2, bgr24, Bgr24Block, px_bgr24)
QUOR_LEVEL(, sse2, rgb565, Rgb565Block, px_rgb565)
QUOR_LEVEL(, sse2, bgr565, Bgr565Block, px_bgr565)

QUOR_COMMON(QUOR_SSSE3, ssse3)
QUOR_LEVEL(QUOR_SSSE3, ssse3, xbgr32, ShuffleSwapBlock, px_xbgr32)
QUOR_LEVEL(QUOR_SSSE3, ssse3, rgb24, Rgb24ShuffleBlock, px_rgb24)
QUOR_LEVEL(QUOR_SSSE3, ssse3, bgr24, Bgr24ShuffleBlock, px_bgr24)
QUOR_LEVEL(QUOR_SSSE3, ssse3, rgb565, Rgb565Block, px_rgb565)
QUOR_LEVEL(QUOR_SSSE3, ssse3, bgr565, Bgr565Block, px_bgr565)

const RowConverterSet ssse3_set = {"ssse3",      xrgb32_ssse3, xbgr32_ssse3, rgb24_ssse3, bgr24_ssse3,
                                   rgb565_ssse3, bgr565_ssse3, rgb555_ssse3, bgr555_ssse3};

QUOR_COMMON(QUOR_AVX, avx)
QUOR_LEVEL(QUOR_AVX, avx, xbgr32, ShuffleSwapBlock, px_xbgr32)
QUOR_LEVEL(QUOR_AVX, avx, rgb24, Rgb24ShuffleBlock, px_rgb24)
QUOR_LEVEL(QUOR_AVX, avx, bgr24, Bgr24ShuffleBlock, px_bgr24)
QUOR_LEVEL(QUOR_AVX, avx, rgb565, Rgb565UnsignedBlock, px_rgb565)
QUOR_LEVEL(QUOR_AVX, avx, bgr565, Bgr565UnsignedBlock, px_bgr565)

const RowConverterSet avx_set = {"avx",      xrgb32_avx, xbgr32_avx, rgb24_avx, bgr24_avx,
                                 rgb565_avx, bgr565_avx, rgb555_avx, bgr555_avx};

// The 24-bit shuffles stay 128 bits wide: a 256-bit byte shuffle cannot cross the halves.
QUOR_LEVEL(QUOR_AVX2, avx2, xrgb32, CopyBlock, px_xrgb32)
QUOR_LEVEL(QUOR_AVX2, avx2, xbgr32, WideSwapBlock, px_xbgr32)
QUOR_LEVEL(QUOR_AVX2, avx2, rgb24, Rgb24ShuffleBlock, px_rgb24)
QUOR_LEVEL(QUOR_AVX2, avx2, bgr24, Bgr24ShuffleBlock, px_bgr24)
QUOR_LEVEL(QUOR_AVX2, avx2, rgb565, Rgb565WideBlock, px_rgb565)
QUOR_LEVEL(QUOR_AVX2, avx2, bgr565, Bgr565WideBlock, px_bgr565)
QUOR_LEVEL(QUOR_AVX2, avx2, rgb555, Rgb555WideBlock, px_rgb555)
QUOR_LEVEL(QUOR_AVX2, avx2, bgr555, Bgr555WideBlock, px_bgr555)

const RowConverterSet avx2_set = {"avx2",      xrgb32_avx2, xbgr32_avx2, rgb24_avx2, bgr24_avx2,
                                  rgb565_avx2, bgr565_avx2, rgb555_avx2, bgr555_avx2};
}  // namespace

const RowConverterSet row_converters_baseline = {"sse2",      xrgb32_sse2, xbgr32_sse2, rgb24_sse2, bgr24_sse2,
                                                 rgb565_sse2, bgr565_sse2, rgb555_sse2, bgr555_sse2};

// The processor is asked once by __builtin_cpu_init; later calls only read its answer.
const RowConverterSet* row_converters_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0 ? &ssse3_set : nullptr;
}

const RowConverterSet* row_converters_avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0 ? &avx_set : nullptr;
}

const RowConverterSet* row_converters_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 ? &avx2_set : nullptr;
}
#else
const RowConverterSet row_converters_baseline = {
    "plain",           rows<4, px_xrgb32>, rows<4, px_xbgr32>, rows<3, px_rgb24>,
    rows<3, px_bgr24>, rows<2, px_rgb565>, rows<2, px_bgr565>, rows<2, px_rgb555>,
    rows<2, px_bgr555>};

const RowConverterSet* row_converters_ssse3() { return nullptr; }
const RowConverterSet* row_converters_avx() { return nullptr; }
const RowConverterSet* row_converters_avx2() { return nullptr; }
#endif

namespace {
// Chosen on first use. An atomic rather than a function-local static: threads that meet here
// first all choose the same set, and the static's guard would link the C++ runtime's exception
// machinery into the Windows program.
std::atomic<const RowConverterSet*> best_set{nullptr};

const RowConverterSet& best() {
  const RowConverterSet* set = best_set.load(std::memory_order_relaxed);
  if (set == nullptr) {
    set = row_converters_avx2()      ? row_converters_avx2()
          : row_converters_avx()     ? row_converters_avx()
          : row_converters_ssse3()   ? row_converters_ssse3()
          : row_converters_simd128() ? row_converters_simd128()
                                     : &row_converters_baseline;
    best_set.store(set, std::memory_order_relaxed);
  }
  return *set;
}
}  // namespace

void convert_row_xrgb32(const uint32_t* src, void* dst, int32_t count) { best().xrgb32(src, dst, count); }
void convert_row_xbgr32(const uint32_t* src, void* dst, int32_t count) { best().xbgr32(src, dst, count); }
void convert_row_rgb24(const uint32_t* src, void* dst, int32_t count) { best().rgb24(src, dst, count); }
void convert_row_bgr24(const uint32_t* src, void* dst, int32_t count) { best().bgr24(src, dst, count); }
void convert_row_rgb565(const uint32_t* src, void* dst, int32_t count) { best().rgb565(src, dst, count); }
void convert_row_bgr565(const uint32_t* src, void* dst, int32_t count) { best().bgr565(src, dst, count); }
void convert_row_rgb555(const uint32_t* src, void* dst, int32_t count) { best().rgb555(src, dst, count); }
void convert_row_bgr555(const uint32_t* src, void* dst, int32_t count) { best().bgr555(src, dst, count); }

RowConverter select_row_converter(uint32_t bit_count, uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask) {
  struct Entry {
    uint32_t bits, red, green, blue;
    RowConverter convert;
  };
  static constexpr Entry table[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, convert_row_xrgb32}, {32, 0xFF, 0xFF00, 0xFF0000, convert_row_xbgr32},
      {24, 0xFF0000, 0xFF00, 0xFF, convert_row_rgb24},  {24, 0xFF, 0xFF00, 0xFF0000, convert_row_bgr24},
      {16, 0xF800, 0x7E0, 0x1F, convert_row_rgb565},    {16, 0x1F, 0x7E0, 0xF800, convert_row_bgr565},
      {16, 0x7C00, 0x3E0, 0x1F, convert_row_rgb555},    {16, 0x1F, 0x3E0, 0x7C00, convert_row_bgr555},
  };
  for (const Entry& e : table)
    if (e.bits == bit_count && e.red == red_mask && e.green == green_mask && e.blue == blue_mask) return e.convert;
  return nullptr;
}
