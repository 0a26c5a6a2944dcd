// SPDX-License-Identifier: MIT
// Output files that are never left half-written as if complete, and never turn what the user
// named (a symlink, a FIFO, a device) into a plain file.
//
//   "-"                      standard output, written straight
//   a FIFO, a device, ...    opened and written straight (nothing to rename over)
//   a regular file or none   written to a fresh temporary file in the same folder (mkstemp, so a
//                            user's own NAME.part is never touched), renamed over it on commit;
//                            a file the user may not write is refused. The name then holds a
//                            new file: another hard link to the old one keeps the old bytes
//   a symlink                followed to its target, where the same rules apply
//
// A temporary file is removed by discard(), by the destructor, and when the program is ended by
// SIGINT, SIGTERM, SIGHUP or SIGPIPE before commit().
#pragma once
#include <cstdio>
#include <memory>
#include <string>

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() { discard(); }

  // Opens path for writing. Returns "" or the reason, as "cannot create: <strerror>".
  std::string open(const std::string& path);
  // Writes n bytes (buffered when small); false once a write has failed, whose reason commit() gives.
  bool write(const void* data, size_t n);
  // The stream itself, for writers that take a FILE* (libpng). Null when not open.
  std::FILE* stream() const { return stream_; }
  // The name an outside program (an encoder) may write the bytes to instead of stream(): the
  // temporary file, or the path itself when written straight; "-" for standard output.
  const std::string& write_path() const { return write_path_; }
  // True when the bytes go straight to their destination (standard output, a FIFO, a device).
  bool straight() const { return temp_.empty(); }

  // Flushes and closes, then renames the temporary file into place. Returns "" or the reason,
  // as "cannot write: <strerror>"; on failure nothing of the new file is left.
  std::string commit();
  // Closes and removes the temporary file; what went straight out stays written.
  void discard();

 private:
  // Small writes are gathered in a buffer, so that the file costs fewer system calls than the
  // work that fills it; pieces of straight_size or more go to the descriptor as they are, as a
  // copy through the buffer would touch its pages for nothing.
  static constexpr size_t buffer_size = size_t{64} << 10;
  static constexpr size_t straight_size = size_t{16} << 10;
  void set_buffer();
  std::FILE* stream_ = nullptr;
  // The stream's buffer, given to setvbuf: some C libraries (the WebAssembly build's) ignore the
  // size asked for without one. It outlives the stream, which is closed before the object goes.
  std::unique_ptr<char[]> buffer_;
  std::string target_;  // the file the temporary one is renamed to
  std::string temp_;    // empty when written straight
  std::string write_path_;
  int slot_ = -1;  // in the table the signal handler cleans up
  int error_ = 0;  // the first failed write's errno
  bool borrowed_ = false;  // stream_ is stdout itself, which is never closed
};
