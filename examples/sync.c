/* SPDX-License-Identifier: MIT */
/* sync: a window that flashes white at each note of one channel, at the moment it is heard.
     sync song.xm [CHANNEL]   channels count from 1 (default 1); Escape or closing ends it */
#include <SDL.h>
#include <quor-xm.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  int channel = argc > 2 ? atoi(argv[2]) - 1 : 0, running = 1, n, k;
  double flash = 0;
  qxm_event events[64];
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Event ev;
  qxm_player* player;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: sync FILE [CHANNEL]\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
      (window = SDL_CreateWindow("sync", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240, 0)) == NULL ||
      (renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC)) == NULL) {
    fprintf(stderr, "sync: %s\n", SDL_GetError());
    return 1;
  }
  /* The window first: the music starts when there is something to flash. */
  if ((player = qxm_create(NULL)) == NULL || qxm_load_file(player, argv[1]) < 0 || qxm_play(player) < 0) {
    fprintf(stderr, "sync: %s: %s\n", argv[1], qxm_error(player));
    return 1;
  }
  while (running) {
    while (SDL_PollEvent(&ev))
      if (ev.type == SDL_QUIT || (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE)) running = 0;
    /* The notes heard since the last picture: a note on our channel lights the window. */
    while ((n = qxm_poll_events(player, events, 64)) > 0)
      for (k = 0; k < n; ++k)
        if (events[k].kind == QXM_EVENT_NOTE && events[k].channel == channel) {
          flash = 1;
          printf("%.1f %d\n", (double)events[k].frame * 1000 / QXM_RATE, events[k].note); /* ms */
          fflush(stdout);
        }
    SDL_SetRenderDrawColor(renderer, (Uint8)(255 * flash), (Uint8)(255 * flash), (Uint8)(255 * flash), 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    flash *= 0.85;
    SDL_Delay(5); /* with or without a vertical sync to wait for */
  }
  qxm_destroy(player);
  SDL_Quit();
  return 0;
}
