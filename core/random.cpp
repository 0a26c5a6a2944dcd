// SPDX-License-Identifier: MIT
#include "core/random.h"

RandomState random_source = random_initial;
