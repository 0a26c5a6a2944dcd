// The sound seam where there is no device to open (the tools under Node): every open fails, so
// playing reports that there is nothing to play on.
#include "music/wave_device.h"

struct WaveDevice {};

WaveDevice* wave_open(const WaveFormat&) { return nullptr; }
void wave_prepare(WaveDevice*, WaveHeader*) {}
void wave_write(WaveDevice*, WaveHeader*) {}
uint32_t wave_position(WaveDevice*) { return 0; }
bool wave_lost(WaveDevice*) { return false; }
void wave_pause(WaveDevice*) {}
void wave_restart(WaveDevice*) {}
void wave_reset(WaveDevice*) {}
void wave_unprepare(WaveDevice*, WaveHeader*) {}
void wave_close(WaveDevice*) {}
