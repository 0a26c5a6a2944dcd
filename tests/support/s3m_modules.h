// SPDX-License-Identifier: MIT
// S3M modules made in code for the peer comparison, the pinned digests and the fuzz seeds.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/s3m_write.h"

// Held notes, one every 16 rows at speed 6 and 125 BPM (84672 frames a note): C-4, D-4, B-5, G-3
// and C-6 of a 32-frame looped sine at 8363 Hz, then C-4 and A-4 of the same sine at twice the C2
// speed (a 16-bit unsigned copy), and C-4 of a stereo copy.
S3mFileModule s3m_tone_module();
struct S3mToneNote {
  int32_t octave;
  int32_t semitone;
  uint32_t c2spd;
};
std::vector<S3mToneNote> s3m_tone_notes();

// Eight channels, each playing one group of commands for two patterns (volume slides with their
// memory; porta up and down, fine and extra fine; tone porta; vibrato; tremor and retrigger;
// arpeggio, note cut, delay and ^^; tremolo, panning and offsets; global volume, tempo, speed,
// pattern loop and delay), so that each channel alone shows its group.
S3mFileModule s3m_effects_module();

// A song-like piece on `channels` channels (4 to 16): bass, chords, lead and drums, three
// patterns in five orders with a skip marker, the panning table and a disabled channel.
S3mFileModule s3m_song_module(int32_t channels);

// The modules above by file name, for quor-xm-modules.
std::vector<std::pair<std::string, std::vector<uint8_t>>> s3m_check_modules();
