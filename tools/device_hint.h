// SPDX-License-Identifier: MIT
// What quor-xm play tells a user who has no sound device, after the library's reason: where to
// look next, in the words of the sound layer the build plays through.
#pragma once
#include <string>

// One line, without the program's name.
std::string device_hint();
