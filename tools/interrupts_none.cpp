// SPDX-License-Identifier: MIT
// The Windows build writes no PNG files, so quor-frames --out never has frames to take away:
// an interrupt ends it at once, as it ends every other program there.
#include "tools/interrupts.h"

#include <cstdlib>

void interrupts_hold() {}

int interrupt_held() { return 0; }

void interrupt_end(int sig) { std::_Exit(128 + sig); }
