/* SPDX-License-Identifier: MIT */
/* Checks what examples/mix.c wrote against the lone renders of its three songs at 48000 Hz
   float stereo, by mix.c's own schedule: the jingles from 2 s and 6 s, each once; the music
   taken down toward -9 dB by 0.9 dB each piece of 480 frames while a jingle sounds, the gain
   set after each piece and so heard from the next block of 1024 frames the music renders.
     mix_check MIX MUSIC JINGLE1 JINGLE2 FRAMES
   Where the music's gain is 0 dB the mix must be the float sum of the three, exactly; where it
   is ducked, within float rounding of the music times the gain. Prints what it compared. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define RATE 48000
#define PIECE 480
#define BLOCK 1024

static float* slurp(const char* path, long* frames) {
  FILE* f = fopen(path, "rb");
  long size;
  float* data;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fprintf(stderr, "mix_check: cannot read %s\n", path);
    exit(1);
  }
  if (size % 8 != 0) {
    fprintf(stderr, "mix_check: %s: %ld bytes, not whole float stereo frames\n", path, size);
    exit(1);
  }
  data = malloc(size > 0 ? (size_t)size : 1);
  if (data == NULL || fread(data, 1, (size_t)size, f) != (size_t)size) {
    fprintf(stderr, "mix_check: cannot read %s\n", path);
    exit(1);
  }
  fclose(f);
  *frames = size / 8;
  return data;
}

static float peak(const float* x, long frames) {
  float p = 0;
  long k;
  for (k = 0; k < frames * 2; ++k) p = fabsf(x[k]) > p ? fabsf(x[k]) : p;
  return p;
}

int main(int argc, char** argv) {
  const long starts[2] = {2 * RATE, 6 * RATE};
  float *mix, *music, *jingle[2];
  long mix_frames, music_frames, jingle_frames[2], total, pieces, i, k, exact = 0, ducked = 0;
  double* piece_db;
  double duck = 0, worst = 0;
  int j;
  if (argc != 6) {
    fprintf(stderr, "usage: mix_check MIX MUSIC JINGLE1 JINGLE2 FRAMES\n");
    return 2;
  }
  mix = slurp(argv[1], &mix_frames);
  music = slurp(argv[2], &music_frames);
  jingle[0] = slurp(argv[3], &jingle_frames[0]);
  jingle[1] = slurp(argv[4], &jingle_frames[1]);
  total = atol(argv[5]);
  pieces = (total + PIECE - 1) / PIECE;
  if (mix_frames != pieces * PIECE) {
    printf("the mix has %ld frames, not %ld\n", mix_frames, pieces * PIECE);
    return 1;
  }
  if (music_frames < mix_frames) {
    printf("the music's render is shorter than the mix\n");
    return 1;
  }
  for (j = 0; j < 2; ++j)
    if (jingle_frames[j] == 0 || peak(jingle[j], jingle_frames[j]) < 0.01f || starts[j] + jingle_frames[j] > mix_frames) {
      printf("jingle %d: %ld frames, peak %g: not one that shows in the mix\n", j + 1, jingle_frames[j],
             jingle_frames[j] ? peak(jingle[j], jingle_frames[j]) : 0.0);
      return 1;
    }
  /* The dB mix.c set after each piece, as it computes it. */
  piece_db = malloc((size_t)pieces * sizeof *piece_db);
  if (piece_db == NULL) return 1;
  for (i = 0; i < pieces; ++i) {
    const long at = i * PIECE;
    int jingles = 0;
    for (j = 0; j < 2; ++j)
      if (at >= starts[j] && at - starts[j] < jingle_frames[j]) ++jingles;
    duck += jingles > 0 ? (duck > -9 ? -0.9 : 0) : (duck < 0 ? 0.9 : 0);
    if (duck > 0) duck = 0;
    piece_db[i] = duck;
  }
  for (k = 0; k < mix_frames; ++k) {
    /* The music's block k / BLOCK was rendered in the piece that first needed it, before that
       piece's gain was set. */
    const long first_piece = (k / BLOCK * BLOCK) / PIECE;
    const double db = first_piece == 0 ? 0 : piece_db[first_piece - 1];
    int c;
    for (c = 0; c < 2; ++c) {
      float sum = 0, got = mix[2 * k + c], m = music[2 * k + c];
      double size = fabs(m);
      for (j = 0; j < 2; ++j)
        if (k >= starts[j] && k - starts[j] < jingle_frames[j]) {
          sum += jingle[j][2 * (k - starts[j]) + c];
          size += fabs(jingle[j][2 * (k - starts[j]) + c]);
        }
      if (db == 0) {
        const float want = sum + m;
        if (got != want) {
          printf("frame %ld, side %d: %.9g, expected %.9g (the music at 0 dB%s)\n", k, c, got, want,
                 size > fabs(m) ? " with a jingle" : " alone");
          return 1;
        }
        ++exact;
      } else {
        const double want = (double)sum + m * pow(10, db / 20);
        const double off = fabs(got - want);
        if (off > 1e-6 * size + 1e-12) {
          printf("frame %ld, side %d: %.9g, expected %.9g (the music at %.2f dB)\n", k, c, got, want, db);
          return 1;
        }
        if (off > worst) worst = off;
        ++ducked;
      }
    }
  }
  printf("%ld frames: %ld values exact, %ld ducked (largest difference %.3g)\n", mix_frames, exact, ducked, worst);
  return 0;
}
