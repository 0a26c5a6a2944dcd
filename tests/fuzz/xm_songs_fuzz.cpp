// SPDX-License-Identifier: MIT
// Two modules A and B (the input cut where a second module header begins; without one, the
// input twice): B loaded after A has played gives exactly the blocks B gives loaded fresh, and
// song_start after playing gives those first blocks again, and a seek (the song run dry to a
// block) gives the blocks from there. Nothing of one song may carry over into the next, nor of a
// song's own playing into its restart.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_player.h"
#include "music/engine/player.h"
#include "music/engine/seek.h"

using namespace quor::xm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  static const char magic[] = "Extended Module: ";
  const uint8_t* end = data + size;
  const uint8_t* cut = size > 1 ? std::search(data + 1, end, magic, magic + sizeof magic - 1) : end;
  const uint8_t* a = data;
  const size_t a_size = static_cast<size_t>(cut - data);
  const uint8_t* b = cut == end ? data : cut;
  const size_t b_size = cut == end ? size : static_cast<size_t>(end - cut);

  const Rendered fresh = song_play(player_fresh(), b, b_size, fuzz_blocks);

  Player& p = player_fresh();
  song_play(p, a, a_size, fuzz_blocks);
  Rendered after = song_play(p, b, b_size, fuzz_blocks);
  expect_same(fresh, after, "loaded after another song");

  if (after.loaded != 0) {
    song_start(p);
    Rendered again = after;
    again.samples.clear();
    again.info.clear();
    song_render(p, again, fuzz_blocks);
    expect_same(fresh, again, "started again");

    // A block that the input picks: the blocks from there, after running dry to it.
    const int32_t at = 1 + static_cast<int32_t>(size % (fuzz_blocks - 1));
    song_seek(p, static_cast<uint64_t>(at));
    Rendered tail = after;
    tail.samples.clear();
    tail.info.clear();
    song_render(p, tail, fuzz_blocks - at);
    Rendered want = fresh;
    want.samples.erase(want.samples.begin(), want.samples.begin() + static_cast<ptrdiff_t>(at) * block_frames * 2);
    want.info.erase(want.info.begin(), want.info.begin() + static_cast<ptrdiff_t>(at) * 2);
    expect_same(want, tail, "after a seek");
  }
  player_fresh();
  return 0;
}
