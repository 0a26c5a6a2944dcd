// SPDX-License-Identifier: MIT
#include "tools/xm_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quor-xm.h"

namespace {
std::string reason(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads fd to its end into a fresh in-memory file. Input that does not begin as a module does is
// read no further: the loader looks at nothing past its first bytes then, so an endless stream
// of anything else is refused at once, as the same bytes in a file would be.
std::string copy_whole(int fd, ModuleInput& in, const volatile std::sig_atomic_t* stop) {
  int copy = memfd_create("quor-module", MFD_CLOEXEC);
  if (copy < 0) {
    // No memfd here: an unnamed temporary file serves as well.
    std::FILE* t = std::tmpfile();
    if (t == nullptr) return reason("cannot read", errno);
    copy = dup(fileno(t));
    std::fclose(t);
    if (copy < 0) return reason("cannot read", errno);
  }
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR && (stop == nullptr || *stop == 0)) continue;
    if (n < 0 && errno == EINTR) {
      close(copy);
      return "interrupted";
    }
    if (n < 0) {
      const int e = errno;
      close(copy);
      return reason("cannot read", e);
    }
    if (n == 0) break;
    const uint64_t before = total;
    total += static_cast<uint64_t>(n);
    if (total > module_input_cap) {
      close(copy);
      return "more than 256 MiB of input";
    }
    if (!write_all(copy, buffer.data(), static_cast<size_t>(n))) {
      const int e = errno;
      close(copy);
      return reason("cannot read", e);
    }
    if (before < 4 && total >= 4) {
      unsigned char head[4] = {};
      if (pread(copy, head, 4, 0) != 4 || std::memcmp(head, "Exte", 4) != 0) break;
    }
  }
  in.memory_fd = copy;
  in.path = "/proc/self/fd/" + std::to_string(copy);
  in.size = total;
  in.size_known = true;
  return {};
}
}  // namespace

std::string module_input_open(const std::string& name, ModuleInput& in, const volatile std::sig_atomic_t* stop) {
  module_input_close(in);
  in.shown = name == "-" ? "standard input" : name;
  in.path = name;
  in.size = 0;
  in.size_known = false;
  if (name == "-") return copy_whole(STDIN_FILENO, in, stop);

  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // A name that does not open is left to the file source, which says why in its own words.
  if (fd < 0) return {};
  struct stat st {};
  std::string err;
  if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    in.size = static_cast<uint64_t>(st.st_size);
    in.size_known = S_ISREG(st.st_mode);
  } else if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
    err = copy_whole(fd, in, stop);
  }
  close(fd);
  return err;
}

void module_input_close(ModuleInput& in) {
  if (in.memory_fd >= 0) close(in.memory_fd);
  in.memory_fd = -1;
}

int module_input_load(qxm_player* player, const ModuleInput& in) { return qxm_load_file(player, in.path.c_str()); }
