// SPDX-License-Identifier: MIT
// The song's texts and the WAVE header (see tools/xm_text.h).
#include "tools/xm_text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "quor-xm.h"

// Counts in tenths of a second, rounded to the nearest by adding half the rate before dividing.
// Rounding the whole time first lets a carry run through seconds and minutes: 59960 frames at rate
// 1000 give 600 tenths, so "1:00.0" and not "0:60.0". Minutes never turn into hours, and negative
// frames count as 0.
std::string clock_text(int64_t frames, int32_t rate) {
  if (frames < 0) frames = 0;
  // A rate of zero or less falls back to QXM_RATE, which also keeps the division below from
  // dividing by zero.
  const auto r = static_cast<uint64_t>(rate > 0 ? rate : QXM_RATE);
  const uint64_t tenths = (static_cast<uint64_t>(frames) * 10 + r / 2) / r;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return text;
}

namespace {
// Appends at most 255 bytes a call, since vsnprintf cuts what does not fit the buffer. The message
// lines in info_text are appended directly and have no such limit.
void add(std::string& to, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  to += line;
}

// Low byte first whatever the host's byte order. Bits above 16 are dropped, which put32 relies on
// when it passes its whole value for the low half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
}  // namespace

std::string info_text(qxm_player* player, int64_t file_size) {
  qxm_info song{};
  // Set before the call, and tested again further down before the message pointer is read.
  song.size = sizeof song;
  if (qxm_get_info(player, &song) != 0) return {};
  std::string t;
  // Indexed by song.format, so the order must follow the values of the QXM_MODULE_ constants.
  static const char* const formats[] = {"XM", "MOD", "S3M", "IT"};
  add(t, "title:        %s\n", song.title);
  add(t, "format:       %s\n", song.format >= 0 && song.format <= 3 ? formats[song.format] : "?");
  add(t, "tracker:      %s\n", song.tracker);
  if (file_size >= 0) add(t, "file size:    %llu bytes\n", static_cast<unsigned long long>(file_size));
  // The line stays open for a remark on the header's count; its newline comes with the patterns
  // line.
  add(t, "channels:     %d", song.channels);
  if (song.header_channels > QXM_MAX_CHANNELS) {
    add(t, " (the header says %d: channels %d to %d are not played)", song.header_channels, QXM_MAX_CHANNELS + 1,
        song.header_channels);
  } else if (song.header_channels != song.channels) {
    add(t, " (the header says %d)", song.header_channels);
  }
  add(t, "\npatterns:     %d\n", song.patterns);
  add(t, "instruments:  %d\n", song.instruments);
  // Instruments and their samples are both numbered from 1 in these calls.
  for (int i = 1; i <= song.instruments; ++i) {
    const int n = qxm_instrument_samples(player, i);
    add(t, "  %3d: %d sample%s", i, n, n == 1 ? "" : "s");
    if (qxm_instrument_name(player, i)[0] != 0) add(t, "  %s", qxm_instrument_name(player, i));
    t += "\n";
    for (int k = 1; k <= n; ++k)
      if (qxm_sample_name(player, i, k)[0] != 0) add(t, "       sample %d: %s\n", k, qxm_sample_name(player, i, k));
  }
  add(t, "song length:  %d orders\n", song.song_length);
  add(t, "restart:      %d\n", song.restart_position);
  add(t, "speed:        %d\n", song.speed);
  add(t, "bpm:          %d\n", song.bpm);
  if (song.format == QXM_MODULE_XM || song.format == QXM_MODULE_IT) add(t, "frequencies:  %s\n", song.linear_frequencies != 0 ? "linear" : "amiga");
  if (song.format == QXM_MODULE_MOD) {
    if (song.tag[0] != 0)
      add(t, "tag:          %s (31 samples)\n", song.tag);
    else
      add(t, "tag:          none (15 samples, as Soundtracker wrote them)\n");
    add(t, "panning:      left, right, right, left at %d %% stereo separation\n", song.separation);
  }
  if (song.format == QXM_MODULE_S3M) {
    add(t, "volumes:      global %d, master %d\n", song.global_volume, song.master_volume);
    add(t, "stereo:       %s\n", song.stereo != 0 ? "yes" : "no (every channel in the middle)");
    if (song.adlib_channels[0] != 0 || song.adlib_instruments > 0) {
      add(t, "adlib:        left silent:");
      if (song.adlib_channels[0] != 0) add(t, " channels %s", song.adlib_channels);
      if (song.adlib_channels[0] != 0 && song.adlib_instruments > 0) add(t, ",");
      if (song.adlib_instruments > 0)
        add(t, " %d instrument%s", song.adlib_instruments, song.adlib_instruments == 1 ? "" : "s");
      t += "\n";
    }
  }
  add(t, "duration:     %s%s\n", clock_text(song.duration_frames, song.rate).c_str(),
      song.duration_capped != 0 ? " (cut at one hour of song time: the first pass does not end before)" : "");
  // IT's message last, its lines indented.
  if (song.size >= offsetof(qxm_info, message) + sizeof song.message && song.message != nullptr && song.message[0] != 0) {
    t += "message:\n";
    // Splits at each newline: "a\n\nb" gives three indented lines, the middle one empty, while a
    // newline at the very end adds none.
    for (const char* line = song.message; *line != 0;) {
      const char* end = line;
      while (*end != 0 && *end != '\n') ++end;
      t += "  ";
      t.append(line, static_cast<size_t>(end - line));
      t += '\n';
      // Steps over a newline but stays on the terminating zero, so the loop ends there and never
      // reads past it.
      line = *end == '\n' ? end + 1 : end;
    }
  }
  return t;
}

// Fills exactly 44 bytes, which out must have room for; the samples follow directly.
void wave_header(uint8_t* out, int32_t rate, int32_t channels, bool floats, uint32_t data_bytes) {
  // The size of one frame across all channels: 4 for 16-bit stereo, so a rate of 48000 gives
  // 192000 bytes a second below.
  const auto bytes = static_cast<uint32_t>(channels * (floats ? 4 : 2));
  std::memcpy(out, "RIFF", 4);
  // RIFF's size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  put32(out + 4, 36 + data_bytes);
  std::memcpy(out + 8, "WAVEfmt ", 8);
  put32(out + 16, 16);
  put16(out + 20, floats ? 3 : 1);  // IEEE float, or PCM
  put16(out + 22, static_cast<uint32_t>(channels));
  put32(out + 24, static_cast<uint32_t>(rate));
  put32(out + 28, static_cast<uint32_t>(rate) * bytes);
  put16(out + 32, bytes);
  put16(out + 34, floats ? 32 : 16);
  std::memcpy(out + 36, "data", 4);
  put32(out + 40, data_bytes);
}
