// The XM music player: loader, replay, mixer and the state it shares with the audio output.
//
// Three owners of state: the song (`xm_song`, read-only after load except for its replay
// fields), the channels (`replay`), and the voices (`mixer`). Everything sized by the module lives
// in the song's `XmHeap` and is freed with it. Only the fields of `PlayerState` marked shared are
// touched by more than one thread; they are whole 32-bit atomic values.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "music/output.h"
#include "music/position.h"
#include "music/seek.h"

// ---------------------------------------------------------------------------------------------
// The loaded module.

struct XmCell {
  uint8_t note;        // 0 none, 1..96 a note, 97 and up key off
  uint8_t instrument;  // 0 none, else 1-based; numbers above the instrument count load as 0
  uint8_t volume;      // volume-column byte
  uint8_t effect;
  uint8_t param;
};

struct XmPattern {
  uint16_t rows;
  uint16_t packed_size;
  XmCell* cells;  // rows x channel_count, row by row; null when the pattern has none
};

struct XmSample {
  uint32_t length;       // frames
  uint32_t loop_start;   // frames; a sample without a loop has 0 here and its length below
  uint32_t loop_length;  // frames
  uint8_t volume;
  int8_t finetune;
  uint8_t is_16bit;
  uint8_t panning;
  int8_t relative_note;
  uint8_t packing;
  uint8_t loop_type;  // 0 none, 1 forward, 2 ping-pong; anything else plays once
  // `length` values, then a guard value that the interpolation may read past the last frame
  // (the value at loop_start for a forward loop, the last value for ping-pong, else 0) and zero
  // fill.
  int16_t* data;
  // finetune as loaded: the set-finetune command changes the record itself while the song
  // plays, and song_start puts it back.
  int8_t loaded_finetune;
};

constexpr int32_t xm_envelope_points = 12;

struct XmInstrument {
  int32_t sample_count;                              // 0..16
  XmSample* samples[16];                             // null past sample_count
  uint8_t sample_map[96];                            // sample number for each of the notes 1..96
  uint16_t volume_envelope[2 * xm_envelope_points];  // (x tick, y value) pairs
  uint16_t panning_envelope[2 * xm_envelope_points];
  uint8_t volume_points;  // at most 12 after loading
  uint8_t panning_points;
  uint8_t volume_sustain;
  uint8_t volume_loop_start;
  uint8_t volume_loop_end;
  uint8_t panning_sustain;
  uint8_t panning_loop_start;
  uint8_t panning_loop_end;
  uint8_t volume_type;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t panning_type;
  uint8_t vibrato_type;
  uint8_t vibrato_sweep;
  uint8_t vibrato_depth;
  uint8_t vibrato_rate;
  uint16_t fadeout;  // twice the stored value
};

struct XmSong {
  XmPattern* patterns;        // pattern_count slots
  XmInstrument* instruments;  // instrument_count (low byte) records
  // Replay state, kept by the replay and the mixer and set at song start.
  int32_t tick_samples_left;
  int32_t global_volume;
  int32_t tick;
  int32_t speed;
  int32_t order_position;
  int32_t row;
  int32_t extra_ticks;
  int32_t jump_order;  // -1: stay
  int32_t jump_row;    // -1: none
  int32_t elapsed_ms;
  int32_t channel_count;  // at most 32
  uint8_t global_volume_slide;
  int32_t samples_per_tick;
  // From the module header.
  uint16_t song_length;  // at most 256 after loading: the order table has no more entries
  uint16_t restart_position;
  uint16_t header_channels;
  uint16_t pattern_count;     // pattern slots after loading
  uint16_t instrument_count;  // as stored; the loader uses its low byte
  uint16_t song_flags;        // bit 0: linear frequency table
  uint16_t default_speed;
  uint16_t default_bpm;
  uint8_t order_table[256];
};
extern XmSong xm_song;

// Instruments actually present: the low byte of the stored count.
inline int32_t song_instruments() { return xm_song.instrument_count & 0xFF; }

// What the loader sees besides what it plays, for tools that describe a module: the names it
// reads past, printable characters only and trailing spaces trimmed, and where the bytes ran out.
enum class XmCut : uint8_t { none, header, patterns, instruments };
struct XmModuleNotes {
  char tracker[21];
  char instrument_names[256][23];
  char sample_names[256][16][23];
  XmCut cut;  // the first part of the module that a read ran short in
};
extern XmModuleNotes xm_notes;

// Parses the module whose first 336 bytes the caller has read into `header` and checked for
// "Exte"; the rest comes from the source. Non-zero on success; on failure `player.load_error`
// says why.
int32_t load_module(const uint8_t* header);

// ---------------------------------------------------------------------------------------------
// The song's heap: zero-filled blocks, never freed one by one, destroyed whole.

struct XmHeapBlock;
struct XmHeap {
  XmHeapBlock* blocks;
  uint64_t bytes;  // everything taken so far, bookkeeping included
};
// No module may make the player take more than this in all.
constexpr uint64_t xm_heap_limit = uint64_t{256} << 20;
// What each block costs besides its bytes.
constexpr uint64_t xm_heap_block_overhead = 16;

// The limit in force: xm_heap_limit, or player.heap_limit when that is set and lower.
uint64_t xm_heap_cap();
int32_t xm_heap_create();
// Whether a block of that many bytes would take the heap past the limit in force (false when
// there is no heap).
bool xm_heap_over_cap(uint64_t bytes);
// A zero-filled block, or null when the heap does not exist or the limit would be passed.
void* xm_heap_alloc(uint64_t bytes);
void xm_heap_destroy();

// ---------------------------------------------------------------------------------------------
// Per-channel replay state.

// update_flags bits
constexpr uint8_t flag_pitch = 1;
constexpr uint8_t flag_volume = 2;
constexpr uint8_t flag_panning = 4;
constexpr uint8_t flag_start = 8;
constexpr uint8_t flag_rewind = 16;

struct XmVoice;

struct XmChannel {
  uint8_t note;  // 0..95
  uint8_t update_flags;
  uint8_t instrument;  // 0-based
  XmVoice* voice;
  int32_t period;
  int32_t volume;
  int32_t volume_delta;
  int32_t period_delta;
  int32_t panning;
  int32_t vol_env_tick;
  int32_t vol_env_point;
  int32_t vol_env_slope;
  int32_t pan_env_point;
  int32_t pan_env_tick;
  int32_t pan_env_slope;
  int32_t autovib_sweep_pos;
  int32_t autovib_pos;
  uint8_t key_off;
  uint8_t vol_env_done;
  uint8_t pan_env_done;
  uint8_t tremor_pos;
  int32_t vol_env_fixed;
  int32_t vol_env_value;
  int32_t pan_env_fixed;
  int32_t pan_env_value;
  int32_t fadeout_volume;
  int32_t note_period;
  int32_t offset_memory;
  int32_t porta_target;
  int32_t loop_row;
  int32_t loop_count;
  uint8_t real_note;
  uint8_t last_effect;
  uint8_t porta_down_memory;
  uint8_t porta_up_memory;
  uint8_t xfine_down_memory;
  uint8_t xfine_up_memory;
  uint8_t vol_slide_memory;
  uint8_t pan_slide_memory;
  uint8_t retrig_volume;
  uint8_t retrig_interval;
  uint8_t porta_speed;
  int8_t vib_pos;
  uint8_t vib_speed;
  uint8_t vib_depth;
  int8_t trem_pos;
  uint8_t trem_speed;
  uint8_t trem_depth;
  uint8_t tremor_on;
  uint8_t tremor_off;
  uint8_t wave_control;
  int8_t fine_vol_memory;
  uint8_t fine_up_memory;
  uint8_t fine_down_memory;
};

constexpr int32_t xm_max_channels = 32;

struct ReplayState {
  XmChannel channels[xm_max_channels];
  // Set by a position jump during the row being processed; cleared when a row begins.
  bool jump_seen;
};
extern ReplayState replay;

// One tick of the song; called by render_block whenever the current tick's frames are used up.
void replay_tick();
// Tick 0 of the current row for every played channel; returns the pattern played.
const XmPattern* process_row();
// A tick other than 0 for every played channel.
void process_tick();
// The channel's state into its voice: sample start, targets, step.
void update_channel(XmChannel& channel, XmSample* sample, const XmInstrument& instrument);
// samples_per_tick = 110250 / bpm; 0 counts as 1 BPM.
void set_tempo(uint32_t bpm);
// Amiga period of real note n (-1 and up) with the sample's finetune.
int32_t amiga_period(int32_t n, const XmSample& sample);
// The period of real note n for the song's frequency table.
int32_t note_period_of(int32_t n, const XmSample& sample);
void apply_sample_defaults(XmChannel& channel, const XmSample& sample);
enum class XmEnvelope { volume, panning };
void envelope_step(XmChannel& channel, const XmInstrument& instrument, XmEnvelope kind);
// The frequency in Hz that a period with its per-tick offset plays, at least 100; 0 when period +
// period_delta is 0 and the step is to stay as it is.
uint32_t channel_frequency(int32_t period, int32_t period_delta);

// The instrument a channel's number names (an empty one when the table has none) and the sample
// its note maps to (empty_sample when none).
const XmInstrument& channel_instrument(const XmChannel& channel);
XmSample* channel_sample(const XmChannel& channel, const XmInstrument& instrument);

// ---------------------------------------------------------------------------------------------
// Mixer.

struct XmVoice {
  int32_t index;
  int32_t final_volume;   // 0..128
  int32_t final_panning;  // 0..255
  uint32_t start_offset;
  int32_t right_target;  // 1/255 gain units
  int32_t left_target;
  uint32_t position;
  uint32_t step_fraction;
  uint32_t step_whole;
  int32_t last_right_target;
  int32_t last_left_target;
  float right_ramp_step;
  float left_ramp_step;
  XmSample* sample;  // null: idle
  uint32_t fraction;
  int32_t backwards;
  int32_t right_current;
  int32_t left_current;
  int32_t ramp_frames;
};

constexpr int32_t ring_blocks = 16;
constexpr int32_t block_frames = 1024;
constexpr int32_t mix_rate = 44100;
constexpr int32_t mixer_voices = 64;

struct MixerState {
  XmVoice voices[mixer_voices];
  alignas(64) float mix_buffer[ring_blocks][block_frames * 2];
};
extern MixerState mixer;

// The all-zero sample a note without a sample plays; a voice on it goes idle at once.
extern XmSample empty_sample;

// Fills block write_block of audio_ring, records its block_info and advances write_block.
void render_block();
// The end of render_block: the block's accumulated floats rounded, clipped and scaled into its
// part of audio_ring, write_block advanced and the block's levels filed under the next slot.
void block_output(uint32_t block);
// Adds frames frames of every active voice into destination (interleaved left, right).
void mix_voices(float* destination, int32_t frames);
// The mixer's code levels for steady gains and the full-volume output: frame by frame, four lanes
// (the compiler's vectors: SSE2 on x86-64), eight lanes (AVX2), and in WebAssembly four lanes of
// SIMD128, which takes the volume ramps too.
enum class MixLevel : int32_t { plain = 0, sse2 = 1, avx2 = 2, simd128 = 3 };
constexpr MixLevel mix_levels[] = {MixLevel::plain, MixLevel::sse2, MixLevel::avx2, MixLevel::simd128};
// Mixes at that level, or at the widest the build and processor have when they lack it (the
// default is the widest); returns the level in use. For tests, benchmarks and the fuzzer: every
// level gives the same sums to the bit.
MixLevel mixer_use_level(MixLevel level);
// Makes the channel's voice play sample from its start (or the pending start_offset), handing a
// still-sounding voice's sound over to its twin's slot to fade out.
void voice_start(XmChannel& channel, XmSample* sample);

// ---------------------------------------------------------------------------------------------
// State shared with the audio output.

// A 32-bit value read and written whole by more than one thread. Copyable so that the state
// record can be put back to its start with one assignment.
struct Shared32 {
  std::atomic<uint32_t> value{0};
  Shared32() = default;
  Shared32(const Shared32& other) : value(other.load()) {}
  Shared32& operator=(const Shared32& other) {
    store(other.load());
    return *this;
  }
  uint32_t load() const { return value.load(std::memory_order_acquire); }
  void store(uint32_t v) { value.store(v, std::memory_order_release); }
};

struct BlockInfo {
  Shared32 levels;  // mean absolute left level << 16 | mean absolute right level
  Shared32 time;    // elapsed_ms of the song after the block
};

// Where the module's bytes come from.
struct SourceOps {
  int32_t (*open)(const void* source);  // non-zero when the source can deliver bytes
  // Copies what is there of count bytes; the rest of destination is left unchanged.
  void (*read)(void* destination, uint32_t count);
  // relative 0: to offset; 1: moved by offset. Returns the new position.
  uint32_t (*seek)(uint32_t offset, int32_t relative);
  void (*close)();
};

constexpr int32_t ring_samples = ring_blocks * block_frames * 2;

struct PlayerState {
  alignas(64) int16_t audio_ring[ring_samples];  // 16 blocks of 1024 frames, left first
  Shared32 write_block;                          // the block render_block fills next, 0..15
  Shared32 audible_block;                        // the block being heard, 0..15
  BlockInfo block_info[ring_blocks];
  Shared32 volume_divisor;  // 16 is full volume; 0 means never set
  Shared32 stop_request;
  char song_title[21];
  SourceOps source_ops;
  const uint8_t* source_data;
  uint32_t source_size;
  uint32_t source_position;
  std::FILE* source_file;
  int32_t source_error;  // errno of a failed open or read of the file source; 0 otherwise
  bool source_short;     // a read found fewer bytes than it asked for
  XmHeap* heap;          // the song's heap; null when none
  uint64_t heap_limit;   // 0: xm_heap_limit; a lower value (the fuzzer's) caps the heap below it
  char load_error[96];   // why the last song_load failed
};
extern PlayerState player;

// Source modes: 0 or below a raw-data resource, 1 memory, 2 and above a file.
constexpr int32_t source_resource = 0;
constexpr int32_t source_memory = 1;
constexpr int32_t source_file = 2;

void source_select(int32_t mode);
inline int32_t source_open(const void* source) { return player.source_ops.open(source); }
inline void source_read(void* destination, uint32_t count) { player.source_ops.read(destination, count); }
inline uint32_t source_seek(uint32_t offset, int32_t relative) { return player.source_ops.seek(offset, relative); }
inline void source_close() { player.source_ops.close(); }

// Loads a module into a fresh heap: source (a pointer, or a file name for mode 2 and above), size
// (bytes for memory), mode as above. Non-zero on success; on failure the heap is gone and
// player.load_error says why. The caller stops any song playing first.
int32_t song_load(const void* source, uint32_t size, int32_t mode);
// The player's start state: zeroed channels and voices wired to each other, the song at order
// position 0, row 0, tick 0, full global volume, the module's speed and tempo; a divisor that
// was never set becomes full volume.
void song_start();
// Forgets the song: idles every voice, destroys the heap and empties the title.
void song_unload();

// The length of one pass of the loaded song in frames: from its start until playback would next
// reach a row it has already played (rows replayed by a pattern loop do not count as played
// until the loop is done), found by running the replay's own rows and ticks without mixing.
// Stops at max_frames, setting *capped. Leaves the player in its start state (song_start).
uint64_t song_pass_frames(uint64_t max_frames, bool* capped);

// Volume 0..64 (larger counts as 64) as the divisor render_block applies.
void music_set_volume(uint32_t volume);
