/* SPDX-License-Identifier: MIT */
/* A caller of the static library whose own globals have the player's names (here in C, the
   functions' in same_names.cpp). Renders like examples/render.c: FRAMES frames of FILE as raw
   PCM on standard output. Exits 1 if its own names do not keep their own values after the
   library has played, or if its functions are not the ones called. */
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

/* Each of another size and type than the player's own, so that a write through the wrong
   name lands on a neighbour. */
int player = 11;
long long mixer = 12;
int replay = 13;
short xm_song = 14;
int xm_notes = 15;
char position_state = 16;
int audio_output = 17;
int empty_sample = 18;
double win32_clock = 19;
int same_names_guard = 20;

int same_names_sum(void);   /* the same names, read from the C++ unit */
int same_names_calls(void); /* that unit's render_block, song_start... as called by it */

static int own_names_hold(const char* when) {
  long long sum = player + mixer + replay + xm_song + xm_notes + position_state + audio_output + empty_sample +
                  (long long)win32_clock + same_names_guard;
  if (sum != 155 || same_names_sum() != 155) {
    fprintf(stderr, "same_names: %s: the caller's globals add up to %lld here and %d in the other unit, not 155\n",
            when, sum, same_names_sum());
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  int16_t pcm[1000 * QXM_CHANNELS];
  long left, n;
  if (argc != 3) {
    fprintf(stderr, "usage: same_names FILE FRAMES > OUT.raw\n");
    return 2;
  }
  if (!own_names_hold("at the start")) return 1;
  left = atol(argv[2]);
  if (qxm_load_file(argv[1]) < 0) {
    fprintf(stderr, "same_names: %s: %s\n", argv[1], qxm_error());
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  qxm_set_loop(1);
  while (left > 0 && (n = qxm_render(pcm, left > 1000 ? 1000 : left)) > 0) {
    if (fwrite(pcm, sizeof pcm[0] * QXM_CHANNELS, (size_t)n, stdout) != (size_t)n) break;
    left -= n;
  }
  qxm_unload();
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "same_names: cannot write the output\n");
    return 1;
  }
  if (!own_names_hold("after playing")) return 1;
  n = same_names_calls();
  if (n != 127) {
    fprintf(stderr, "same_names: the caller's own functions answered %ld, not 127\n", n);
    return 1;
  }
  return 0;
}
