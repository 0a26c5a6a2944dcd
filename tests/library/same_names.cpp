// SPDX-License-Identifier: MIT
// The C++ half of same_names.c: functions with the engine's names and parameters in its namespace
// (so the same mangled names as its own), a global of its one global's name, and the C unit's
// globals read from another unit, which the compiler does through pointers it names after them
// (.refptr.player...), as the player's own units do.
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
extern int player;
extern long long mixer;
extern int replay;
extern short output;
extern int events;
extern char open_error;
extern int create_errors;
extern int empty_sample;
extern double win32_clock;
extern int same_names_guard;
int same_names_sum();
int same_names_calls();
}

namespace {
int calls;
}

// Records of the caller's own, named as the engine's are.
namespace quor::xm {
struct Player {
  int calls;
};
struct Output {
  int calls;
};
// The engine's sample that stands for none is a record; this one is a number.
long empty_sample = 21;

uint32_t render_block(Player& p, int16_t*, int32_t) { return static_cast<uint32_t>(p.calls |= 1); }
void song_start(Player& p) { p.calls |= 2; }
void process_row(Player& p) { p.calls |= 4; }
void replay_tick(Player& p) { p.calls |= 8; }
void mix_voices(Player& p, float*, int) { p.calls |= 16; }
void output_halt(Output& o) { o.calls |= 32; }
}  // namespace quor::xm

double clock_seconds() { return 64; }
const char* wave_open_error() { return "128"; }

int same_names_sum() {
  return static_cast<int>(player + mixer + replay + output + events + open_error + create_errors + empty_sample +
                          static_cast<long long>(win32_clock) + same_names_guard);
}

int same_names_calls() {
  quor::xm::Player p{0};
  quor::xm::Output o{0};
  int16_t pcm[2] = {0, 0};
  float mix[2] = {0, 0};
  quor::xm::render_block(p, pcm, 1);
  quor::xm::song_start(p);
  quor::xm::process_row(p);
  quor::xm::replay_tick(p);
  quor::xm::mix_voices(p, mix, 1);
  quor::xm::output_halt(o);
  calls = p.calls | o.calls;
  if (quor::xm::empty_sample != 21) return -1;
  // An inline function of the C runtime's header that the player also has: the link keeps one
  // instance of it for both.
  char text[8];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(clock_seconds()));
  return calls + (std::strcmp(text, "64") == 0 ? 64 : 0) + (std::strcmp(wave_open_error(), "128") == 0 ? 128 : 0) +
         (calls == 63 ? 0 : -1000);
}
