#include "core/intro.h"

#include <cfenv>
#include <cmath>

IntroState intro;

void intro_tables_init() {
  // Conversions to integer round to nearest, ties to even; doubles throughout.
  std::fesetround(FE_TONEAREST);
  intro.center_x = static_cast<int32_t>(std::nearbyint(320.0));
  intro.center_y = static_cast<int32_t>(std::nearbyint(240.0));
}

void intro_frame_compose() {}

void intro_frame_finish() { intro.frame_count += 1; }
