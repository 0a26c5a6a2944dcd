// A build without a sound device: nothing opens, so the player reports that it cannot play and
// the program runs silent.
#include "music/wave_device.h"

WaveDevice* wave_open(const WaveFormat&) { return nullptr; }
void wave_prepare(WaveDevice*, WaveHeader*) {}
void wave_write(WaveDevice*, WaveHeader*) {}
uint32_t wave_position(WaveDevice*) { return 0; }
void wave_pause(WaveDevice*) {}
void wave_restart(WaveDevice*) {}
void wave_reset(WaveDevice*) {}
void wave_unprepare(WaveDevice*, WaveHeader*) {}
void wave_close(WaveDevice*) {}
