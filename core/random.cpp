#include "core/intro.h"

RandomState random_source = random_initial;
