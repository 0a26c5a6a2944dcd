/* SPDX-License-Identifier: MIT */
/* quor-xm: the Quor XM music player as a C library, version 1.
 *
 * A player (qxm_player) holds one song and everything of its playback; a program makes as many
 * as it likes. Two ways to hear a song:
 *   pull: qxm_render fills the caller's buffer, for programs with an audio callback of their own;
 *   push: qxm_play plays it through the default sound device on a thread of the player's own.
 * Output is interleaved (left first), at the rate, sample format and channel count that
 * qxm_config asks for, in the machine's byte order, and bit for bit the same on every platform.
 *
 * Threads. A player may be used from any thread, and players never share anything, so calls on
 * different players may run at the same time. Calls on one player must not overlap, with these
 * exceptions, which may run on any thread at any time, also while another call on the player is
 * under way: qxm_get_position, qxm_poll_events, qxm_state, qxm_seek_pending,
 * qxm_device_stopped, qxm_set_volume, qxm_set_gain_db, qxm_set_muted, qxm_set_solo, qxm_muted,
 * qxm_solo. So a game may pull with qxm_render on its audio thread and poll events and the
 * position on its main thread. A call that finds another one under way that it may not overlap
 * fails with QXM_BUSY at once; no call ever waits for another. qxm_destroy must not overlap
 * anything. qxm_error belongs to the thread that made the failed call.
 *
 * Every call that can fail returns a negative QXM_ code; qxm_error(player) then says why, in
 * words. Frame counts are int64_t; a frame is one sample per output channel.
 *
 * Building and linking: pkg-config --cflags --libs quor-xm (the shared library) or quor-xm-static
 * (the static archive), or CMake's find_package(QuorXm 1) with QuorXm::quor-xm. The Debian
 * packages libquor-xm1 and libquor-xm-dev: cpack --config BUILD/CPackLibraryConfig.cmake -G DEB.
 * See libquor-xm(3) and qxm_create(3). */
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

#define QXM_VERSION_MAJOR 1
#define QXM_VERSION_MINOR 1
#define QXM_VERSION_PATCH 0

#define QXM_RATE 44100   /* the default rate, in frames per second */
#define QXM_RATE_MIN 8000
#define QXM_RATE_MAX 192000
#define QXM_BLOCK 1024   /* the player renders this many frames at a time */

/* Results below zero. */
#define QXM_ERROR (-1)    /* the load failed, no sound device, or no memory: qxm_error says why */
#define QXM_NO_SONG (-2)  /* nothing is loaded */
#define QXM_LOADED (-3)   /* unused since version 1: a load replaces the song loaded */
#define QXM_PLAYING (-4)  /* not while the song plays through the device (qxm_stop first) */
#define QXM_BUSY (-5)     /* another call on this player is under way */
#define QXM_ARGUMENT (-6) /* a null pointer, a record of the wrong size, or a value out of range */

/* qxm_config's formats. */
#define QXM_FORMAT_S16 0 /* int16_t, full scale 32767 */
#define QXM_FORMAT_F32 1 /* float, full scale 1.0, not clipped */

/* How a player renders; fixed for its life. Zero in a field means its default. */
typedef struct qxm_config {
  size_t size;  /* sizeof(qxm_config): set by qxm_config_init */
  int rate;     /* QXM_RATE_MIN..QXM_RATE_MAX; 0: QXM_RATE */
  int format;   /* QXM_FORMAT_S16 (the default) or QXM_FORMAT_F32 */
  int channels; /* 2 (the default): stereo, left first; 1: mono, the mean of the two sides */
  int realtime; /* push: 1 raises the player's thread to real-time priority where granted */
} qxm_config;
/* Fills in the size and every default. */
QXM_API void qxm_config_init(qxm_config* config);

typedef struct qxm_player qxm_player;

/* A new player with nothing loaded; config may be null for every default. Null when the config
   is out of range or there is no memory; qxm_error(NULL) then says which. */
QXM_API qxm_player* qxm_create(const qxm_config* config);
/* Stops and frees the player and its song at once, whatever it is doing (a seek under way
   included). Null does nothing. */
QXM_API void qxm_destroy(qxm_player* player);

/* Why the last failed call on this player, made on the calling thread, failed; "" when none has.
   qxm_error(NULL) is for qxm_create. Valid until the thread's next call on the player. */
QXM_API const char* qxm_error(const qxm_player* player);

/* The library's version as "MAJOR.MINOR.PATCH". */
QXM_API const char* qxm_version(void);

/* Loading. Whatever the player had loaded is stopped and forgotten first. The bytes are copied
   or read whole during the call. 0 on success. */
QXM_API int qxm_load_memory(qxm_player* player, const void* data, size_t size);
QXM_API int qxm_load_file(qxm_player* player, const char* path);
/* From the caller's reader: read copies up to size bytes into buffer and returns how many (0 at
   the end, negative on an error); seek moves to offset from the start (whence 0) or from where
   it stands (whence 1) and returns 0, or negative when it cannot. user is passed through. */
typedef struct qxm_reader {
  int64_t (*read)(void* user, void* buffer, size_t size);
  int (*seek)(void* user, int64_t offset, int whence);
  void* user;
} qxm_reader;
QXM_API int qxm_load_reader(qxm_player* player, const qxm_reader* reader);
/* Stops the song if it plays and forgets it. */
QXM_API int qxm_unload(qxm_player* player);

/* The facts `quor-xm info` prints. Names hold the text as the tracker wrote it, turned into
   UTF-8, trailing spaces trimmed. */
typedef struct qxm_info {
  size_t size; /* sizeof(qxm_info), set by the caller */
  char title[64];
  char tracker[64];
  int channels;        /* played */
  int header_channels; /* as the header says; more than 32 are not played */
  int patterns;        /* pattern slots */
  int instruments;
  int song_length; /* orders */
  int restart_position;
  int speed; /* ticks per row at the start */
  int bpm;
  int linear_frequencies; /* 1 linear, 0 Amiga */
  /* One pass at the player's rate: from the start until the song would next play a row it has
     already played. Capped at one hour of song time, and then duration_capped is 1. */
  int64_t duration_frames;
  int duration_capped;
  /* Where the file ran short: 0 it did not, 1 in the pattern data, 2 in the instruments and
     samples. What was there still plays. */
  int truncated;
  char warning[64]; /* the same in words, as quor-xm warns of it; "" when the file was whole */
  int rate;         /* the player's rate, as duration_frames counts */
  int format;       /* since 1.1: QXM_MODULE_XM, QXM_MODULE_MOD, QXM_MODULE_S3M or QXM_MODULE_IT */
  /* Since 1.1, the facts of one format; in the others -1 for a number, "" for a text. */
  char tag[8];        /* MOD: the tag at offset 1080 ("M.K.", "8CHN"); "" in a 15-sample file */
  int separation;     /* MOD: the stereo separation it plays at, in percent (qxm_set_separation) */
  int global_volume;  /* S3M: the header's global volume as stored (above 64 plays as 64) */
  int master_volume;  /* S3M: the header's master volume, 0..127 (kept, not applied) */
  int stereo;         /* S3M: 1 when the header's stereo flag is set (else every channel is in
                         the middle), 0 when not */
  int adlib_instruments;    /* S3M: how many AdLib instruments it has, which stay silent */
  char adlib_channels[100]; /* S3M: its AdLib channels by ST3's names ("A1 A2 BD"), silent */
  /* since 1.1: the song message IT modules carry, its lines ended by '\n', printable ASCII; ""
     when there is none. The player's own text, valid until the next load or unload. */
  const char* message;
} qxm_info;
/* qxm_info's formats: the tracker format the module was loaded from, whose rules play it. */
#define QXM_MODULE_XM 0
#define QXM_MODULE_MOD 1
#define QXM_MODULE_S3M 2
#define QXM_MODULE_IT 3
QXM_API int qxm_get_info(qxm_player* player, qxm_info* info);
/* Instrument i (1-based): its sample count, or QXM_ARGUMENT; its name and sample k's (1-based);
   "" when there is none or no such instrument. */
QXM_API int qxm_instrument_samples(qxm_player* player, int i);
QXM_API const char* qxm_instrument_name(qxm_player* player, int i);
QXM_API const char* qxm_sample_name(qxm_player* player, int i, int k);

/* How often the song plays past its end, as the module's restart position says: -1 (the
   default) forever; 0 one pass; N one pass and N more. Once the last pass ends, qxm_render
   returns fewer frames, and through the device the rest is silence and qxm_state says
   QXM_STATE_ENDED once it is heard. Takes effect at once (through the device, from the next
   block it renders); a song already past the new end stops there. */
QXM_API int qxm_set_loop_count(qxm_player* player, int count);

/* Channels to leave out of the sound, bit k for channel k (from 0): the blocks rendered from now
   on mix only the others, while the song goes on in every channel, so clearing a bit brings the
   channel back where the song has it. Solo: while any bit is set, only those channels are heard
   (mutes aside). Both stay as set from song to song. */
QXM_API int qxm_set_muted(qxm_player* player, uint32_t channels);
QXM_API uint32_t qxm_muted(const qxm_player* player);
QXM_API int qxm_set_solo(qxm_player* player, uint32_t channels);
QXM_API uint32_t qxm_solo(const qxm_player* player);

/* Master volume 0..64 (more counts as 64): the gain is 16 / (80 - volume), 64 full scale, 0
   silence, as `quor-xm --volume` has it. And a gain in dB (-100..+24, 0 the default; below -100
   is silence) applied to the mix before it is rounded, for smooth fades. Both take effect from
   the next block of QXM_BLOCK frames the player renders. */
QXM_API int qxm_set_volume(qxm_player* player, int volume);
QXM_API int qxm_set_gain_db(qxm_player* player, double db);

/* Since 1.1: MOD's stereo separation in percent, from 0 (every channel in the middle) to 100
   (hard left and right, as the Amiga plays them); 50 by default, as libopenmpt and xmp play MOD
   by default. Taken by the next load: the song loaded keeps what it was loaded with, so its
   seeks stay exact. XM and S3M play their own panning, which no separation changes. It stays as
   set for the songs loaded later. */
QXM_API int qxm_set_separation(qxm_player* player, int percent);

/* Pull: renders up to frames frames into out (frames * channels values of the config's
   format). Any count: what is left of a block is kept for the next call. Returns the frames
   written, fewer than asked only at the end of the last pass, then 0. Negative on error (not
   while playing through the device). */
QXM_API int64_t qxm_render(qxm_player* player, void* out, int64_t frames);
/* Back to the start of the song. */
QXM_API int qxm_restart(qxm_player* player);

/* Seek, exact: what follows is, bit for bit, what rendering from the start would give there.
   Pull: to the frame. Push: to the block of QXM_BLOCK frames that holds it; the new place is
   heard one to two blocks later, and what the device still holds plays out first. A frame past
   the end of the last pass lands at that end (QXM_STATE_ENDED). Looping forever, a seek is exact
   through the first pass and two more turns of the song's loop (the part it comes back to at the
   end of the pass); a frame past them is taken within the second turn, the loop's length taken
   off as often as it fits, so no seek runs the song for longer than a pass and two turns. (Later
   turns are not always the same to the sample: the blocks fall at other places in them.) Where
   the loop is not known (a pass cut at the hour, or through the device before anything asked
   for the song's rows: qxm_order_frame finds them), the whole pass counts as the loop. A seek
   never holds the device's thread for longer than a block: the old place plays on until the new
   one is ready. */
QXM_API int qxm_seek(qxm_player* player, int64_t frame);
/* Pull: qxm_seek a little at a time, for a caller whose own audio callback must not be held up
   (a browser's audio worklet serving several players): runs the song dry towards the frame for at
   most `blocks` blocks of QXM_BLOCK frames, in a record of its own, while qxm_render goes on with
   the old place. Returns 1 once the seek is done (exactly as qxm_seek), 0 while there is more to
   run: call it again with the same frame. Another frame starts afresh; any other call that moves
   the song drops it. */
QXM_API int qxm_seek_step(qxm_player* player, int64_t frame, int64_t blocks);
/* To where order position `order`, row `row` is first reached in one pass, to the frame: the
   tick that starts the row. QXM_ARGUMENT when the pass never plays it. */
QXM_API int qxm_seek_order(qxm_player* player, int order, int row);
/* The frame at which order position `order` is first heard in one pass (the start of its first
   row that plays), or -1 when the pass does not play it; else a negative QXM_ code. */
QXM_API int64_t qxm_order_frame(qxm_player* player, int order);

/* Push: plays the loaded song through the default sound device on a thread of the player's own,
   from where the last qxm_seek (or the start) put it. No signal handler is installed and no
   descriptor touched; the thread takes real-time priority only when the config asks. 0 on
   success; QXM_ERROR when there is no sound device (qxm_error says the device's reason), and the
   song stays loaded. */
QXM_API int qxm_play(qxm_player* player);
QXM_API int qxm_pause(qxm_player* player);
QXM_API int qxm_resume(qxm_player* player);
/* Ends playback; the song stays loaded, ready to render or play again from its start. */
QXM_API int qxm_stop(qxm_player* player);
/* Push: 1 while a seek is asked and the device does not hold the new place yet, else 0. */
QXM_API int qxm_seek_pending(const qxm_player* player);
/* Push: whether the sound device takes no data though it should: QXM_DEVICE_GONE when it has said
   so, QXM_DEVICE_STALLED when its position has stood for a second while playing (its driver may
   be stuck, and qxm_stop or qxm_destroy would wait on it). The song stands meanwhile. 0 when it
   takes data, or nothing plays. */
#define QXM_DEVICE_STALLED 1
#define QXM_DEVICE_GONE 2
QXM_API int qxm_device_stopped(const qxm_player* player);

/* Pull: how many frames the caller's own output still holds ahead of what is heard (its buffer,
   its device's latency), so that qxm_get_position and qxm_poll_events answer for what is heard
   there, not for what was rendered last. 0 by default. */
QXM_API int qxm_set_latency(qxm_player* player, int64_t frames);

/* What is heard now. */
typedef struct qxm_channel {
  uint8_t note;       /* the note last triggered, 1..96 (49 is C-4; IT 1..120, 61 is C-5); 0 before the first */
  uint8_t instrument; /* what it was triggered with, 1-based; 0 before the first */
  uint8_t volume;     /* the channel volume 0..64 as it was triggered */
  uint8_t level;      /* the voice's gain at the end of the block heard, 0..128; 0 when silent */
} qxm_channel;
#define QXM_MAX_CHANNELS 32
typedef struct qxm_position {
  size_t size;   /* sizeof(qxm_position), set by the caller */
  int64_t frame; /* the song frame heard now, counted from the start as qxm_seek counts: exact */
  uint32_t time_ms; /* the same in ms, rounded down: frame * 1000 / rate */
  int order, pattern, row, tick, speed, bpm; /* what sounds at the end of the block heard */
  int channels;                              /* how many of channel[] the song plays */
  qxm_channel channel[QXM_MAX_CHANNELS];
  uint32_t levels; /* mean absolute level of the block heard: left << 16 | right (0..32768) */
} qxm_position;
/* Push: what the device plays now; paused after a seek, where the seek went, heard on resume;
   past the end (QXM_STATE_ENDED), the end. Pull: what is heard at the caller's output, latency
   counted; right after a load, a restart or a seek, the place it went to. QXM_NO_SONG when
   nothing is loaded. */
QXM_API int qxm_get_position(qxm_player* player, qxm_position* position);

/* Events, for syncing pictures to the music: each row as it is played, then each note it starts,
   recorded by the replay as it plays them and handed out when they are heard. Every row and
   note comes once, in order, however rarely the caller polls (for several seconds' worth); a row
   played again (a loop, a jump to itself) comes each time. After a seek or a restart the first
   event is the row sounding at the new place. Should the caller fall so far behind that events
   were lost (the queue holds 8192), a QXM_EVENT_DROPPED with their count in `note` stands where
   they were, after the events kept before them; nothing is ever reported twice. */
#define QXM_EVENT_ROW 1
#define QXM_EVENT_NOTE 2     /* a note starts on channel */
#define QXM_EVENT_NOTE_OFF 3 /* a key-off on channel */
#define QXM_EVENT_DROPPED 4
typedef struct qxm_event {
  int kind;
  int64_t frame; /* the song frame it falls at, as qxm_position counts */
  int order, pattern, row;
  int channel;    /* notes: the channel, from 0 */
  int note;       /* notes: 1..96 (49 is C-4; IT 1..120); QXM_EVENT_DROPPED: how many were lost */
  int instrument; /* notes: 1-based; 0 when the cell keeps the channel's */
} qxm_event;
/* Up to max events into out; returns how many. Events that do not fit wait for the next call. */
QXM_API int qxm_poll_events(qxm_player* player, qxm_event* out, int max);

/* The song's patterns, as a tracker shows them. */
typedef struct qxm_cell {
  uint8_t note;       /* 0 none, 1..96 a note (49 is C-4), 97 key off; IT: 1..120, 253 fade, 254 cut, 255 off */
  uint8_t instrument; /* 0 none, else 1-based */
  uint8_t volume;     /* the volume column's byte (IT: its byte plus one, 0 none) */
  uint8_t effect;
  uint8_t parameter;
} qxm_cell;
/* The pattern at order position order (from 0, below song_length), or QXM_ARGUMENT. */
QXM_API int qxm_order_pattern(qxm_player* player, int order);
/* The rows of a pattern slot (from 0, below patterns), or QXM_ARGUMENT. */
QXM_API int qxm_pattern_rows(qxm_player* player, int pattern);
/* The cell at a row and channel (from 0, below channels) of a pattern; an empty cell for a
   pattern stored without data. */
QXM_API int qxm_get_cell(qxm_player* player, int pattern, int row, int channel, qxm_cell* cell);

/* What qxm_state answers. */
#define QXM_STATE_NONE 0    /* nothing loaded */
#define QXM_STATE_LOADED 1  /* loaded; qxm_render pulls it */
#define QXM_STATE_PLAYING 2 /* playing through the device */
#define QXM_STATE_PAUSED 3
#define QXM_STATE_ENDED 4 /* played through the device to the end of its last pass; silent until
                             qxm_stop, or a seek back */
QXM_API int qxm_state(const qxm_player* player);

#ifdef __cplusplus
}
#endif
#endif
