// SPDX-License-Identifier: MIT
// Seeking as the sound device plays: where music_start begins, and a seek while the audio thread
// renders (see music/seek.h). Apart from the seek points so that a program that never plays
// through a device does not bring the device in.
#include <atomic>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"
#include "music/seek.h"
#include "music/wave_device.h"

namespace {
uint64_t pending_start = 0;
// The block a seek asks for, plus 1; 0 when none is asked.
std::atomic<uint32_t> seek_asked{0};
}  // namespace

void music_start_from(uint64_t block) { pending_start = block; }

void song_seek_to_start_block() {
  seek_asked.store(0);
  const uint64_t block = pending_start;
  pending_start = 0;
  if (block > 0) song_seek(block);
}

void music_seek(uint64_t block) {
  seek_asked.store(block >= 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<uint32_t>(block + 1));
}

bool music_seek_pending() { return seek_asked.load() != 0; }

bool music_seek_in_ring() {
  uint32_t asked = seek_asked.load();
  if (asked == 0 || audio_output.wave_device == nullptr) return false;
  song_seek(asked - 1);
  // Where the device is once the seek is done: the block it plays and the next are left to it,
  // the rest of the ring is the new place's.
  const uint32_t playing = ring_block_at(wave_position(audio_output.wave_device));
  player.write_block.store((playing + 2) % ring_blocks);
  while (player.write_block.load() != playing) ring_render_block();
  player.audible_block.store(playing);
  // Done, unless another seek was asked meanwhile: that one comes next.
  seek_asked.compare_exchange_strong(asked, 0);
  return true;
}

