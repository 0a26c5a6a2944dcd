// SPDX-License-Identifier: MIT
#include "tools/terminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// The entry's header: six 16-bit little-endian numbers.
constexpr uint32_t magic_legacy = 0432;     // numbers of 16 bits
constexpr uint32_t magic_extended = 01036;  // numbers of 32 bits
// Indexes of the string capabilities in the standard order.
constexpr uint32_t clear_screen_index = 5;
constexpr uint32_t cursor_address_index = 10;
constexpr uint32_t enter_reverse_mode_index = 34;
// Entries are a few kilobytes; anything much larger is not one.
constexpr long largest_entry = 1 << 16;

uint32_t u16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}

std::vector<unsigned char> read_file(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > static_cast<size_t>(largest_entry)) {
      bytes.clear();
      break;
    }
  }
  std::fclose(f);
  return bytes;
}
}  // namespace

TerminfoEntry terminfo_parse(const std::vector<unsigned char>& b) {
  TerminfoEntry e;
  if (b.size() < 12) return e;
  const uint32_t magic = u16(b, 0);
  if (magic != magic_legacy && magic != magic_extended) return e;
  const size_t names = u16(b, 2), bools = u16(b, 4), numbers = u16(b, 6), strings = u16(b, 8), table = u16(b, 10);
  // Counts of 0xFFFF and more are not sizes.
  if (names >= 0x8000 || bools >= 0x8000 || numbers >= 0x8000 || strings >= 0x8000 || table >= 0x8000) return e;
  size_t at = 12 + names + bools;
  at += at % 2;  // the numbers begin on an even byte
  at += numbers * (magic == magic_extended ? 4 : 2);
  const size_t offsets = at;
  const size_t text = offsets + strings * 2;
  if (text + table > b.size()) return e;
  // A capability's text runs from its offset in the table to a NUL inside the table; absent (-1)
  // or cancelled (-2) capabilities, and offsets outside the table, give "".
  const auto string_at = [&](uint32_t index) -> std::string {
    if (index >= strings) return {};
    const uint32_t off = u16(b, offsets + index * 2);
    if (off >= table) return {};
    std::string s;
    for (size_t k = text + off; k < text + table; ++k) {
      if (b[k] == 0) return s;
      s += static_cast<char>(b[k]);
    }
    return {};  // no NUL before the table's end
  };
  e.valid = true;
  e.clear_screen = string_at(clear_screen_index);
  e.cursor_address = string_at(cursor_address_index);
  e.enter_reverse_mode = string_at(enter_reverse_mode_index);
  return e;
}

std::vector<std::string> terminfo_dirs() {
  static const char* const system[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> dirs;
  const auto add_system = [&] {
    for (const char* s : system) dirs.emplace_back(s);
  };
  if (const char* t = std::getenv("TERMINFO"); t != nullptr && *t != 0) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    dirs.push_back(std::string(home) + "/.terminfo");
  bool system_added = false;
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string part;
    for (const char* c = list;; ++c) {
      if (*c == ':' || *c == 0) {
        if (part.empty()) {
          add_system();
          system_added = true;
        } else {
          dirs.push_back(part);
        }
        part.clear();
        if (*c == 0) break;
      } else {
        part += *c;
      }
    }
  }
  if (!system_added) add_system();
  return dirs;
}

TerminfoEntry terminfo_find(const std::string& name, const std::vector<std::string>& dirs) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      const std::vector<unsigned char> bytes = read_file(dir + "/" + sub + "/" + name);
      if (bytes.empty()) continue;
      TerminfoEntry e = terminfo_parse(bytes);
      if (e.valid) return e;
    }
  }
  return {};
}

bool terminfo_draws_screen(const TerminfoEntry& e) {
  // ESC [ or the one-byte CSI: the screen's cursor moves are written in that form.
  const auto ansi = [](const std::string& s) {
    return (s.size() >= 2 && s[0] == '\033' && s[1] == '[') || (!s.empty() && static_cast<unsigned char>(s[0]) == 0x9B);
  };
  return e.valid && ansi(e.cursor_address) && !e.clear_screen.empty() && !e.enter_reverse_mode.empty();
}

bool terminal_draws_screen(const char* term) {
  if (term == nullptr || *term == 0) return false;
  return terminfo_draws_screen(terminfo_find(term, terminfo_dirs()));
}
