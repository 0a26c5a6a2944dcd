// SPDX-License-Identifier: MIT
// The player as the browser's sound module: instantiated inside an AudioWorklet, whose render
// callback pulls the ring (music/wave_web.cpp) and, in the same call, makes the refill that the
// audio thread makes elsewhere: each block the output has left is rendered again at once. There is no thread,
// so nothing is shared and nothing waits; song time, levels and the position record are read by
// the worklet's script and posted to the page. A second instance on the page's own thread pulls
// blocks one by one for "save as WAV", as quor-xm render writes them.
#include <emscripten.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "music/output.h"
#include "music/player.h"
#include "music/song.h"
#include "music/wave_web.h"

using namespace quor::xm;

namespace {
constexpr int32_t max_pull = 4096;

// The instance's one player and the output that plays it.
Player player;
Output output{.player = &player};

uint8_t* module_bytes;
float pull_left[max_pull], pull_right[max_pull];
char play_error[sizeof Player::error];
bool pass_capped;
uint64_t pass_frames;  // of the song quor_audio_pass timed last
bool pass_known;

// The script reads the record at these offsets.
static_assert(offsetof(Position, block) == 0 && offsetof(Position, time_ms) == 4 && offsetof(Position, order) == 8 &&
              offsetof(Position, pattern) == 9 && offsetof(Position, row) == 10 && offsetof(Position, tick) == 12 &&
              offsetof(Position, speed) == 14 && offsetof(Position, bpm) == 16 && offsetof(Position, channels) == 18 &&
              offsetof(Position, channel) == 20 && sizeof(PositionChannel) == 4);
Position heard_position;

// quor-xm info's text, as long as the most instruments and samples a module can name need.
char facts[256 * 17 * 48];
size_t facts_length;

void fact(const char* format, ...) {
  if (facts_length >= sizeof facts - 1) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(facts + facts_length, sizeof facts - facts_length, format, args);
  va_end(args);
  if (n > 0) facts_length += static_cast<size_t>(n);
  if (facts_length > sizeof facts - 1) facts_length = sizeof facts - 1;
}

int16_t wav_block[block_frames * 2];

// The device closed, its records emptied and the song forgotten.
void stop() {
  output_halt(output);
  output_clear_positions(output);
  song_unload(player);
}

// The block that song time ms falls in: whole blocks, rounded down.
constexpr uint64_t block_of_ms(uint64_t ms) { return ms * mix_rate / (1000 * block_frames); }
}  // namespace

extern "C" {

// Room for a module of size bytes, which quor_audio_play then reads; null when there is none.
EMSCRIPTEN_KEEPALIVE uint8_t* quor_audio_buffer(uint32_t size) {
  std::free(module_bytes);
  module_bytes = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  return module_bytes;
}

// Plays the built-in song (builtin non-zero) or the size bytes put into quor_audio_buffer, as
// output_start plays a song loaded from memory: the song loaded and started, the whole ring
// rendered ahead, the device opened on it. Non-zero when it plays; otherwise quor_audio_error
// says why and nothing is left open.
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_play(int32_t builtin, uint32_t size) {
  play_error[0] = 0;
  const uint8_t* data = builtin != 0 ? song_xm : module_bytes;
  if (builtin != 0) size = song_xm_size;
  stop();
  if (data == nullptr) {
    std::strcpy(play_error, "out of memory");
    return 0;
  }
  if (song_load_memory(player, data, size) != 0 && output_start(output) != 0) return 1;
  std::strcpy(play_error, player.error[0] != 0 ? player.error : "no sound device");
  stop();
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* quor_audio_error() { return play_error; }

EMSCRIPTEN_KEEPALIVE void quor_audio_stop() { stop(); }
EMSCRIPTEN_KEEPALIVE void quor_audio_pause() { output_pause(output); }
EMSCRIPTEN_KEEPALIVE void quor_audio_resume() { output_resume(output); }
EMSCRIPTEN_KEEPALIVE void quor_audio_volume(uint32_t volume) { set_volume(player, volume); }

EMSCRIPTEN_KEEPALIVE float* quor_audio_left() { return pull_left; }
EMSCRIPTEN_KEEPALIVE float* quor_audio_right() { return pull_right; }

// The output asks for frames (at most 4096) into quor_audio_left and quor_audio_right. Afterwards
// every block it has left is rendered again, 16 blocks ahead of its next playing. Returns the
// number of blocks rendered.
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_render(int32_t frames) {
  if (frames > max_pull) frames = max_pull;
  wave_web_pull(pull_left, pull_right, frames);
  if (output.wave_device == nullptr) return 0;
  // A seek asked since the last pull: the ring after the next block is the new place's, as the
  // audio thread does it elsewhere.
  if (output_seek_in_ring(output)) return ring_blocks - 2;
  const uint32_t playing = ring_block_at(wave_position(output.wave_device));
  int32_t rendered = 0;
  while (output_refill(output, playing)) ++rendered;
  return rendered;
}

// Asks for the song to go to song time ms (whole blocks, rounded down), exactly: done by the
// next quor_audio_render, heard a block or two after it.
EMSCRIPTEN_KEEPALIVE void quor_audio_seek(uint32_t ms) { output_seek(output, block_of_ms(ms)); }

// The frame of the song (counted from its start, seeks included) that the output plays next:
// the block it stands in, as that block's record names it, and the frames handed over from it.
// (The block the last frame came from may already hold the ring's next turn.)
EMSCRIPTEN_KEEPALIVE double quor_audio_song_frame() {
  if (output.wave_device == nullptr) return 0;
  const uint32_t at = wave_position(output.wave_device);
  Position p;
  if (!output_slot_position(output, ring_block_at(at), &p)) return 0;
  return static_cast<double>(p.block) * block_frames + (at / 4 % block_frames);
}

// The position record of what is heard now (see music/position.h), or null when there is none.
EMSCRIPTEN_KEEPALIVE const Position* quor_audio_position() {
  return output_position(output, &heard_position) ? &heard_position : nullptr;
}

// The playing song's patterns as its cells: rows of channel_count cells of 5 bytes (note,
// instrument, volume column, effect, parameter); null for a pattern that has none.
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_channels() { return player.module.channel_count; }
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_patterns() { return player.module.pattern_count; }
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_pattern_rows(int32_t p) {
  return p >= 0 && p < player.module.pattern_count ? player.module.patterns[p].rows : 0;
}
EMSCRIPTEN_KEEPALIVE const XmCell* quor_audio_pattern_cells(int32_t p) {
  return p >= 0 && p < player.module.pattern_count ? player.module.patterns[p].cells : nullptr;
}
static_assert(sizeof(XmCell) == 5);
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_song_length() { return player.module.song_length; }
EMSCRIPTEN_KEEPALIVE const uint8_t* quor_audio_orders() { return player.module.order_table; }

// What quor-xm info prints for the playing song: the built-in one (builtin non-zero) or one read
// from a file of size bytes; the duration as quor_audio_pass timed it, when it was asked.
EMSCRIPTEN_KEEPALIVE const char* quor_audio_facts(int32_t builtin, uint32_t size) {
  const XmModule& song = player.module;
  const XmModuleNotes& notes = song.notes;
  if (builtin != 0) size = song_xm_size;
  facts_length = 0;
  facts[0] = 0;
  size_t title = std::strlen(song.title);
  while (title > 0 && song.title[title - 1] == ' ') --title;
  fact("title:        %.*s\n", static_cast<int>(title), song.title);
  fact("tracker:      %s\n", notes.tracker);
  if (size > 0) fact("file size:    %u bytes\n", size);
  fact("channels:     %d", song.channel_count);
  if (song.header_channels != song.channel_count) fact(" (the header says %d)", song.header_channels);
  fact("\npatterns:     %d\n", song.pattern_count);
  fact("instruments:  %d\n", song.instruments_present());
  for (int32_t i = 0; i < song.instruments_present(); ++i) {
    const int32_t n = song.instruments[i].sample_count;
    fact("  %3d: %d sample%s", i + 1, n, n == 1 ? "" : "s");
    if (notes.instrument_names[i][0] != 0) fact("  %s", notes.instrument_names[i]);
    fact("\n");
    for (int32_t k = 0; k < n; ++k)
      if (notes.sample_names[i][k][0] != 0) fact("       sample %d: %s\n", k + 1, notes.sample_names[i][k]);
  }
  fact("song length:  %d orders\n", song.song_length);
  fact("restart:      %d\n", song.restart_position);
  fact("speed:        %d\n", song.default_speed);
  fact("bpm:          %d\n", song.default_bpm);
  fact("frequencies:  %s\n", (song.song_flags & 1) ? "linear" : "amiga");
  if (pass_known) {
    const uint64_t tenths = (pass_frames * 10 + mix_rate / 2) / mix_rate;
    fact("duration:     %llu:%02llu.%llu%s\n", static_cast<unsigned long long>(tenths / 600),
         static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10),
         pass_capped ? " (cut at one hour of song time: the first pass does not end before)" : "");
  }
  return facts;
}

// The block the next render fills; the blocks before it are the ones rendered last.
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_write_block() { return output.write_block.load(); }
EMSCRIPTEN_KEEPALIVE const int16_t* quor_audio_ring() { return output.ring; }

EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_levels() { return output_levels(output); }
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_time_ms() { return output_time_ms(output); }
EMSCRIPTEN_KEEPALIVE const char* quor_audio_title() { return player.module.title; }

// One pass of the song that quor_audio_play(builtin, size) would play, in frames, as quor-xm
// counts it (at most an hour: quor_audio_pass_capped then says so). The song is loaded on its
// own, timed and forgotten, so whatever played is stopped: ask before quor_audio_play. 0 when the
// module does not load.
EMSCRIPTEN_KEEPALIVE uint32_t quor_audio_pass(int32_t builtin, uint32_t size) {
  stop();
  pass_capped = false;
  pass_known = false;
  const uint8_t* data = builtin != 0 ? song_xm : module_bytes;
  if (builtin != 0) size = song_xm_size;
  if (data == nullptr || song_load_memory(player, data, size) == 0) {
    stop();
    return 0;
  }
  pass_frames = song_pass_frames(player, pass_cap_frames, &pass_capped);
  pass_known = true;
  song_unload(player);
  return static_cast<uint32_t>(pass_frames);
}
EMSCRIPTEN_KEEPALIVE int32_t quor_audio_pass_capped() { return pass_capped ? 1 : 0; }

// What quor-xm warns of for the module playing: where the file ran short; empty when it did not.
EMSCRIPTEN_KEEPALIVE const char* quor_audio_warning() {
  static char text[96];
  const char* what = song_load_warning(player);
  text[0] = 0;
  if (what[0] != 0) {
    std::strcpy(text, "warning: ");
    std::strcat(text, what);
  }
  return text;
}

// "Save as WAV" on an instance of its own: the song loaded and started as quor-xm render starts
// it (full volume, from the ring's first slot), and its blocks pulled one at a time. Returns the
// blocks of one pass, as render writes by default; -1 when the module does not load
// (quor_audio_error says why).
EMSCRIPTEN_KEEPALIVE int32_t quor_render_open(int32_t builtin, uint32_t size) {
  play_error[0] = 0;
  stop();
  const uint8_t* data = builtin != 0 ? song_xm : module_bytes;
  if (builtin != 0) size = song_xm_size;
  if (data == nullptr || song_load_memory(player, data, size) == 0) {
    std::strcpy(play_error, data == nullptr ? "out of memory" : player.error);
    stop();
    return -1;
  }
  bool capped = false;
  const uint64_t blocks = (song_pass_frames(player, pass_cap_frames, &capped) + block_frames - 1) / block_frames;
  set_volume(player, 64);
  song_start(player);
  // A RIFF file counts its size in 32 bits, as render limits it.
  return static_cast<int32_t>(blocks < 1048575 ? blocks : 1048575);
}
// The next block: block_frames frames of 16-bit stereo, left first, as the WAVE file holds them.
EMSCRIPTEN_KEEPALIVE const int16_t* quor_render_block() {
  render_block(player, wav_block);
  return wav_block;
}
EMSCRIPTEN_KEEPALIVE void quor_render_close() { song_unload(player); }

// Where each order is reached, for the page's previous and next order: the song loaded on an
// instance of its own (quor_render_open) and run dry from its start, a block at a time. Returns
// the order position at the end of the block just run.
EMSCRIPTEN_KEEPALIVE int32_t quor_timeline_step() {
  skip_block(player);
  return player.play.seq.order_position;
}
}
