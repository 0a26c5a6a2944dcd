#include <cstring>

#include "display/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define QUOR_SSE2 1
#endif

namespace {
inline uint32_t load_u32(const uint32_t* p) { return *p; }

inline void store16(unsigned char* d, uint32_t v) {
  d[0] = static_cast<unsigned char>(v);
  d[1] = static_cast<unsigned char>(v >> 8);
}

inline uint32_t px565(uint32_t p) { return ((p >> 8) & 0xF800u) | ((p >> 5) & 0x7E0u) | ((p >> 3) & 0x1Fu); }
inline uint32_t px565_red_low(uint32_t p) { return ((p << 8) & 0xF800u) | ((p >> 5) & 0x7E0u) | ((p >> 19) & 0x1Fu); }
inline uint32_t px555(uint32_t p) { return ((p >> 9) & 0x7C00u) | ((p >> 6) & 0x3E0u) | ((p >> 3) & 0x1Fu); }
inline uint32_t px555_red_low(uint32_t p) { return ((p << 7) & 0x7C00u) | ((p >> 6) & 0x3E0u) | ((p >> 19) & 0x1Fu); }

template <uint32_t (*Pixel)(uint32_t)>
inline void tail16(const uint32_t* src, unsigned char* d, int32_t from, int32_t count) {
  for (int32_t i = from; i < count; ++i) store16(d + 2 * i, Pixel(load_u32(src + i)));
}

#if QUOR_SSE2
// Packs eight 32-bit lanes holding 16-bit values into eight 16-bit lanes; the shift pair
// sign-extends so that the signed saturating pack leaves every value as it is.
inline __m128i pack_u16(__m128i a, __m128i b) {
  a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(a, b);
}

// Channel reduction in 32-bit lanes: a right shift and mask per channel, red-low variants
// move the low channel up with a left shift.
template <int RedShift, bool RedLeft, uint32_t RedMask, int GreenShift, uint32_t GreenMask, int BlueShift,
          uint32_t BlueMask>
inline __m128i reduce(__m128i p) {
  const __m128i hi = RedLeft ? _mm_slli_epi32(p, RedShift) : _mm_srli_epi32(p, RedShift);
  const __m128i r = _mm_and_si128(hi, _mm_set1_epi32(static_cast<int>(RedMask)));
  const __m128i g = _mm_and_si128(_mm_srli_epi32(p, GreenShift), _mm_set1_epi32(static_cast<int>(GreenMask)));
  const __m128i b = _mm_and_si128(_mm_srli_epi32(p, BlueShift), _mm_set1_epi32(static_cast<int>(BlueMask)));
  return _mm_or_si128(_mm_or_si128(r, g), b);
}

template <__m128i (*Reduce)(__m128i), uint32_t (*Pixel)(uint32_t)>
inline void convert16(const uint32_t* src, void* dst, int32_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = Reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    const __m128i b = Reduce(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), pack_u16(a, b));
  }
  tail16<Pixel>(src, d, i, count);
}
#else
template <void* Unused, uint32_t (*Pixel)(uint32_t)>
inline void convert16(const uint32_t* src, void* dst, int32_t count) {
  tail16<Pixel>(src, static_cast<unsigned char*>(dst), 0, count);
}
#endif

inline void store24(unsigned char* d, uint32_t v) {
  d[0] = static_cast<unsigned char>(v);
  d[1] = static_cast<unsigned char>(v >> 8);
  d[2] = static_cast<unsigned char>(v >> 16);
}

inline uint32_t swap_red_blue(uint32_t p) { return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu); }

// Four 24-bit values shifted together into one 8-byte and one 4-byte store.
template <uint32_t (*Pixel)(uint32_t)>
inline void convert24(const uint32_t* src, void* dst, int32_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4, d += 12) {
    const uint64_t p0 = Pixel(src[i]) & 0xFFFFFFu, p1 = Pixel(src[i + 1]) & 0xFFFFFFu;
    const uint64_t p2 = Pixel(src[i + 2]) & 0xFFFFFFu, p3 = Pixel(src[i + 3]) & 0xFFFFFFu;
    const uint64_t lo = p0 | (p1 << 24) | (p2 << 48);
    const auto hi = static_cast<uint32_t>((p2 >> 16) | (p3 << 8));
    std::memcpy(d, &lo, 8);  // little-endian targets only, as every supported one is
    std::memcpy(d + 8, &hi, 4);
  }
  for (; i < count; ++i, d += 3) store24(d, Pixel(src[i]));
}

inline uint32_t identity(uint32_t p) { return p; }

#if QUOR_SSE2
__m128i reduce565(__m128i p) { return reduce<8, false, 0xF800, 5, 0x7E0, 3, 0x1F>(p); }
__m128i reduce565_red_low(__m128i p) { return reduce<8, true, 0xF800, 5, 0x7E0, 19, 0x1F>(p); }
__m128i reduce555(__m128i p) { return reduce<9, false, 0x7C00, 6, 0x3E0, 3, 0x1F>(p); }
__m128i reduce555_red_low(__m128i p) { return reduce<7, true, 0x7C00, 6, 0x3E0, 19, 0x1F>(p); }
#define QUOR_REDUCE(f) f
#else
#define QUOR_REDUCE(f) nullptr
#endif
}  // namespace

void convert_row_xrgb32(const uint32_t* src, void* dst, int32_t count) {
  if (count > 0) std::memcpy(dst, src, static_cast<size_t>(count) * 4);
}

void convert_row_xbgr32(const uint32_t* src, void* dst, int32_t count) {
  auto* d = static_cast<unsigned char*>(dst);
  int32_t i = 0;
#if QUOR_SSE2
  const __m128i green = _mm_set1_epi32(0xFF00);
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), low);
    const __m128i b = _mm_slli_epi32(_mm_and_si128(p, low), 16);
    const __m128i v = _mm_or_si128(_mm_or_si128(r, b), _mm_and_si128(p, green));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), v);
  }
#endif
  for (; i < count; ++i) {
    const uint32_t v = swap_red_blue(src[i]);
    std::memcpy(d + 4 * i, &v, 4);
  }
}

void convert_row_rgb24(const uint32_t* src, void* dst, int32_t count) { convert24<identity>(src, dst, count); }
void convert_row_bgr24(const uint32_t* src, void* dst, int32_t count) { convert24<swap_red_blue>(src, dst, count); }
void convert_row_rgb565(const uint32_t* src, void* dst, int32_t count) {
  convert16<QUOR_REDUCE(reduce565), px565>(src, dst, count);
}
void convert_row_bgr565(const uint32_t* src, void* dst, int32_t count) {
  convert16<QUOR_REDUCE(reduce565_red_low), px565_red_low>(src, dst, count);
}
void convert_row_rgb555(const uint32_t* src, void* dst, int32_t count) {
  convert16<QUOR_REDUCE(reduce555), px555>(src, dst, count);
}
void convert_row_bgr555(const uint32_t* src, void* dst, int32_t count) {
  convert16<QUOR_REDUCE(reduce555_red_low), px555_red_low>(src, dst, count);
}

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
