/* SPDX-License-Identifier: MIT */
/* The library's other output forms, for the e2e tests, built against the installed library (the
   Windows DLL and archive too): raw frames on standard output.
     qxm_render_as FILE RATE s16|f32 CHANNELS [FRAMES]
   One pass of the song, or FRAMES frames looping as the module says; QXM_STATIC builds against
   the static archive. */
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  static float buffer[777 * 2]; /* an odd count: the blocks' rest is the library's to keep */
  qxm_config config;
  qxm_player* player;
  int64_t left = -1, n = 0;
  size_t frame;
  if (argc < 5 || argc > 6 || (strcmp(argv[3], "s16") != 0 && strcmp(argv[3], "f32") != 0)) {
    fprintf(stderr, "usage: qxm_render_as FILE RATE s16|f32 CHANNELS [FRAMES] > OUT.raw\n");
    return 2;
  }
  qxm_config_init(&config);
  config.rate = atoi(argv[2]);
  config.format = strcmp(argv[3], "f32") == 0 ? QXM_FORMAT_F32 : QXM_FORMAT_S16;
  config.channels = atoi(argv[4]);
  if (argc == 6) left = atol(argv[5]);
  frame = (size_t)config.channels * (config.format == QXM_FORMAT_F32 ? sizeof(float) : sizeof(int16_t));
  if ((player = qxm_create(&config)) == NULL) {
    fprintf(stderr, "qxm_render_as: %s\n", qxm_error(NULL));
    return 1;
  }
  if (qxm_load_file(player, argv[1]) < 0 || qxm_set_loop_count(player, left >= 0 ? -1 : 0) < 0) {
    fprintf(stderr, "qxm_render_as: %s: %s\n", argv[1], qxm_error(player));
    qxm_destroy(player);
    return 1;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  while (left != 0 && (n = qxm_render(player, buffer, left < 0 || left > 777 ? 777 : left)) > 0) {
    if (fwrite(buffer, frame, (size_t)n, stdout) != (size_t)n) break;
    if (left > 0) left -= n;
  }
  if (n < 0) fprintf(stderr, "qxm_render_as: %s: %s\n", argv[1], qxm_error(player));
  qxm_destroy(player);
  if (n < 0 || fflush(stdout) != 0 || ferror(stdout)) return 1;
  return 0;
}
