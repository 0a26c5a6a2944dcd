// SPDX-License-Identifier: MIT
// Seek points and the dry runs between them (see music/seek.h).
#include "music/engine/seek.h"

#include <cstdlib>
#include <cstring>

#include "music/engine/player.h"

namespace quor::xm {

// Everything a block's sound depends on besides the module itself, the volume and the mute mask.
struct XmSeekPoint {
  uint64_t block;
  XmPlayback play;
};

namespace {
void take(Player& p, XmSeekPoint& point, uint64_t block) {
  point.block = block;
  std::memcpy(&point.play, &p.play, sizeof p.play);
}

// The memory, and the first point: the song's start state. False when there is no memory.
bool begin(Player& p) {
  SeekPoints& seek = p.seek;
  seek.points = static_cast<XmSeekPoint*>(std::calloc(seek_points_max, sizeof(XmSeekPoint)));
  if (seek.points == nullptr) {
    seek.unavailable = true;
    return false;
  }
  seek.spacing = seek_first_spacing;
  song_start(p);
  take(p, seek.points[0], 0);
  seek.count = 1;
  return true;
}

// Every other point goes, the spacing doubles.
void thin_out(SeekPoints& seek) {
  uint32_t kept = 0;
  for (uint32_t k = 0; k < seek.count; k += 2) {
    if (kept != k) std::memcpy(&seek.points[kept], &seek.points[k], sizeof(XmSeekPoint));
    ++kept;
  }
  seek.count = kept;
  seek.spacing *= 2;
}
}  // namespace

void seek_restore(Player& p, uint64_t block) {
  SeekPoints& seek = p.seek;
  if (seek.count == 0 && (seek.unavailable || !begin(p))) {
    // No points: still exact, only slower.
    song_start(p);
    return;
  }
  uint64_t n = block / seek.spacing;
  if (n >= seek.count) n = seek.count - 1;
  std::memcpy(&p.play, &seek.points[n].play, sizeof p.play);
}

bool seek_run(Player& p, uint64_t block, uint64_t most) {
  SeekPoints& seek = p.seek;
  for (uint64_t at = song_block(p); at < block; --most) {
    if (most == 0) return false;
    skip_block(p);
    ++at;
    // A point is taken only at the frontier, so that the points stay evenly spaced.
    if (seek.count != 0 && at % seek.spacing == 0 && at / seek.spacing == seek.count) {
      if (seek.count == seek_points_max) thin_out(seek);
      if (at % seek.spacing == 0 && at / seek.spacing == seek.count) take(p, seek.points[seek.count++], at);
    }
  }
  return true;
}

void song_seek(Player& p, uint64_t block) {
  seek_restore(p, block);
  seek_run(p, block, UINT64_MAX);
}

SeekStep seek_aside(Player& p, SeekAside& a, uint64_t block, uint64_t most) {
  if (a.progress == nullptr) a.progress = static_cast<XmPlayback*>(std::malloc(sizeof(XmPlayback)));
  if (a.held == nullptr) a.held = static_cast<XmPlayback*>(std::malloc(sizeof(XmPlayback)));
  if (a.progress == nullptr || a.held == nullptr) return SeekStep::no_memory;
  std::memcpy(a.held, &p.play, sizeof p.play);
  if (a.block != block) {
    seek_restore(p, block);
    a.block = block;
  } else {
    std::memcpy(&p.play, a.progress, sizeof p.play);
  }
  if (seek_run(p, block, most)) {
    a.block = UINT64_MAX;
    return SeekStep::arrived;
  }
  std::memcpy(a.progress, &p.play, sizeof p.play);
  std::memcpy(&p.play, a.held, sizeof p.play);
  return SeekStep::running;
}

void seek_aside_free(SeekAside& a) {
  std::free(a.progress);
  std::free(a.held);
  a = SeekAside{};
}

SeekFacts seek_facts(const Player& p) {
  const SeekPoints& seek = p.seek;
  SeekFacts f{};
  f.points = seek.count;
  f.spacing = seek.spacing;
  f.frontier = seek.count == 0 ? 0 : seek.points[seek.count - 1].block;
  if (seek.points != nullptr) f.bytes = uint64_t{seek_points_max} * sizeof(XmSeekPoint);
  return f;
}

void seek_forget(Player& p) {
  std::free(p.seek.points);
  p.seek = SeekPoints{};
}

}  // namespace quor::xm
