/*
 * Compares the song bytes built into the program with assets/song.xm in the source tree, first by
 * size, then by content, and checks the XM signature they start with.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

TEST(SongEmbed, IsTheFileByteForByte) {
  std::ifstream in(QUOR_SOURCE_DIR "/assets/song.xm", std::ios::binary);
  ASSERT_TRUE(in) << "assets/song.xm not found";
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(song_xm_size, file.size());
  EXPECT_EQ(std::memcmp(song_xm, file.data(), file.size()), 0);
  EXPECT_EQ(std::memcmp(song_xm, "Extended Module: ", 17), 0);
}
