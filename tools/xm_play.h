// SPDX-License-Identifier: MIT
// quor-xm play: a module through the sound device, with a live line and keys on a terminal.
#pragma once
#include <cstdint>
#include <string>

// Plays the module at path (named shown in messages) until q or Escape, an interrupt, or seconds
// of playing (paused time not counted; a negative value: no limit), starting at the master
// volume given (0 to 64; the keys change it). Returns the exit status; a
// file that cannot be played, a missing sound device or one that stops taking data is reported
// on standard error with status 1. A device whose position stands is not taken down: the process
// ends here with status 1.
int xm_play(const std::string& shown, const std::string& path, double seconds, uint32_t volume);
