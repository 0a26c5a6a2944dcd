// SPDX-License-Identifier: MIT
// The pages' sound module (quor-sound.wasm): the player library of include/quor-xm.h, every qxm_
// call exported as it is (web/CMakeLists.txt lists them from the header), and beside it only
// what a page needs that is not the player: the built-in song's bytes, where the fields of the
// library's records lie, so that the script reads and fills them by this build's own offsets, and
// the texts and WAVE header of tools/xm_text.h, so that the page says and saves what quor-xm does.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/assets.h"
#include "quor-xm.h"
#include "tools/xm_text.h"

namespace {
struct Entry {
  const char* name;
  size_t value;
};
#define QUOR_SIZE(record) {#record, sizeof(record)}
#define QUOR_FIELD(record, field) {#record "." #field, offsetof(record, field)}
constexpr Entry entries[] = {
    QUOR_SIZE(size_t), QUOR_SIZE(qxm_config), QUOR_FIELD(qxm_config, size), QUOR_FIELD(qxm_config, rate),
    QUOR_FIELD(qxm_config, format), QUOR_FIELD(qxm_config, channels),

    QUOR_SIZE(qxm_info), QUOR_FIELD(qxm_info, size), QUOR_FIELD(qxm_info, title), QUOR_FIELD(qxm_info, tracker),
    QUOR_FIELD(qxm_info, channels), QUOR_FIELD(qxm_info, header_channels), QUOR_FIELD(qxm_info, patterns),
    QUOR_FIELD(qxm_info, instruments), QUOR_FIELD(qxm_info, song_length), QUOR_FIELD(qxm_info, restart_position),
    QUOR_FIELD(qxm_info, speed), QUOR_FIELD(qxm_info, bpm), QUOR_FIELD(qxm_info, linear_frequencies),
    QUOR_FIELD(qxm_info, duration_frames), QUOR_FIELD(qxm_info, duration_capped), QUOR_FIELD(qxm_info, truncated),
    QUOR_FIELD(qxm_info, warning), QUOR_FIELD(qxm_info, rate), QUOR_FIELD(qxm_info, format),

    QUOR_SIZE(qxm_position), QUOR_FIELD(qxm_position, size), QUOR_FIELD(qxm_position, frame),
    QUOR_FIELD(qxm_position, time_ms), QUOR_FIELD(qxm_position, order), QUOR_FIELD(qxm_position, pattern),
    QUOR_FIELD(qxm_position, row), QUOR_FIELD(qxm_position, tick), QUOR_FIELD(qxm_position, speed),
    QUOR_FIELD(qxm_position, bpm), QUOR_FIELD(qxm_position, channels), QUOR_FIELD(qxm_position, channel),
    QUOR_FIELD(qxm_position, levels),

    QUOR_SIZE(qxm_channel), QUOR_FIELD(qxm_channel, note), QUOR_FIELD(qxm_channel, instrument),
    QUOR_FIELD(qxm_channel, volume), QUOR_FIELD(qxm_channel, level),

    QUOR_SIZE(qxm_event), QUOR_FIELD(qxm_event, kind), QUOR_FIELD(qxm_event, frame), QUOR_FIELD(qxm_event, order),
    QUOR_FIELD(qxm_event, pattern), QUOR_FIELD(qxm_event, row), QUOR_FIELD(qxm_event, channel),
    QUOR_FIELD(qxm_event, note), QUOR_FIELD(qxm_event, instrument),

    QUOR_SIZE(qxm_cell), QUOR_FIELD(qxm_cell, note), QUOR_FIELD(qxm_cell, instrument),
    QUOR_FIELD(qxm_cell, volume), QUOR_FIELD(qxm_cell, effect), QUOR_FIELD(qxm_cell, parameter),
};
char layout[2048];
std::string text;  // the last text handed out, kept until the next
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const uint8_t* quor_song() { return song_xm; }
EMSCRIPTEN_KEEPALIVE uint32_t quor_song_size() { return song_xm_size; }

// The records the script reads or fills, one "name value" a line: "qxm_position 184" their
// sizes (and size_t's, the width of their size fields), "qxm_position.frame 8" their fields'
// offsets.
EMSCRIPTEN_KEEPALIVE const char* quor_layout() {
  size_t at = 0;
  for (const Entry& e : entries) {
    const int n = std::snprintf(layout + at, sizeof layout - at, "%s %zu\n", e.name, e.value);
    if (n < 0 || static_cast<size_t>(n) >= sizeof layout - at) return "";
    at += static_cast<size_t>(n);
  }
  return layout;
}

// quor-xm info's text for the player's song, a time as M:SS.s, and the 44 bytes a WAVE file
// begins with (tools/xm_text.h). The texts stay until the next call of either.
EMSCRIPTEN_KEEPALIVE const char* quor_info_text(qxm_player* player, int64_t file_size) {
  text = info_text(player, file_size);
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* quor_clock_text(int64_t frames, int32_t rate) {
  text = clock_text(frames, rate);
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE void quor_wave_header(uint8_t* out, int32_t rate, int32_t channels, int32_t floats,
                                           uint32_t data_bytes) {
  wave_header(out, rate, channels, floats != 0, data_bytes);
}
}
