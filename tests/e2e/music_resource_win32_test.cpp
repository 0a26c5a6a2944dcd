// The raw-data resource source in the Windows build: the song, linked into this program as an
// RCDATA resource twice (by name and by number, tests/e2e/song_resource.rc.in), loads and
// renders exactly as the built-in copy in memory does. Run under Wine by the e2e scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "music/player.h"

namespace {
std::vector<int16_t> first_blocks(int32_t count) {
  song_start();
  std::vector<int16_t> out;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t b = player.write_block.load();
    render_block();
    const int16_t* block = player.audio_ring + b * block_frames * 2;
    out.insert(out.end(), block, block + block_frames * 2);
  }
  return out;
}

const void* resource_number(uintptr_t n) { return reinterpret_cast<const void*>(n); }
}  // namespace

TEST(ResourceSource, PlaysLikeTheSongInMemory) {
  ASSERT_NE(song_load(song_xm, song_xm_size, source_memory), 0) << player.load_error;
  const std::string title = player.song_title;
  const std::vector<int16_t> from_memory = first_blocks(64);
  ASSERT_NE(std::count_if(from_memory.begin(), from_memory.end(), [](int16_t v) { return v != 0; }), 0)
      << "the song's first blocks are silent: nothing to compare";

  struct Case {
    const void* name;
    int32_t mode;
  };
  for (const Case c : {Case{"QUOR_SONG", 0}, Case{resource_number(1), 0}, Case{"QUOR_SONG", -5}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_NE(song_load(c.name, 0, c.mode), 0) << player.load_error;
    EXPECT_EQ(player.source_size, song_xm_size);
    EXPECT_EQ(std::memcmp(player.source_data, song_xm, song_xm_size), 0);
    EXPECT_EQ(player.song_title, title);
    EXPECT_TRUE(first_blocks(64) == from_memory) << "the resource renders differently";
  }
  song_unload();
}

TEST(ResourceSource, WhatIsNotThereLoadsNothing) {
  EXPECT_EQ(song_load("NO_SUCH_SONG", 0, 0), 0);
  EXPECT_EQ(std::string(player.load_error), "no such raw-data resource");
  EXPECT_EQ(song_load(resource_number(2), 0, 0), 0);
  // The module argument is 32 bits wide; a value that names no loaded module finds nothing (the
  // program's own handle lies above 4 GiB in a 64-bit process, so only 0 reaches it).
  EXPECT_EQ(song_load("QUOR_SONG", 0x40000000u, 0), 0);
  EXPECT_EQ(song_load("QUOR_SONG", 12345u, 0), 0);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
