// SPDX-License-Identifier: MIT
// The formats besides XM: each loader fills the same XmModule the XM loader fills, and each
// format's replay rules are a channel step of their own inside the one replay.
#pragma once
#include <cstdint>

#include "music/engine/song.h"

namespace quor::xm {

struct Player;
struct XmChannel;
struct XmCell;
struct XmCommand;

// The replay's steps that a format besides XM plays by its own rules. Its loader sets them in
// the module (XmModule::rules), so the replay reaches them only through a loaded module and a
// program that loads XM alone links none of them. Steps a format keeps as XM's are null.
struct FormatRules {
  // MOD, IT: the channel step on a row's first tick and on every other tick, and the start state.
  void (*row)(Player& p, XmChannel& channel, const XmCell& cell);
  void (*tick)(Player& p, XmChannel& channel, const XmCell& cell);
  void (*start)(Player& p);
  // S3M: the period of note n at a C2 speed, the commands on a row's first tick and on the
  // others, and the order a position lands on past the skip markers.
  int32_t (*period)(int32_t n, uint32_t c2spd);
  void (*effect_row)(XmCommand& command);
  void (*effect_tick)(XmCommand& command);
  int32_t (*order)(const XmModule& module, int32_t order);
};
extern const FormatRules mod_rules;
extern const FormatRules s3m_rules;
extern const FormatRules it_rules;

// The value the interpolation reads after a sample's last frame, written right after it: the
// value at loop_start for a forward loop, the last value for ping-pong, else 0.
void write_guard(XmSample& s);

// MOD: a 31-sample file with its tag at offset 1080, or a 15-sample Soundtracker file known by
// its structure. Reads p.source from its start. -1 when the bytes are no MOD (p.error left as it
// was); else non-zero on success, 0 with p.error saying why.
int32_t load_mod(Player& p);

// ProTracker's periods: the table's value of note n (0 is C-1, 35 is B-3; the octaves below and
// above are the outer ones doubled and halved) at finetune 0..15 (8..15 are -8..-1).
int32_t mod_period(int32_t finetune, int32_t n);
// The MOD channel step, as ProTracker 2.3 plays it: tick 0 of a row, and every other tick (the
// ticks of a pattern delay's repeats included).
void mod_row(Player& p, XmChannel& channel, const XmCell& cell);
void mod_tick(Player& p, XmChannel& channel, const XmCell& cell);
// The channels' start state: panning by channel at the player's stereo separation.
void mod_start(Player& p);

// A Scream Tracker 3 module ("SCRM" at offset 44): non-zero on success, on failure p.error
// says why.
int32_t load_s3m(Player& p);

// An Impulse Tracker module ("IMPM" at its start): non-zero on success, on failure p.error says
// why.
int32_t load_it(Player& p);
// The IT channel step, as Impulse Tracker 2.14 plays it (commands_it.cpp), and the channels'
// start state.
void it_row(Player& p, XmChannel& channel, const XmCell& cell);
void it_tick(Player& p, XmChannel& channel, const XmCell& cell);
void it_start(Player& p);

}  // namespace quor::xm
