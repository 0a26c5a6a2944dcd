// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/intro.h"
#include "core/platform.h"

namespace {
const char help[] =
    "usage: quor\n"
    "Quor, a demo-scene intro: it takes the screen over at 640x480, plays its own song and shows\n"
    "its effects in an endless frame loop. It takes no options and reads no files.\n"
    "Escape or closing the window ends it (status 0); a display that cannot be opened ends it at\n"
    "once (status 255). Once a second it writes the number of frames composed to standard output.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";
const char version[] = "quor " QUOR_VERSION "\n";

// An answer that could not be written is said on standard error, as the tools and coreutils say it.
[[noreturn]] void answer(const char* text, size_t size) {
  platform_output_open();
  errno = 0;
  if (platform_output_write_all(text, size)) platform_exit(0);
  const int e = errno;
  std::fprintf(stderr, "quor: standard output: cannot write%s%s\n", e != 0 ? ": " : "", e != 0 ? std::strerror(e) : "");
  platform_exit(1);
}
}  // namespace

// The intro itself has no options: these two only answer and end, so that asking a program what
// it is never takes the screen over. Anything else on the command line is ignored, as always.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) answer(help, sizeof help - 1);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) answer(version, sizeof version - 1);
  intro_main();
}
