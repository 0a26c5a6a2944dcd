// SPDX-License-Identifier: MIT
// The loaded module: everything the file holds that the song plays, read-only once it is loaded,
// everything sized by the module in the song's heap and freed with it; and what the loader notes
// for the tools.
#pragma once
#include <cstdint>

namespace quor::xm {

struct XmCell {
  uint8_t note;        // 0 none, 1..96 a note, 97 and up key off (S3M: xm_note_cut cuts instead)
  uint8_t instrument;  // 0 none, else 1-based; numbers above the instrument count load as 0
  uint8_t volume;      // volume-column byte
  uint8_t effect;
  uint8_t param;
};

// S3M's note cut (^^), kept apart from the key off: the S3M replay stops the channel's sound.
constexpr uint8_t xm_note_cut = 98;
// IT cells number their notes 1..120 (C-0 .. B-9) and keep Impulse Tracker's own bytes for the
// rest: a note fade, a note cut (^^^) and a note off (===).
constexpr uint8_t it_note_fade = 253;
constexpr uint8_t it_note_cut = 254;
constexpr uint8_t it_note_off = 255;
constexpr int32_t it_notes = 120;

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
  int8_t finetune;  // as stored; the set-finetune command changes the playback's copy
  uint8_t is_16bit;
  uint8_t panning;
  int8_t relative_note;
  uint8_t packing;
  uint8_t loop_type;  // 0 none, 1 forward, 2 ping-pong; anything else plays once
  // `length` values, then a guard value that the interpolation may read past the last frame
  // (the value at loop_start for a forward loop, the last value for ping-pong, else 0) and zero
  // fill.
  int16_t* data;
  // Which of the playback's finetunes is this sample's: 1.. in load order; 0 the empty sample.
  uint16_t number;
  // S3M: the rate in Hz that plays C-4 (ST3's C2SPD); the period of every note follows from it.
  // IT: the rate that plays C-5.
  uint32_t c2spd;
  // MOD: where a sample offset counts as past the end, when that is not `length` (a sample whose
  // loop starts at 0 holds a copy of its loop after its own frames); 0: `length`.
  uint32_t offset_end;
  // IT: the sample's global volume (0..64), its default panning (0..64; bit 7 set: it has one),
  // its vibrato (speed, depth, rate, waveform), and the same frames with the sustain loop in place
  // of the loop, which plays until the note is let go (null when it has none).
  uint8_t global_volume;
  uint8_t default_pan;
  uint8_t vibrato_speed;
  uint8_t vibrato_depth;
  uint8_t vibrato_rate;
  uint8_t vibrato_type;
  const XmSample* sustained;
};

constexpr int32_t xm_envelope_points = 12;
// A module has at most 255 instruments of at most 16 samples, plus the empty sample.
constexpr int32_t xm_max_samples = 255 * 16 + 1;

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

// What the loader sees besides what it plays, for tools that describe a module: the names it
// reads past, printable characters only and trailing spaces trimmed, and where the bytes ran out.
enum class XmCut : uint8_t { none, patterns, instruments };
struct XmModuleNotes {
  char tracker[32];
  char instrument_names[256][29];
  char sample_names[256][16][23];
  XmCut cut;  // the first part of the module that a read ran short in
  // S3M: the header's global and master volume (0..127) and stereo flag, and what of the AdLib
  // it holds stays silent: its channels by ST3's names ("A1".."A9", "BD", "SD", "TT", "CY", "HH")
  // and the count of its AdLib instruments.
  uint8_t global_volume;
  uint8_t master_volume;
  bool stereo;
  char adlib_channels[32 * 3 + 1];
  uint8_t adlib_instruments;
  char mod_tag[5];  // MOD: the tag at offset 1080 ("M.K.", "8CHN"); "" in a 15-sample file
  // IT: channels past the 32nd whose notes are left out.
  bool channels_dropped;
};

// ---------------------------------------------------------------------------------------------
// The song's heap: zero-filled blocks, never freed one by one, destroyed whole.

struct XmHeapBlock;
struct XmHeap {
  XmHeapBlock* blocks;
  uint64_t bytes;  // everything taken so far, bookkeeping included
  uint64_t cap;    // what it may take in all
};
// No module may make the player take more than this in all.
constexpr uint64_t xm_heap_limit = uint64_t{256} << 20;
// What each block costs besides its bytes.
constexpr uint64_t xm_heap_block_overhead = 16;

// Whether a block of that many bytes would take the heap past its cap.
bool xm_heap_over_cap(const XmHeap& heap, uint64_t bytes);
// A zero-filled block, or null when the cap would be passed or the memory is not there.
void* xm_heap_alloc(XmHeap& heap, uint64_t bytes);
// Frees every block; the heap is empty after it and keeps its cap.
void xm_heap_destroy(XmHeap& heap);

// The tracker format a module was loaded from: each plays by its own tracker's rules.
enum class ModuleFormat : uint8_t { xm, mod, s3m, it };

// IT: an envelope of up to 25 nodes; the volume's values are 0..64, the panning's and the
// pitch's -32..32.
constexpr int32_t it_envelope_nodes = 25;
struct ItEnvelope {
  uint8_t flags;  // bit 0 on, bit 1 loop, bit 2 sustain loop, bit 7 (pitch) a filter envelope
  uint8_t nodes;  // 0..25
  uint8_t loop_start;
  uint8_t loop_end;
  uint8_t sustain_start;
  uint8_t sustain_end;
  int8_t value[it_envelope_nodes];
  uint16_t tick[it_envelope_nodes];
};

// IT: an instrument as the replay plays it. Old-format instruments (before IT 2.0) load into the
// same record.
struct ItInstrument {
  uint8_t note[it_notes];    // the note each key plays, 0..119
  uint8_t sample[it_notes];  // the sample each key plays, 1-based; 0 none
  uint8_t new_note_action;   // 0 cut, 1 continue, 2 note off, 3 fade
  uint8_t duplicate_check;   // 0 off, 1 note, 2 sample, 3 instrument
  uint8_t duplicate_action;  // 0 cut, 1 note off, 2 fade
  uint16_t fadeout;          // taken from the fade's 1024 each tick
  int8_t pitch_pan_separation;  // -32..32
  uint8_t pitch_pan_centre;     // 0..119
  uint8_t global_volume;        // 0..128
  uint8_t default_pan;          // 0..64; bit 7 set: it has one
  uint8_t random_volume;        // 0..100 percent
  uint8_t random_pan;
  uint8_t filter_cutoff;  // bit 7 set: it has one
  uint8_t filter_resonance;
  ItEnvelope volume;
  ItEnvelope panning;
  ItEnvelope pitch;
};

// IT: the header's rules and levels.
struct ItRules {
  bool instruments;     // instrument mode; else the samples play by number
  bool old_effects;     // vibrato and offsets as older trackers have them
  bool compatible_gxx;  // G keeps its own memory apart from E and F
  bool stereo;
  uint8_t mix_volume;       // 0..128
  uint8_t separation;       // 0..128
  uint8_t channel_volume[64];  // each played channel's, 0..64
  uint16_t version;            // the header's Cwt/v and Cmwt
  uint16_t compatible;
  uint8_t highlight_beat;
  uint8_t highlight_measure;
};

// The S3M header's flags the replay follows.
struct S3mRules {
  bool fast_volume_slides;  // volume slides on tick 0 as well (flag 64, or a file of ST3.00)
  bool amiga_limits;        // periods kept to the Amiga's octaves (flag 16)
};

struct FormatRules;

struct XmModule {
  ModuleFormat format;
  const FormatRules* rules;  // a format's own replay steps (music/engine/formats.h); null for XM
  XmPattern* patterns;        // pattern_count slots
  XmInstrument* instruments;  // instruments() records
  int32_t channel_count;      // played: at most 32
  int32_t sample_count;       // numbered samples (XmSample::number runs 1..sample_count)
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
  // MOD, S3M: each played channel's panning (0 left .. 255 right) as the song starts; the XM
  // replay takes panning from the samples and leaves these 0.
  uint8_t channel_panning[32];
  S3mRules s3m;
  ItRules it;
  // IT: the instruments (instrument mode) and the samples by number, 1-based through [0] as
  // the empty one.
  ItInstrument* it_instruments;
  int32_t it_instrument_count;
  const XmSample** it_samples;
  int32_t it_sample_count;
  // IT: the song message, its lines ended by '\n'; null when it has none.
  char* message;
  char title[29];
  XmModuleNotes notes;
  uint8_t global_volume;  // MOD, S3M: the global volume as the song starts, 0..64; IT 0..128
  XmHeap heap;
  // Instruments actually present: the low byte of the stored count.
  int32_t instruments_present() const { return instrument_count & 0xFF; }
  bool linear() const { return (song_flags & 1) != 0; }
};

// The all-zero sample a note without a sample plays; a voice on it goes idle at once.
extern const XmSample empty_sample;

}  // namespace quor::xm
