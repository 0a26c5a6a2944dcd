// SPDX-License-Identifier: MIT
// Interrupts held while a program makes one output of many files (quor-frames --out DIR), so
// that it can take away what it made and then end as the signal would have ended it: status
// 130 for SIGINT, 143 for SIGTERM. A single file needs none of this: OutFile removes its own
// temporary file when a signal ends the program.
#pragma once

// From now on SIGINT, SIGTERM and SIGHUP are noted rather than acted on; a signal the program
// was started ignoring stays ignored. A second one, while the first is still held, ends the
// program at once (for a write that cannot finish, into a FIFO nobody reads).
void interrupts_hold();
// The first signal noted since interrupts_hold(), or 0.
int interrupt_held();
// Ends the program by that signal, with its default action.
[[noreturn]] void interrupt_end(int sig);
