// The C library's face (include/quor-xm.h) over the player's own calls. Only these names leave
// the library; everything else is built hidden.
#define QXM_BUILDING
#include "quor-xm.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "music/player.h"
#include "music/player_state.h"
#include "music/song.h"

namespace {
struct Library {
  // Where the song came from, so that qxm_play and qxm_stop can load it again: the player's
  // output loads its song itself and frees it when it stops.
  unsigned char* bytes = nullptr;
  uint32_t size = 0;
  std::string path;
  bool from_file = false;

  qxm_info info{};
  std::atomic<bool> loop{true};
  // Pull: frames handed out since the start, and the ring block whose rest is handed out next.
  uint64_t delivered = 0;
  uint32_t used = block_frames;  // frames of the block already handed out
  std::atomic<uint32_t> block{0};
  std::atomic<uint32_t> rendered{0};  // a block has been rendered since the start

  std::atomic<int> state{QXM_STATE_NONE};
  std::atomic<int> busy{0};
};
Library lib;
// Each thread's own, so that a refusal on one thread never writes over another's words.
thread_local char error_text[128] = "";

int failed(int code, const char* what) {
  std::snprintf(error_text, sizeof error_text, "%s", what);
  return code;
}

// Holds off every other call that touches the song while one is under way; never waits.
struct Entry {
  bool ok;
  Entry() {
    int idle = 0;
    ok = lib.busy.compare_exchange_strong(idle, 1, std::memory_order_acquire);
  }
  ~Entry() {
    if (ok) lib.busy.store(0, std::memory_order_release);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};
constexpr const char* busy_text = "another call into the player is under way";

void copy_trimmed(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
  for (size_t n = std::strlen(to); n > 0 && to[n - 1] == ' '; --n) to[n - 1] = 0;
}

void pull_restart() {
  player.write_block.store(0);
  song_start();
  lib.delivered = 0;
  lib.used = block_frames;
  lib.block.store(0);
  lib.rendered.store(0);
}

int32_t load_again() {
  return lib.from_file ? song_load_file(lib.path.c_str()) : song_load_memory(lib.bytes, lib.size);
}

void forget_source() {
  std::free(lib.bytes);
  lib.bytes = nullptr;
  lib.size = 0;
  lib.path.clear();
  lib.from_file = false;
}

// The song has just loaded: its facts, then the start state for pulling.
void loaded() {
  qxm_info& in = lib.info;
  const XmSong& song = xm_song;
  in = qxm_info{};
  copy_trimmed(in.title, sizeof in.title, player.song_title);
  copy_trimmed(in.tracker, sizeof in.tracker, xm_notes.tracker);
  in.channels = song.channel_count;
  in.header_channels = song.header_channels;
  in.patterns = song.pattern_count;
  in.instruments = song_instruments();
  in.song_length = song.song_length;
  in.restart_position = song.restart_position;
  in.speed = song.default_speed;
  in.bpm = song.default_bpm;
  in.linear_frequencies = (song.song_flags & 1) != 0;
  bool capped = false;
  in.duration_frames = song_pass_frames(pass_cap_frames, &capped);
  in.duration_capped = capped;
  in.truncated = static_cast<int>(xm_notes.cut);
  std::snprintf(in.warning, sizeof in.warning, "%s", song_load_warning());
  lib.loop.store(true);
  pull_restart();
  lib.state.store(QXM_STATE_LOADED);
}

// Puts the song back for pulling after the output has let it go.
int reload() {
  if (load_again() == 0) {
    const std::string why = std::string("cannot load the song again: ") + song_load_error();
    forget_source();
    lib.state.store(QXM_STATE_NONE);
    return failed(QXM_ERROR, why.c_str());
  }
  pull_restart();
  lib.state.store(QXM_STATE_LOADED);
  return 0;
}

int load(bool from_file, const void* data, size_t size, const char* path) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (lib.state.load() != QXM_STATE_NONE) return failed(QXM_LOADED, "a song is loaded already: qxm_unload it first");
  if (from_file) {
    if (path == nullptr) return failed(QXM_ARGUMENT, "no file name");
    lib.path = path;
  } else {
    if (data == nullptr) return failed(QXM_ARGUMENT, "no module data");
    if (size > UINT32_MAX) return failed(QXM_ERROR, "more bytes than a module can have");
    lib.bytes = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (lib.bytes == nullptr) return failed(QXM_ERROR, "out of memory");
    std::memcpy(lib.bytes, data, size);
    lib.size = static_cast<uint32_t>(size);
  }
  lib.from_file = from_file;
  if (load_again() == 0) {
    failed(QXM_ERROR, song_load_error());
    forget_source();
    return QXM_ERROR;
  }
  loaded();
  return 0;
}

// The calls that need a song that does not play through the device.
int need_loaded() {
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (s != QXM_STATE_LOADED) return failed(QXM_PLAYING, "the song plays through the sound device: qxm_stop it first");
  return 0;
}
int need_playing() {
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (s == QXM_STATE_LOADED) return failed(QXM_ERROR, "the song does not play through the sound device");
  return 0;
}
}  // namespace

extern "C" {

QXM_API const char* qxm_version(void) { return QUOR_VERSION; }

QXM_API int qxm_load_memory(const void* data, size_t size) { return load(false, data, size, nullptr); }

QXM_API int qxm_load_file(const char* path) { return load(true, nullptr, 0, path); }

QXM_API int qxm_unload(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  const int s = lib.state.load();
  if (s == QXM_STATE_PLAYING || s == QXM_STATE_PAUSED) music_stop();
  song_unload();
  forget_source();
  lib.info = qxm_info{};
  lib.state.store(QXM_STATE_NONE);
  return 0;
}

QXM_API const char* qxm_error(void) { return error_text; }

QXM_API int qxm_get_info(qxm_info* info) {
  if (info == nullptr) return failed(QXM_ARGUMENT, "no record to fill");
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  *info = lib.info;
  return 0;
}

QXM_API int qxm_instrument_samples(int i) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (i < 1 || i > lib.info.instruments) return failed(QXM_ARGUMENT, "no such instrument");
  return xm_song.instruments[i - 1].sample_count;
}

QXM_API const char* qxm_instrument_name(int i) {
  if (lib.state.load() == QXM_STATE_NONE || i < 1 || i > lib.info.instruments) return "";
  return xm_notes.instrument_names[i - 1];
}

QXM_API const char* qxm_sample_name(int i, int k) {
  if (lib.state.load() == QXM_STATE_NONE || i < 1 || i > lib.info.instruments) return "";
  if (k < 1 || k > xm_song.instruments[i - 1].sample_count) return "";
  return xm_notes.sample_names[i - 1][k - 1];
}

QXM_API int qxm_set_loop(int loop) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  lib.loop.store(loop != 0);
  return 0;
}

QXM_API int qxm_set_volume(int volume) {
  music_set_volume(volume < 0 ? 0u : static_cast<uint32_t>(volume));
  return 0;
}

QXM_API long qxm_render(int16_t* out, long frames) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_loaded(); e != 0) return e;
  if (frames < 0 || (out == nullptr && frames > 0)) return failed(QXM_ARGUMENT, "no buffer, or a negative count");
  long done = 0;
  while (done < frames) {
    uint64_t n = static_cast<uint64_t>(frames - done);
    if (!lib.loop.load()) {
      if (lib.delivered >= lib.info.duration_frames) break;
      if (n > lib.info.duration_frames - lib.delivered) n = lib.info.duration_frames - lib.delivered;
    }
    if (lib.used == block_frames) {
      const uint32_t b = player.write_block.load();
      render_block();
      lib.used = 0;
      lib.block.store(b);
      lib.rendered.store(1);
    }
    if (n > block_frames - lib.used) n = block_frames - lib.used;
    const int16_t* from = player.audio_ring + (lib.block.load() * block_frames + lib.used) * 2;
    std::memcpy(out + done * 2, from, static_cast<size_t>(n) * 2 * sizeof(int16_t));
    lib.used += static_cast<uint32_t>(n);
    lib.delivered += n;
    done += static_cast<long>(n);
  }
  return done;
}

QXM_API int qxm_restart(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_loaded(); e != 0) return e;
  pull_restart();
  return 0;
}

QXM_API int qxm_play(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_loaded(); e != 0) return e;
  const int32_t playing = lib.from_file ? music_play_file(lib.path.c_str()) : music_play_memory(lib.bytes, lib.size);
  if (playing != 0) {
    lib.state.store(QXM_STATE_PLAYING);
    return 0;
  }
  const std::string why = song_load_error()[0] != 0 ? std::string("cannot load the song again: ") + song_load_error()
                                                    : std::string("no sound device");
  // The output has let the song go: it is loaded again for pulling, or forgotten.
  if (reload() != 0) return QXM_ERROR;
  return failed(QXM_ERROR, why.c_str());
}

QXM_API int qxm_pause(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_playing(); e != 0) return e;
  music_pause();
  lib.state.store(QXM_STATE_PAUSED);
  return 0;
}

QXM_API int qxm_resume(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_playing(); e != 0) return e;
  music_resume();
  lib.state.store(QXM_STATE_PLAYING);
  return 0;
}

QXM_API int qxm_stop(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (lib.state.load() == QXM_STATE_LOADED) return 0;
  if (const int e = need_playing(); e != 0) return e;
  music_stop();
  return reload();
}

QXM_API int qxm_state(void) { return lib.state.load(); }

QXM_API uint32_t qxm_time_ms(void) {
  const int s = lib.state.load();
  if (s == QXM_STATE_PLAYING || s == QXM_STATE_PAUSED) return music_get_time_ms();
  if (s != QXM_STATE_LOADED || lib.rendered.load() == 0) return 0;
  return player.block_info[lib.block.load() % ring_blocks].time.load();
}

QXM_API uint32_t qxm_levels(void) {
  const int s = lib.state.load();
  if (s == QXM_STATE_PLAYING || s == QXM_STATE_PAUSED) return music_get_levels();
  if (s != QXM_STATE_LOADED || lib.rendered.load() == 0) return 0;
  // The mixer files a block's levels under the slot after it.
  return player.block_info[(lib.block.load() + 1) % ring_blocks].levels.load();
}

}  // extern "C"
