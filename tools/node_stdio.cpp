// SPDX-License-Identifier: MIT
// The files of a tool running under Node. Emscripten hands descriptors 0 to 2 to its terminal
// emulation, which passes bytes through as text lines to the console: slow, and it mangles
// binary data. Here they become the process's own descriptors, read and written with the bytes
// as they are, in the pieces the C library hands over; pipes and devices it opens are written
// without a position.
#include <emscripten.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

namespace {
EM_JS(void, node_stdio_raw, (), {
  const tty = require("tty");
  for (let fd = 0; fd < 3; ++fd) {
    // A plain NODERAWFS stream on descriptor fd; tty says what isatty() answers.
    FS.streams[fd] = {fd: fd, nfd: fd, position: 0, path: "", flags: fd == 0 ? 0 : 1, seekable: false,
                      tty: tty.isatty(fd) ? {} : undefined};
  }
  // NODERAWFS takes every file it opens for one that can seek, and so writes a pipe or a device
  // at a position, which fails; only regular files are.
  const open = FS.open;
  FS.open = function() {
    const stream = open.apply(this, arguments);
    if (stream.nfd !== undefined && !require("fs").fstatSync(stream.nfd).isFile()) stream.seekable = false;
    return stream;
  };
  // A non-blocking pipe that is full is waited for, as a blocking descriptor would be.
  const write = FS.write;
  FS.write = function() {
    for (;;) {
      try {
        return write.apply(this, arguments);
      } catch (e) {
        if (!(e instanceof FS.ErrnoError) || e.errno != ERRNO_CODES.EAGAIN) throw e;
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
      }
    }
  };
});

// Runs with the other static constructors, after the file system is set up and before main.
// The C library's own umask is 0777, which would make every new file one of mode 0 (its owner
// could not write it again): the process's is taken instead.
__attribute__((constructor)) void node_stdio_init() {
  node_stdio_raw();
  umask(static_cast<mode_t>(EM_ASM_INT({ return process.umask(); })));
}
}  // namespace

// Declared by the WebAssembly C library but not there: the tools then read a module from a pipe
// into an unnamed temporary file instead.
extern "C" int memfd_create(const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
