// SPDX-License-Identifier: MIT
// The player as the browser's sound module: instantiated inside an AudioWorklet, whose render
// callback pulls the ring (music/wave_web.cpp) and, in the same call, makes the refill that the
// audio thread makes elsewhere: each block the output has left is rendered again at once. There is no thread,
// so nothing is shared and nothing waits; song time and levels are read by the worklet's script
// and posted to the page.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "music/player.h"
#include "music/player_state.h"
#include "music/wave_web.h"

namespace {
constexpr int32_t max_pull = 4096;

uint8_t* module_bytes;
float pull_left[max_pull], pull_right[max_pull];
char play_error[96];
bool pass_capped;
}  // namespace

extern "C" {

// Room for a module of size bytes, which quor_audio_play then reads; null when there is none.
EMSCRIPTEN_KEEPALIVE uint8_t* quor_audio_buffer(uint32_t size) {
  std::free(module_bytes);
  module_bytes = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  return module_bytes;
}

// Plays the built-in song (builtin non-zero) or the size bytes put into quor_audio_buffer, as
// music_play does with a memory source: the song loaded and started, the whole ring rendered
// ahead, the device opened on it. Non-zero when it plays; otherwise
// quor_audio_error says why and nothing is left open.
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_play(int32_t builtin, uint32_t size) {
  play_error[0] = 0;
  const uint8_t* data = builtin != 0 ? song_xm : module_bytes;
  if (builtin != 0) size = song_xm_size;
  if (data == nullptr) {
    music_stop();
    std::strcpy(play_error, "out of memory");
    return 0;
  }
  if (music_start(data, size, source_memory) != 0) return 1;
  std::strcpy(play_error, song_load_error()[0] != 0 ? song_load_error() : "no sound device");
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* quor_audio_error() { return play_error; }

EMSCRIPTEN_KEEPALIVE void quor_audio_stop() { music_stop(); }
EMSCRIPTEN_KEEPALIVE void quor_audio_pause() { music_pause(); }
EMSCRIPTEN_KEEPALIVE void quor_audio_resume() { music_resume(); }
EMSCRIPTEN_KEEPALIVE void quor_audio_volume(uint32_t volume) { music_set_volume(volume); }

EMSCRIPTEN_KEEPALIVE float* quor_audio_left() { return pull_left; }
EMSCRIPTEN_KEEPALIVE float* quor_audio_right() { return pull_right; }

// The output asks for frames (at most 4096) into quor_audio_left and quor_audio_right. Afterwards
// every block it has left is rendered again, 16 blocks ahead of its next playing. Returns the
// number of blocks rendered.
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_render(int32_t frames) {
  if (frames > max_pull) frames = max_pull;
  wave_web_pull(pull_left, pull_right, frames);
  if (audio_output.wave_device == nullptr) return 0;
  const uint32_t playing = ring_block_at(wave_position(audio_output.wave_device));
  int32_t rendered = 0;
  while (music_refill(playing)) ++rendered;
  return rendered;
}

// The block the next render fills; the blocks before it are the ones rendered last.
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_write_block() { return player.write_block.load(); }
EMSCRIPTEN_KEEPALIVE const int16_t* quor_audio_ring() { return player.audio_ring; }

EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_levels() { return music_get_levels(); }
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_time_ms() { return music_get_time_ms(); }
EMSCRIPTEN_KEEPALIVE const char* quor_audio_title() { return music_get_title(); }

// One pass of the song that quor_audio_play(builtin, size) would play, in frames, as quor-xm
// counts it (at most an hour: quor_audio_pass_capped then says so). The song is loaded on its
// own, timed and forgotten, so whatever played is stopped: ask before quor_audio_play. 0 when the
// module does not load.
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_pass(int32_t builtin, uint32_t size) {
  music_stop();
  pass_capped = false;
  const uint8_t* data = builtin != 0 ? song_xm : module_bytes;
  if (builtin != 0) size = song_xm_size;
  if (data == nullptr || song_load(data, size, source_memory) == 0) {
    music_stop();
    return 0;
  }
  const uint64_t frames = song_pass_frames(pass_cap_frames, &pass_capped);
  song_unload();
  return static_cast<uint32_t>(frames);
}
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_pass_capped() { return pass_capped ? 1 : 0; }

// Frames handed to the output since the song started, pauses not counted.
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_frames_out() { return wave_position(audio_output.wave_device) / 4; }

// What quor-xm warns of for the module playing: where the file ran short; empty when it did not.
EMSCRIPTEN_KEEPALIVE const char* quor_audio_warning() {
  static char text[96];
  const char* what = song_load_warning();
  text[0] = 0;
  if (what[0] != 0) {
    std::strcpy(text, "warning: ");
    std::strcat(text, what);
  }
  return text;
}
}
