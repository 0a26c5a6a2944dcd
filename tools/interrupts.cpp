// SPDX-License-Identifier: MIT
#include "tools/interrupts.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t held = 0;

void note(int sig) {
  if (held != 0) {
    // The signal is blocked while its own handler runs, so the raise stays pending and the default
    // action strikes once note returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  held = sig;
}
}  // namespace

void interrupts_hold() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = note;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes resume instead of failing with EINTR, so callers must poll
    // interrupt_held().
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

int interrupt_held() { return held; }

void interrupt_end(int sig) {
  std::signal(sig, SIG_DFL);
  // Were the signal blocked, raise would only leave it pending.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  std::_Exit(128 + sig);  // a signal the default action did not end the program by
}
