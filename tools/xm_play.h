// SPDX-License-Identifier: MIT
// quor-xm play: modules in turn through the sound device; on a terminal a tracker's screen (or
// one status line) and keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlayOptions {
  std::vector<std::string> files;  // as given; "-" (standard input) at most once
  uint64_t start_block = 0;        // where each file begins
  double seconds = -1;             // of playing each file, paused time not counted; < 0: one pass
  uint32_t volume = 64;            // the master volume 0..64 to start with (the keys change it)
  int separation = 50;             // MOD's stereo separation in percent
  bool loop = false;               // each song plays on past its pass until a key or --seconds
  bool shuffle = false;            // the files in a random order
  bool quiet = false;              // neither the screen nor the status line
};

// Plays the files in turn until the last ends, q or Escape, or an interrupt. The screen is drawn
// on standard error when it is a terminal that can show it, else the status line on standard
// output or standard error, whichever is a terminal. A file that cannot be played is reported
// ("quor-xm: FILE: why") and skipped. Returns 2 for a QUOR_XM_SHUFFLE_SEED that is no number; 0,
// or 1 when a file was skipped, there is no sound device (reported once; no file is tried after
// it) or the device stopped taking data. A device whose position stands is not taken down: the
// process ends here with status 1. Ended by SIGINT, SIGTERM or SIGHUP, it puts the terminal back
// and the process ends by that signal.
int xm_play(const PlayOptions& options);
