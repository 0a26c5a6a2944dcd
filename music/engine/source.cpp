// SPDX-License-Identifier: MIT
// Where a module's bytes come from (memory or a file) and the load around
// load_module: a fresh heap, the 336-byte song header and its "Exte" test.
#include "music/engine/source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "music/engine/formats.h"
#include "music/engine/player.h"

namespace quor::xm {

namespace {
// Memory: a read past the end copies what is left and still moves the position by the whole
// request; a seek past the end stops at the end.
void memory_read(XmSource& s, void* destination, uint32_t count) {
  const uint64_t position = s.position;
  // A null pointer counts as zero bytes whatever size came with it, so the copy below is never
  // reached with null data.
  const uint64_t size = s.data == nullptr ? 0 : s.size;
  int64_t available = count;
  // The difference is signed because the position may already lie past the end. With size 10 and
  // position 8, a read of 4 copies 2 bytes and leaves the position at 12; the next read finds -2
  // available and copies nothing.
  if (position + count >= size) available = static_cast<int64_t>(size) - static_cast<int64_t>(position);
  if (available < count) s.short_read = true;
  // With nothing left to copy, the position stays where it was; only a read that delivers at least
  // one byte moves it.
  if (available <= 0) return;
  std::memcpy(destination, s.data + position, static_cast<size_t>(available));
  const uint64_t next = position + count;
  // Held at the top of the range, since a wrapped position would make later reads start again near
  // the beginning.
  s.position = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
}

uint32_t memory_seek(XmSource& s, uint32_t offset, int32_t relative) {
  // The sum wraps at 32 bits, so a step back is passed as its two's complement: position 100 plus
  // 0xFFFFFFF6 gives 90.
  uint32_t next = relative != 0 ? s.position + offset : offset;
  if (next > s.size) next = s.size;
  s.position = next;
  return next;
}

// File: reads deliver what the file has, positions are plain 32-bit offsets.
void file_read(XmSource& s, void* destination, uint32_t count) {
  std::FILE* f = s.file;
  if (f == nullptr || count == 0) return;
  // Cleared first, so that an errno left by some earlier call is not taken for this read's
  // failure.
  errno = 0;
  if (std::fread(destination, 1, count, f) < count) {
    s.short_read = true;
    // A plain end of file sets only short_read. A stream error is kept as well, the first one
    // winning, and EIO stands in when the library gave no errno.
    if (std::ferror(f) && s.error == 0) s.error = errno != 0 ? errno : EIO;
  }
}

uint32_t file_seek(XmSource& s, uint32_t offset, int32_t relative) {
  std::FILE* f = s.file;
  if (f == nullptr) return 0;
  const auto current = static_cast<uint32_t>(ftello(f));
  const uint32_t next = relative != 0 ? current + offset : offset;
  // Unlike the memory seek this does not stop at the file's end, so read_at learns of an offset
  // past it from the short read that follows.
  if (fseeko(f, static_cast<off_t>(next), SEEK_SET) != 0) return current;
  return next;
}

// Whether the source can deliver bytes.
bool source_open(XmSource& s, const void* source) {
  switch (s.kind) {
    case SourceKind::memory: s.data = static_cast<const uint8_t*>(source); return source != nullptr;
    case SourceKind::file:
      s.file = source == nullptr ? nullptr : std::fopen(static_cast<const char*>(source), "rb");
      if (s.file == nullptr) {
        s.error = source == nullptr ? ENOENT : errno;
        return false;
      }
      return true;
  }
  return false;
}

void source_close(XmSource& s) {
  // Only the file is owned here. Memory stays the caller's, and qxm_load_reader frees its bytes
  // right after the load, so a loaded song must not point into them.
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
  s.data = nullptr;
}

// The load around load_module, from the source begun; `other` tries the other formats.
int32_t load_from(Player& p, const void* source, OtherFormats other) {
  XmSource& s = p.source;
  const bool opened = source_open(s, source);
  // Zeroed because a short or unopened source leaves the rest unwritten, and the format tests
  // below read it all the same.
  uint8_t header[336] = {};
  source_read(s, header, sizeof header);
  int32_t loaded = 0;
  int32_t found = -1;
  if (std::memcmp(header, "Exte", 4) == 0) {
    loaded = load_module(p, header);
  } else if (s.error == 0 && other != nullptr && (found = other(p, header)) >= 0) {
    // A 0 from `other` means the format was recognised but its load failed, so p.error is left as
    // that load set it. A negative result goes on to the branches below, where s.error is tested
    // again in case a read failed meanwhile.
    loaded = found;
  } else if (s.error != 0) {
    std::snprintf(p.error, sizeof p.error, "%s %s", opened ? "cannot read:" : "cannot open:", std::strerror(s.error));
  } else if (other != nullptr) {
    std::snprintf(p.error, sizeof p.error, "not a module of a format the player knows (XM, MOD, S3M, IT)");
  } else {
    std::snprintf(p.error, sizeof p.error, "not an XM module");
  }
  source_close(s);
  if (loaded == 0) {
    song_unload(p);
    return 0;
  }
  p.loaded = true;
  song_start(p);
  return 1;
}

// Forgets the song and the last source, and sets up the next.
void source_begin(Player& p, SourceKind kind, uint32_t size) {
  song_unload(p);
  p.error[0] = 0;
  // A fresh record drops the last load's error, which would otherwise keep load_from from trying
  // the other formats.
  p.source = XmSource{};
  p.source.kind = kind;
  p.source.size = size;
  p.module.notes = XmModuleNotes{};
  const uint64_t set = p.heap_limit;
  // The player's own limit can only lower the cap: 0, or a value at or above xm_heap_limit, gives
  // xm_heap_limit.
  p.module.heap.cap = set != 0 && set < xm_heap_limit ? set : xm_heap_limit;
}
}  // namespace

void source_read(XmSource& s, void* destination, uint32_t count) {
  if (s.kind == SourceKind::file) {
    file_read(s, destination, count);
  } else {
    memory_read(s, destination, count);
  }
}

uint32_t source_seek(XmSource& s, uint32_t offset, int32_t relative) {
  return s.kind == SourceKind::file ? file_seek(s, offset, relative) : memory_seek(s, offset, relative);
}

int32_t song_load_source(Player& p, bool file, const void* source, uint32_t size, OtherFormats other) {
  source_begin(p, file ? SourceKind::file : SourceKind::memory, size);
  return load_from(p, source, other);
}

int32_t song_load_xm_memory(Player& p, const void* data, uint32_t size) {
  return song_load_source(p, false, data, size, nullptr);
}

void* heap_take(Player& p, uint64_t bytes) {
  void* block = xm_heap_alloc(p.module.heap, bytes);
  if (block == nullptr) {
    if (xm_heap_over_cap(p.module.heap, bytes)) {
      std::snprintf(p.error, sizeof p.error, "the module needs more than %llu MiB of memory",
                    static_cast<unsigned long long>(p.module.heap.cap >> 20));
    } else {
      std::snprintf(p.error, sizeof p.error, "out of memory");
    }
  }
  return block;
}

bool read_at(Player& p, uint32_t offset, void* destination, uint32_t count) {
  // The reads only ever set this flag, so it is cleared here to speak for this read alone.
  p.source.short_read = false;
  // A memory seek stops at the end: offset 500 in a 300-byte source returns 300, and the read is
  // refused with destination untouched.
  if (source_seek(p.source, offset, 0) != offset) {
    p.source.short_read = true;
    return false;
  }
  source_read(p.source, destination, count);
  return !p.source.short_read;
}

void copy_name_field(char* out, const uint8_t* field, int32_t size) {
  int32_t n = 0;
  // Skipped bytes close up instead of leaving gaps: 'A', 0x01, 'B', two spaces, 0, 'C' becomes
  // "AB". n never passes k, so size + 1 bytes are enough.
  for (int32_t k = 0; k < size && field[k] != 0; ++k)
    if (field[k] >= 0x20 && field[k] < 0x7F) out[n++] = static_cast<char>(field[k]);
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
}

const char* song_load_warning(const Player& p) {
  const XmModuleNotes& notes = p.module.notes;
  const bool adlib = notes.adlib_instruments != 0 || notes.adlib_channels[0] != 0;
  // Dropped channels come first, and these texts leave out any AdLib note. Every result is a
  // string literal, so the caller frees nothing.
  if (notes.channels_dropped) {
    switch (notes.cut) {
      case XmCut::none: return "its channels past the 32nd are not played";
      case XmCut::patterns: return "the file ends inside the pattern data; its channels past the 32nd are not played";
      case XmCut::instruments:
        return "the file ends inside the instruments and samples; its channels past the 32nd are not played";
    }
  }
  switch (notes.cut) {
    case XmCut::none: break;
    case XmCut::patterns:
      return adlib ? "the file ends inside the pattern data; its AdLib instruments and channels are left silent"
                   : "the file ends inside the pattern data";
    case XmCut::instruments:
      return adlib ? "the file ends inside the instruments and samples; its AdLib instruments and channels are left silent"
                   : "the file ends inside the instruments and samples";
  }
  return adlib ? "its AdLib instruments and channels are left silent" : "";
}

}  // namespace quor::xm
