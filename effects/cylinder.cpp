#include "effects/effects.h"

CylinderState cylinder;
