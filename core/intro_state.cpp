// SPDX-License-Identifier: MIT
#include "core/intro_state.h"

IntroState intro;
