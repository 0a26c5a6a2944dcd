/* SPDX-License-Identifier: MIT */
/* The native library's float output at any rate, for the page test to compare the browser's with:
     render_float FILE RATE FRAMES > OUT.f32
   FRAMES frames of 32-bit float stereo, left first, in the machine's byte order, from the song's
   start, looping as the module says. */
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  float pcm[1000 * 2];
  qxm_config config;
  qxm_player* player;
  int64_t left, n;
  if (argc != 4) {
    fprintf(stderr, "usage: render_float FILE RATE FRAMES > OUT.f32\n");
    return 2;
  }
  qxm_config_init(&config);
  config.rate = atoi(argv[2]);
  config.format = QXM_FORMAT_F32;
  left = atol(argv[3]);
  player = qxm_create(&config);
  if (player == NULL) {
    fprintf(stderr, "render_float: %s\n", qxm_error(NULL));
    return 1;
  }
  if (qxm_load_file(player, argv[1]) < 0) {
    fprintf(stderr, "render_float: %s: %s\n", argv[1], qxm_error(player));
    qxm_destroy(player);
    return 1;
  }
  while (left > 0 && (n = qxm_render(player, pcm, left > 1000 ? 1000 : left)) > 0) {
    if (fwrite(pcm, sizeof pcm[0] * 2, (size_t)n, stdout) != (size_t)n) break;
    left -= n;
  }
  qxm_destroy(player);
  if (fflush(stdout) != 0 || ferror(stdout) || left != 0) {
    fprintf(stderr, "render_float: cannot write the output\n");
    return 1;
  }
  return 0;
}
