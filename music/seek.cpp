// Seek points and the dry runs between them (see music/seek.h).
#include "music/seek.h"

#include <cstring>
#include <vector>

#include "music/player.h"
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
  std::vector<int8_t> finetunes;  // in the order of SeekPoints::samples
};

struct SeekPoints {
  std::vector<SeekPoint> points;  // at blocks 0, spacing, 2 spacing, ... with none missing
  uint64_t spacing = seek_first_spacing;
  std::vector<XmSample*> samples;  // every sample of the song
};
SeekPoints seek;

void take(SeekPoint& p, uint64_t block) {
  p.block = block;
  p.song = xm_song;
  p.channels = replay;
  std::memcpy(p.voices, mixer.voices, sizeof p.voices);
  p.position = position_state;
  p.empty_finetune = empty_sample.finetune;
  p.finetunes.resize(seek.samples.size());
  for (size_t k = 0; k < seek.samples.size(); ++k) p.finetunes[k] = seek.samples[k]->finetune;
}

void put_back(const SeekPoint& p) {
  xm_song = p.song;
  replay = p.channels;
  std::memcpy(mixer.voices, p.voices, sizeof mixer.voices);
  position_state = p.position;
  empty_sample.finetune = p.empty_finetune;
  for (size_t k = 0; k < seek.samples.size(); ++k) seek.samples[k]->finetune = p.finetunes[k];
}

// The first point: the song's start state.
void begin() {
  seek.samples.clear();
  for (int32_t i = 0; i < song_instruments(); ++i) {
    const XmInstrument& in = xm_song.instruments[i];
    for (int32_t k = 0; k < in.sample_count && k < 16; ++k)
      if (in.samples[k] != nullptr) seek.samples.push_back(in.samples[k]);
  }
  seek.spacing = seek_first_spacing;
  seek.points.reserve(seek_points_max);
  song_start();
  seek.points.emplace_back();
  take(seek.points.back(), 0);
}

// Every other point goes, the spacing doubles.
void thin_out() {
  size_t kept = 0;
  for (size_t k = 0; k < seek.points.size(); k += 2) {
    if (kept != k) seek.points[kept] = std::move(seek.points[k]);
    ++kept;
  }
  seek.points.resize(kept);
  seek.spacing *= 2;
}
}  // namespace

void song_seek(uint64_t block) {
  if (seek.points.empty()) begin();
  uint64_t n = block / seek.spacing;
  if (n >= seek.points.size()) n = seek.points.size() - 1;
  const SeekPoint& from = seek.points[n];
  put_back(from);
  for (uint64_t at = from.block; at < block;) {
    skip_block();
    ++at;
    // A point is taken only at the frontier, so that the points stay evenly spaced.
    if (at % seek.spacing == 0 && at / seek.spacing == seek.points.size()) {
      if (seek.points.size() == seek_points_max) thin_out();
      if (at % seek.spacing == 0 && at / seek.spacing == seek.points.size()) {
        seek.points.emplace_back();
        take(seek.points.back(), at);
      }
    }
  }
}

namespace {
uint64_t pending_start = 0;
}  // namespace

void music_start_from(uint64_t block) { pending_start = block; }

void song_seek_to_start_block() {
  const uint64_t block = pending_start;
  pending_start = 0;
  if (block > 0) song_seek(block);
}

uint64_t song_block() { return position_state.blocks; }

SeekFacts seek_facts() {
  SeekFacts f{};
  f.points = static_cast<uint32_t>(seek.points.size());
  f.spacing = seek.spacing;
  f.frontier = seek.points.empty() ? 0 : seek.points.back().block;
  f.bytes = seek.points.capacity() * sizeof(SeekPoint) + seek.samples.capacity() * sizeof(XmSample*);
  for (const SeekPoint& p : seek.points) f.bytes += p.finetunes.capacity();
  return f;
}

void seek_forget() {
  seek.points.clear();
  seek.points.shrink_to_fit();
  seek.samples.clear();
  seek.spacing = seek_first_spacing;
}
