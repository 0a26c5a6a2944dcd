// SPDX-License-Identifier: MIT
// quor-xm: the player library's own tool, written against its C interface as any caller would be.
// Shows what a module holds, renders it to a WAVE file exactly as the sound device would be fed,
// and plays it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quor-xm.h"
#include "tools/cli.h"
#include "tools/out_file.h"
#include "tools/progress.h"
#include "tools/xm_input.h"
#include "tools/xm_play.h"

namespace {
const char* const usage =
    "usage: quor-xm info FILE\n"
    "       quor-xm render FILE -o OUT.wav [--start T] [--blocks N | --seconds S] [--volume V]\n"
    "       quor-xm play FILE... [--start T] [--seconds S] [--volume V] [--loop] [--shuffle]\n"
    "                            [--quiet]\n"
    "  info     print the module's title, tracker, file size, channels, patterns, instruments\n"
    "           and samples with their names, song length, restart position, speed, BPM,\n"
    "           frequency table and the duration of one pass of the song\n"
    "  render   write N blocks of 1024 frames (S seconds rounded up to whole blocks; default\n"
    "           one pass of the song in whole blocks) from the song's start, or from T, as\n"
    "           44100 Hz 16-bit stereo PCM\n"
    "  play     play each file in turn through the sound device, each for one pass (or S\n"
    "           seconds), until the last ends, q or Escape, or an interrupt; a file that\n"
    "           cannot be played is reported and skipped, and the status is then 1. On a\n"
    "           terminal a tracker's screen: title, time and duration, order, pattern, row,\n"
    "           speed, BPM, the pattern rows around the playing one, channel and output meters.\n"
    "           Keys (from the terminal even when the module comes through a pipe):\n"
    "             space pause and play on     q, Escape stop        + - volume by 4\n"
    "             h l, left right  10 s back, on                    j k, down up  1 s\n"
    "             [ ] previous, next order    p n previous, next file\n"
    "             m mute all, hear all again  1-9 that channel alone (again: all)   ? help\n"
    "             < > the channel cursor      s that channel alone  x mute it (again: back)\n"
    "           With standard error not a terminal, one status line on standard output\n"
    "  FILE     a module file, or - for standard input; input that cannot seek (a pipe,\n"
    "           a FIFO) is read whole first, at most 256 MiB\n"
    "  --start T  begin at song time T seconds (whole blocks of 1024 frames, rounded down),\n"
    "           exactly where playing from the start would be then: the same samples, bit for\n"
    "           bit. The length counts from there; the default is the rest of the pass, or one\n"
    "           pass when T lies past its end\n"
    "  -o OUT   the WAVE file; - writes standard output. A symlink is followed, a FIFO or a\n"
    "           device is written straight, a file is replaced only once complete. The\n"
    "           folder it goes in must exist; a name of another sound format (.mp3, .flac,\n"
    "           ...) is refused, and so is the input file itself\n"
    "  --volume V  the player's master volume 0..64 (default 64): the gain is 16/(80 - V),\n"
    "           not linear: 64 is full scale, 48 is -6 dB, 32 -9.5 dB, 1 -13.9 dB, 0 silence\n"
    "  --loop   play each song on past its pass, as its own jumps or its restart position\n"
    "           take it, until n, q or --seconds\n"
    "  --shuffle  the files in a random order\n"
    "  --quiet  no screen and no status line; the keys still work on a terminal\n"
    "  One pass ends where the song would next play a row it has already played (pattern\n"
    "  loops and jumps taken as the replay takes them); a pass longer than an hour of song\n"
    "  time is cut there.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

constexpr long max_blocks = 1048575;  // a RIFF file counts its size in 32 bits

CommandLine* cli = nullptr;

[[noreturn]] void fail(const std::string& file, const std::string& what) { cli->fail(file + ": " + what); }

// The name of an output in messages.
std::string shown_output(const std::string& out) { return out == "-" ? "standard output" : out; }

// The endings of the sound and module formats render does not write: it writes WAVE only, and a
// file named for another format would hold WAVE bytes under a false name. Refused as quor-frames
// --video refuses .avi; converting is left to ffmpeg or sox.
// Returns the ending as written (".mp3"), or "" for a name render may write.
std::string other_sound_format(const std::string& out) {
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = out.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"mp3", "mp2", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma", "aif", "aiff", "aifc",
                            "au", "snd", "caf", "mka", "ac3", "amr", "wv", "ape", "xm", "mod", "s3m", "it"})
    if (ext == other) return out.substr(dot);
  return {};
}

// Whether out names the very file the module is read from, through any path or link: the same
// device and inode, as cat refuses "input file is output file". Only a regular file can be
// written over; a device or a FIFO on both sides is not the same bytes.
bool output_is_input(const std::string& input, const std::string& out) {
  struct stat a {}, b {};
  const int in_ok = input == "-" ? fstat(STDIN_FILENO, &a) : stat(input.c_str(), &a);
  const int out_ok = out == "-" ? fstat(STDOUT_FILENO, &b) : stat(out.c_str(), &b);
  return in_ok == 0 && out_ok == 0 && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void load_or_fail(const std::string& name, ModuleInput& in) {
  const std::string err = module_input_open(name, in);
  if (!err.empty()) fail(in.shown, err);
  if (module_input_load(in) != 0) fail(in.shown, qxm_error());
}

// M:SS.s, to the nearest tenth of a second.
std::string clock_text(uint64_t frames) {
  const uint64_t tenths = (frames * 10 + QXM_RATE / 2) / QXM_RATE;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
  return text;
}

int info(const std::string& name) {
  ModuleInput in;
  load_or_fail(name, in);
  qxm_info song{};
  qxm_get_info(&song);
  std::printf("title:        %s\n", song.title);
  std::printf("tracker:      %s\n", song.tracker);
  if (in.size_known) std::printf("file size:    %llu bytes\n", static_cast<unsigned long long>(in.size));
  std::printf("channels:     %d", song.channels);
  if (song.header_channels != song.channels) std::printf(" (the header says %d)", song.header_channels);
  std::printf("\npatterns:     %d\n", song.patterns);
  std::printf("instruments:  %d\n", song.instruments);
  for (int i = 1; i <= song.instruments; ++i) {
    const int n = qxm_instrument_samples(i);
    std::printf("  %3d: %d sample%s", i, n, n == 1 ? "" : "s");
    if (qxm_instrument_name(i)[0] != 0) std::printf("  %s", qxm_instrument_name(i));
    std::printf("\n");
    for (int k = 1; k <= n; ++k)
      if (qxm_sample_name(i, k)[0] != 0) std::printf("       sample %d: %s\n", k, qxm_sample_name(i, k));
  }
  std::printf("song length:  %d orders\n", song.song_length);
  std::printf("restart:      %d\n", song.restart_position);
  std::printf("speed:        %d\n", song.speed);
  std::printf("bpm:          %d\n", song.bpm);
  std::printf("frequencies:  %s\n", song.linear_frequencies != 0 ? "linear" : "amiga");
  std::printf("duration:     %s%s\n", clock_text(song.duration_frames).c_str(),
              song.duration_capped != 0 ? " (cut at one hour of song time: the first pass does not end before)" : "");
  // Standard output is checked before the warnings, which then follow what was shown.
  const bool written = stdout_check("quor-xm") == 0;
  if (song.warning[0] != 0) std::fprintf(stderr, "quor-xm: %s: warning: %s\n", in.shown.c_str(), song.warning);
  qxm_unload();
  module_input_close(in);
  return written ? 0 : 1;
}

void put_u16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put_u32(unsigned char* p, uint32_t v) {
  put_u16(p, v);
  put_u16(p + 2, v >> 16);
}

// Blocks of one pass of the loaded song, in whole blocks.
uint64_t pass_blocks() {
  qxm_info song{};
  qxm_get_info(&song);
  return (song.duration_frames + QXM_BLOCK - 1) / QXM_BLOCK;
}

// The rest of the pass from start, or a whole pass when start lies past its end.
uint64_t rest_of_pass(uint64_t pass, uint64_t start) { return start < pass ? pass - start : pass; }

// blocks < 0: to the end of the pass from start, in whole blocks.
int render(const std::string& name, const std::string& out, long blocks, uint32_t volume, uint64_t start) {
  ModuleInput in;
  load_or_fail(name, in);
  if (blocks < 0) blocks = static_cast<long>(std::min<uint64_t>(rest_of_pass(pass_blocks(), start), max_blocks));
  // The song plays on past its pass as the device would play it: every block is whole.
  qxm_set_volume(static_cast<int>(volume));
  if (start > 0) qxm_seek(start * QXM_BLOCK);

  if (out == "-" && isatty(STDOUT_FILENO) != 0) fail(shown_output(out), "will not write a WAVE file to a terminal");
  OutFile f;
  if (const std::string err = f.open(out); !err.empty()) fail(shown_output(out), err);

  const uint32_t data_bytes = static_cast<uint32_t>(blocks) * QXM_BLOCK * 4;
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  put_u32(header + 4, 36 + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);  // PCM
  put_u16(header + 22, 2);
  put_u32(header + 24, QXM_RATE);
  put_u32(header + 28, QXM_RATE * 4);
  put_u16(header + 32, 4);
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
  bool ok = f.write(header, sizeof header);

  Progress bar(isatty(STDERR_FILENO) != 0, blocks);
  unsigned char bytes[QXM_BLOCK * 4];
  int16_t block[QXM_BLOCK * 2];
  for (long n = 0; n < blocks && ok; ++n) {
    qxm_render(block, QXM_BLOCK);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes, block, sizeof bytes);
    } else {
      for (int32_t k = 0; k < QXM_BLOCK * 2; ++k) put_u16(bytes + 2 * k, static_cast<uint16_t>(block[k]));
    }
    ok = f.write(bytes, sizeof bytes);
    bar.update(n + 1);
  }
  if (const std::string err = f.commit(); !err.empty()) fail(shown_output(out), err);
  qxm_unload();
  module_input_close(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl("quor-xm", usage, QUOR_VERSION);
  cli = &cl;
  if (argc < 2) cl.usage_error("nothing to do");
  const std::string command = argv[1];
  if (command == "--help") {
    cl.print_help();
    return 0;
  }
  if (command == "--version") {
    cl.print_version();
    return 0;
  }
  if (command != "info" && command != "render" && command != "play") cl.usage_error("unknown command " + command);

  std::string file, out;
  std::vector<std::string> files;
  bool loop = false, shuffle = false, quiet = false;
  long blocks = -1;
  double seconds = -1;
  long volume = 64;
  double start = 0;
  if (command != "info") {
    cl.value("--start", [&](const std::string& v) {
      char* end = nullptr;
      const bool zero = !v.empty() && v[0] != '-' && std::strtod(v.c_str(), &end) == 0 && *end == 0;
      if (!zero && !parse_seconds(v, 24000, start))
        cl.usage_error("--start wants a song time in seconds from 0 to 24000");
    });
  }
  if (command == "render") {
    cl.value("-o", [&](const std::string& v) { out = v; });
    cl.value("--blocks", [&](const std::string& v) {
      if (!parse_whole(v, 1, max_blocks, blocks)) cl.usage_error("--blocks wants a whole number from 1 to 1048575");
    });
  }
  if (command != "info") {
    cl.value("--volume", [&](const std::string& v) {
      if (!parse_whole(v, 0, 64, volume)) cl.usage_error("--volume wants a whole number from 0 to 64");
    });
    cl.value("--seconds", [&](const std::string& v) {
      if (!parse_seconds(v, 24000, seconds))
        cl.usage_error("--seconds wants a number of seconds above 0 and at most 24000");
    });
  }
  if (command == "play") {
    cl.flag("--loop", [&] { loop = true; });
    cl.flag("--shuffle", [&] { shuffle = true; });
    cl.flag("--quiet", [&] { quiet = true; });
  }
  cl.words([&](const std::string& w) {
    if (command == "play") {
      // Standard input can be read only once.
      if (w == "-" && std::find(files.begin(), files.end(), w) != files.end())
        cl.usage_error("standard input (-) given more than once");
      files.push_back(w);
      file = files.front();
      return;
    }
    if (!file.empty()) cl.usage_error("more than one module given");
    file = w;
  });
  cl.parse(argc, argv, 2);

  if (file.empty()) cl.usage_error(command + " needs a module file");
  const auto start_block = static_cast<uint64_t>(std::floor(start * QXM_RATE / QXM_BLOCK));
  if (command == "info") return info(file);
  if (command == "play") {
    PlayOptions play;
    play.files = files;
    play.start_block = start_block;
    play.seconds = seconds;
    play.volume = static_cast<uint32_t>(volume);
    play.loop = loop;
    play.shuffle = shuffle;
    play.quiet = quiet;
    return xm_play(play);
  }

  if (out.empty()) cl.usage_error("render needs -o OUT.wav");
  if (const std::string other = other_sound_format(out); !other.empty())
    cl.usage_error("-o " + out + ": render writes WAVE files only, not " + other);
  if (blocks >= 0 && seconds >= 0) cl.usage_error("give at most one of --blocks and --seconds");
  if (blocks < 0 && seconds >= 0) blocks = static_cast<long>(std::ceil(seconds * QXM_RATE / QXM_BLOCK));
  // Before the module is read or anything is written.
  if (output_is_input(file, out)) fail(shown_output(out), "is the input file: will not write over it");
  return render(file, out, blocks, static_cast<uint32_t>(volume), start_block);
}
