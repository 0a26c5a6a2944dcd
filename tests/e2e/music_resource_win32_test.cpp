// SPDX-License-Identifier: MIT
// The raw-data resource source in the Windows build: the song, linked into this program as an
// RCDATA resource twice (by name and by number, tests/e2e/song_resource.rc.in), loads and
// renders exactly as the built-in copy in memory does. Run under Wine by the e2e scripts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "music/player.h"
#include "music/player_state.h"

namespace {
std::vector<int16_t> first_blocks(int32_t count) {
  song_start();
  std::vector<int16_t> out;
  int16_t block[block_frames * 2];
  for (int32_t k = 0; k < count; ++k) {
    render_block_into(block);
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

  // This program's own handle lies above 4 GiB in a 64-bit process: only the typed entry, whose
  // module is pointer-sized, can name it.
  const void* self = GetModuleHandleA(nullptr);
  struct Case {
    const char* what;
    int32_t (*load)(const void* self);
  };
  const Case cases[] = {
      {"by name", [](const void*) { return song_load_resource(nullptr, "QUOR_SONG"); }},
      {"by number", [](const void*) { return song_load_resource(nullptr, resource_number(1)); }},
      {"by this program's handle", [](const void* m) { return song_load_resource(m, "QUOR_SONG"); }},
      {"by mode 0", [](const void*) { return song_load("QUOR_SONG", 0, source_resource); }},
      {"by mode -5", [](const void*) { return song_load("QUOR_SONG", 0, -5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.load(self), 0) << song_load_error();
    EXPECT_EQ(player.source_size, song_xm_size);
    EXPECT_EQ(std::memcmp(player.source_data, song_xm, song_xm_size), 0);
    EXPECT_EQ(player.song_title, title);
    EXPECT_TRUE(first_blocks(64) == from_memory) << "the resource renders differently";
  }
  song_unload();
}

TEST(ResourceSource, WhatIsNotThereLoadsNothing) {
  EXPECT_EQ(song_load_resource(nullptr, "NO_SUCH_SONG"), 0);
  EXPECT_EQ(std::string(song_load_error()), "no such raw-data resource");
  EXPECT_EQ(song_load_resource(nullptr, resource_number(2)), 0);
  EXPECT_EQ(song_load_resource(nullptr, nullptr), 0);
  // A value that names no loaded module finds nothing, whichever entry carries it.
  EXPECT_EQ(song_load("QUOR_SONG", 0x40000000u, 0), 0);
  EXPECT_EQ(song_load("QUOR_SONG", 12345u, 0), 0);
  EXPECT_EQ(song_load_resource(reinterpret_cast<const void*>(uintptr_t{12345}), "QUOR_SONG"), 0);
  EXPECT_EQ(std::string(song_load_error()), "no such raw-data resource");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
