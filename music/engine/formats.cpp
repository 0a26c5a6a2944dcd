// SPDX-License-Identifier: MIT
// Loading any format the player knows. A program that loads XM alone (the intro its own song)
// calls song_load_xm_memory instead and links none of the other formats' code.
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"
#include "music/engine/source.h"

namespace quor::xm {

namespace {
int32_t load_other(Player& p, const uint8_t* header) {
  if (std::memcmp(header + 44, "SCRM", 4) == 0) return load_s3m(p);
  if (std::memcmp(header, "IMPM", 4) == 0) return load_it(p);
  return load_mod(p);
}
}  // namespace

int32_t song_load_memory(Player& p, const void* data, uint32_t size) {
  return song_load_source(p, false, data, size, load_other);
}

int32_t song_load_file(Player& p, const char* path) { return song_load_source(p, true, path, 0, load_other); }

}  // namespace quor::xm
