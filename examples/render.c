/* SPDX-License-Identifier: MIT */
/* render: a module to raw PCM on standard output, 44100 Hz 16-bit stereo in the machine's byte
   order. One pass of the song, or with FRAMES that many frames, looping as the module says.
     render song.xm > song.raw
     render song.xm 441000 | aplay -f cd */
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  int16_t pcm[1000 * 2]; /* any size: the library keeps the rest of its blocks */
  int64_t left = -1, n;
  qxm_player* player;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: render FILE [FRAMES] > OUT.raw\n");
    return 2;
  }
  if (argc == 3) left = atol(argv[2]);
  player = qxm_create(NULL); /* 44100 Hz, 16-bit stereo */
  if (player == NULL) {
    fprintf(stderr, "render: %s\n", qxm_error(NULL));
    return 1;
  }
  if (qxm_load_file(player, argv[1]) < 0) {
    fprintf(stderr, "render: %s: %s\n", argv[1], qxm_error(player));
    qxm_destroy(player);
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  qxm_set_loop_count(player, left >= 0 ? -1 : 0);
  while (left != 0 && (n = qxm_render(player, pcm, left < 0 || left > 1000 ? 1000 : left)) > 0) {
    if (fwrite(pcm, sizeof pcm[0] * 2, (size_t)n, stdout) != (size_t)n) break;
    if (left > 0) left -= n;
  }
  qxm_destroy(player);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "render: cannot write the output\n");
    return 1;
  }
  return 0;
}
