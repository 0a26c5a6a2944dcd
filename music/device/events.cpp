// SPDX-License-Identifier: MIT
// The event queue between the renderer and the caller (see music/events.h).
#include "music/device/events.h"

namespace quor::xm {

namespace {
constexpr uint64_t mask = event_queue_size - 1;

// One entry in, if there is room; false when the queue is full.
bool put(EventQueue& q, const QueuedEvent& e) {
  const uint64_t w = q.written.load(std::memory_order_relaxed);
  if (w - q.read.load(std::memory_order_acquire) >= event_queue_size) return false;
  q.entries[w & mask] = e;
  q.written.store(w + 1, std::memory_order_release);
  return true;
}

// The drops owed first, then the entry; what finds no room is counted as dropped.
void put_in_order(EventQueue& q, const QueuedEvent& e) {
  if (q.pending_drops.load(std::memory_order_acquire) != 0) {
    // The marker and the entry need two places; with one, the entry waits as a drop too.
    const uint64_t w = q.written.load(std::memory_order_relaxed);
    if (w - q.read.load(std::memory_order_acquire) + 2 > event_queue_size) {
      if (e.kind == QueuedKind::event) q.pending_drops.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
    const uint32_t count = q.pending_drops.exchange(0, std::memory_order_acq_rel);
    if (count != 0) {
      QueuedEvent marker{};
      marker.out_frame = e.out_frame;
      marker.kind = QueuedKind::dropped;
      marker.dropped = count;
      put(q, marker);
    }
  }
  if (!put(q, e) && e.kind == QueuedKind::event) q.pending_drops.fetch_add(1, std::memory_order_acq_rel);
}
}  // namespace

void queue_event(EventQueue& q, int64_t out_frame, const XmEvent& event) {
  QueuedEvent e{};
  e.out_frame = out_frame;
  e.kind = QueuedKind::event;
  e.event = event;
  put_in_order(q, e);
}

void queue_cut(EventQueue& q, int64_t from_frame) {
  QueuedEvent e{};
  e.out_frame = from_frame;
  e.kind = QueuedKind::cut;
  // A cut that finds no room is not needed: the events it would cut were dropped already, or the
  // reader is so far behind that it will be told of drops.
  put_in_order(q, e);
}

int32_t queue_take(EventQueue& q, QueuedEvent* out, int32_t max, int64_t heard) {
  uint64_t r = q.read.load(std::memory_order_relaxed);
  const uint64_t w = q.written.load(std::memory_order_acquire);
  // The cuts ahead (one per seek, so few): where each stands and from which frame.
  constexpr int32_t cuts_max = 256;
  uint64_t cut_at[cuts_max];
  int64_t cut_from[cuts_max];
  int32_t cuts = 0;
  for (uint64_t k = r; k < w; ++k) {
    const QueuedEvent& c = q.entries[k & mask];
    if (c.kind != QueuedKind::cut) continue;
    if (cuts == cuts_max) {  // more seeks than that unread: only the latest ones count
      for (int32_t i = 1; i < cuts_max; ++i) {
        cut_at[i - 1] = cut_at[i];
        cut_from[i - 1] = cut_from[i];
      }
      --cuts;
    }
    cut_at[cuts] = k;
    cut_from[cuts++] = c.out_frame;
  }
  int32_t n = 0;
  while (r < w && n < max) {
    const QueuedEvent& e = q.entries[r & mask];
    if (e.kind == QueuedKind::cut) {
      ++r;
      continue;
    }
    // Cut by a later cut: never heard.
    bool cut = false;
    for (int32_t i = 0; i < cuts && !cut; ++i) cut = cut_at[i] > r && cut_from[i] <= e.out_frame;
    if (cut) {
      ++r;
      continue;
    }
    if (e.out_frame >= heard) break;
    out[n++] = e;
    ++r;
  }
  q.read.store(r, std::memory_order_release);
  // Everything before the events lost has been read: they come next.
  if (r == w && n < max && q.written.load(std::memory_order_acquire) == w) {
    const uint32_t lost = q.pending_drops.exchange(0, std::memory_order_acq_rel);
    if (lost != 0) {
      QueuedEvent marker{};
      marker.kind = QueuedKind::dropped;
      marker.dropped = lost;
      out[n++] = marker;
    }
  }
  return n;
}

void queue_forget(EventQueue& q) { q.read.store(q.written.load(std::memory_order_acquire), std::memory_order_release); }

}  // namespace quor::xm
