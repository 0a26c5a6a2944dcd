// SPDX-License-Identifier: MIT
// What the library's tests share: players that free themselves, the engine itself as the
// reference for every sample, pulls in pieces, events as text, and SDL's disk driver for the push.
#pragma once
#include <quor-xm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

struct PlayerFree {
  void operator()(qxm_player* p) const { qxm_destroy(p); }
};
using Handle = std::unique_ptr<qxm_player, PlayerFree>;

// A player of that rate, format and channel count (0: the defaults); fails the test when it cannot
// be made.
Handle make_player(int rate = 0, int format = QXM_FORMAT_S16, int channels = 2);
// The same with the module loaded.
Handle loaded(const Bytes& module, int rate = 0, int format = QXM_FORMAT_S16, int channels = 2);

Bytes song_bytes();  // assets/song.xm
struct Module {
  const char* name;
  Bytes bytes;
};
// The built-in song and the test modules of 1, 4, 4 and 32 channels.
std::vector<Module> modules();

// `blocks` blocks of the module from its start, 16-bit stereo, by the engine itself.
struct Reference {
  uint32_t volume = 64;
  uint32_t muted = 0;
  int32_t rate = 44100;
  int32_t separation = 50;  // MOD's
};
Pcm reference(const Bytes& module, long blocks, const Reference& how = Reference{});

// Pulls `frames` frames in pieces of `piece` frames (fewer at the end of the last pass).
Pcm pull(qxm_player* p, int64_t frames, int64_t piece);
std::vector<float> pull_f32(qxm_player* p, int64_t frames, int64_t piece, int channels = 2);
// Every frame to the end of the last pass (at most `most`), in pieces of 4096.
Pcm pull_to_end(qxm_player* p, int64_t most);

qxm_info info_of(qxm_player* p);
// The position, or a record with frame -1 when the call fails.
qxm_position position_of(qxm_player* p);

// All the events there are now, in calls of `batch`.
std::vector<qxm_event> poll_all(qxm_player* p, int batch = 64);
// Events one a line: kind, frame, order/pattern/row, and the note's fields for notes.
std::string shown(const std::vector<qxm_event>& events);
std::string shown(const qxm_event& e);

std::string temp_path(const std::string& name);
std::string temp_file(const std::string& name, const Bytes& bytes);
Bytes read_all(const std::string& path);

// A module of one 16-bit sine of `cycles` cycles over `frames` frames, looped forward, played by
// one note (49, C-4) at the start of a pattern of `rows` rows; one channel.
Bytes sine_module(int frames, int cycles, int rows = 64, int speed = 6, int bpm = 125);
