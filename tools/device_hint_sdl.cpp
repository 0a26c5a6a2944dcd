// SPDX-License-Identifier: MIT
// The SDL build: SDL picks the driver, and SDL_AUDIODRIVER overrides its choice.
#include <cstdlib>

#include "tools/device_hint.h"

std::string device_hint() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver != nullptr && *driver != 0)
    return std::string("SDL_AUDIODRIVER=") + driver +
           " found none: unset it, or name another driver such as pulseaudio, pipewire or alsa (quor-xm(1), "
           "ENVIRONMENT)";
  return "SDL's drivers found none: SDL_AUDIODRIVER names the one to use, such as pulseaudio, pipewire or alsa "
         "(quor-xm(1), ENVIRONMENT)";
}
