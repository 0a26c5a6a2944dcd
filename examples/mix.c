/* SPDX-License-Identifier: MIT */
/* mix: a game's music with two jingles over it, from three players, mixed by the caller at
   48000 Hz in float; raw 32-bit float stereo on standard output. The music dips by 9 dB while a
   jingle plays, fading over a tenth of a second each way.
     mix music.xm jingle1.xm jingle2.xm [SECONDS] > mix.raw
     mix music.xm a.xm b.xm | aplay -f FLOAT_LE -r 48000 -c 2 */
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#define RATE 48000
#define PIECE 480 /* 10 ms a step, as a game's audio callback might ask */

static qxm_player* open_song(const char* path, const qxm_config* config, int loop_count) {
  qxm_player* player = qxm_create(config);
  if (player == NULL) {
    fprintf(stderr, "mix: %s\n", qxm_error(NULL));
    exit(1);
  }
  if (qxm_load_file(player, path) < 0 || qxm_set_loop_count(player, loop_count) < 0) {
    fprintf(stderr, "mix: %s: %s\n", path, qxm_error(player));
    exit(1);
  }
  return player;
}

int main(int argc, char** argv) {
  static float music[PIECE * 2], jingle[PIECE * 2], out[PIECE * 2];
  const int64_t starts[2] = {2 * RATE, 6 * RATE}; /* when each jingle begins */
  qxm_player* players[3];
  qxm_config config;
  int64_t at, total;
  double duck = 0; /* dB the music is taken down by now */
  int k, j;
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: mix MUSIC JINGLE1 JINGLE2 [SECONDS] > OUT.raw\n");
    return 2;
  }
  total = (int64_t)(argc == 5 ? atof(argv[4]) * RATE : 12.0 * RATE);
  qxm_config_init(&config);
  config.rate = RATE;
  config.format = QXM_FORMAT_F32;
  players[0] = open_song(argv[1], &config, -1); /* the music loops */
  players[1] = open_song(argv[2], &config, 0);  /* each jingle once */
  players[2] = open_song(argv[3], &config, 0);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  for (at = 0; at < total; at += PIECE) {
    int jingles = 0;
    qxm_render(players[0], music, PIECE);
    for (k = 0; k < PIECE * 2; ++k) out[k] = 0;
    for (j = 0; j < 2; ++j) {
      int64_t n;
      if (at < starts[j]) continue;
      n = qxm_render(players[1 + j], jingle, PIECE);
      if (n > 0) ++jingles;
      for (k = 0; k < n * 2; ++k) out[k] += jingle[k];
    }
    /* Toward -9 dB while a jingle sounds, back to 0 after, by 0.9 dB each 10 ms. */
    duck += jingles > 0 ? (duck > -9 ? -0.9 : 0) : (duck < 0 ? 0.9 : 0);
    if (duck > 0) duck = 0;
    qxm_set_gain_db(players[0], duck);
    for (k = 0; k < PIECE * 2; ++k) out[k] += music[k];
    if (fwrite(out, sizeof out[0] * 2, PIECE, stdout) != PIECE) break;
  }
  for (j = 0; j < 3; ++j) qxm_destroy(players[j]);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "mix: cannot write the output\n");
    return 1;
  }
  return 0;
}
