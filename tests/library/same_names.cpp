// SPDX-License-Identifier: MIT
// The C++ half of same_names.c: functions with the player's names and parameters (so the same
// mangled names as its own), and the C unit's globals read from another unit, which the compiler
// does through pointers it names after them (.refptr.player...), as the player's own units do.
#include <cstdio>
#include <cstring>

extern "C" {
extern int player;
extern long long mixer;
extern int replay;
extern short xm_song;
extern int xm_notes;
extern char position_state;
extern int audio_output;
extern int empty_sample;
extern double win32_clock;
extern int same_names_guard;
int same_names_sum();
int same_names_calls();
}

namespace {
int calls;
}

void render_block() { calls |= 1; }
void song_start() { calls |= 2; }
void process_row() { calls |= 4; }
void replay_tick() { calls |= 8; }
void mix_voices(float*, int) { calls |= 16; }
void music_stop() { calls |= 32; }
double clock_seconds() { return 64; }

int same_names_sum() {
  return static_cast<int>(player + mixer + replay + xm_song + xm_notes + position_state + audio_output + empty_sample +
                          static_cast<long long>(win32_clock) + same_names_guard);
}

int same_names_calls() {
  render_block();
  song_start();
  process_row();
  replay_tick();
  float mix[2] = {0, 0};
  mix_voices(mix, 1);
  music_stop();
  // An inline function of the C runtime's header that the player also has: the link keeps one
  // instance of it for both.
  char text[8];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(clock_seconds()));
  return calls + (std::strcmp(text, "64") == 0 ? 64 : 0);
}
