// SPDX-License-Identifier: MIT
#include "tools/out_file.h"

#include "tools/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {
// Temporary files alive now, for the signal handler: fixed storage, no allocation there.
constexpr int max_temps = 8;
char temp_names[max_temps][4096];
volatile std::sig_atomic_t temp_used[max_temps];

void remove_temps_and_die(int sig) {
  for (int k = 0; k < max_temps; ++k)
    if (temp_used[k] != 0) unlink(temp_names[k]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void catch_signals_once() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the program ignores or handles itself is left to it.
    if (old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temps_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symlinks from path to the name that is finally written. through_proc is set when a
// link in the chain lives under /proc (as /dev/stdout and /dev/fd/N do): such a link names an
// open descriptor, not a file in a folder, and must be written through, not renamed over.
int resolve_links(const std::string& path, std::string& out, bool& through_proc) {
  std::string p = path;
  through_proc = false;
  for (int depth = 0; depth < 40; ++depth) {
    if (p.starts_with("/proc/")) through_proc = true;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = p;
      return 0;
    }
    char link[4096];
    const ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
    if (n < 0) return errno;
    link[n] = 0;
    p = link[0] == '/' ? std::string(link) : folder_of(p) + "/" + link;
  }
  return ELOOP;
}

std::string reason(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }
}  // namespace

std::string OutFile::open(const std::string& path) {
  discard();
  error_ = 0;
  if (path == "-") {
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) {
      // A C library that cannot duplicate its standard output (the Node tools', whose descriptors
      // are the process's own) writes to it as it is: flushed at commit, never closed.
      std::fflush(stdout);
      if (std::ferror(stdout) != 0) return reason("cannot create", EIO);
      stream_ = stdout;
      borrowed_ = true;
      write_path_ = path;
      return {};
    }
    if ((stream_ = fdopen(fd, "wb")) == nullptr) {
      const int e = errno;
      close(fd);
      return reason("cannot create", e);
    }
    write_path_ = path;
    set_buffer();
    return {};
  }

  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return reason("cannot create", EISDIR);
  std::string target;
  bool straight = exists && !S_ISREG(st.st_mode);  // a FIFO, a device: no file to replace
  if (!straight) {
    if (const int e = resolve_links(path, target, straight); e != 0) return reason("cannot create", e);
  }

  if (straight) {
    // Appending keeps what a shell's >> or an earlier writer put there.
    const int flags = O_WRONLY | O_CLOEXEC | (exists && S_ISREG(st.st_mode) ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
      const int e = errno;
      if (fd >= 0) close(fd);
      return reason("cannot create", e);
    }
    write_path_ = path;
  } else {
    // The rename below would replace a file whatever its mode; a file the user may not write is
    // refused, as the shell's > refuses it.
    if (exists && access(target.c_str(), W_OK) != 0) return reason("cannot create", errno);
    int slot = 0;
    while (slot < max_temps && temp_used[slot] != 0) ++slot;
    if (slot == max_temps) return reason("cannot create", EMFILE);
    std::string name = target + "-XXXXXX.part";
    if (name.size() >= sizeof temp_names[0]) return reason("cannot create", ENAMETOOLONG);
    catch_signals_once();
    std::memcpy(temp_names[slot], name.c_str(), name.size() + 1);
    const int fd = mkstemps(temp_names[slot], 5);
    if (fd < 0) return reason("cannot create", errno);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    temp_used[slot] = 1;
    slot_ = slot;
    temp_ = temp_names[slot];
    // mkstemp makes the file private; the result gets the mode a plain create would give it,
    // or the mode of the file it replaces.
    mode_t mode = 0;
    if (exists) {
      mode = st.st_mode & 0777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
      const int e = errno;
      close(fd);
      discard();
      return reason("cannot create", e);
    }
    target_ = target;
    write_path_ = temp_;
  }
  set_buffer();
  return {};
}

void OutFile::set_buffer() {
  constexpr size_t size = buffer_size;
  if (buffer_ == nullptr) buffer_.reset(new char[size]);
  std::setvbuf(stream_, buffer_.get(), _IOFBF, size);
}

bool OutFile::write(const void* data, size_t n) {
  if (stream_ == nullptr || error_ != 0) return false;
  if (n < straight_size) {
    if (std::fwrite(data, 1, n, stream_) == n) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  // A large piece goes straight to the file after what the buffer holds.
  if (std::fflush(stream_) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  const int fd = fileno(stream_);
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 && errno != 0 ? errno : EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string OutFile::commit() {
  if (stream_ == nullptr) return reason("cannot write", EBADF);
  errno = 0;
  const bool flushed = error_ == 0 && std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  int e = error_ != 0 ? error_ : errno != 0 ? errno : EIO;
  const bool closed = borrowed_ || std::fclose(stream_) == 0;
  if (flushed && !closed) e = errno != 0 ? errno : EIO;
  stream_ = nullptr;
  if (!flushed || !closed) {
    if (borrowed_) stdout_failure_said();  // the caller gives this reason
    discard();
    return reason("cannot write", e);
  }
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      e = errno;
      discard();
      return reason("cannot write", e);
    }
    temp_used[slot_] = 0;
    temp_.clear();
    slot_ = -1;
  }
  write_path_.clear();
  return {};
}

void OutFile::discard() {
  if (stream_ != nullptr && !borrowed_) std::fclose(stream_);
  stream_ = nullptr;
  borrowed_ = false;
  if (!temp_.empty()) unlink(temp_.c_str());
  if (slot_ >= 0) temp_used[slot_] = 0;
  temp_.clear();
  slot_ = -1;
  error_ = 0;
  write_path_.clear();
}
