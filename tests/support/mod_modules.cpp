// SPDX-License-Identifier: MIT
#include "tests/support/mod_modules.h"

#include <cmath>

ModFileSample mod_sine_cycle(int32_t frames, int32_t peak) {
  ModFileSample s;
  for (int32_t k = 0; k < frames; ++k)
    s.frames.push_back(static_cast<int8_t>(std::lround(peak * std::sin(2 * 3.14159265358979323846 * k / frames))));
  s.loop_start = 0;
  s.loop_length = static_cast<uint32_t>(frames);
  return s;
}

std::vector<ModToneNote> mod_tone_notes() {
  return {{mod_note(2, 0), 0}, {mod_note(2, 9), 0}, {mod_note(3, 4), 0}, {mod_note(1, 7), 0},
          {mod_note(2, 0), 5}, {mod_note(1, 9), -3}};
}

ModFileModule mod_tone_module() {
  ModFileModule m;
  m.title = "tone";
  ModFileSample s = mod_sine_cycle(32, 100);
  s.name = "sine";
  ModFileSample up = s;
  up.finetune = 5;
  ModFileSample down = s;
  down.finetune = 16 - 3;
  m.samples = {s, up, down};
  m.orders.clear();
  for (const ModToneNote& n : mod_tone_notes()) {
    ModFilePattern p;
    p.at(0, 0, 4) = ModFileCell{n.note, static_cast<uint8_t>(n.finetune == 0 ? 1 : n.finetune > 0 ? 2 : 3), 0, 0, {}};
    // 16 rows, then on to the next.
    p.at(15, 0, 4).effect = 0xD;
    m.orders.push_back(static_cast<uint8_t>(m.patterns.size()));
    m.patterns.push_back(p);
  }
  return m;
}
