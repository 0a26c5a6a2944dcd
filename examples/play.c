/* SPDX-License-Identifier: MIT */
/* play: plays a module through the sound device, one pass, and prints each row as it is heard:
   when (in seconds of song, to the frame), order, pattern and row, then the notes the row starts
   (channel:note).
     play song.xm */
#define _POSIX_C_SOURCE 200809L /* nanosleep */
#include <quor-xm.h>
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
static void nap(void) { Sleep(5); }
#else
#include <time.h>
static void nap(void) {
  struct timespec t = {0, 5000000};
  nanosleep(&t, NULL);
}
#endif

static const char* note_name(int note, char* out) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  snprintf(out, 16, "%s%d", names[(note - 1) % 12], (note - 1) / 12);
  return out;
}

static void print_events(qxm_player* player) {
  qxm_event events[64];
  char name[16];
  int n, k;
  while ((n = qxm_poll_events(player, events, 64)) > 0) {
    for (k = 0; k < n; ++k) {
      const qxm_event* e = &events[k];
      if (e->kind == QXM_EVENT_ROW)
        printf("\n%8.3f %3d %3d %3d", (double)e->frame / QXM_RATE, e->order, e->pattern, e->row);
      else if (e->kind == QXM_EVENT_NOTE)
        printf("  %d:%s", e->channel + 1, note_name(e->note, name));
      else if (e->kind == QXM_EVENT_NOTE_OFF)
        printf("  %d:off", e->channel + 1);
      else
        printf("\n(%d events lost)", e->note);
    }
  }
  fflush(stdout);
}

int main(int argc, char** argv) {
  qxm_info info;
  qxm_player* player;
  if (argc != 2) {
    fprintf(stderr, "usage: play FILE\n");
    return 2;
  }
  if ((player = qxm_create(NULL)) == NULL) {
    fprintf(stderr, "play: %s\n", qxm_error(NULL));
    return 1;
  }
  info.size = sizeof info;
  if (qxm_load_file(player, argv[1]) < 0 || qxm_get_info(player, &info) < 0 || qxm_set_loop_count(player, 0) < 0 ||
      qxm_play(player) < 0) {
    fprintf(stderr, "play: %s: %s\n", argv[1], qxm_error(player));
    qxm_destroy(player);
    return 1;
  }
  printf("%s: %d channels, %.1f s\n", info.title, info.channels, (double)info.duration_frames / QXM_RATE);
  /* One pass: the device goes silent at its end, and the state says so once that is heard. */
  while (qxm_state(player) == QXM_STATE_PLAYING) {
    print_events(player);
    nap();
  }
  print_events(player);
  printf("\n");
  qxm_destroy(player);
  return 0;
}
