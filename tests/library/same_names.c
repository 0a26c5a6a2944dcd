/* SPDX-License-Identifier: MIT */
/* A caller of the static library whose own globals have the player's names (here in C, the
   engine's functions and its one global in same_names.cpp). Renders like examples/render.c:
   FRAMES frames of FILE as raw 16-bit stereo PCM at 44100 Hz on standard output. Exits 1 if its
   own names do not keep their own values after the library has played, or if its functions are
   not the ones called. */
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
short output = 14;
int events = 15;
char open_error = 16;
int create_errors = 17;
int empty_sample = 18;
double win32_clock = 19;
int same_names_guard = 20;

int same_names_sum(void);   /* the same names, read from the C++ unit */
int same_names_calls(void); /* that unit's render_block, song_start... as called by it */

static int own_names_hold(const char* when) {
  long long sum = player + mixer + replay + output + events + open_error + create_errors + empty_sample +
                  (long long)win32_clock + same_names_guard;
  if (sum != 155 || same_names_sum() != 155) {
    fprintf(stderr, "same_names: %s: the caller's globals add up to %lld here and %d in the other unit, not 155\n",
            when, sum, same_names_sum());
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  int16_t pcm[1000 * 2];
  int64_t left, n;
  qxm_player* song;
  if (argc != 3) {
    fprintf(stderr, "usage: same_names FILE FRAMES > OUT.raw\n");
    return 2;
  }
  if (!own_names_hold("at the start")) return 1;
  left = atol(argv[2]);
  song = qxm_create(NULL);
  if (song == NULL) {
    fprintf(stderr, "same_names: %s\n", qxm_error(NULL));
    return 1;
  }
  if (qxm_load_file(song, argv[1]) < 0) {
    fprintf(stderr, "same_names: %s: %s\n", argv[1], qxm_error(song));
    qxm_destroy(song);
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  while (left > 0 && (n = qxm_render(song, pcm, left > 1000 ? 1000 : left)) > 0) {
    if (fwrite(pcm, sizeof pcm[0] * 2, (size_t)n, stdout) != (size_t)n) break;
    left -= n;
  }
  qxm_destroy(song);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "same_names: cannot write the output\n");
    return 1;
  }
  if (!own_names_hold("after playing")) return 1;
  n = same_names_calls();
  if (n != 255) {
    fprintf(stderr, "same_names: the caller's own functions answered %ld, not 255\n", (long)n);
    return 1;
  }
  return 0;
}
