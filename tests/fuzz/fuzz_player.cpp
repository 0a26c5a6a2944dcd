// SPDX-License-Identifier: MIT
#include "fuzz_player.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "music/engine/mixer.h"
#include "music/engine/player.h"

using namespace quor::xm;

namespace {
// Too large for the stack; made anew in place.
Player player;

// Flushes first because abort need not write out buffered streams, and the message would be lost.
[[noreturn]] void disagree(const char* what, const char* detail) {
  std::fprintf(stderr, "quor fuzz: %s: %s\n", what, detail);
  std::fflush(stderr);
  std::abort();
}
}  // namespace

// Returns the same static object each time, so a call also resets the player behind any reference
// handed out earlier; results must already be copied into a Rendered.
Player& player_fresh() {
  // The heap and the seek points are freed before the record is made anew.
  song_unload(player);
  std::destroy_at(&player);
  std::construct_at(&player);
  // The limit's own path is the same at any size; a lower one keeps each run quick.
  player.heap_limit = uint64_t{8} << 20;
  mixer_use_level(player, MixLevel::avx2);
  return player;
}

// A failed load leaves samples and info empty, so only its result and error text are compared.
Rendered song_play(Player& p, const uint8_t* data, size_t size, int32_t blocks) {
  Rendered r;
  r.loaded = song_load_memory(p, data, static_cast<uint32_t>(size));
  r.error = p.error;
  if (r.loaded != 0) song_render(p, r, blocks);
  return r;
}

void song_render(Player& p, Rendered& r, int32_t blocks) {
  constexpr int32_t values = block_frames * 2;
  for (int32_t k = 0; k < blocks; ++k) {
    int16_t block[values];
    const uint32_t levels = render_block(p, block);
    // Each block appends 2 * block_frames values here and two words to info, time at even indexes
    // and levels at odd ones; expect_same decodes positions by this layout.
    r.samples.insert(r.samples.end(), block, block + values);
    r.info.push_back(static_cast<uint32_t>(p.play.seq.elapsed_ms));
    r.info.push_back(levels);
  }
}

void expect_same(const Rendered& want, const Rendered& got, const char* what) {
  char detail[160];
  if (want.loaded != got.loaded || want.error != got.error) {
    std::snprintf(detail, sizeof detail, "load %d \"%s\", then %d \"%s\"", want.loaded, want.error.c_str(),
                  got.loaded, got.error.c_str());
    disagree(what, detail);
  }
  // Equal lengths keep the loops below within got; info's length follows, as song_render grows
  // both together.
  if (want.samples.size() != got.samples.size()) {
    std::snprintf(detail, sizeof detail, "%zu values, then %zu", want.samples.size(), got.samples.size());
    disagree(what, detail);
  }
  for (size_t k = 0; k < want.samples.size(); ++k) {
    if (want.samples[k] != got.samples[k]) {
      // With 1024 frames a block, k = 2051 is block 1, frame 1, right.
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
