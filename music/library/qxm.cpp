// SPDX-License-Identifier: MIT
// The C library's face (include/quor-xm.h): a qxm_player is a Player of the engine, the Output that
// plays it through the device, and what the library keeps for the caller. In the installed
// library only the qxm_ names leave it.
#define QXM_BUILDING
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/platform.h"
#include "music/device/events.h"
#include "music/device/output.h"
#include "music/engine/player.h"
#include "music/device/wave_device.h"
#include "quor-xm.h"

namespace {
using namespace quor::xm;

constexpr uint32_t error_size = 160;

// Each thread's words, so that a refusal on one thread never writes over another's: the last
// eight threads to fail on the player. Not thread_local, which on Windows brings a threads
// library into every program that links this.
struct ErrorSlot {
  std::atomic<uint64_t> thread{0};
  char text[error_size];
};
struct Errors {
  ErrorSlot slots[8];
  std::atomic<uint32_t> next{0};
};

void error_set(Errors& errors, const char* what) {
  const uint64_t self = platform_thread_self();
  ErrorSlot* slot = nullptr;
  for (ErrorSlot& s : errors.slots)
    if (s.thread.load(std::memory_order_acquire) == self) slot = &s;
  if (slot == nullptr) {
    slot = &errors.slots[errors.next.fetch_add(1) % 8];
    slot->thread.store(self, std::memory_order_release);
  }
  std::snprintf(slot->text, sizeof slot->text, "%s", what);
}

const char* error_get(const Errors& errors) {
  const uint64_t self = platform_thread_self();
  for (const ErrorSlot& s : errors.slots)
    if (s.thread.load(std::memory_order_acquire) == self) return s.text;
  return "";
}

// qxm_create's failures, before there is a player to hold them.
Errors create_errors;

// The first frame of each row of a pass as the replay plays it, once asked for: where orders and
// rows are first heard, and where the song's loop starts.
struct Rows {
  int32_t first[256][256];  // order, row: the frame; -1 never in the pass
  int64_t loop_start;       // the frame the song comes back to at the end of the pass; -1 none
};
}  // namespace

struct qxm_player {
  Player player;
  Output output;
  SampleFormat format = SampleFormat::s16;
  int32_t channels = 2;
  Errors errors;
  std::atomic<int> state{QXM_STATE_NONE};
  std::atomic<int> busy{0};
  std::atomic<int> polling{0};  // qxm_poll_events reads the queue: one reader at a time

  qxm_info info{};
  char* names = nullptr;                  // instrument and sample names as UTF-8, one pool
  const char* instrument_names[256] = {};
  const char** sample_names = nullptr;    // 16 per instrument
  Rows* rows = nullptr;                   // null until asked for
  bool pass_known = false;                // info's duration: measured when first needed
  int loop_count = -1;
  int separation = 50;  // MOD's, for the next load
  int64_t end_frame = -1;  // where the last pass ends; -1 never

  // Pull: output frames handed out, the song frame of the next one, and the block being handed
  // out with what is left of it.
  int64_t delivered = 0;
  int64_t song_frame = 0;
  uint32_t used = block_frames;
  alignas(16) uint8_t block[block_frames * 2 * sizeof(float)];
  std::atomic<int64_t> latency{0};
  std::atomic<int64_t> pulled{0};  // delivered, for the threads that ask where the song is heard
  std::atomic<bool> rendered{false};
  // Events of a seek into a block: before this song frame they were skipped, not heard; the row
  // sounding at the frame is held until the block shows whether a row starts right there.
  int64_t skip_before = INT64_MIN;
  XmEvent held_row{};
  bool holding = false;
  // Pull: a qxm_seek_step on its way.
  SeekAside seek_aside;
  // Push: paused after a seek, where to show the song standing.
  std::atomic<bool> seeked_in_pause{false};
};

namespace {
constexpr const char* busy_text = "another call on this player is under way";

int failed(qxm_player* q, int code, const char* what) {
  error_set(q != nullptr ? q->errors : create_errors, what);
  return code;
}

// Holds off every other call that may not overlap while one is under way; never waits.
struct Entry {
  qxm_player* q;
  bool ok;
  explicit Entry(qxm_player* player) : q(player) {
    int idle = 0;
    ok = q != nullptr && q->busy.compare_exchange_strong(idle, 1, std::memory_order_acquire);
  }
  ~Entry() {
    if (ok) q->busy.store(0, std::memory_order_release);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

#define QXM_ENTER(q)                                                        \
  if ((q) == nullptr) return QXM_ARGUMENT;                                  \
  Entry entry(q);                                                           \
  if (!entry.ok) return failed(q, QXM_BUSY, busy_text)

bool pushed(int state) { return state == QXM_STATE_PLAYING || state == QXM_STATE_PAUSED; }

int need_song(qxm_player* q) {
  if (q->state.load() == QXM_STATE_NONE) return failed(q, QXM_NO_SONG, "no song is loaded");
  return 0;
}

int need_loaded(qxm_player* q) {
  const int s = q->state.load();
  if (s == QXM_STATE_NONE) return failed(q, QXM_NO_SONG, "no song is loaded");
  if (s != QXM_STATE_LOADED)
    return failed(q, QXM_PLAYING, "the song plays through the sound device: qxm_stop it first");
  return 0;
}

int need_playing(qxm_player* q) {
  const int s = q->state.load();
  if (s == QXM_STATE_NONE) return failed(q, QXM_NO_SONG, "no song is loaded");
  if (s == QXM_STATE_LOADED) return failed(q, QXM_ERROR, "the song does not play through the sound device");
  return 0;
}

// ------------------------------------------------------------------------------------------------
// Text as the tracker wrote it, into UTF-8. XM files come from DOS trackers (code page 437) and
// from later ones (Latin-1); bytes 0x80 to 0x9F are control codes in Latin-1 and letters in 437,
// so a name with one of them is read as 437.

const char16_t cp437_high[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20A7, 0x192,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4,
    0x3A6, 0x398, 0x3A9, 0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229, 0x2261, 0xB1, 0x2265, 0x2264, 0x2320, 0x2321,
    0xF7, 0x2248, 0xB0, 0x2219, 0xB7, 0x221A, 0x207F, 0xB2, 0x25A0, 0xA0};

// field (size bytes, ending at a zero byte if there is one) as UTF-8 into out (room bytes):
// control codes left out, trailing spaces trimmed. Returns the length written.
size_t to_utf8(char* out, size_t room, const uint8_t* field, size_t size) {
  bool dos = false;
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  for (size_t k = 0; k < n; ++k) dos = dos || (field[k] >= 0x80 && field[k] < 0xA0);
  size_t w = 0, kept = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = field[k];
    if (b < 0x20 || b == 0x7F) continue;
    const uint32_t c = b < 0x80 ? b : dos ? cp437_high[b - 0x80] : (b < 0xA0 ? 0 : b);
    if (c == 0) continue;
    char u[3];
    size_t len = 0;
    if (c < 0x80) {
      u[len++] = static_cast<char>(c);
    } else if (c < 0x800) {
      u[len++] = static_cast<char>(0xC0 | c >> 6);
      u[len++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      u[len++] = static_cast<char>(0xE0 | c >> 12);
      u[len++] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      u[len++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (w + len + 1 > room) break;
    std::memcpy(out + w, u, len);
    w += len;
    if (c != ' ') kept = w;
  }
  out[kept] = 0;
  return kept;
}

// ------------------------------------------------------------------------------------------------
// Facts and names, made once at the load.

void forget_song_facts(qxm_player* q) {
  std::free(q->names);
  q->names = nullptr;
  std::free(static_cast<void*>(q->sample_names));
  q->sample_names = nullptr;
  for (const char*& n : q->instrument_names) n = "";
  std::free(q->rows);
  q->rows = nullptr;
  q->info = qxm_info{};
  q->pass_known = false;
}

// The names in one pool; false when there is no memory for it.
bool take_names(qxm_player* q) {
  const XmModule& m = q->player.module;
  const int32_t instruments = m.instruments_present();
  q->sample_names = static_cast<const char**>(std::calloc(static_cast<size_t>(instruments) * 16 + 1, sizeof(char*)));
  // A name of 22 bytes takes at most 66 in UTF-8.
  const size_t pool = (static_cast<size_t>(instruments) * 17 + 1) * 67;
  q->names = static_cast<char*>(std::malloc(pool));
  if (q->sample_names == nullptr || q->names == nullptr) return false;
  size_t at = 0;
  for (int32_t i = 0; i < instruments; ++i) {
    const char* name = m.notes.instrument_names[i];
    q->instrument_names[i] = q->names + at;
    at += to_utf8(q->names + at, 67, reinterpret_cast<const uint8_t*>(name), 22) + 1;
    for (int32_t k = 0; k < 16; ++k) {
      q->sample_names[i * 16 + k] = q->names + at;
      at += to_utf8(q->names + at, 67, reinterpret_cast<const uint8_t*>(m.notes.sample_names[i][k]), 22) + 1;
    }
  }
  return true;
}

void end_at(qxm_player* q, int64_t frame) {
  q->end_frame = frame;
  output_end_at(q->output, frame < 0 ? 0 : static_cast<uint64_t>(frame));
}

// ------------------------------------------------------------------------------------------------
// Pull.

// The pull's own event sink: events stamped with the output frame they are handed out at, those
// of a seek's skipped frames left out.
void pull_event(void* user, const XmEvent& e) {
  auto* q = static_cast<qxm_player*>(user);
  Output& o = q->output;
  if (e.frame < q->skip_before) {
    if (e.kind == XmEventKind::row) {
      q->held_row = e;
      q->holding = true;
    }
    return;
  }
  if (q->holding) {
    q->holding = false;
    // A row starting at the frame itself makes the held one never heard.
    if (!(e.kind == XmEventKind::row && e.frame == q->skip_before)) {
      XmEvent held = q->held_row;
      held.frame = q->skip_before;
      output_queue_event(o, held);
    }
  }
  output_queue_event(o, e);
}

void pull_events(qxm_player* q) { q->player.events = XmEventSink{pull_event, q}; }

// The row held by a seek into a block, when nothing in the block came after it.
void flush_held(qxm_player* q) {
  if (q->holding) {
    q->holding = false;
    XmEvent held = q->held_row;
    held.frame = q->skip_before;
    queue_event(q->output.events, q->delivered, held);
  }
  q->skip_before = INT64_MIN;
}

// The next block of the song into q->block in the player's form, its record into the output's
// ring slots and its events into the queue, heard from output frame out_start on.
void pull_block(qxm_player* q, int64_t out_start) {
  Output& o = q->output;
  Player& p = q->player;
  o.block_out_start = out_start;
  o.block_song_start = static_cast<int64_t>(song_block(p)) * block_frames;
  if (q->format == SampleFormat::s16 && q->channels == 2) {
    const uint32_t slot = ring_render_whole(o, out_start);
    std::memcpy(q->block, o.ring + slot * block_frames * 2, block_frames * 2 * sizeof(int16_t));
  } else {
    render_area(p);
    output_file_block(o, block_output_as(p, q->block, q->format, q->channels));
  }
  q->rendered.store(true);
}

size_t frame_bytes(const qxm_player* q) {
  return static_cast<size_t>(q->channels) * (q->format == SampleFormat::f32 ? sizeof(float) : sizeof(int16_t));
}

// Back to the start for pulling, nothing queued heard.
void pull_restart(qxm_player* q) {
  Output& o = q->output;
  seek_aside_drop(q->seek_aside);
  o.write_block.store(0);
  song_start(q->player);
  pull_events(q);
  queue_cut(o.events, q->delivered);
  q->song_frame = 0;
  q->used = block_frames;
  q->skip_before = INT64_MIN;
  q->holding = false;
  output_file_place(o, q->delivered);
  q->rendered.store(true);
}

// ------------------------------------------------------------------------------------------------
// Rows: a dry run of one pass, its rows recorded as the replay reaches them. The player's place is
// put back exactly afterwards.

struct RowScan {
  Rows* rows;
  int64_t pass;
  bool past;  // the first row after the pass: where the song's loop comes back to
};

void scan_row(void* user, const XmEvent& e) {
  auto* s = static_cast<RowScan*>(user);
  if (e.kind != XmEventKind::row || e.row > 255) return;
  int32_t& first = s->rows->first[e.order][e.row];
  if (e.frame >= s->pass) {
    if (!s->past) s->rows->loop_start = first;
    s->past = true;
    return;
  }
  if (first < 0) first = static_cast<int32_t>(e.frame);
}

// The pass into the info, measured the first time something needs it: by the walk that keeps its
// seek points, on the calling thread. Never while the device's thread plays the song (qxm_play
// measures it first).
void know_pass(qxm_player* q) {
  if (q->pass_known) return;
  Player& p = q->player;
  song_pass_walk(p, pass_cap(p));
  const PassFacts f = song_pass_facts(p);
  q->info.duration_frames = static_cast<int64_t>(f.frames);
  q->info.duration_capped = f.capped ? 1 : 0;
  q->pass_known = true;
}

bool know_rows(qxm_player* q) {
  if (q->rows != nullptr) return true;
  know_pass(q);
  auto* rows = static_cast<Rows*>(std::malloc(sizeof(Rows)));
  if (rows == nullptr) return false;
  std::memset(rows->first, 0xFF, sizeof rows->first);
  rows->loop_start = -1;
  Player& p = q->player;
  const uint64_t stood = song_block(p);
  const XmEventSink sink = p.events;
  RowScan scan{rows, q->info.duration_frames, false};
  p.events = XmEventSink{scan_row, &scan};
  p.record_dry = true;
  song_start(p);
  // A block past the pass, for the row it comes back to.
  const uint64_t blocks = (static_cast<uint64_t>(q->info.duration_frames) + block_frames - 1) / block_frames + 1;
  for (uint64_t b = 0; b < blocks && !scan.past; ++b) skip_block(p);
  p.record_dry = false;
  p.events = XmEventSink{nullptr, nullptr};
  song_start(p);
  if (stood > 0) song_seek(p, stood);
  p.events = sink;
  q->rows = rows;
  return true;
}

// The length of the song's loop in frames, once the rows are known; 0 when it has none (a pass
// cut at the hour, or one that ends the song).
int64_t loop_frames(const qxm_player* q) {
  if (q->rows == nullptr || q->rows->loop_start < 0 || q->info.duration_capped) return 0;
  return q->info.duration_frames - q->rows->loop_start;
}

// Where a seek to `frame` goes: to the end when it lies past the last pass; looping forever,
// exactly where it is through the first pass and two more turns of the song's loop, and past
// them within the second turn, the loop's length taken off as often as it fits. (A turn's
// blocks fall at another place in the loop each time, and the voices' ramps are rounded at the
// blocks' edges, so a later turn is not always the same to the sample: no seek is taken further
// from where it was asked than that.) A song whose loop is not known (through the device, before
// anything asked for its rows) takes its pass as the loop.
int64_t seek_target(qxm_player* q, int64_t frame) {
  if (frame < 0) frame = 0;
  if (q->end_frame >= 0) return frame > q->end_frame ? q->end_frame : frame;
  // A frame the pass runs past needs no more of it: the walk towards the frame stops there,
  // keeping the seek points on the way.
  if (!q->pass_known) {
    Player& p = q->player;
    song_pass_walk(p, pass_cap(p), static_cast<uint64_t>(frame) / block_frames + 1);
    if (!song_pass_facts(p).known) return frame;
    know_pass(q);
  }
  const int64_t pass = q->info.duration_frames;
  if (frame <= pass || pass <= 0) return frame;
  // The rows are found by running the player, which the device's thread runs while it plays.
  if (!pushed(q->state.load())) know_rows(q);
  // A song whose loop is not known (its pass cut at the hour) counts its whole pass as the loop.
  int64_t loop = loop_frames(q);
  if (loop <= 0) loop = pass;
  if (frame < pass + 2 * loop) return frame;
  return pass + loop + (frame - pass - loop) % loop;
}

// The last pass's end for a loop count.
int64_t end_of(qxm_player* q, int count) {
  if (count < 0) return -1;
  know_pass(q);
  if (count == 0) return q->info.duration_frames;
  know_rows(q);
  return q->info.duration_frames + static_cast<int64_t>(count) * loop_frames(q);
}

int load_done(qxm_player* q) {
  Player& p = q->player;
  const XmModule& m = p.module;
  qxm_info& in = q->info;
  in.size = sizeof in;
  to_utf8(in.title, sizeof in.title, reinterpret_cast<const uint8_t*>(m.title), sizeof m.title);
  to_utf8(in.tracker, sizeof in.tracker, reinterpret_cast<const uint8_t*>(m.notes.tracker), sizeof m.notes.tracker);
  in.channels = m.channel_count;
  in.header_channels = m.header_channels;
  in.patterns = m.pattern_count;
  in.instruments = m.instruments_present();
  in.song_length = m.song_length;
  in.restart_position = m.restart_position;
  in.speed = m.default_speed;
  in.bpm = m.default_bpm;
  in.linear_frequencies = m.linear() ? 1 : 0;
  in.truncated = m.notes.cut == XmCut::patterns ? 1 : m.notes.cut == XmCut::instruments ? 2 : 0;
  std::snprintf(in.warning, sizeof in.warning, "%s", song_load_warning(p));
  in.rate = p.rate;
  in.message = m.message != nullptr ? m.message : "";
  in.format = m.format == ModuleFormat::mod   ? QXM_MODULE_MOD
              : m.format == ModuleFormat::s3m ? QXM_MODULE_S3M
              : m.format == ModuleFormat::it  ? QXM_MODULE_IT
                                              : QXM_MODULE_XM;
  const bool mod = m.format == ModuleFormat::mod, s3m = m.format == ModuleFormat::s3m;
  std::snprintf(in.tag, sizeof in.tag, "%s", mod ? m.notes.mod_tag : "");
  in.separation = mod ? p.separation : -1;
  in.global_volume = s3m ? m.notes.global_volume : -1;
  in.master_volume = s3m ? m.notes.master_volume : -1;
  in.stereo = s3m ? (m.notes.stereo ? 1 : 0) : -1;
  in.adlib_instruments = s3m ? m.notes.adlib_instruments : -1;
  std::snprintf(in.adlib_channels, sizeof in.adlib_channels, "%s", s3m ? m.notes.adlib_channels : "");
  if (!take_names(q)) {
    song_unload(p);
    forget_song_facts(q);
    return failed(q, QXM_ERROR, "out of memory");
  }
  end_at(q, end_of(q, q->loop_count));
  pull_restart(q);
  q->state.store(QXM_STATE_LOADED);
  return 0;
}

// Stops what plays and forgets the song.
void unload(qxm_player* q) {
  if (pushed(q->state.load())) output_halt(q->output);
  q->state.store(QXM_STATE_NONE);
  song_unload(q->player);
  forget_song_facts(q);
}

// Reads a caller's source whole; null when it fails (the reason in the player).
uint8_t* read_whole(qxm_player* q, const qxm_reader& r, size_t* size) {
  constexpr size_t most = size_t{256} << 20;
  size_t room = 1 << 16, have = 0;
  auto* bytes = static_cast<uint8_t*>(std::malloc(room));
  while (bytes != nullptr) {
    if (have == room) {
      if (room >= most) {
        failed(q, QXM_ERROR, "more than 256 MiB: no module is that large");
        break;
      }
      auto* grown = static_cast<uint8_t*>(std::realloc(bytes, room * 2));
      if (grown == nullptr) break;
      bytes = grown;
      room *= 2;
    }
    const int64_t got = r.read(r.user, bytes + have, room - have);
    if (got < 0) {
      failed(q, QXM_ERROR, "cannot read: the reader failed");
      break;
    }
    if (got == 0) {
      *size = have;
      return bytes;
    }
    have += static_cast<size_t>(got > static_cast<int64_t>(room - have) ? static_cast<int64_t>(room - have) : got);
  }
  if (bytes == nullptr) failed(q, QXM_ERROR, "out of memory");
  std::free(bytes);
  return nullptr;
}

void fill_position(const qxm_player* q, const Position& p, int64_t frame, uint32_t levels, qxm_position* out) {
  qxm_position r{};
  r.size = sizeof r;
  r.frame = frame;
  r.time_ms = static_cast<uint32_t>(frame * 1000 / q->player.rate);
  r.order = p.order;
  r.pattern = p.pattern;
  r.row = p.row;
  r.tick = p.tick;
  r.speed = p.speed;
  r.bpm = p.bpm;
  r.channels = p.channels;
  for (int c = 0; c < QXM_MAX_CHANNELS && c < position_channels; ++c)
    r.channel[c] = qxm_channel{p.channel[c].note, p.channel[c].instrument, p.channel[c].volume, p.channel[c].level};
  r.levels = levels;
  std::memcpy(out, &r, out->size < sizeof r ? out->size : sizeof r);
}

// The output frame heard now, in the state given; pull counts the caller's latency.
int64_t heard_now(const qxm_player* q, int state) {
  if (pushed(state)) return q->output.heard.load(std::memory_order_acquire);
  const int64_t heard = q->pulled.load(std::memory_order_acquire) - q->latency.load(std::memory_order_relaxed);
  return heard;
}
}  // namespace

extern "C" {

QXM_API void qxm_config_init(qxm_config* config) {
  if (config == nullptr) return;
  *config = qxm_config{};
  config->size = sizeof *config;
  config->rate = QXM_RATE;
  config->format = QXM_FORMAT_S16;
  config->channels = 2;
}

QXM_API qxm_player* qxm_create(const qxm_config* config) {
  qxm_config c{};
  qxm_config_init(&c);
  if (config != nullptr) {
    if (config->size < offsetof(qxm_config, realtime) + sizeof(int) || config->size > sizeof(qxm_config) * 4) {
      failed(nullptr, QXM_ARGUMENT, "the config's size is not sizeof(qxm_config): qxm_config_init it first");
      return nullptr;
    }
    std::memcpy(&c, config, sizeof c < config->size ? sizeof c : config->size);
    if (c.rate == 0) c.rate = QXM_RATE;
    if (c.channels == 0) c.channels = 2;
  }
  if (c.rate < QXM_RATE_MIN || c.rate > QXM_RATE_MAX) {
    failed(nullptr, QXM_ARGUMENT, "the rate is not within 8000 to 192000 frames a second");
    return nullptr;
  }
  if (c.format != QXM_FORMAT_S16 && c.format != QXM_FORMAT_F32) {
    failed(nullptr, QXM_ARGUMENT, "the format is neither QXM_FORMAT_S16 nor QXM_FORMAT_F32");
    return nullptr;
  }
  if (c.channels != 1 && c.channels != 2) {
    failed(nullptr, QXM_ARGUMENT, "the channels are neither 1 nor 2");
    return nullptr;
  }
  void* memory = std::calloc(1, sizeof(qxm_player));
  if (memory == nullptr) {
    failed(nullptr, QXM_ERROR, "out of memory");
    return nullptr;
  }
  auto* q = new (memory) qxm_player();
  player_set_rate(q->player, c.rate);
  q->format = c.format == QXM_FORMAT_F32 ? SampleFormat::f32 : SampleFormat::s16;
  q->channels = c.channels;
  q->output.player = &q->player;
  q->output.realtime = c.realtime != 0;
  for (const char*& n : q->instrument_names) n = "";
  return q;
}

QXM_API void qxm_destroy(qxm_player* q) {
  if (q == nullptr) return;
  unload(q);
  seek_aside_free(q->seek_aside);
  q->~qxm_player();
  std::free(q);
}

QXM_API const char* qxm_error(const qxm_player* q) { return error_get(q != nullptr ? q->errors : create_errors); }

#define QXM_TEXT(x) #x
#define QXM_VERSION_TEXT(a, b, c) QXM_TEXT(a) "." QXM_TEXT(b) "." QXM_TEXT(c)
QXM_API const char* qxm_version(void) { return QXM_VERSION_TEXT(QXM_VERSION_MAJOR, QXM_VERSION_MINOR, QXM_VERSION_PATCH); }

QXM_API int qxm_load_memory(qxm_player* q, const void* data, size_t size) {
  QXM_ENTER(q);
  if (data == nullptr) return failed(q, QXM_ARGUMENT, "no module data");
  if (size > UINT32_MAX) return failed(q, QXM_ERROR, "more bytes than a module can have");
  unload(q);
  q->player.separation = q->separation;
  if (song_load_memory(q->player, data, static_cast<uint32_t>(size)) == 0) return failed(q, QXM_ERROR, q->player.error);
  return load_done(q);
}

QXM_API int qxm_load_file(qxm_player* q, const char* path) {
  QXM_ENTER(q);
  if (path == nullptr) return failed(q, QXM_ARGUMENT, "no file name");
  unload(q);
  q->player.separation = q->separation;
  if (song_load_file(q->player, path) == 0) return failed(q, QXM_ERROR, q->player.error);
  return load_done(q);
}

QXM_API int qxm_load_reader(qxm_player* q, const qxm_reader* reader) {
  QXM_ENTER(q);
  if (reader == nullptr || reader->read == nullptr) return failed(q, QXM_ARGUMENT, "no reader");
  unload(q);
  size_t size = 0;
  uint8_t* bytes = read_whole(q, *reader, &size);
  if (bytes == nullptr) return QXM_ERROR;
  q->player.separation = q->separation;
  const int32_t ok = song_load_memory(q->player, bytes, static_cast<uint32_t>(size));
  std::free(bytes);
  if (ok == 0) return failed(q, QXM_ERROR, q->player.error);
  return load_done(q);
}

QXM_API int qxm_unload(qxm_player* q) {
  QXM_ENTER(q);
  unload(q);
  return 0;
}

QXM_API int qxm_get_info(qxm_player* q, qxm_info* info) {
  if (q == nullptr || info == nullptr) return failed(q, QXM_ARGUMENT, "no record to fill");
  if (info->size < offsetof(qxm_info, rate) || info->size > sizeof(qxm_info) * 4)
    return failed(q, QXM_ARGUMENT, "the record's size is not sizeof(qxm_info)");
  if (const int e = need_song(q); e != 0) return e;
  if (!q->pass_known) {
    // Measuring the pass moves the song: no other call may be under way.
    Entry entry(q);
    if (!entry.ok) return failed(q, QXM_BUSY, busy_text);
    know_pass(q);
  }
  const size_t size = info->size;
  std::memcpy(info, &q->info, size < sizeof q->info ? size : sizeof q->info);
  info->size = size;
  return 0;
}

QXM_API int qxm_instrument_samples(qxm_player* q, int i) {
  if (q == nullptr) return QXM_ARGUMENT;
  if (const int e = need_song(q); e != 0) return e;
  if (i < 1 || i > q->info.instruments) return failed(q, QXM_ARGUMENT, "no such instrument");
  return q->player.module.instruments[i - 1].sample_count;
}

QXM_API const char* qxm_instrument_name(qxm_player* q, int i) {
  if (q == nullptr || q->state.load() == QXM_STATE_NONE || i < 1 || i > q->info.instruments) return "";
  return q->instrument_names[i - 1];
}

QXM_API const char* qxm_sample_name(qxm_player* q, int i, int k) {
  if (q == nullptr || q->state.load() == QXM_STATE_NONE || i < 1 || i > q->info.instruments) return "";
  if (k < 1 || k > q->player.module.instruments[i - 1].sample_count) return "";
  return q->sample_names[(i - 1) * 16 + (k - 1)];
}

QXM_API int qxm_set_loop_count(qxm_player* q, int count) {
  QXM_ENTER(q);
  if (const int e = need_song(q); e != 0) return e;
  if (count < -1) return failed(q, QXM_ARGUMENT, "a loop count below -1");
  if (pushed(q->state.load()) && count > 0 && q->rows == nullptr)
    return failed(q, QXM_PLAYING, "the song's loop is not known yet: set the count before qxm_play");
  q->loop_count = count;
  end_at(q, end_of(q, count));
  return 0;
}

QXM_API int qxm_set_muted(qxm_player* q, uint32_t channels) {
  if (q == nullptr) return QXM_ARGUMENT;
  q->player.muted.store(channels, std::memory_order_relaxed);
  return 0;
}

QXM_API uint32_t qxm_muted(const qxm_player* q) { return q == nullptr ? 0 : q->player.muted.load(std::memory_order_relaxed); }

QXM_API int qxm_set_solo(qxm_player* q, uint32_t channels) {
  if (q == nullptr) return QXM_ARGUMENT;
  q->player.solo.store(channels, std::memory_order_relaxed);
  return 0;
}

QXM_API uint32_t qxm_solo(const qxm_player* q) { return q == nullptr ? 0 : q->player.solo.load(std::memory_order_relaxed); }

QXM_API int qxm_set_volume(qxm_player* q, int volume) {
  if (q == nullptr) return QXM_ARGUMENT;
  set_volume(q->player, volume < 0 ? 0u : static_cast<uint32_t>(volume));
  return 0;
}

QXM_API int qxm_set_gain_db(qxm_player* q, double db) {
  if (q == nullptr) return QXM_ARGUMENT;
  if (db != db) return failed(q, QXM_ARGUMENT, "the gain is not a number");
  set_gain_db(q->player, db);
  return 0;
}

QXM_API int qxm_set_separation(qxm_player* q, int percent) {
  QXM_ENTER(q);
  if (percent < 0 || percent > 100) return failed(q, QXM_ARGUMENT, "a separation outside 0..100");
  q->separation = percent;
  return 0;
}

QXM_API int64_t qxm_render(qxm_player* q, void* out, int64_t frames) {
  QXM_ENTER(q);
  if (const int e = need_loaded(q); e != 0) return e;
  if (frames < 0 || (out == nullptr && frames > 0)) return failed(q, QXM_ARGUMENT, "no buffer, or a negative count");
  const size_t bytes = frame_bytes(q);
  auto* to = static_cast<uint8_t*>(out);
  int64_t done = 0;
  while (done < frames) {
    int64_t n = frames - done;
    if (q->end_frame >= 0) {
      if (q->song_frame >= q->end_frame) break;
      if (n > q->end_frame - q->song_frame) n = q->end_frame - q->song_frame;
    }
    if (q->used == block_frames) {
      pull_block(q, q->delivered);
      q->used = 0;
    }
    if (n > block_frames - q->used) n = block_frames - q->used;
    std::memcpy(to + static_cast<size_t>(done) * bytes, q->block + q->used * bytes, static_cast<size_t>(n) * bytes);
    q->used += static_cast<uint32_t>(n);
    q->song_frame += n;
    q->delivered += n;
    done += n;
    q->pulled.store(q->delivered, std::memory_order_release);
  }
  return done;
}

QXM_API int qxm_restart(qxm_player* q) {
  QXM_ENTER(q);
  if (const int e = need_loaded(q); e != 0) return e;
  pull_restart(q);
  return 0;
}

}  // extern "C"

namespace {
// The pull's seek once the player stands at the target's block: what is handed out next is the
// target's frame, and the events count from there.
void pull_arrive(qxm_player* q, int64_t target) {
  Player& p = q->player;
  Output& o = q->output;
  const uint64_t block = static_cast<uint64_t>(target) / block_frames;
  pull_events(q);
  queue_cut(o.events, q->delivered);
  q->song_frame = target;
  q->used = block_frames;
  q->skip_before = target;
  q->holding = false;
  const uint32_t into = static_cast<uint32_t>(target % block_frames);
  // The row sounding there, held until the block says whether one starts right at the frame.
  o.block_out_start = q->delivered - into;
  o.block_song_start = static_cast<int64_t>(block) * block_frames;
  record_place(p);
  if (into != 0) {
    // Heard from the target on: before it, what the output holds is the old place's.
    o.block_heard_from = q->delivered;
    pull_block(q, q->delivered - into);
    q->used = into;
  } else {
    output_file_place(o, q->delivered);
  }
  q->rendered.store(true);
  flush_held(q);
}

}  // namespace

extern "C" {

QXM_API int qxm_seek(qxm_player* q, int64_t frame) {
  QXM_ENTER(q);
  const int s = q->state.load();
  if (const int e = need_song(q); e != 0) return e;
  const int64_t target = seek_target(q, frame);
  const uint64_t block = static_cast<uint64_t>(target) / block_frames;
  if (pushed(s)) {
    output_seek(q->output, block);
    if (s == QXM_STATE_PAUSED) q->seeked_in_pause.store(true);
    return 0;
  }
  seek_aside_drop(q->seek_aside);
  song_seek(q->player, block);
  pull_arrive(q, target);
  return 0;
}

QXM_API int qxm_seek_step(qxm_player* q, int64_t frame, int64_t blocks) {
  QXM_ENTER(q);
  if (const int e = need_loaded(q); e != 0) return e;
  if (blocks < 1) return failed(q, QXM_ARGUMENT, "no blocks to run");
  // The pass measure the target may need runs a step at a time too.
  if (!q->pass_known && q->end_frame < 0) {
    Player& p = q->player;
    const uint64_t until = static_cast<uint64_t>(frame < 0 ? 0 : frame) / block_frames + 1;
    if (!song_pass_walk(p, pass_cap(p), until, static_cast<uint64_t>(blocks))) return 0;
  }
  const int64_t target = seek_target(q, frame);
  const uint64_t block = static_cast<uint64_t>(target) / block_frames;
  switch (seek_aside(q->player, q->seek_aside, block, static_cast<uint64_t>(blocks))) {
    case SeekStep::running: return 0;
    case SeekStep::no_memory: return failed(q, QXM_ERROR, "out of memory");
    case SeekStep::arrived: break;
  }
  pull_arrive(q, target);
  return 1;
}

QXM_API int qxm_seek_order(qxm_player* q, int order, int row) {
  {
    if (q == nullptr) return QXM_ARGUMENT;
    Entry entry(q);
    if (!entry.ok) return failed(q, QXM_BUSY, busy_text);
    if (const int e = need_song(q); e != 0) return e;
    if (order < 0 || order >= q->info.song_length || row < 0 || row > 255)
      return failed(q, QXM_ARGUMENT, "no such order position or row");
    if (q->rows == nullptr && pushed(q->state.load()))
      return failed(q, QXM_PLAYING, "the song's rows are not known yet: ask qxm_order_frame before qxm_play");
    if (!know_rows(q)) return failed(q, QXM_ERROR, "out of memory");
    if (q->rows->first[order][row] < 0) return failed(q, QXM_ARGUMENT, "one pass does not play that row");
  }
  return qxm_seek(q, q->rows->first[order][row]);
}

QXM_API int64_t qxm_order_frame(qxm_player* q, int order) {
  QXM_ENTER(q);
  if (const int e = need_song(q); e != 0) return e;
  if (order < 0 || order >= q->info.song_length) return failed(q, QXM_ARGUMENT, "no such order position");
  if (q->rows == nullptr && pushed(q->state.load()))
    return failed(q, QXM_PLAYING, "the song plays through the sound device: ask before qxm_play");
  if (!know_rows(q)) return failed(q, QXM_ERROR, "out of memory");
  int64_t first = -1;
  for (int32_t r = 0; r < 256; ++r) {
    const int32_t f = q->rows->first[order][r];
    if (f >= 0 && (first < 0 || f < first)) first = f;
  }
  return first;
}

QXM_API int qxm_play(qxm_player* q) {
  QXM_ENTER(q);
  if (const int e = need_loaded(q); e != 0) return e;
  // Measured here, while the song is still this thread's: once the device's thread plays it,
  // the info and the seeks need the pass without moving the song.
  know_pass(q);
  Output& o = q->output;
  output_start_from(o, static_cast<uint64_t>(q->song_frame / block_frames));
  end_at(q, q->end_frame);
  q->seeked_in_pause.store(false);
  if (output_play(o) != 0) {
    q->state.store(QXM_STATE_PLAYING);
    return 0;
  }
  // Starting rendered the ring: the pull starts afresh.
  pull_restart(q);
  char why[error_size];
  std::snprintf(why, sizeof why, "no sound device%s%s", wave_open_error()[0] != 0 ? ": " : "", wave_open_error());
  return failed(q, QXM_ERROR, why);
}

QXM_API int qxm_pause(qxm_player* q) {
  QXM_ENTER(q);
  if (const int e = need_playing(q); e != 0) return e;
  if (q->state.load() != QXM_STATE_PAUSED) q->seeked_in_pause.store(false);
  output_pause(q->output);
  q->state.store(QXM_STATE_PAUSED);
  return 0;
}

QXM_API int qxm_resume(qxm_player* q) {
  QXM_ENTER(q);
  if (const int e = need_playing(q); e != 0) return e;
  output_resume(q->output);
  q->seeked_in_pause.store(false);
  q->state.store(QXM_STATE_PLAYING);
  return 0;
}

QXM_API int qxm_stop(qxm_player* q) {
  QXM_ENTER(q);
  if (q->state.load() == QXM_STATE_LOADED) return 0;
  if (const int e = need_playing(q); e != 0) return e;
  output_halt(q->output);
  q->state.store(QXM_STATE_LOADED);
  // What the device was to play is never heard now: its events go.
  queue_cut(q->output.events, INT64_MIN);
  pull_restart(q);
  return 0;
}

QXM_API int qxm_seek_pending(const qxm_player* q) {
  return q != nullptr && pushed(q->state.load()) && output_seek_pending(q->output) ? 1 : 0;
}

QXM_API int qxm_device_stopped(const qxm_player* q) {
  if (q == nullptr || !pushed(q->state.load())) return 0;
  const uint32_t why = output_device_stopped(q->output);
  return why == device_gone ? QXM_DEVICE_GONE : why == device_stalled ? QXM_DEVICE_STALLED : 0;
}

QXM_API int qxm_set_latency(qxm_player* q, int64_t frames) {
  if (q == nullptr) return QXM_ARGUMENT;
  if (frames < 0) return failed(q, QXM_ARGUMENT, "a negative latency");
  q->latency.store(frames, std::memory_order_relaxed);
  return 0;
}

QXM_API int qxm_get_position(qxm_player* q, qxm_position* position) {
  if (q == nullptr || position == nullptr) return failed(q, QXM_ARGUMENT, "no record to fill");
  if (position->size < offsetof(qxm_position, levels) || position->size > sizeof(qxm_position) * 4)
    return failed(q, QXM_ARGUMENT, "the record's size is not sizeof(qxm_position)");
  const int s = q->state.load();
  if (s == QXM_STATE_NONE) return failed(q, QXM_NO_SONG, "no song is loaded");
  if (!pushed(s) && !q->rendered.load()) return failed(q, QXM_ERROR, "nothing rendered yet");
  const Output& o = q->output;
  int64_t heard = heard_now(q, s);
  // Paused after a seek, once it is done: where the seek went.
  if (s == QXM_STATE_PAUSED && q->seeked_in_pause.load() && !output_seek_pending(o))
    heard = o.seek_out_start.load(std::memory_order_acquire);
  Position p{};
  int64_t start = 0;
  uint32_t levels = 0;
  if (!output_heard_position(o, heard < 0 ? 0 : heard, &p, &start, &levels))
    return failed(q, QXM_ERROR, "nothing heard yet");
  // The next frame to be heard: at a block's end, the first of the next.
  int64_t into = heard - start;
  if (into < 0) into = 0;
  if (into > block_frames) into = block_frames;
  // Counted from the block's end, which for the place at the song's start is frame 0.
  const int64_t frame = static_cast<int64_t>(static_cast<uint32_t>(p.block + 1)) * block_frames + into - block_frames;
  fill_position(q, p, frame, levels, position);
  return 0;
}

QXM_API int qxm_poll_events(qxm_player* q, qxm_event* out, int max) {
  if (q == nullptr || out == nullptr || max < 0) return failed(q, QXM_ARGUMENT, "no room for events");
  const int s = q->state.load();
  if (s == QXM_STATE_NONE) return failed(q, QXM_NO_SONG, "no song is loaded");
  int idle = 0;
  if (!q->polling.compare_exchange_strong(idle, 1, std::memory_order_acquire))
    return failed(q, QXM_BUSY, "another qxm_poll_events on this player is under way");
  struct Done {
    std::atomic<int>& flag;
    ~Done() { flag.store(0, std::memory_order_release); }
  } done{q->polling};
  constexpr int32_t batch = 64;
  QueuedEvent got[batch];
  const int64_t heard = heard_now(q, s);
  int n = 0;
  while (n < max) {
    const int32_t want = max - n < batch ? max - n : batch;
    const int32_t k = queue_take(q->output.events, got, want, heard);
    for (int32_t i = 0; i < k; ++i) {
      const XmEvent& e = got[i].event;
      qxm_event r{};
      if (got[i].kind == QueuedKind::dropped) {
        r.kind = QXM_EVENT_DROPPED;
        r.note = static_cast<int>(got[i].dropped);
      } else {
        r.kind = e.kind == XmEventKind::row ? QXM_EVENT_ROW : e.kind == XmEventKind::note ? QXM_EVENT_NOTE : QXM_EVENT_NOTE_OFF;
        r.frame = e.frame;
        r.order = e.order;
        r.pattern = e.pattern;
        r.row = e.row;
        if (e.kind != XmEventKind::row) {
          r.channel = e.channel;
          r.note = e.note;
          r.instrument = e.instrument;
        }
      }
      out[n++] = r;
    }
    if (k < want) break;
  }
  return n;
}

QXM_API int qxm_order_pattern(qxm_player* q, int order) {
  if (q == nullptr) return QXM_ARGUMENT;
  if (const int e = need_song(q); e != 0) return e;
  if (order < 0 || order >= q->info.song_length) return failed(q, QXM_ARGUMENT, "no such order position");
  return q->player.module.order_table[order];
}

QXM_API int qxm_pattern_rows(qxm_player* q, int pattern) {
  if (q == nullptr) return QXM_ARGUMENT;
  if (const int e = need_song(q); e != 0) return e;
  const XmModule& m = q->player.module;
  if (m.patterns == nullptr || pattern < 0 || pattern >= m.pattern_count) return failed(q, QXM_ARGUMENT, "no such pattern");
  return m.patterns[pattern].rows;
}

QXM_API int qxm_get_cell(qxm_player* q, int pattern, int row, int channel, qxm_cell* cell) {
  if (q == nullptr || cell == nullptr) return failed(q, QXM_ARGUMENT, "no record to fill");
  if (const int e = need_song(q); e != 0) return e;
  const XmModule& m = q->player.module;
  if (m.patterns == nullptr || pattern < 0 || pattern >= m.pattern_count) return failed(q, QXM_ARGUMENT, "no such cell");
  const XmPattern& p = m.patterns[pattern];
  if (row < 0 || row >= p.rows || channel < 0 || channel >= m.channel_count) return failed(q, QXM_ARGUMENT, "no such cell");
  *cell = qxm_cell{};
  if (p.cells == nullptr) return 0;
  const XmCell& c = p.cells[static_cast<size_t>(row) * static_cast<size_t>(m.channel_count) + static_cast<size_t>(channel)];
  *cell = qxm_cell{c.note, c.instrument, c.volume, c.effect, c.param};
  return 0;
}

QXM_API int qxm_state(const qxm_player* q) {
  if (q == nullptr) return QXM_STATE_NONE;
  const int s = q->state.load();
  return s == QXM_STATE_PLAYING && output_ended(q->output) ? QXM_STATE_ENDED : s;
}

}  // extern "C"
