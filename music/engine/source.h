// SPDX-License-Identifier: MIT
// The loader's reads from the module's source.
#pragma once
#include <cstdint>

namespace quor::xm {

struct Player;
struct XmSource;

// Little-endian fields of a module's bytes.
inline uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint32_t le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// A zero-filled block of the song's heap, or null with the reason in p.error.
void* heap_take(Player& p, uint64_t bytes);
// Reads count bytes at an offset of the source; false when it ended before all of them.
bool read_at(Player& p, uint32_t offset, void* destination, uint32_t count);
// A name field of `size` bytes up to its first 0, printable characters only, trailing spaces
// trimmed, into out (size + 1 bytes).
void copy_name_field(char* out, const uint8_t* field, int32_t size);

// Copies what is there of count bytes; the rest of destination is left unchanged.
void source_read(XmSource& s, void* destination, uint32_t count);
// relative 0: to offset; 1: moved by offset. Returns the new position.
uint32_t source_seek(XmSource& s, uint32_t offset, int32_t relative);

// Tries the formats besides XM on the source's first 336 bytes (`header`; the rest from
// p.source): -1 when the bytes are none of them, else what the format's load returns.
using OtherFormats = int32_t (*)(Player& p, const uint8_t* header);
// A load from memory (source the bytes, size their count) or a file (source the path), XM and
// whatever `other` tries (null: XM alone).
int32_t song_load_source(Player& p, bool file, const void* source, uint32_t size, OtherFormats other);

// Parses the module whose first 336 bytes the caller has read into `header` and checked for
// "Exte"; the rest comes from p.source. Non-zero on success; on failure p.error says why.
int32_t load_module(Player& p, const uint8_t* header);

}  // namespace quor::xm
