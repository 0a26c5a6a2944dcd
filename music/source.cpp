// SPDX-License-Identifier: MIT
// Where a module's bytes come from (memory, a file, a raw-data resource) and the load around
// load_module: a fresh heap, the 336-byte song header and its "Exte" test.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/platform.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/song.h"

namespace {
// Memory: a read past the end copies what is left and still moves the position by the whole
// request; a seek past the end stops at the end.
int32_t memory_open(const void* source) {
  player.source_data = static_cast<const uint8_t*>(source);
  return source != nullptr;
}

void memory_read(void* destination, uint32_t count) {
  const uint64_t position = player.source_position;
  const uint64_t size = player.source_data == nullptr ? 0 : player.source_size;
  int64_t available = count;
  if (position + count >= size) available = static_cast<int64_t>(size) - static_cast<int64_t>(position);
  if (available < count) player.source_short = true;
  if (available <= 0) return;
  std::memcpy(destination, player.source_data + position, static_cast<size_t>(available));
  const uint64_t next = position + count;
  player.source_position = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

uint32_t memory_seek(uint32_t offset, int32_t relative) {
  uint32_t next = relative != 0 ? player.source_position + offset : offset;
  if (next > player.source_size) next = player.source_size;
  player.source_position = next;
  return next;
}

void memory_close() {}

// File: reads deliver what the file has, positions are plain 32-bit offsets.
int32_t file_open(const void* source) {
  player.source_file = source == nullptr ? nullptr : std::fopen(static_cast<const char*>(source), "rb");
  if (player.source_file == nullptr) {
    player.source_error = source == nullptr ? ENOENT : errno;
    return 0;
  }
  return 1;
}

void file_read(void* destination, uint32_t count) {
  std::FILE* f = player.source_file;
  if (f == nullptr || count == 0) return;
  errno = 0;
  if (std::fread(destination, 1, count, f) < count) {
    player.source_short = true;
    if (std::ferror(f) && player.source_error == 0) player.source_error = errno != 0 ? errno : EIO;
  }
}

uint32_t file_seek(uint32_t offset, int32_t relative) {
  std::FILE* f = player.source_file;
  if (f == nullptr) return 0;
  const auto current = static_cast<uint32_t>(ftello(f));
  const uint32_t next = relative != 0 ? current + offset : offset;
  if (fseeko(f, static_cast<off_t>(next), SEEK_SET) != 0) return current;
  return next;
}

void file_close() {
  if (player.source_file != nullptr) std::fclose(player.source_file);
  player.source_file = nullptr;
}

// Raw-data resources live in a Windows program file, and the resource's bytes are then read like
// memory. Elsewhere none are found.
int32_t resource_open(const void* source) {
  uint32_t size = 0;
  player.source_data = static_cast<const uint8_t*>(platform_resource_find(player.source_module, source, &size));
  player.source_size = size;
  return player.source_data != nullptr;
}

constexpr SourceOps memory_ops{memory_open, memory_read, memory_seek, memory_close};
constexpr SourceOps file_ops{file_open, file_read, file_seek, file_close};
constexpr SourceOps resource_ops{resource_open, memory_read, memory_seek, memory_close};
}  // namespace

void source_select(int32_t mode) {
  if (mode <= source_resource) {
    player.source_ops = resource_ops;
  } else if (mode == source_memory) {
    player.source_ops = memory_ops;
  } else {
    player.source_ops = file_ops;
  }
}

namespace {
// The load around load_module, from the source whose reader source_select chose.
int32_t load_selected(const void* source) {
  if (xm_heap_create() == 0) {
    std::snprintf(player.load_error, sizeof player.load_error, "out of memory");
    return 0;
  }

  const int32_t opened = source_open(source);
  uint8_t header[336] = {};
  source_read(header, sizeof header);
  int32_t loaded = 0;
  if (std::memcmp(header, "Exte", 4) == 0) {
    loaded = load_module(header);
  } else if (player.source_ops.open == resource_open) {
    std::snprintf(player.load_error, sizeof player.load_error, "no such raw-data resource");
  } else if (player.source_error != 0) {
    std::snprintf(player.load_error, sizeof player.load_error, "%s %s",
                  opened ? "cannot read:" : "cannot open:", std::strerror(player.source_error));
  } else {
    std::snprintf(player.load_error, sizeof player.load_error, "not an XM module");
  }
  source_close();
  if (loaded == 0) song_unload();
  return loaded;
}

// Forgets the song and the last source, and picks the reader for the next.
void source_begin(int32_t mode, uint32_t size, const void* module) {
  song_unload();
  player.load_error[0] = 0;
  player.source_size = size;
  player.source_module = module;
  player.source_position = 0;
  player.source_error = 0;
  player.source_short = false;
  xm_notes = XmModuleNotes{};
  source_select(mode);
}
}  // namespace

int32_t song_load_memory(const void* data, uint32_t size) {
  source_begin(source_memory, size, nullptr);
  return load_selected(data);
}

int32_t song_load_file(const char* path) {
  source_begin(source_file, 0, nullptr);
  return load_selected(path);
}

int32_t song_load_resource(const void* module, const void* name) {
  source_begin(source_resource, 0, module);
  return load_selected(name);
}

int32_t song_load(const void* source, uint32_t size, int32_t mode) {
  if (mode <= source_resource) return song_load_resource(reinterpret_cast<const void*>(uintptr_t{size}), source);
  if (mode == source_memory) return song_load_memory(source, size);
  return song_load_file(static_cast<const char*>(source));
}

const char* song_load_error() { return player.load_error; }

const char* song_load_warning() {
  switch (xm_notes.cut) {
    case XmCut::none: break;
    case XmCut::patterns: return "the file ends inside the pattern data";
    case XmCut::instruments: return "the file ends inside the instruments and samples";
  }
  return "";
}
