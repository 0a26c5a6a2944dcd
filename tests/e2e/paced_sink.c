// SPDX-License-Identifier: MIT
/* Copies standard input to a file no faster than a sound device would play it: BYTES_PER_SECOND
 * of the stream per second of the clock. Behind ALSA's file plugin ("|command") it turns the
 * null device, which takes samples as fast as they come, into one that plays in real time.
 * With STOP_AFTER, it stops reading once that many bytes have come, and holds the pipe until the
 * writer has gone: a device that stalls. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if ((argc != 3 && argc != 4) || atol(argv[2]) <= 0) {
    fprintf(stderr, "usage: quor_paced_sink FILE BYTES_PER_SECOND [STOP_AFTER]\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "wb");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  const double rate = (double)atol(argv[2]);
  const double stop_after = argc == 4 ? (double)atol(argv[3]) : -1;
  /* The pipe holds as little as it can, so that the writer is held back as soon as we are. */
  fcntl(0, F_SETPIPE_SZ, 4096);
  char buffer[4096];
  const double start = now();
  double taken = 0;
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    if (fwrite(buffer, 1, (size_t)n, out) != (size_t)n) {
      perror(argv[1]);
      return 1;
    }
    taken += (double)n;
    if (stop_after >= 0 && taken >= stop_after) {
      /* No events asked for: poll returns only once the writer has closed its end. */
      struct pollfd hangup = {0, 0, 0};
      while (poll(&hangup, 1, -1) == 0 || (hangup.revents & POLLHUP) == 0) {
      }
      break;
    }
    const double ahead = start + taken / rate - now();
    if (ahead > 0) {
      const struct timespec wait = {(time_t)ahead, (long)((ahead - (double)(time_t)ahead) * 1e9)};
      nanosleep(&wait, NULL);
    }
  }
  return fclose(out) == 0 ? 0 : 1;
}
