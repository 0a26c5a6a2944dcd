#include "core/intro.h"

RandomState random_source = random_initial;

double random_unit() {
  // The classic 15-bit linear congruential generator, never reseeded.
  random_source.state = random_source.state * 214013u + 2531011u;
  const uint32_t r = (random_source.state >> 16) & 0x7FFFu;
  return r * 0.000030517578125;
}
