// SPDX-License-Identifier: MIT
#include "tests/library/qxm_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "music/engine/player.h"
#include "tests/support/xm_modules.h"
#include "tests/support/xm_write.h"

// Makes players, loads modules into them and draws sound, facts and events out through the C
// calls, while reference() renders the same bytes with the engine directly so that tests can
// compare the two sample for sample. Lengths are counted in frames and buffers hold interleaved
// values, hence the factor of 2 or of the channel count. A failed call is recorded as a non-fatal
// expectation, so a helper still returns: a null handle, a player with no song, or a shortened
// buffer.
Handle make_player(int rate, int format, int channels) {
  qxm_config config;
  qxm_config_init(&config);
  // A rate of 0 keeps what qxm_config_init chose; format and channels are passed on as given.
  if (rate != 0) config.rate = rate;
  config.format = format;
  config.channels = channels;
  Handle p(qxm_create(&config));
  // With no player to ask, the words come from the null handle.
  EXPECT_NE(p, nullptr) << qxm_error(nullptr);
  return p;
}

Handle loaded(const Bytes& module, int rate, int format, int channels) {
  Handle p = make_player(rate, format, channels);
  if (p != nullptr) {
    EXPECT_EQ(qxm_load_memory(p.get(), module.data(), module.size()), 0) << qxm_error(p.get());
  }
  return p;
}

Bytes song_bytes() {
  std::ifstream in(QUOR_SOURCE_DIR "/assets/song.xm", std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

std::vector<Module> modules() {
  return {{"song.xm", song_bytes()},
          {"tone", xm_write(tone_module())},
          {"drums", xm_write(drum_module())},
          {"song4", xm_write(song_module(4))},
          {"song32", xm_write(song_module(32))}};
}

Pcm reference(const Bytes& module, long blocks, const Reference& how) {
  using namespace quor::xm;
  // One engine player serves every call, so calls must not overlap, and the settings changed below
  // are put back at the end.
  static auto player = std::make_unique<Player>();
  Player& p = *player;
  Pcm out;
  player_set_rate(p, how.rate);
  p.separation = how.separation;
  // Here 0 means failure, the opposite of qxm_load_memory; the caller then gets an empty Pcm.
  if (song_load_memory(p, module.data(), static_cast<uint32_t>(module.size())) == 0) return out;
  set_volume(p, how.volume);
  p.muted.store(how.muted);
  out.resize(static_cast<size_t>(blocks) * block_frames * 2);
  for (long n = 0; n < blocks; ++n) render_block(p, out.data() + n * block_frames * 2);
  song_unload(p);
  p.muted.store(0);
  set_volume(p, 64);
  p.separation = 50;
  return out;
}

Pcm pull(qxm_player* p, int64_t frames, int64_t piece) {
  Pcm out(static_cast<size_t>(frames) * 2);
  int64_t done = 0;
  while (done < frames) {
    // For 5000 frames in pieces of 777 this makes six full calls and a last one of 338.
    const int64_t n = qxm_render(p, out.data() + done * 2, std::min(piece, frames - done));
    EXPECT_GE(n, 0) << qxm_error(p);
    // 0 is the end of the song and a negative value an error; going on after either could loop for
    // ever.
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<size_t>(done) * 2);
  return out;
}

// The player must have been made as float with this same channel count, since qxm_render writes
// the player's own form into an untyped buffer.
std::vector<float> pull_f32(qxm_player* p, int64_t frames, int64_t piece, int channels) {
  std::vector<float> out(static_cast<size_t>(frames * channels));
  int64_t done = 0;
  while (done < frames) {
    const int64_t n = qxm_render(p, out.data() + done * channels, std::min(piece, frames - done));
    EXPECT_GE(n, 0) << qxm_error(p);
    if (n <= 0) break;
    done += n;
  }
  out.resize(static_cast<size_t>(done * channels));
  return out;
}

Pcm pull_to_end(qxm_player* p, int64_t most) {
  // Grown as sound arrives, because `most` is a cap and not the expected length.
  Pcm out;
  Pcm piece(4096 * 2);
  while (static_cast<int64_t>(out.size() / 2) < most) {
    const int64_t n = qxm_render(p, piece.data(), std::min<int64_t>(4096, most - static_cast<int64_t>(out.size() / 2)));
    EXPECT_GE(n, 0) << qxm_error(p);
    if (n <= 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + n * 2);
  }
  return out;
}

qxm_info info_of(qxm_player* p) {
  qxm_info info{};
  // The size tells the library how much of the record it may fill; a size of 0 is refused.
  info.size = sizeof info;
  EXPECT_EQ(qxm_get_info(p, &info), 0) << qxm_error(p);
  return info;
}

qxm_position position_of(qxm_player* p) {
  qxm_position at{};
  at.size = sizeof at;
  // No expectation here, so tests can ask for a position when no song is loaded.
  if (qxm_get_position(p, &at) != 0) at.frame = -1;
  return at;
}

std::vector<qxm_event> poll_all(qxm_player* p, int batch) {
  std::vector<qxm_event> out;
  std::vector<qxm_event> got(static_cast<size_t>(batch));
  int n = 0;
  while ((n = qxm_poll_events(p, got.data(), batch)) > 0) out.insert(out.end(), got.begin(), got.begin() + n);
  // Tells a drained queue (0) from an error (negative), both of which end the loop.
  EXPECT_EQ(n, 0) << qxm_error(p);
  return out;
}

std::string shown(const qxm_event& e) {
  // A row event reads like "1@169344:2/2/0": kind, frame, then order, pattern and row.
  std::string s = std::to_string(e.kind) + "@" + std::to_string(e.frame);
  if (e.kind == QXM_EVENT_DROPPED) return s + " dropped " + std::to_string(e.note) + "\n";
  s += ":" + std::to_string(e.order) + "/" + std::to_string(e.pattern) + "/" + std::to_string(e.row);
  if (e.kind != QXM_EVENT_ROW)
    s += " c" + std::to_string(e.channel) + " n" + std::to_string(e.note) + " i" + std::to_string(e.instrument);
  return s + "\n";
}

std::string shown(const std::vector<qxm_event>& events) {
  std::string s;
  for (const qxm_event& e : events) s += shown(e);
  return s;
}

std::string temp_path(const std::string& name) {
  // The process id keeps test programs running side by side off each other's files.
  return testing::TempDir() + "qxm_" + std::to_string(getpid()) + "_" + name;
}

std::string temp_file(const std::string& name, const Bytes& bytes) {
  const std::string path = temp_path(name);
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

Bytes sine_module(int frames, int cycles, int rows, int speed, int bpm) {
  XmFileModule m;
  m.title = "sine";
  m.channels = 1;
  m.speed = static_cast<uint16_t>(speed);
  m.bpm = static_cast<uint16_t>(bpm);
  XmFileSample s;
  s.is_16bit = true;
  // Whole cycles fill the sample, so the loop joins without a jump: 256 cycles in 4096 frames is
  // 16 frames a cycle, with the peak of 12000 at k = 4.
  for (int k = 0; k < frames; ++k)
    s.frames.push_back(static_cast<int16_t>(std::lrint(12000 * std::sin(2 * 3.14159265358979323846 * cycles * k / frames))));
  s.loop_type = 1;
  s.loop_start = 0;
  s.loop_length = static_cast<uint32_t>(frames);
  XmFileInstrument in;
  in.samples.push_back(s);
  m.instruments = {in};
  XmFilePattern p = xm_pattern_blank(rows, 1);
  p.at(0, 0, 1) = XmFileCell{49, 1, 0, 0, 0};
  m.patterns = {p};
  m.orders = {0};
  return xm_write(m);
}
