// SPDX-License-Identifier: MIT
// The song's heap: a list of zero-filled blocks, each with a small header, freed all at once.
#include <cstdlib>

#include "music/engine/song.h"

namespace quor::xm {

struct XmHeapBlock {
  XmHeapBlock* next;
  uint64_t size;  // keeps the payload at the allocator's full alignment
};

static_assert(sizeof(XmHeapBlock) == xm_heap_block_overhead);

bool xm_heap_over_cap(const XmHeap& heap, uint64_t bytes) {
  return bytes > heap.cap || heap.bytes + xm_heap_block_overhead + bytes > heap.cap;
}

void* xm_heap_alloc(XmHeap& heap, uint64_t bytes) {
  if (xm_heap_over_cap(heap, bytes)) return nullptr;
  constexpr uint64_t header = xm_heap_block_overhead;
  auto* block = static_cast<XmHeapBlock*>(std::calloc(1, static_cast<size_t>(header + bytes)));
  if (block == nullptr) return nullptr;
  block->next = heap.blocks;
  block->size = bytes;
  heap.blocks = block;
  heap.bytes += header + bytes;
  return block + 1;
}

void xm_heap_destroy(XmHeap& heap) {
  XmHeapBlock* block = heap.blocks;
  while (block != nullptr) {
    XmHeapBlock* next = block->next;
    std::free(block);
    block = next;
  }
  heap.blocks = nullptr;
  heap.bytes = 0;
}

}  // namespace quor::xm
