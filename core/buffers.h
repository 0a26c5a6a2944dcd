// SPDX-License-Identifier: MIT
// The screen's size and the two frame buffers every part draws into, with the primitives on them.
#pragma once
#include <cstdint>

constexpr int32_t screen_width = 640;
constexpr int32_t screen_height = 480;
constexpr int32_t screen_pixels = screen_width * screen_height;

// 0x00RRGGBB true colours, presented once per frame.
alignas(64) extern uint32_t FrameBuffer[screen_pixels];
// Gradient palette indices, resolved into FrameBuffer once per frame.
alignas(64) extern int32_t IndexBuffer[screen_pixels];

// A 16-byte vector loaded or stored at any 4-byte boundary in the buffers. Through a packed
// struct: clang keeps a vector type's 16-byte alignment even where a typedef asks for 4, and
// accesses it with instructions that fault off a 16-byte boundary.
template <class V>
struct __attribute__((packed)) VectorAt {
  V v;
};
template <class V>
inline V vector_load(const void* p) {
  return static_cast<const VectorAt<V>*>(p)->v;
}
template <class V>
inline void vector_store(void* p, V v) {
  static_cast<VectorAt<V>*>(p)->v = v;
}

void frame_clear();
void disc_fill(int32_t cx, int32_t cy, int32_t r, int32_t red, int32_t green, int32_t blue);
