/* SPDX-License-Identifier: MIT */
/* quor-xm: the Quor XM music player as a C library.
 *
 * Output is 44100 Hz, 16-bit, interleaved stereo (left first), in the machine's byte order, and
 * bit for bit the same on every platform. Two ways to hear a song:
 *   pull: qxm_render fills the caller's buffer, for programs with an audio callback of their own;
 *   push: qxm_play plays it through the sound device on the player's own thread.
 *
 * One song at a time per process: the player keeps its state in static storage. Loading while a
 * song is loaded is refused (qxm_unload it first), and so is any call that would touch the song
 * while another such call is under way on another thread; neither ever waits.
 *
 * Threads: qxm_render may run on the caller's audio thread, every other call that changes the
 * song on the thread that loaded it; they must not overlap (a call that finds another under way
 * fails with QXM_BUSY instead). qxm_time_ms, qxm_levels and qxm_state may be called from any
 * thread at any time. docs/library.md says more.
 *
 * Every call that can fail returns a negative QXM_ code; qxm_error then says why, in words. */
#ifndef QUOR_XM_H
#define QUOR_XM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(QXM_STATIC)
#ifdef QXM_BUILDING
#define QXM_API __declspec(dllexport)
#else
#define QXM_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QXM_API __attribute__((visibility("default")))
#else
#define QXM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QXM_RATE 44100 /* frames per second */
#define QXM_CHANNELS 2 /* values per frame: left, right */
#define QXM_BLOCK 1024 /* the player renders this many frames at a time */

/* Results below zero. */
#define QXM_ERROR (-1)    /* the load failed, or no sound device: qxm_error says why */
#define QXM_NO_SONG (-2)  /* nothing is loaded */
#define QXM_LOADED (-3)   /* a song is loaded already */
#define QXM_PLAYING (-4)  /* not while the song plays through the device (qxm_stop first) */
#define QXM_BUSY (-5)     /* another call into the player is under way on another thread */
#define QXM_ARGUMENT (-6) /* a null pointer or a count out of range */

/* What qxm_state answers. */
#define QXM_STATE_NONE 0    /* nothing loaded */
#define QXM_STATE_LOADED 1  /* loaded; qxm_render pulls it */
#define QXM_STATE_PLAYING 2 /* playing through the device (paused or not) */
#define QXM_STATE_PAUSED 3
#define QXM_STATE_ENDED 4 /* played through the device to the end of one pass (not looping); silent until
                             qxm_stop, or a seek back into the pass */

/* The facts `quor-xm info` prints. Names hold printable characters, trailing spaces trimmed. */
typedef struct qxm_info {
  char title[21];
  char tracker[21];
  int channels;        /* played */
  int header_channels; /* as the header says; more than 32 are not played */
  int patterns;        /* pattern slots */
  int instruments;
  int song_length; /* orders */
  int restart_position;
  int speed; /* ticks per row at the start */
  int bpm;
  int linear_frequencies; /* 1 linear, 0 Amiga */
  /* One pass: from the start until the song would next play a row it has already played.
     Capped at one hour of song time, and then duration_capped is 1. */
  uint64_t duration_frames;
  int duration_capped;
  /* Where the file ran short: 0 it did not, 1 in the pattern data, 2 in the instruments and
     samples. What was there still plays. */
  int truncated;
  char warning[64]; /* the same in words, as quor-xm warns of it; "" when the file was whole */
} qxm_info;

/* The library's version as "MAJOR.MINOR.PATCH". */
QXM_API const char* qxm_version(void);

/* Loads a module. The bytes are copied: the caller may free them on return. 0 on success. */
QXM_API int qxm_load_memory(const void* data, size_t size);
QXM_API int qxm_load_file(const char* path);
/* Stops the song if it plays and forgets it. 0, or QXM_BUSY. */
QXM_API int qxm_unload(void);

/* Why the last call on this thread that failed failed; "" when none has. Kept for the last
   eight threads to fail, each its own. Valid until the thread's next call. */
QXM_API const char* qxm_error(void);

/* The loaded song's facts; 0 on success. */
QXM_API int qxm_get_info(qxm_info* info);
/* Instrument i (1-based): its sample count, or QXM_ARGUMENT; its name and sample k's (1-based);
   "" when there is none or no such instrument. */
QXM_API int qxm_instrument_samples(int i);
QXM_API const char* qxm_instrument_name(int i);
QXM_API const char* qxm_sample_name(int i, int k);

/* 1 (the default after a load): the song plays on past its end as the module says (its restart
   position); 0: it stops at the end of one pass, to the frame: qxm_render returns fewer frames,
   and through the device the rest is silence and qxm_state says QXM_STATE_ENDED once it is heard.
   A song already past that end stops at once. Takes effect at once (through the device, from the
   next block it renders). */
QXM_API int qxm_set_loop(int loop);

/* Channels to leave out of the sound, bit k for channel k (from 0): the blocks rendered from now
   on mix only the others, while the song goes on in every channel, so clearing a bit brings the
   channel back where the song has it. It stays as set from song to song. */
QXM_API int qxm_set_muted(uint32_t channels);
QXM_API uint32_t qxm_muted(void);

/* Master volume 0..64 (more counts as 64): the gain is 16 / (80 - volume), 64 full scale, 0
   silence. Takes effect from the next block of 1024 frames the player renders. */
QXM_API int qxm_set_volume(int volume);

/* Pull: renders up to frames frames into out (frames * 2 values). Any count: what is left of a
   block is kept for the next call. Returns the frames written: fewer than asked only at the
   end of the pass when not looping, then 0. Negative on error (not while playing through the
   device). */
QXM_API long qxm_render(int16_t* out, long frames);
/* Back to the start of the song for qxm_render. */
QXM_API int qxm_restart(void);

/* Push: plays the loaded song through the default sound device on a thread of the player's own,
   from its start or from the block of the last qxm_seek since the load, qxm_restart or qxm_stop;
   looping or not as qxm_set_loop says. 0 on success; QXM_ERROR when there is no sound device
   (the song stays loaded). */
QXM_API int qxm_play(void);
QXM_API int qxm_pause(void);
QXM_API int qxm_resume(void);
/* Ends playback; the song stays loaded, ready to render or play again from its start. */
QXM_API int qxm_stop(void);

/* Seek, exact: what follows is, bit for bit, what rendering from the start would give there.
   Pull: to the frame. Push: to the block of 1024 frames that holds it; the new place is heard
   one to two blocks (23 to 46 ms) later, and what the device still holds plays out first. */
QXM_API int qxm_seek(uint64_t frame);
/* Push: 1 while a seek is asked and the device does not hold the new place yet, else 0. */
QXM_API int qxm_seek_pending(void);

/* Push: whether the sound device takes no data though it should: QXM_DEVICE_GONE when it has said
   so, QXM_DEVICE_STALLED when its position has stood for a second while playing (its driver may
   be stuck: qxm_stop or qxm_unload would wait on it, so leave the song to the end of the process).
   The song stands meanwhile. 0 when it takes data, or nothing plays. */
#define QXM_DEVICE_STALLED 1
#define QXM_DEVICE_GONE 2
QXM_API int qxm_device_stopped(void);

/* What is heard now, block by block. */
typedef struct qxm_channel {
  uint8_t note;       /* the note last triggered, 1..96 (49 is C-4); 0 before the first */
  uint8_t instrument; /* what it was triggered with, 1-based; 0 before the first */
  uint8_t volume;     /* the channel volume 0..64 as it was triggered */
  uint8_t level;      /* the voice's gain at the block's end, 0..128; 0 when silent */
} qxm_channel;
#define QXM_MAX_CHANNELS 32
typedef struct qxm_position {
  uint32_t block;                            /* blocks from the song's start before this one */
  uint32_t time_ms;                          /* the song time at the block's end, as qxm_time_ms counts it: the player's
                                                clock, which rounds down at every tick and so falls a little behind the
                                                frames; (block + 1) * QXM_BLOCK is the block's end in frames, exactly */
  int order, pattern, row, tick, speed, bpm; /* what sounds at the block's end */
  int channels;                              /* how many of channel[] the song plays */
  qxm_channel channel[QXM_MAX_CHANNELS];
} qxm_position;
/* Push: the block the device plays now; paused after a seek, the seek's first block, heard on
   resume; past the end of the pass (QXM_STATE_ENDED), its last block. Pull: the block the last
   frame rendered came from. Any thread, no locks. QXM_NO_SONG when nothing is loaded; QXM_ERROR when no block has been
   rendered since the start or a seek. */
QXM_API int qxm_get_position(qxm_position* position);

/* What fell due since the last call, in order: each row as it is reached, then each note that
   row starts, for syncing pictures to the music. */
#define QXM_EVENT_ROW 1
#define QXM_EVENT_NOTE 2     /* a note starts on channel */
#define QXM_EVENT_NOTE_OFF 3 /* a key-off on channel */
typedef struct qxm_event {
  int kind;
  uint32_t block;   /* the block it falls in (qxm_position's block) */
  uint32_t time_ms; /* that block's end, as qxm_position's time_ms */
  int order, pattern, row;
  int channel;    /* notes: the channel, from 0 */
  int note;       /* notes: 1..96 */
  int instrument; /* notes: 1-based; 0 when the cell keeps the channel's */
} qxm_event;
/* Up to max events into out; returns how many. Events that do not fit wait for the next call.
   The first call, and the first after a seek or a jump of more than 15 blocks, reports the row
   heard then. Rows are counted from the blocks' records, so every row of a straight run comes,
   even when a block holds several; after a jump or a break the first row reported is the one
   sounding at the end of its block. Notes are the row's cells with a note, less those that
   slide to it (tone portamento). Call it from the thread that loads; it may run while another
   thread renders or the player's thread plays. */
QXM_API int qxm_poll_events(qxm_event* out, int max);

/* The song's patterns, as a tracker shows them. */
typedef struct qxm_cell {
  uint8_t note;       /* 0 none, 1..96 a note (49 is C-4), 97 key off */
  uint8_t instrument; /* 0 none, else 1-based */
  uint8_t volume;     /* the volume column's byte */
  uint8_t effect;
  uint8_t parameter;
} qxm_cell;
/* The pattern at order position order (from 0, below song_length), or QXM_ARGUMENT. */
QXM_API int qxm_order_pattern(int order);
/* The rows of a pattern slot (from 0, below patterns), or QXM_ARGUMENT. */
QXM_API int qxm_pattern_rows(int pattern);
/* The cell at a row and channel (from 0, below channels) of a pattern; an empty cell for a
   pattern stored without data. */
QXM_API int qxm_get_cell(int pattern, int row, int channel, qxm_cell* cell);
/* The frame at which order position order is first heard in one pass, to the block (a multiple
   of QXM_BLOCK); -1 when the pass does not play it; else QXM_NO_SONG, QXM_ARGUMENT, or QXM_PLAYING
   for a first call while the song plays through the device: the first call runs the pass dry once
   and keeps what it found, so make it before qxm_play. */
QXM_API int64_t qxm_order_frame(int order);

/* One of QXM_STATE_. */
QXM_API int qxm_state(void);
/* Push: the song time in ms at the end of the block being heard. Pull: at the end of the block
   the last frame rendered comes from. 0 when nothing plays. */
QXM_API uint32_t qxm_time_ms(void);
/* Mean absolute level of that same block: left in the upper 16 bits, right in the lower. */
QXM_API uint32_t qxm_levels(void);

#ifdef __cplusplus
}
#endif
#endif
