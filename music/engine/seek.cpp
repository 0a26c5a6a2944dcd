// SPDX-License-Identifier: MIT
// Seek points and the dry runs between them (see music/seek.h).
#include "music/engine/seek.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "music/engine/player.h"

namespace quor::xm {

namespace {
// A point, packed: its block, the sequencer up to its channels, the channels the module plays,
// the finetunes of its samples, the voices of those channels (each channel's own and its twin's),
// the position record's state. What a point leaves out never moves from the song's start state.
struct PointShape {
  size_t header;     // the sequencer's fields before its channels
  size_t channels;   // played
  size_t finetunes;  // sample numbers 0..sample_count
};

constexpr size_t block_bytes = sizeof(uint64_t);

PointShape shape_of(const Player& p) {
  const XmModule& m = p.module;
  PointShape s{};
  s.header = offsetof(XmSequencer, channels);
  s.channels = static_cast<size_t>(m.channel_count < 0 ? 0 : m.channel_count > xm_max_channels ? xm_max_channels : m.channel_count);
  const int32_t numbers = m.sample_count + 1;
  s.finetunes = static_cast<size_t>(numbers < 1 ? 1 : numbers > xm_max_samples ? xm_max_samples : numbers);
  return s;
}

uint32_t bytes_of(const PointShape& s) {
  return static_cast<uint32_t>(block_bytes + s.header + s.channels * sizeof(XmChannel) + s.finetunes +
                               2 * s.channels * sizeof(XmVoice) + sizeof(PositionState));
}

// The voices a channel count uses: channel k's voice k and its twin k + 32.
static_assert(mixer_voices == 2 * xm_max_channels);

void pack(const Player& p, const PointShape& s, uint8_t* to) {
  const XmPlayback& play = p.play;
  const uint64_t block = song_block(p);
  std::memcpy(to, &block, block_bytes);
  to += block_bytes;
  std::memcpy(to, &play.seq, s.header);
  to += s.header;
  std::memcpy(to, play.seq.channels, s.channels * sizeof(XmChannel));
  to += s.channels * sizeof(XmChannel);
  std::memcpy(to, play.seq.finetunes, s.finetunes);
  to += s.finetunes;
  std::memcpy(to, play.voices, s.channels * sizeof(XmVoice));
  to += s.channels * sizeof(XmVoice);
  std::memcpy(to, play.voices + xm_max_channels, s.channels * sizeof(XmVoice));
  to += s.channels * sizeof(XmVoice);
  std::memcpy(to, &play.position, sizeof(PositionState));
}

// Into the player the point was taken in (the channels' voice pointers point into its record).
void unpack(Player& p, const PointShape& s, const uint8_t* from) {
  song_start(p);
  XmPlayback& play = p.play;
  from += block_bytes;
  std::memcpy(&play.seq, from, s.header);
  from += s.header;
  std::memcpy(play.seq.channels, from, s.channels * sizeof(XmChannel));
  from += s.channels * sizeof(XmChannel);
  std::memcpy(play.seq.finetunes, from, s.finetunes);
  from += s.finetunes;
  std::memcpy(play.voices, from, s.channels * sizeof(XmVoice));
  from += s.channels * sizeof(XmVoice);
  std::memcpy(play.voices + xm_max_channels, from, s.channels * sizeof(XmVoice));
  from += s.channels * sizeof(XmVoice);
  std::memcpy(&play.position, from, sizeof(PositionState));
}

uint8_t* point_at(const SeekPoints& seek, uint32_t n) { return seek.points + size_t{n} * seek.point_bytes; }

// The player's state as the next point, the memory grown for it when full. False when there is
// no memory: the points taken so far stay, and none is taken after them.
bool take(Player& p) {
  SeekPoints& seek = p.seek;
  if (seek.unavailable) return false;
  const PointShape s = shape_of(p);
  if (seek.point_bytes == 0) seek.point_bytes = bytes_of(s);
  if (seek.count == seek.room) {
    const uint32_t room = seek.room == 0 ? 16 : seek.room * 2;
    auto* grown = static_cast<uint8_t*>(std::realloc(seek.points, size_t{room} * seek.point_bytes));
    if (grown == nullptr) {
      seek.unavailable = true;
      return false;
    }
    seek.points = grown;
    seek.room = room;
  }
  pack(p, s, point_at(seek, seek.count));
  ++seek.count;
  return true;
}
}  // namespace

void seek_note_block(Player& p) {
  SeekPoints& seek = p.seek;
  const uint64_t at = song_block(p);
  // A point is taken only at the frontier, so that the points stay evenly spaced.
  if (seek.count != 0 && at % seek_spacing == 0 && at / seek_spacing == seek.count) take(p);
}

void seek_restore(Player& p, uint64_t block) {
  SeekPoints& seek = p.seek;
  if (seek.count == 0) {
    song_start(p);
    // Without a first point, still exact, only slower.
    take(p);
    return;
  }
  uint64_t n = block / seek_spacing;
  if (n >= seek.count) n = seek.count - 1;
  unpack(p, shape_of(p), point_at(seek, static_cast<uint32_t>(n)));
}

bool seek_run(Player& p, uint64_t block, uint64_t most) {
  for (uint64_t at = song_block(p); at < block; --most) {
    if (most == 0) return false;
    skip_block(p);
    ++at;
    seek_note_block(p);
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
  f.spacing = seek_spacing;
  if (seek.count != 0) std::memcpy(&f.frontier, point_at(seek, seek.count - 1), block_bytes);
  f.bytes = uint64_t{seek.room} * seek.point_bytes;
  f.point_bytes = seek.point_bytes;
  return f;
}

void seek_forget(Player& p) {
  std::free(p.seek.points);
  p.seek = SeekPoints{};
}

}  // namespace quor::xm
