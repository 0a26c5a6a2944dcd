// SPDX-License-Identifier: MIT
#include "fuzz_player.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music/mixer.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/replay.h"
#include "music/song.h"

namespace {
// Copies to assign from: the records are too large for temporaries on the stack.
const PlayerState start_player{};
const MixerState start_mixer{};

[[noreturn]] void disagree(const char* what, const char* detail) {
  std::fprintf(stderr, "quor fuzz: %s: %s\n", what, detail);
  std::fflush(stderr);
  std::abort();
}
}  // namespace

// The unload comes first, while the records still describe the loaded song; the assignments after
// it overwrite them.
void player_fresh() {
  song_unload();
  xm_song = XmSong{};
  replay = ReplayState{};
  mixer = start_mixer;
  player = start_player;
  // The limit's own path is the same at any size; a lower one keeps each run quick.
  player.heap_limit = uint64_t{8} << 20;
  mixer_use_level(MixLevel::avx2);
}

// A refused module leaves samples and info empty but keeps its error, so two refusals can still be
// compared. A loaded song stays loaded on return, ready for song_start or more song_render.
Rendered song_play(const uint8_t* data, size_t size, int32_t blocks) {
  Rendered r;
  r.loaded = song_load(data, static_cast<uint32_t>(size), source_memory);
  r.error = player.load_error;
  if (r.loaded != 0) {
    song_start();
    song_render(r, blocks);
  }
  return r;
}

void song_render(Rendered& r, int32_t blocks) {
  constexpr int32_t values = block_frames * 2;
  for (int32_t k = 0; k < blocks; ++k) {
    // Taken before the render, so a change to write_block during it cannot shift the slot read
    // below.
    const uint32_t slot = player.write_block.load() % ring_blocks;
    int16_t block[values];
    render_block_into(block);
    r.samples.insert(r.samples.end(), block, block + values);
    r.info.push_back(player.block_info[slot].time.load());
    // Levels are read one slot past the time: from slot 0, time comes from 0 and levels from 1,
    // and the last slot wraps to 0.
    r.info.push_back(player.block_info[(slot + 1) % ring_blocks].levels.load());
  }
}

void expect_same(const Rendered& want, const Rendered& got, const char* what) {
  char detail[160];
  if (want.loaded != got.loaded || want.error != got.error) {
    std::snprintf(detail, sizeof detail, "load %d \"%s\", then %d \"%s\"", want.loaded, want.error.c_str(),
                  got.loaded, got.error.c_str());
    disagree(what, detail);
  }
  // Equal sizes keep the loops below in range. Info needs no check of its own, as song_render adds
  // two info values for each block of samples.
  if (want.samples.size() != got.samples.size()) {
    std::snprintf(detail, sizeof detail, "%zu values, then %zu", want.samples.size(), got.samples.size());
    disagree(what, detail);
  }
  for (size_t k = 0; k < want.samples.size(); ++k) {
    if (want.samples[k] != got.samples[k]) {
      // With 1024-frame blocks, k = 2051 is block 1, frame 1, right.
      std::snprintf(detail, sizeof detail, "block %zu, frame %zu, %s: %d, then %d", k / (2 * block_frames),
                    k / 2 % block_frames, k % 2 == 0 ? "left" : "right", want.samples[k], got.samples[k]);
      disagree(what, detail);
    }
  }
  for (size_t k = 0; k < want.info.size(); ++k) {
    if (want.info[k] != got.info[k]) {
      std::snprintf(detail, sizeof detail, "block %zu, %s: 0x%08x, then 0x%08x", k / 2, k % 2 == 0 ? "time" : "levels",
                    want.info[k], got.info[k]);
      disagree(what, detail);
    }
  }
}
