// SPDX-License-Identifier: MIT
// What the player's tools and pages say of a song, written once: a time as M:SS.s, quor-xm
// info's text, and the header of the WAVE file render (and the page's "save as WAV") writes.
#pragma once
#include <cstdint>
#include <string>

struct qxm_player;

// M:SS.s of a count of frames at a rate, to the nearest tenth of a second.
std::string clock_text(int64_t frames, int32_t rate);

// quor-xm info's lines for the song the player has loaded; file_size < 0 when it is not known.
// "" when nothing is loaded.
std::string info_text(qxm_player* player, int64_t file_size);

// The 44 bytes a WAVE file of data_bytes of sound begins with: PCM 16-bit or IEEE float 32-bit,
// at the rate, one or two channels, little-endian.
constexpr int32_t wave_header_size = 44;
void wave_header(uint8_t* out, int32_t rate, int32_t channels, bool floats, uint32_t data_bytes);
