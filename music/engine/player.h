// SPDX-License-Identifier: MIT
// The XM engine's face: one Player holds everything of a song's playback (the module, the
// sequencer, the voices and mixer, the position, the seek points, the mute mask, the volume and
// the error text), and every call takes it. The engine knows nothing of devices, threads or
// platforms; the device layer (music/output.h) and the C library (include/quor-xm.h) are built on
// it. Calls on one player do not overlap, except where a field says it may be set from any
// thread; players never share anything.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "music/engine/mixer.h"
#include "music/engine/position.h"
#include "music/engine/replay.h"
#include "music/engine/seek.h"
#include "music/engine/song.h"

namespace quor::xm {

// Every block the player renders: block_frames frames of 16-bit stereo, at mix_rate Hz unless
// player_set_rate says otherwise.
constexpr int32_t block_frames = 1024;
constexpr int32_t mix_rate = 44100;
constexpr int32_t rate_min = 8000;
constexpr int32_t rate_max = 192000;

// Everything that moves as the song plays: what song_start resets, and what a seek point is a
// plain copy of. The channels' voice pointers point into the same record's voices, so a copy is
// put back only into the player it was taken from.
struct XmPlayback {
  XmSequencer seq;
  XmVoice voices[mixer_voices];
  PositionState position;
};

// Where a module's bytes come from while it loads.
enum class SourceKind : uint8_t { memory, file };
struct XmSource {
  SourceKind kind;
  const uint8_t* data;  // memory
  uint32_t size;
  uint32_t position;
  std::FILE* file;
  int32_t error;  // errno of a failed open or read of a file; 0 otherwise
  bool short_read;  // a read found fewer bytes than it asked for
  void* scratch;    // a loader's own work space for the length of the load, or null
};

struct PassWalk;
// One pass of the song as song_pass_walk finds it.
struct PassFacts {
  bool known;
  bool capped;
  uint64_t frames;
};

// A value-initialized Player (`Player{}` or a static one) is one with nothing loaded.
// What the replay records as it plays, for the caller to follow: each row as it starts, then the
// notes and key-offs of its cells (less the notes a tone portamento slides to).
enum class XmEventKind : uint8_t { row = 1, note = 2, note_off = 3 };
struct XmEvent {
  int64_t frame;  // the song frame the row starts at
  XmEventKind kind;
  uint8_t order;
  uint8_t pattern;
  uint8_t channel;     // notes
  uint16_t row;
  uint8_t note;        // notes: 1..96 (IT: 1..120)
  uint8_t instrument;  // notes: 1-based, 0 when the cell keeps the channel's
};
// Where the replay hands its events while it renders (never while it runs dry).
struct XmEventSink {
  void (*take)(void* user, const XmEvent& event);
  void* user;
};

struct Player {
  XmModule module;
  bool loaded;
  XmPlayback play;
  MixScratch mix_scratch;
  // Any thread may set these; each block reads them once.
  std::atomic<uint32_t> volume_divisor{16};  // 16 is full volume
  std::atomic<uint32_t> muted{0};            // bit k: channel k left out of the sound
  MixLevel mix_level{MixLevel::widest};      // the mixer's code level
  // The output rate, and the volume ramp's length and step at it (player_set_rate).
  int32_t rate = mix_rate;
  int32_t ramp_frames = 128;
  float ramp_scale = 3.0637256713816896e-05f;  // 1/255 per ramp_frames frames
  std::atomic<uint32_t> solo{0};             // while non-zero, only these channels are heard
  std::atomic<uint32_t> gain_bits{0x3F800000};  // a float gain on the mix before rounding: 1.0
  // MOD's stereo separation in percent: 100 plays its channels hard left and right, 0 in the
  // middle; 50 (a quarter of each side's channels heard on the other) is what libopenmpt and xmp
  // both play by default. Taken at the song's start.
  int32_t separation = 50;
  SeekPoints seek;
  PassWalk* pass = nullptr;  // the pass measure's walk while it is under way (song_pass_walk)
  PassFacts pass_found{};
  // While set, called before every tick the song plays, p.tick_frame set to its first frame.
  void (*tick_watch)(Player& p) = nullptr;
  XmEventSink events{nullptr, nullptr};
  // Set while a block is rendered (or run dry with record_dry): the song frame of the tick about
  // to play.
  bool recording;
  bool record_dry;
  int64_t tick_frame;
  XmSource source;
  uint64_t heap_limit;  // 0: xm_heap_limit; a lower value (the fuzzer's) caps the heap below it
  char error[128];      // why the last load failed
};

// Loads a module into a fresh heap: from memory (size bytes) or a file. Non-zero on success, with
// the song at its start; on failure nothing stays loaded and p.error says why. Whatever was
// loaded before is unloaded first.
int32_t song_load_memory(Player& p, const void* data, uint32_t size);
// XM alone, for a program whose only song is an XM (the intro): it links no other format's code.
int32_t song_load_xm_memory(Player& p, const void* data, uint32_t size);
int32_t song_load_file(Player& p, const char* path);
// What the last load read short, as the tools warn of it ("the file ends inside the pattern
// data"); empty when the file held everything.
const char* song_load_warning(const Player& p);
// Forgets the song: idles every voice, forgets the seek points and destroys the heap.
void song_unload(Player& p);

// The start state: order position 0, row 0, tick 0, full global volume, the module's speed and
// tempo and its samples' finetunes.
void song_start(Player& p);

// Renders the next block into out (block_frames frames, left first), at the volume and with the
// channels muted as they stand. With `heard` below block_frames only that many frames are the
// song's and the rest is silence (a song that ends inside the block); with 0 the song stands.
// Returns the block's mean absolute levels: left in the upper 16 bits, right in the lower.
uint32_t render_block(Player& p, int16_t* out, int32_t heard = block_frames);
// render_block's first half: the block's sound into p.mix_scratch's left and right as floats,
// before the volume, the gain and the rounding. block_output or block_output_as make it output.
void render_area(Player& p, int32_t heard = block_frames);
// The block render_area left as output of another form: 16-bit or float (full scale 1.0, not
// clipped), one or two channels (one: the mean of the two sides). Returns the levels as
// render_block does.
enum class SampleFormat : uint8_t { s16, f32 };
uint32_t block_output_as(Player& p, void* out, SampleFormat format, int32_t channels);
// After a seek: the row sounding where the player stands, as an event at that frame, unless the
// next tick starts a row there (the replay records that one itself).
void record_place(Player& p);
// One block of the song run dry: every state render_block changes, but nothing mixed.
void skip_block(Player& p);
// Blocks run from the song's start (rendered or skipped) to where the player stands.
inline uint64_t song_block(const Player& p) { return p.play.position.blocks; }

// The rate the player renders at, rate_min..rate_max: tick lengths, sample steps and volume ramps
// are those of that rate. Set before a load (a song playing keeps the steps it has). False for a
// rate out of range.
bool player_set_rate(Player& p, int32_t rate);
// One hour of song at the player's rate: the longest pass the tools measure.
inline uint64_t pass_cap(const Player& p) { return uint64_t{3600} * static_cast<uint64_t>(p.rate); }

// Volume 0..64 (larger counts as 64), applied to every block rendered from now on. Any thread.
void set_volume(Player& p, uint32_t volume);
// A gain in dB on the mix before it is rounded, from the next block on: 0 none; below -100
// silence; at most +24. Computed the same on every platform. Any thread.
void set_gain_db(Player& p, double db);

// The length of one pass of the loaded song in frames: from its start until playback would next
// reach a row it has already played (rows replayed by a pattern loop do not count as played
// until the loop is done), found by running the replay's own rows and ticks without mixing.
// Stops at max_frames, setting *capped. Leaves the player in its start state.
uint64_t song_pass_frames(Player& p, uint64_t max_frames, bool* capped);
// The same pass, measured by running the song dry with its voices, as a seek does, so that the
// seek points on the way are kept: the first seek there runs from the nearest of them. Walks on
// from where the last call stopped, at most `most` blocks, until the pass is known or the walk
// has run until_block blocks from the start. Leaves the player's playback as it was. Whether it
// got there: the pass known, or until_block reached.
bool song_pass_walk(Player& p, uint64_t max_frames, uint64_t until_block = UINT64_MAX, uint64_t most = UINT64_MAX);
// What the walk found: known only once song_pass_walk returned true.
inline PassFacts song_pass_facts(const Player& p) { return p.pass_found; }
// Forgets the walk (it belongs to the song).
void song_pass_forget(Player& p);
// The longest pass the tools measure at 44100 Hz: an hour of song.
constexpr uint64_t pass_cap_frames = uint64_t{3600} * mix_rate;

}  // namespace quor::xm
