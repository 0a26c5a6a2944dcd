// SPDX-License-Identifier: MIT
// The XM player's public face: what the intro, the tools and the page call. A song plays through
// the sound device from a ring the player's own audio thread keeps filled, or is loaded and
// rendered block by block by the caller. One song at a time per process; the player's state is
// static. Its records are in the rooms' headers (music/song.h, replay.h, mixer.h,
// player_state.h).
#pragma once
#include <cstdint>

#include "music/position.h"
#include "music/seek.h"

// Every block the player renders: block_frames frames of 16-bit stereo at mix_rate Hz.
constexpr int32_t block_frames = 1024;
constexpr int32_t mix_rate = 44100;

// ---------------------------------------------------------------------------------------------
// Playing through the sound device.

// Stops whatever plays, then plays the module from memory (size bytes at data), a file, or a
// raw-data resource of a Windows program file (`name` a text or an identifier below 65536, in
// the loaded module `module`, null for this program). A null data, path or name only stops.
// Non-zero when the song plays; 0 when the module does not load (song_load_error says why) or
// there is no sound device (song_load_error empty), with nothing left open.
int32_t music_play_memory(const void* data, uint32_t size);
int32_t music_play_file(const char* path);
int32_t music_play_resource(const void* module, const void* name);

// Source modes of music_play and song_load: 0 and below a raw-data resource, 1 memory, 2 and
// above a file.
constexpr int32_t source_resource = 0;
constexpr int32_t source_memory = 1;
constexpr int32_t source_file = 2;
// One call for every source, by mode: source is the data, the path or the resource's name; size
// is the data's bytes, or for a resource the module (32 bits wide here: the typed call above
// takes any module handle).
int32_t music_play(const void* source, uint32_t size, int32_t mode);
// music_play without the audio thread: the song loaded and started, the whole ring rendered and
// the device opened on it. For a platform with no threads, whose output refills the ring itself.
int32_t music_start(const void* source, uint32_t size, int32_t mode);
// music_play for the song loaded already (song_load_*): from its start, or the block
// music_start_from gave. Non-zero when it plays; 0 when there is no song or no sound device, and
// the song stays loaded.
int32_t music_play_loaded();
// Ends the audio thread, then closes the device and frees the song. Returns 0.
int32_t music_stop();
// music_stop that keeps the song loaded, to play or render again from its start.
void music_halt();

// Pause and resume the device if it is open; the audio thread idles while the position stands.
void music_pause();
void music_resume();
// Volume 0..64 (larger counts as 64), applied to every block rendered from now on.
void music_set_volume(uint32_t volume);
// Channels to leave out of the sound, bit k for channel k (0..31): each block rendered from now on
// mixes only the others. The song goes on in every channel as before (a muted channel's voices
// move on unheard), so clearing a bit brings the channel back where the song has it; with no bit
// set every sample is what it would be without this call. Any thread; not song state: it stays
// as set from song to song, and song_start leaves it alone.
void music_set_muted(uint32_t channels);
uint32_t music_get_muted();
// Mean absolute level of the block rendered last: left in the upper 16 bits, right in the lower.
uint32_t music_get_levels();
// The song time in ms at the end of the block being heard.
uint32_t music_get_time_ms();
// The playing song's title; empty when none plays.
const char* music_get_title();

// Whether the sound device takes no data though it should: device_gone when it has said so (its
// driver still answers, so music_stop takes it down as usual), device_stalled when its position
// has stood for a second while playing and not paused (its driver may be stuck in a call that
// does not return, and closing the device would wait on that call). The song stands still
// meanwhile; a stalled device whose position moves again plays on from there. 0 when it takes
// data, or none is open.
constexpr uint32_t device_stalled = 1;
constexpr uint32_t device_gone = 2;
uint32_t music_device_stopped();

// Where the song through the device ends: from song frame `frame` on (counted from the song's
// start, as seeks count) it is silence and the song stands; 0, as it is until set: it plays on
// as the module says. Takes effect from the next block rendered; a song already past the frame
// goes silent there. It stays as set from song to song. For one pass, song_pass_frames' length.
void music_end_at(uint64_t frame);
// Whether the device now plays the silence past that end (and no seek is pending).
bool music_ended();

// ---------------------------------------------------------------------------------------------
// Loading and rendering without a device (the tools).

// Loads a module into a fresh heap, from the sources music_play_* name. Non-zero on success; on
// failure nothing stays loaded and song_load_error says why. The caller stops any song playing
// first.
int32_t song_load_memory(const void* data, uint32_t size);
int32_t song_load_file(const char* path);
int32_t song_load_resource(const void* module, const void* name);
// The same by mode, as music_play takes them.
int32_t song_load(const void* source, uint32_t size, int32_t mode);
// Why the last load failed; empty after one that did not.
const char* song_load_error();
// What the last load read short, as the tools warn of it ("the file ends inside the pattern
// data"); empty when the file held everything.
const char* song_load_warning();
// The player's start state: the song at order position 0, row 0, tick 0, full global volume, the
// module's speed and tempo; a volume that was never set becomes full volume.
void song_start();
// Renders the next block into the ring (player.audio_ring, at player.write_block) and moves on.
void render_block();
// render_block, and a copy of the block it rendered: block_frames frames, left first, into out.
void render_block_into(int16_t* out);
// The length of one pass of the loaded song in frames: from its start until playback would next
// reach a row it has already played (rows replayed by a pattern loop do not count as played
// until the loop is done), found by running the replay's own rows and ticks without mixing.
// Stops at max_frames, setting *capped. Leaves the player in its start state (song_start).
uint64_t song_pass_frames(uint64_t max_frames, bool* capped);
// The longest pass the tools measure: an hour of song.
constexpr uint64_t pass_cap_frames = uint64_t{3600} * mix_rate;
// Forgets the song: idles every voice, destroys the heap and empties the title.
void song_unload();
