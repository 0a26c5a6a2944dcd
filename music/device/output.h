// SPDX-License-Identifier: MIT
// The device layer: a player's song through the sound device, from a ring of 16 blocks that the
// output's own audio thread keeps filled. The ring is rendered whole before the device opens on
// it; then each block is rendered again as soon as the device has left it, so the samples fed to
// the device are exactly the blocks the engine renders. For every block the output files the
// engine's position record under the block's ring slot, so that any thread can read what is
// heard now without a lock.
//
// One Output serves one Player; many may play at once. The calls other than those marked "any
// thread" come from one thread at a time, the one that plays.
#pragma once
#include <atomic>
#include <cstdint>

#include "music/device/events.h"
#include "music/engine/player.h"

struct WaveDevice;

namespace quor::xm {

// The ring the sound device loops over: 16 blocks, 64 KiB.
constexpr int32_t ring_blocks = 16;
constexpr int32_t ring_samples = ring_blocks * block_frames * 2;

// The block of the ring that a device plays at byte position `position` (it may have wrapped).
constexpr uint32_t ring_block_at(uint32_t position) {
  return position / (block_frames * 2 * sizeof(int16_t)) % ring_blocks;
}

// A ring slot's position record. The rendering thread writes it while any other thread may read
// it: every field is a whole 32-bit atomic, and a sequence word (odd while the slot is being
// written) tells a reader that it saw one record whole.
struct SlotRecord {
  std::atomic<uint32_t> sequence{0};  // 0: never written; odd: being written
  std::atomic<uint32_t> block{0};
  std::atomic<uint32_t> time{0};
  std::atomic<uint32_t> place{0};  // order << 24 | pattern << 16 | row
  std::atomic<uint32_t> pace{0};   // tick << 16 | speed
  std::atomic<uint32_t> tempo{0};  // bpm << 16 | channels
  std::atomic<uint32_t> channel[position_channels]{};  // note << 24 | instrument << 16 | volume << 8 | level
  std::atomic<uint32_t> levels{0};
  std::atomic<int64_t> out_start{0};  // the output frame the block's first frame falls at
  // The first output frame heard from the block: out_start, or for a block a seek went into,
  // the frame the seek's target is heard at.
  std::atomic<int64_t> heard_from{0};
};

// A device whose play position stands this long while it plays and is not paused counts as
// stopped: 43 blocks that should have been heard.
constexpr uint32_t device_stall_ms = 1000;
// How often the audio thread looks at a stopped device.
constexpr uint32_t stopped_poll_ms = 50;
// What output_device_stopped answers.
constexpr uint32_t device_stalled = 1;
constexpr uint32_t device_gone = 2;

struct Output {
  Player* player = nullptr;  // the song it plays; set before the first call
  alignas(64) int16_t ring[ring_samples];
  std::atomic<uint32_t> write_block{0};    // the block ring_render_block fills next, 0..15
  std::atomic<uint32_t> audible_block{0};  // the block being heard, 0..15
  // Per slot: the song time after the block, and (filed under the slot after it) its levels.
  std::atomic<uint32_t> times[ring_blocks]{};
  std::atomic<uint32_t> levels[ring_blocks]{};
  SlotRecord slots[ring_blocks];
  WaveDevice* wave_device = nullptr;  // null when closed
  std::atomic<uint32_t> device_open{0};  // the same for other threads
  void* audio_thread = nullptr;       // null when no thread runs
  bool realtime = false;              // whether the audio thread asks for real-time priority
  double started_at = 0;              // clock_seconds when the device started
  uint64_t start_block = 0;           // where the next output_play begins
  // Shared with the audio thread.
  std::atomic<uint32_t> stop_request{0};
  std::atomic<uint32_t> paused{0};          // by output_pause, until output_resume
  std::atomic<uint32_t> device_stopped{0};  // what output_device_stopped answers
  std::atomic<uint32_t> end_frame{0};       // output_end_at's frame plus 1; 0: the song plays on
  std::atomic<uint32_t> ring_silent{0};     // bit k: ring slot k holds silence past that end
  std::atomic<uint32_t> seek_asked{0};      // the block a seek asks for, plus 1; 0 when none
  // Output frames the device has played since output_start (any thread reads it), and what the
  // audio thread keeps to count them: the device's last position and the blocks fed to it.
  std::atomic<int64_t> heard{0};
  // The output frame the last seek's first block is heard from (paused after a seek, where the
  // song stands).
  std::atomic<int64_t> seek_out_start{0};
  // A seek on its way, run dry a little at a time aside, so that the device is fed the old place
  // meanwhile.
  SeekAside seek_aside;
  uint32_t device_position = 0;
  int64_t fed_blocks = 0;
  // The events of what is rendered, stamped with the output frame they are heard at: for the
  // block being rendered, its first output frame and its first song frame.
  EventQueue events;
  int64_t block_out_start = 0;
  int64_t block_song_start = 0;
  int64_t block_heard_from = INT64_MIN;  // set for one block: where a seek into it is heard from
};

// song_load_xm_memory from a raw-data resource of a Windows program file (an XM module): `name` a text or an
// identifier below 65536, in the loaded module `module`, null for this program. Elsewhere none is
// found.
int32_t song_load_resource(Player& p, const void* module, const void* name);

// Plays the player's loaded song through the default device: from its start, or the block
// output_start_from gave. Non-zero when it plays; 0 when there is no song, no sound device or no
// thread, with nothing left open and the song still loaded.
int32_t output_play(Output& o);
// output_play without the audio thread: the song started, the whole ring rendered and the device
// opened on it. For a platform with no threads, whose device refills the ring itself.
int32_t output_start(Output& o);
// Ends the audio thread, then closes the device; the song stays loaded.
void output_halt(Output& o);
// Where the next output_play or output_start begins: that many blocks from the song's start.
// Taken once; 0 is the start.
void output_start_from(Output& o, uint64_t block);

// Pause and resume the device if it is open; the audio thread idles while the position stands.
void output_pause(Output& o);
void output_resume(Output& o);

// Whether the sound device takes no data though it should (any thread): device_gone when it has
// said so (its driver still answers, so output_halt takes it down as usual), device_stalled when
// its position has stood for a second while playing and not paused (its driver may be stuck in a
// call that does not return, and closing the device would wait on that call). The song stands
// still meanwhile; a stalled device whose position moves again plays on from there. 0 when it
// takes data, or none is open.
uint32_t output_device_stopped(const Output& o);

// Where the song through the device ends: from song frame `frame` on (counted from the song's
// start, as seeks count) it is silence and the song stands; 0: it plays on as the module says.
// Takes effect from the next block rendered. Any thread.
void output_end_at(Output& o, uint64_t frame);
// Whether the device now plays the silence past that end (and no seek is pending). Any thread.
bool output_ended(const Output& o);

// A seek while the song plays: any thread asks, and the audio thread seeks before it renders
// again, then renders the ring afresh from the second block after the one being played, so the
// new place is heard one to two blocks (23 to 46 ms) after the seek is done. The blocks still
// heard before it are the old place's, whole. A later ask replaces an earlier one not yet done.
void output_seek(Output& o, uint64_t block);
// Whether a seek is asked and not yet done (false once the ring holds the new place). Any thread.
bool output_seek_pending(const Output& o);

// The next block into the ring as the device is to hear it: the song's, or past the end that
// output_end_at set, silence (ring_silent marks its slot).
void ring_render_block(Output& o);
// The song's next block whole into the ring's next slot, with its records and its events stamped
// from output frame out_start on, whatever end output_end_at set: for a caller that pulls the
// blocks itself. Returns the slot.
uint32_t ring_render_whole(Output& o, int64_t out_start);
// Files the record of the block the engine rendered last (with these levels) under the ring's
// next slot, and moves the ring on, as ring_render_whole does after rendering.
void output_file_block(Output& o, uint32_t levels);
// Where the player stands, filed under the ring's next slot as the record of a block that ended
// at output frame `at` and heard from there, without moving the ring on: the first block rendered
// next takes the slot over. For the place a seek or a restart went to, before anything is heard.
void output_file_place(Output& o, int64_t at);
// The record of the block heard at output frame `heard`: the newest slot heard from at or before
// it. Any thread. False when there is none.
bool output_heard_position(const Output& o, int64_t heard, Position* out, int64_t* out_start, uint32_t* levels);
// An event of the block being rendered into o.events, stamped with the output frame it is heard
// at.
void output_queue_event(Output& o, const XmEvent& e);
// Hands the player's events to o.events from now on.
void output_take_events(Output& o);
// One step of the refill that every device makes after asking where it plays: unless the block
// ring_render_block fills next is `playing` (the ring is full ahead of the device), the next
// block counts as heard and the block the device has left gets the song's next block. Whether it
// rendered.
bool output_refill(Output& o, uint32_t playing);
// The audio thread's step for a seek (or the page's own refill), before it renders: does the
// seek asked, if any, and says whether it did.
bool output_seek_in_ring(Output& o);

// Mean absolute level of the block before the one heard (any thread): left << 16 | right.
uint32_t output_levels(const Output& o);
// The song time in ms at the end of the block being heard (any thread).
uint32_t output_time_ms(const Output& o);
// The record filed under ring slot `slot` (0..15). Any thread; no locks. False when that slot
// holds no record yet or it kept being rewritten while read.
bool output_slot_position(const Output& o, uint32_t slot, Position* out);
// What is heard now: the record of the block the sound device plays.
inline bool output_position(const Output& o, Position* out) {
  return output_slot_position(o, o.audible_block.load(), out);
}
// Empties every slot's record.
void output_clear_positions(Output& o);

}  // namespace quor::xm
