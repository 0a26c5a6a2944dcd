// SPDX-License-Identifier: MIT
// The module a tool is given: a file read through the player's file source, or, for input that
// cannot seek (standard input as "-", a pipe, a FIFO, bash's <(...)), its bytes read whole into
// an in-memory file first, so the same file source reads them exactly as it reads a file.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

struct ModuleInput {
  std::string shown;  // the name for messages: as given, "standard input" for "-"
  std::string path;   // what the file source opens: the name, or the in-memory copy
  uint64_t size = 0;  // bytes, when known (a regular file or a copy)
  bool size_known = false;
  int memory_fd = -1;  // the in-memory copy, kept open while it is in use
};

// Input larger than this is refused when it has to be copied: the player takes no more.
constexpr uint64_t module_input_cap = uint64_t{256} << 20;

// Prepares name for reading. Returns "" or the reason (the module then cannot be read at all).
// With stop, input read whole is given up ("interrupted") once *stop is set by a signal handler.
std::string module_input_open(const std::string& name, ModuleInput& in,
                              const volatile std::sig_atomic_t* stop = nullptr);
void module_input_close(ModuleInput& in);
// Loads the input as the song of the library's player: 0, else qxm_error(player) says why.
struct qxm_player;
int module_input_load(qxm_player* player, const ModuleInput& in);
