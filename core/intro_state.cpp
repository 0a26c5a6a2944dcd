#include "core/intro_state.h"

IntroState intro;
