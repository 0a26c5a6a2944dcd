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
#include "core/platform.h"
#include "music/device/output.h"
#include "music/engine/player.h"

using namespace quor::xm;

namespace {
// Too large for the stack.
Player player;

std::vector<int16_t> first_blocks(int32_t count) {
  song_start(player);
  std::vector<int16_t> out;
  static int16_t block[block_frames * 2];
  for (int32_t k = 0; k < count; ++k) {
    render_block(player, block);
    out.insert(out.end(), block, block + block_frames * 2);
  }
  return out;
}

const void* resource_number(uintptr_t n) { return reinterpret_cast<const void*>(n); }
}  // namespace

TEST(ResourceSource, PlaysLikeTheSongInMemory) {
  ASSERT_NE(song_load_memory(player, song_xm, song_xm_size), 0) << player.error;
  const std::string title = player.module.title;
  const std::vector<int16_t> from_memory = first_blocks(64);
  ASSERT_NE(std::count_if(from_memory.begin(), from_memory.end(), [](int16_t v) { return v != 0; }), 0)
      << "the song's first blocks are silent: nothing to compare";

  // This program's own handle lies above 4 GiB in a 64-bit process.
  const void* self = GetModuleHandleA(nullptr);
  struct Case {
    const char* what;
    const void* module;
    const void* name;
  };
  const Case cases[] = {
      {"by name", nullptr, "QUOR_SONG"},
      {"by number", nullptr, resource_number(1)},
      {"by this program's handle", self, "QUOR_SONG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t size = 0;
    const void* found = platform_resource_find(c.module, c.name, &size);
    ASSERT_EQ(size, song_xm_size);
    EXPECT_EQ(std::memcmp(found, song_xm, song_xm_size), 0);
    ASSERT_NE(song_load_resource(player, c.module, c.name), 0) << player.error;
    EXPECT_EQ(player.source.size, song_xm_size);
    EXPECT_EQ(player.module.title, title);
    EXPECT_TRUE(first_blocks(64) == from_memory) << "the resource renders differently";
  }
  song_unload(player);
}

TEST(ResourceSource, WhatIsNotThereLoadsNothing) {
  EXPECT_EQ(song_load_resource(player, nullptr, "NO_SUCH_SONG"), 0);
  EXPECT_EQ(std::string(player.error), "no such raw-data resource");
  EXPECT_EQ(song_load_resource(player, nullptr, resource_number(2)), 0);
  EXPECT_EQ(song_load_resource(player, nullptr, nullptr), 0);
  // A value that names no loaded module finds nothing.
  EXPECT_EQ(song_load_resource(player, reinterpret_cast<const void*>(uintptr_t{0x40000000}), "QUOR_SONG"), 0);
  EXPECT_EQ(song_load_resource(player, reinterpret_cast<const void*>(uintptr_t{12345}), "QUOR_SONG"), 0);
  EXPECT_EQ(std::string(player.error), "no such raw-data resource");
  EXPECT_FALSE(player.loaded);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
