// SPDX-License-Identifier: MIT
// The song's heap: a list of zero-filled blocks, each with a small header, freed all at once.
#include <cstdlib>

#include "music/player_state.h"
#include "music/song.h"

// Hands out zeroed blocks from one static heap and frees them together. Each block is linked in
// front of the last, and callers get the address just past its header. The byte count includes
// headers, and a null player.heap means that no heap exists.
struct XmHeapBlock {
  XmHeapBlock* next;
  uint64_t size;  // keeps the payload at the allocator's full alignment
};

static_assert(sizeof(XmHeapBlock) == xm_heap_block_overhead);

namespace {
XmHeap heap_storage;
}

uint64_t xm_heap_cap() {
  const uint64_t set = player.heap_limit;
  // A limit of 0 means the built-in one; a set limit can only lower it.
  return set != 0 && set < xm_heap_limit ? set : xm_heap_limit;
}

int32_t xm_heap_create() {
  xm_heap_destroy();
  heap_storage = XmHeap{};
  player.heap = &heap_storage;
  return 1;
}

bool xm_heap_over_cap(uint64_t bytes) {
  const XmHeap* heap = player.heap;
  if (heap == nullptr) return false;
  const uint64_t cap = xm_heap_cap();
  // Testing bytes alone first keeps a huge request from wrapping the sum and seeming small.
  return bytes > cap || heap->bytes + xm_heap_block_overhead + bytes > cap;
}

void* xm_heap_alloc(uint64_t bytes) {
  XmHeap* heap = player.heap;
  if (heap == nullptr || xm_heap_over_cap(bytes)) return nullptr;
  constexpr uint64_t header = xm_heap_block_overhead;
  auto* block = static_cast<XmHeapBlock*>(std::calloc(1, static_cast<size_t>(header + bytes)));
  if (block == nullptr) return nullptr;
  block->next = heap->blocks;
  block->size = bytes;
  heap->blocks = block;
  heap->bytes += header + bytes;
  return block + 1;
}

void xm_heap_destroy() {
  XmHeap* heap = player.heap;
  if (heap == nullptr) return;
  XmHeapBlock* block = heap->blocks;
  while (block != nullptr) {
    XmHeapBlock* next = block->next;
    std::free(block);
    block = next;
  }
  *heap = XmHeap{};
  player.heap = nullptr;
}
