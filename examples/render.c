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
  int16_t pcm[1000 * QXM_CHANNELS]; /* any size: the library keeps the rest of its blocks */
  long left = -1, n;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: render FILE [FRAMES] > OUT.raw\n");
    return 2;
  }
  if (argc == 3) left = atol(argv[2]);
  if (qxm_load_file(argv[1]) < 0) {
    fprintf(stderr, "render: %s: %s\n", argv[1], qxm_error());
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  qxm_set_loop(left >= 0);
  while (left != 0 && (n = qxm_render(pcm, left < 0 || left > 1000 ? 1000 : left)) > 0) {
    if (fwrite(pcm, sizeof pcm[0] * QXM_CHANNELS, (size_t)n, stdout) != (size_t)n) break;
    if (left > 0) left -= n;
  }
  qxm_unload();
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "render: cannot write the output\n");
    return 1;
  }
  return 0;
}
