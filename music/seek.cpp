// SPDX-License-Identifier: MIT
// Seek points and the dry runs between them (see music/seek.h).
#include "music/seek.h"

#include <cstdlib>
#include <cstring>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"
#include "music/position.h"

namespace {
// Everything a block's sound depends on besides the module itself and the volume. The voices'
// and channels' pointers point into the module's heap and the player's own records, which stay
// where they are while the song is loaded.
struct SeekPoint {
  uint64_t block;
  XmSong song;
  ReplayState channels;
  XmVoice voices[mixer_voices];
  PositionState position;
  int8_t empty_finetune;
  int8_t* finetunes;  // one per sample of SeekPoints::samples, in its share of the pool
};

// Plain C allocations, taken once at the first seek: nothing here may bring in the C++ runtime's
// exception machinery (the Windows intro links the player whole and stays small).
struct SeekPoints {
  SeekPoint* points;  // at blocks 0, spacing, 2 spacing, ... with none missing
  uint32_t count;
  uint64_t spacing;
  XmSample** samples;  // every sample of the song
  uint32_t sample_count;
  int8_t* finetune_pool;  // seek_points_max shares of sample_count
  bool unavailable;       // the memory was not there: every seek runs dry from the start
};
SeekPoints seek{nullptr, 0, seek_first_spacing, nullptr, 0, nullptr, false};

void take(SeekPoint& p, uint64_t block) {
  p.block = block;
  p.song = xm_song;
  p.channels = replay;
  std::memcpy(p.voices, mixer.voices, sizeof p.voices);
  p.position = position_state;
  p.empty_finetune = empty_sample.finetune;
  for (uint32_t k = 0; k < seek.sample_count; ++k) p.finetunes[k] = seek.samples[k]->finetune;
}

void put_back(const SeekPoint& p) {
  xm_song = p.song;
  replay = p.channels;
  std::memcpy(mixer.voices, p.voices, sizeof mixer.voices);
  position_state = p.position;
  empty_sample.finetune = p.empty_finetune;
  for (uint32_t k = 0; k < seek.sample_count; ++k) seek.samples[k]->finetune = p.finetunes[k];
}

// The point at slot n, its finetunes in their share of the pool.
SeekPoint& slot(uint32_t n) {
  SeekPoint& p = seek.points[n];
  p.finetunes = seek.finetune_pool + static_cast<size_t>(n) * seek.sample_count;
  return p;
}

// The memory, and the first point: the song's start state. False when there is no memory.
bool begin() {
  uint32_t samples = 0;
  for (int32_t i = 0; i < song_instruments(); ++i)
    for (int32_t k = 0; k < xm_song.instruments[i].sample_count && k < 16; ++k)
      if (xm_song.instruments[i].samples[k] != nullptr) ++samples;
  seek.points = static_cast<SeekPoint*>(std::calloc(seek_points_max, sizeof(SeekPoint)));
  seek.samples = static_cast<XmSample**>(std::calloc(samples + 1, sizeof(XmSample*)));
  seek.finetune_pool = static_cast<int8_t*>(std::calloc(static_cast<size_t>(seek_points_max) * samples + 1, 1));
  if (seek.points == nullptr || seek.samples == nullptr || seek.finetune_pool == nullptr) {
    seek_forget();
    seek.unavailable = true;
    return false;
  }
  seek.sample_count = 0;
  for (int32_t i = 0; i < song_instruments(); ++i)
    for (int32_t k = 0; k < xm_song.instruments[i].sample_count && k < 16; ++k)
      if (xm_song.instruments[i].samples[k] != nullptr) seek.samples[seek.sample_count++] = xm_song.instruments[i].samples[k];
  seek.spacing = seek_first_spacing;
  song_start();
  take(slot(0), 0);
  seek.count = 1;
  return true;
}

// Every other point goes, the spacing doubles.
void thin_out() {
  uint32_t kept = 0;
  for (uint32_t k = 0; k < seek.count; k += 2) {
    if (kept != k) {
      SeekPoint& to = slot(kept);
      int8_t* finetunes = to.finetunes;
      const SeekPoint& from = slot(k);
      std::memcpy(finetunes, from.finetunes, seek.sample_count);
      to = from;
      to.finetunes = finetunes;
    }
    ++kept;
  }
  seek.count = kept;
  seek.spacing *= 2;
}
}  // namespace

void song_seek(uint64_t block) {
  if (seek.count == 0 && (seek.unavailable || !begin())) {
    // No points: still exact, only slower.
    song_start();
    for (uint64_t at = 0; at < block; ++at) skip_block();
    return;
  }
  uint64_t n = block / seek.spacing;
  if (n >= seek.count) n = seek.count - 1;
  const SeekPoint& from = slot(static_cast<uint32_t>(n));
  put_back(from);
  for (uint64_t at = from.block; at < block;) {
    skip_block();
    ++at;
    // A point is taken only at the frontier, so that the points stay evenly spaced.
    if (at % seek.spacing == 0 && at / seek.spacing == seek.count) {
      if (seek.count == seek_points_max) thin_out();
      if (at % seek.spacing == 0 && at / seek.spacing == seek.count) take(slot(seek.count++), at);
    }
  }
}

uint64_t song_block() { return position_state.blocks; }

SeekFacts seek_facts() {
  SeekFacts f{};
  f.points = seek.count;
  f.spacing = seek.spacing;
  f.frontier = seek.count == 0 ? 0 : seek.points[seek.count - 1].block;
  if (seek.points != nullptr) {
    f.bytes = uint64_t{seek_points_max} * sizeof(SeekPoint) + (uint64_t{seek.sample_count} + 1) * sizeof(XmSample*) +
              uint64_t{seek_points_max} * seek.sample_count + 1;
  }
  return f;
}

void seek_forget() {
  std::free(seek.points);
  std::free(seek.samples);
  std::free(seek.finetune_pool);
  seek = SeekPoints{nullptr, 0, seek_first_spacing, nullptr, 0, nullptr, false};
}
