// SPDX-License-Identifier: MIT
// The built-in data, compiled into the program from the files beside this header.
#pragma once
#include <cstdint>

// song.xm: the intro's song, an XM module (written by quor-compose).
extern const uint8_t song_xm[];
extern const uint32_t song_xm_size;
