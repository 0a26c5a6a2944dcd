// SPDX-License-Identifier: MIT
// The C library's face (include/quor-xm.h) over the player's own calls, as the intro, quor-xm
// and the installed library have it. In the installed library only these names leave it;
// everything else is built hidden.
#define QXM_BUILDING
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/platform.h"
#include "music/commands.h"
#include "music/output.h"
#include "music/player.h"
#include "quor-xm.h"

namespace {
using namespace quor::xm;

struct Library {
  Player player;
  Output output;
  qxm_info info{};
  std::atomic<bool> loop{true};
  // Pull: frames handed out since the start, and the ring block whose rest is handed out next.
  uint64_t delivered = 0;
  uint32_t used = block_frames;  // frames of the block already handed out
  std::atomic<uint32_t> block{0};
  std::atomic<uint32_t> rendered{0};  // a block has been rendered since the start
  uint64_t play_from = 0;             // the block qxm_play starts at
  // Push: paused with a seek since the pause, so the place to show is the seek's, not the device's.
  std::atomic<bool> seeked_in_pause{false};
  // The block each order position is first heard at in one pass (-1 never), once asked for. A
  // pass is at most an hour, 155 034 blocks. No heap: the intro links this without the C++
  // runtime's allocation and exception code.
  int32_t order_blocks[256];
  bool orders_known = false;

  std::atomic<int> state{QXM_STATE_NONE};
  std::atomic<int> busy{0};
};
Library lib;
Player& player = lib.player;
Output& output = lib.output;

bool pushed(int state) { return state == QXM_STATE_PLAYING || state == QXM_STATE_PAUSED; }

// The ring slot of the block heard now: the device's in push mode, the last rendered in pull.
uint32_t events_slot() {
  if (pushed(lib.state.load())) return output.audible_block.load() % ring_blocks;
  return lib.block.load() % ring_blocks;
}

// What qxm_poll_events has reported up to, and what it has found but not yet handed out.
struct Events {
  // The last block reported, and the row reported last; before the first, the block before the
  // run began (-1 at the song's start) and, at the song's start, the row before row 0.
  int64_t block = -1;
  int order = 0, pattern = 0, row = -1;
  bool from_start = true;  // nothing reported since the song's start: its first row is row 0
  // A seek through the device: the blocks of the old place still heard are passed over until the
  // seek's first block is.
  bool awaiting = false;
  static constexpr int capacity = 1024;
  qxm_event queue[capacity];
  int head = 0, count = 0;
};
Events events;

// A run begins at `block`: the song's start, a seek, or playing through the device.
void events_begin(uint64_t block, bool awaiting = false) {
  events.awaiting = awaiting;
  events.block = static_cast<int64_t>(block) - 1;
  events.from_start = block == 0;
  events.order = 0;
  events.pattern = player.module.order_table[0];
  events.row = -1;
  events.count = 0;
  events.head = 0;
}

void push_event(const qxm_event& e) {
  if (events.count == Events::capacity) {  // the oldest goes: a caller that never polls
    events.head = (events.head + 1) % Events::capacity;
    --events.count;
  }
  events.queue[(events.head + events.count) % Events::capacity] = e;
  ++events.count;
}

// The cells of row `row` of a pattern that has them: one per channel of the song.
const XmCell* row_cells(const XmPattern& pattern, int row) {
  return pattern.cells + static_cast<size_t>(row) * static_cast<size_t>(player.module.channel_count);
}

bool is_tone_portamento(const XmCell& cell) {
  return cell.effect == effect_tone_porta || cell.effect == effect_tone_porta_volume_slide || (cell.volume >= 0xF0);
}

const XmPattern* pattern_at(int slot) {
  const XmModule& song = player.module;
  if (song.patterns == nullptr || slot < 0 || slot >= song.pattern_count) return nullptr;
  return &song.patterns[slot];
}

// A row reached, and the notes its cells start.
void emit_row(const Position& at, int order, int pattern_slot, int row) {
  qxm_event e{};
  e.kind = QXM_EVENT_ROW;
  e.block = at.block;
  e.time_ms = at.time_ms;
  e.order = order;
  e.pattern = pattern_slot;
  e.row = row;
  push_event(e);
  const XmModule& song = player.module;
  const XmPattern* pattern = pattern_at(pattern_slot);
  if (pattern == nullptr || pattern->cells == nullptr || row < 0 || row >= pattern->rows) return;
  const int channels = at.channels < song.channel_count ? at.channels : song.channel_count;
  const XmCell* cells = row_cells(*pattern, row);
  for (int c = 0; c < channels; ++c) {
    const XmCell& cell = cells[c];
    if (cell.note == 0 || (cell.note <= 96 && is_tone_portamento(cell))) continue;
    qxm_event n = e;
    n.kind = cell.note <= 96 ? QXM_EVENT_NOTE : QXM_EVENT_NOTE_OFF;
    n.channel = c;
    n.note = cell.note <= 96 ? cell.note : 0;
    n.instrument = cell.note <= 96 ? cell.instrument : 0;
    push_event(n);
  }
}

// Whether playback leaves the pattern at `slot` from `row` on only by running off its end: no
// position jump or pattern break in the rest of its rows.
bool runs_to_its_end(int slot, int row) {
  const XmPattern* pattern = pattern_at(slot);
  if (pattern == nullptr) return false;
  if (pattern->cells == nullptr) return true;
  for (int r = row < 0 ? 0 : row; r < pattern->rows; ++r)
    for (int32_t c = 0; c < player.module.channel_count; ++c) {
      const XmCell& cell = row_cells(*pattern, r)[c];
      if (cell.effect == effect_position_jump || cell.effect == effect_pattern_break) return false;
    }
  return true;
}

// The rows from the last one reported to the record `to`, whose block follows it: a straight run
// within a pattern, or from one pattern's end into the next order's; otherwise (a jump, a break,
// a loop back) only the row sounding at the block's end is known.
void emit_rows_to(const Position& to) {
  const XmModule& song = player.module;
  if (to.order == events.order && to.pattern == events.pattern && to.row >= events.row) {
    for (int r = events.row + 1; r <= to.row; ++r) emit_row(to, to.order, to.pattern, r);
  } else {
    const int next = events.order + 1 < song.song_length ? events.order + 1 : song.restart_position;
    if (to.order == next && events.row >= 0 && runs_to_its_end(events.pattern, events.row)) {
      const XmPattern* old = pattern_at(events.pattern);
      for (int r = events.row + 1; old != nullptr && r < old->rows; ++r) emit_row(to, events.order, events.pattern, r);
      for (int r = 0; r <= to.row; ++r) emit_row(to, to.order, to.pattern, r);
    } else {
      emit_row(to, to.order, to.pattern, to.row);
    }
  }
  events.order = to.order;
  events.pattern = to.pattern;
  events.row = to.row;
}

void events_from(const Position& now) {
  if (events.awaiting && static_cast<int64_t>(now.block) > events.block + ring_blocks && !output_seek_pending(output)) {
    events.awaiting = false;  // its first block has gone by unseen: afresh from what is heard
    events.block = static_cast<int64_t>(now.block) - 1;
  }
  if (events.awaiting && static_cast<int64_t>(now.block) <= events.block) return;
  if (static_cast<int64_t>(now.block) <= events.block) {
    if (static_cast<int64_t>(now.block) == events.block) return;
    events_begin(now.block);  // the song went back (a restart the caller did not tell)
  }
  // The blocks since the last call, newest first, as long as the ring still holds their records.
  Position chain[ring_blocks];
  int n = 0;
  chain[n++] = now;
  uint32_t slot = events_slot();
  while (n<ring_blocks&& static_cast<int64_t>(chain[n - 1].block)> events.block + 1) {
    slot = (slot + ring_blocks - 1) % ring_blocks;
    Position p{};
    if (!output_slot_position(output, slot, &p) || p.block + 1 != chain[n - 1].block) break;
    chain[n++] = p;
  }
  const Position& first = chain[n - 1];
  if (events.awaiting) {
    if (static_cast<int64_t>(first.block) != events.block + 1) return;  // the old place still
    events.awaiting = false;
  }
  if (static_cast<int64_t>(first.block) != events.block + 1) {
    // Too long since the last call: start afresh from the earliest block the ring still holds.
    events.from_start = false;
    events.row = -1;
    emit_row(first, first.order, first.pattern, first.row);
    events.order = first.order;
    events.pattern = first.pattern;
    events.row = first.row;
  } else if (events.row < 0 && !events.from_start) {
    // A seek: the run starts at the row sounding at the end of its first block.
    emit_row(first, first.order, first.pattern, first.row);
    events.order = first.order;
    events.pattern = first.pattern;
    events.row = first.row;
  } else {
    emit_rows_to(first);
  }
  for (int k = n - 2; k >= 0; --k) emit_rows_to(chain[k]);
  events.from_start = false;
  events.block = now.block;
}

// Each thread's words, so that a refusal on one thread never writes over another's: the last
// eight threads' to fail (a program has its loading thread and perhaps an audio thread). Not
// thread_local, which on Windows brings a threads library into every program that links this.
struct ErrorSlot {
  std::atomic<uint64_t> thread{0};
  char text[128];
};
ErrorSlot error_slots[8];
std::atomic<uint32_t> error_next{0};

ErrorSlot* error_slot(uint64_t self) {
  for (ErrorSlot& slot : error_slots)
    if (slot.thread.load(std::memory_order_acquire) == self) return &slot;
  return nullptr;
}

int failed(int code, const char* what) {
  const uint64_t self = platform_thread_self();
  ErrorSlot* slot = error_slot(self);
  if (slot == nullptr) {
    slot = &error_slots[error_next.fetch_add(1) % 8];
    slot->thread.store(self, std::memory_order_release);
  }
  std::snprintf(slot->text, sizeof slot->text, "%s", what);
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

// The next block of the pull, whole, into the ring's next slot with its records.
void pull_block() {
  lib.block.store(ring_render_whole(output));
  lib.rendered.store(1);
}

void pull_restart() {
  output.write_block.store(0);
  song_start(player);
  lib.delivered = 0;
  lib.used = block_frames;
  lib.block.store(0);
  lib.rendered.store(0);
  lib.play_from = 0;
  events_begin(0);
}

// The song has just loaded: its facts, then the start state for pulling.
void loaded() {
  qxm_info& in = lib.info;
  const XmModule& song = player.module;
  in = qxm_info{};
  copy_trimmed(in.title, sizeof in.title, song.title);
  copy_trimmed(in.tracker, sizeof in.tracker, song.notes.tracker);
  in.channels = song.channel_count;
  in.header_channels = song.header_channels;
  in.patterns = song.pattern_count;
  in.instruments = song.instruments_present();
  in.song_length = song.song_length;
  in.restart_position = song.restart_position;
  in.speed = song.default_speed;
  in.bpm = song.default_bpm;
  in.linear_frequencies = (song.song_flags & 1) != 0;
  bool capped = false;
  in.duration_frames = song_pass_frames(player, pass_cap_frames, &capped);
  in.duration_capped = capped;
  in.truncated = song.notes.cut == XmCut::patterns ? 1 : song.notes.cut == XmCut::instruments ? 2 : 0;
  std::snprintf(in.warning, sizeof in.warning, "%s", song_load_warning(player));
  lib.loop.store(true);
  lib.orders_known = false;
  pull_restart();
  lib.state.store(QXM_STATE_LOADED);
}

// The player copies what it needs of the module into the song's heap as it loads.
int load(bool from_file, const void* data, size_t size, const char* path) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (lib.state.load() != QXM_STATE_NONE) return failed(QXM_LOADED, "a song is loaded already: qxm_unload it first");
  output.player = &player;
  int32_t ok = 0;
  if (from_file) {
    if (path == nullptr) return failed(QXM_ARGUMENT, "no file name");
    ok = song_load_file(player, path);
  } else {
    if (data == nullptr) return failed(QXM_ARGUMENT, "no module data");
    if (size > UINT32_MAX) return failed(QXM_ERROR, "more bytes than a module can have");
    ok = song_load_memory(player, data, static_cast<uint32_t>(size));
  }
  if (ok == 0) return failed(QXM_ERROR, player.error);
  loaded();
  return 0;
}

// Which block each order position is first heard at in one pass, by a dry run from the start;
// the pull's own place is put back exactly after it (the ring is not touched by a dry run).
void find_order_blocks() {
  const uint64_t stood = song_block(player);
  const uint64_t pass = (lib.info.duration_frames + block_frames - 1) / block_frames;
  for (int32_t& b : lib.order_blocks) b = -1;
  song_start(player);
  for (uint64_t b = 0; b < pass; ++b) {
    skip_block(player);
    const int32_t o = player.play.seq.order_position;
    if (o >= 0 && o < player.module.song_length && lib.order_blocks[o] < 0) lib.order_blocks[o] = static_cast<int32_t>(b);
  }
  song_start(player);
  if (stood > 0) song_seek(player, stood);
  lib.orders_known = true;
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
  if (pushed(lib.state.load())) output_halt(output);
  output_end_at(output, 0);
  song_unload(player);
  lib.info = qxm_info{};
  lib.orders_known = false;
  lib.state.store(QXM_STATE_NONE);
  return 0;
}

QXM_API const char* qxm_error(void) {
  const ErrorSlot* slot = error_slot(platform_thread_self());
  return slot != nullptr ? slot->text : "";
}

QXM_API int qxm_get_info(qxm_info* info) {
  if (info == nullptr) return failed(QXM_ARGUMENT, "no record to fill");
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  *info = lib.info;
  return 0;
}

QXM_API int qxm_instrument_samples(int i) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (i < 1 || i > lib.info.instruments) return failed(QXM_ARGUMENT, "no such instrument");
  return player.module.instruments[i - 1].sample_count;
}

QXM_API const char* qxm_instrument_name(int i) {
  if (lib.state.load() == QXM_STATE_NONE || i < 1 || i > lib.info.instruments) return "";
  return player.module.notes.instrument_names[i - 1];
}

QXM_API const char* qxm_sample_name(int i, int k) {
  if (lib.state.load() == QXM_STATE_NONE || i < 1 || i > lib.info.instruments) return "";
  if (k < 1 || k > player.module.instruments[i - 1].sample_count) return "";
  return player.module.notes.sample_names[i - 1][k - 1];
}

QXM_API int qxm_set_loop(int loop) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  lib.loop.store(loop != 0);
  output_end_at(output, loop != 0 ? 0 : lib.info.duration_frames);
  return 0;
}

QXM_API int qxm_set_muted(uint32_t channels) {
  player.muted.store(channels, std::memory_order_relaxed);
  return 0;
}

QXM_API uint32_t qxm_muted(void) { return player.muted.load(std::memory_order_relaxed); }

QXM_API int qxm_set_volume(int volume) {
  set_volume(player, volume < 0 ? 0u : static_cast<uint32_t>(volume));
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
      pull_block();
      lib.used = 0;
    }
    if (n > block_frames - lib.used) n = block_frames - lib.used;
    const int16_t* from = output.ring + (lib.block.load() * block_frames + lib.used) * 2;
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
  const uint64_t from = lib.play_from;
  output_start_from(output, from);
  output_end_at(output, lib.loop.load() ? 0 : lib.info.duration_frames);
  lib.seeked_in_pause.store(false);
  if (output_play(output) != 0) {
    events_begin(from);
    lib.state.store(QXM_STATE_PLAYING);
    return 0;
  }
  // Starting rendered the ring: the pull starts afresh.
  pull_restart();
  return failed(QXM_ERROR, "no sound device");
}

QXM_API int qxm_pause(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_playing(); e != 0) return e;
  if (lib.state.load() != QXM_STATE_PAUSED) lib.seeked_in_pause.store(false);
  output_pause(output);
  lib.state.store(QXM_STATE_PAUSED);
  return 0;
}

QXM_API int qxm_resume(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (const int e = need_playing(); e != 0) return e;
  output_resume(output);
  lib.seeked_in_pause.store(false);
  lib.state.store(QXM_STATE_PLAYING);
  return 0;
}

QXM_API int qxm_stop(void) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  if (lib.state.load() == QXM_STATE_LOADED) return 0;
  if (const int e = need_playing(); e != 0) return e;
  output_halt(output);
  pull_restart();
  lib.state.store(QXM_STATE_LOADED);
  return 0;
}

QXM_API int qxm_seek(uint64_t frame) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (s != QXM_STATE_LOADED) {
    output_seek(output, frame / block_frames);
    events_begin(frame / block_frames, true);
    if (s == QXM_STATE_PAUSED) lib.seeked_in_pause.store(true);
    return 0;
  }
  lib.play_from = frame / block_frames;
  song_seek(player, frame / block_frames);
  lib.delivered = frame / block_frames * block_frames;
  lib.used = block_frames;
  lib.rendered.store(0);
  events_begin(frame / block_frames);
  // Into the block: render it and keep what follows the frame.
  if (const uint32_t into = static_cast<uint32_t>(frame % block_frames); into != 0) {
    pull_block();
    lib.used = into;
    lib.delivered += into;
  }
  return 0;
}

QXM_API int qxm_get_position(qxm_position* position) {
  if (position == nullptr) return failed(QXM_ARGUMENT, "no record to fill");
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  Position p{};
  if (!pushed(s) && lib.rendered.load() == 0) return failed(QXM_ERROR, "nothing rendered yet");
  // Paused after a seek, once it is done: the seek's first block, two after the one standing.
  const uint32_t slot = s == QXM_STATE_PAUSED && lib.seeked_in_pause.load() && !output_seek_pending(output)
                            ? (output.audible_block.load() + 2) % ring_blocks
                            : events_slot();
  if (!output_slot_position(output, slot, &p)) return failed(QXM_ERROR, "no block heard yet");
  qxm_position out{};
  out.block = p.block;
  out.time_ms = p.time_ms;
  out.order = p.order;
  out.pattern = p.pattern;
  out.row = p.row;
  out.tick = p.tick;
  out.speed = p.speed;
  out.bpm = p.bpm;
  out.channels = p.channels;
  for (int c = 0; c < QXM_MAX_CHANNELS && c < position_channels; ++c) {
    out.channel[c].note = p.channel[c].note;
    out.channel[c].instrument = p.channel[c].instrument;
    out.channel[c].volume = p.channel[c].volume;
    out.channel[c].level = p.channel[c].level;
  }
  *position = out;
  return 0;
}

QXM_API int qxm_poll_events(qxm_event* out, int max) {
  if (out == nullptr || max < 0) return failed(QXM_ARGUMENT, "no room for events");
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  Position now{};
  if ((pushed(s) || lib.rendered.load() != 0) && output_slot_position(output, events_slot(), &now)) events_from(now);
  int n = 0;
  while (n < max && events.count > 0) {
    out[n++] = events.queue[events.head];
    events.head = (events.head + 1) % Events::capacity;
    --events.count;
  }
  return n;
}

QXM_API int qxm_seek_pending(void) { return pushed(lib.state.load()) && output_seek_pending(output) ? 1 : 0; }

QXM_API int qxm_device_stopped(void) {
  if (!pushed(lib.state.load())) return 0;
  const uint32_t why = output_device_stopped(output);
  return why == device_gone ? QXM_DEVICE_GONE : why == device_stalled ? QXM_DEVICE_STALLED : 0;
}

QXM_API int qxm_order_pattern(int order) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (order < 0 || order >= player.module.song_length) return failed(QXM_ARGUMENT, "no such order position");
  return player.module.order_table[order];
}

QXM_API int qxm_pattern_rows(int pattern) {
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  const XmPattern* p = pattern_at(pattern);
  if (p == nullptr) return failed(QXM_ARGUMENT, "no such pattern");
  return p->rows;
}

QXM_API int qxm_get_cell(int pattern, int row, int channel, qxm_cell* cell) {
  if (cell == nullptr) return failed(QXM_ARGUMENT, "no record to fill");
  if (lib.state.load() == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  const XmPattern* p = pattern_at(pattern);
  if (p == nullptr || row < 0 || row >= p->rows || channel < 0 || channel >= player.module.channel_count)
    return failed(QXM_ARGUMENT, "no such cell");
  *cell = qxm_cell{};
  if (p->cells == nullptr) return 0;
  const XmCell& c = row_cells(*p, row)[channel];
  *cell = qxm_cell{c.note, c.instrument, c.volume, c.effect, c.param};
  return 0;
}

QXM_API int64_t qxm_order_frame(int order) {
  Entry entry;
  if (!entry.ok) return failed(QXM_BUSY, busy_text);
  const int s = lib.state.load();
  if (s == QXM_STATE_NONE) return failed(QXM_NO_SONG, "no song is loaded");
  if (order < 0 || order >= player.module.song_length) return failed(QXM_ARGUMENT, "no such order position");
  if (!lib.orders_known) {
    if (s != QXM_STATE_LOADED) return failed(QXM_PLAYING, "the song plays through the sound device: ask before qxm_play");
    find_order_blocks();
  }
  const int32_t block = lib.order_blocks[order];
  return block < 0 ? -1 : int64_t{block} * block_frames;
}

QXM_API int qxm_state(void) {
  const int s = lib.state.load();
  return s == QXM_STATE_PLAYING && output_ended(output) ? QXM_STATE_ENDED : s;
}

QXM_API uint32_t qxm_time_ms(void) {
  const int s = lib.state.load();
  if (pushed(s)) return output_time_ms(output);
  if (s != QXM_STATE_LOADED || lib.rendered.load() == 0) return 0;
  return output.times[lib.block.load() % ring_blocks].load();
}

QXM_API uint32_t qxm_levels(void) {
  const int s = lib.state.load();
  if (pushed(s)) return output_levels(output);
  if (s != QXM_STATE_LOADED || lib.rendered.load() == 0) return 0;
  // The output files a block's levels under the slot after it.
  return output.levels[(lib.block.load() + 1) % ring_blocks].load();
}

}  // extern "C"
