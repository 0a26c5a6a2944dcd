// SPDX-License-Identifier: MIT
// Modules that drive the player through every volume-column value and every effect command with
// every parameter: material for smoke tests and seeds for the fuzzer.
#pragma once
#include <cstdint>

#include "tests/support/xm_write.h"

// Every volume-column byte and every effect type 0 to 0x23 with every parameter, except the
// commands that move the song position or its speed (0xB, 0xD, 0xE6x, 0xEEx, 0xF), so that
// playing it from the start reaches every cell in order. Notes on three instruments (looping
// 8-bit with envelopes and auto-vibrato, ping-pong 16-bit, one-shot) keep the channels sounding.
// flags bit 0 chooses the linear frequency table.
XmFileModule xm_seed_commands(uint16_t flags);

// Position jumps, pattern breaks, pattern loops, pattern delays and speed and tempo changes with
// parameters drawn from a fixed sequence of `seed`, among notes and slides.
XmFileModule xm_seed_flow(uint32_t seed, uint16_t flags);

// A row of notes, then one effect type with each of its 256 parameters, one cell apiece over 8
// channels and 32 rows (flow commands included), among more notes on the three instruments:
// short enough that a fuzzer's few rendered blocks reach every cell from the start. flags as
// above.
XmFileModule xm_seed_effect(uint8_t effect, uint16_t flags);
// Each of the 256 volume-column bytes once, the same way.
XmFileModule xm_seed_volume_column(uint16_t flags);
// Vibrato and tremolo (and the volume column's vibrato) under each of the controls 0 to 7, one
// per channel: every waveform, with and without keeping its position over a new note. flags as
// above.
XmFileModule xm_seed_waveforms(uint16_t flags);
