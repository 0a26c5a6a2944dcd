// SPDX-License-Identifier: MIT
// The events the replay records, on their way from the thread that renders to the caller that
// polls: a queue with one writer and one reader, each event stamped with the output frame at
// which it is heard, handed out only once that frame has been heard. No locks: the writer
// publishes its end with a release, the reader its own, and neither ever waits.
//
// A seek re-renders what was not yet heard: the writer then puts a cut in the queue, and every
// event before the cut stamped at or after its frame goes unreported. A full queue drops what
// comes and says so once there is room again, with the count, in order.
#pragma once
#include <atomic>
#include <cstdint>

#include "music/engine/player.h"

namespace quor::xm {

enum class QueuedKind : uint8_t { event, dropped, cut };
struct QueuedEvent {
  int64_t out_frame;  // when it is heard; a cut: the first frame re-rendered
  QueuedKind kind;
  uint32_t dropped;  // dropped: how many
  XmEvent event;
};

constexpr uint32_t event_queue_size = 8192;  // a power of 2

struct EventQueue {
  QueuedEvent entries[event_queue_size];
  std::atomic<uint64_t> written{0};  // entries published by the writer
  std::atomic<uint64_t> read{0};     // entries the reader is done with
  // Events lost since the last dropped entry: the writer counts them, and whichever side next
  // has the chance to say so takes the count (the writer in an entry before its next event, the
  // reader once it has read everything before them).
  std::atomic<uint32_t> pending_drops{0};
};

// The writer's side.
void queue_event(EventQueue& q, int64_t out_frame, const XmEvent& event);
void queue_cut(EventQueue& q, int64_t from_frame);

// The reader's side: up to max entries heard once `heard` output frames have been (those stamped
// before it) into out, cut events left out; returns how many. A dropped entry comes as one of
// kind dropped.
int32_t queue_take(EventQueue& q, QueuedEvent* out, int32_t max, int64_t heard);
// Everything written so far counts as read (the reader's side, or the writer's while no reader
// runs).
void queue_forget(EventQueue& q);

}  // namespace quor::xm
