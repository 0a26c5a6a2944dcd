// The volume column and the effect commands. The replay calls these at their fixed points in
// each channel step; a command type without an entry here does nothing.
#include "music/effects.h"

void volume_column_row(XmChannel&, uint8_t) {}

void volume_column_tick(XmCommand&) {}

void effect_row(XmCommand&) {}

void effect_tick(XmCommand&) {}
