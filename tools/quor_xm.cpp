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
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "quor-xm.h"
#include "tools/cli.h"
#include "tools/out_file.h"
#include "tools/progress.h"
#include "tools/xm_input.h"
#include "tools/xm_play.h"
#include "tools/xm_text.h"

namespace {
const char* const usage =
    "usage: quor-xm info FILE\n"
    "       quor-xm render FILE -o OUT.wav [--start T] [--blocks N | --seconds S] [--volume V]\n"
    "                      [--rate R] [--format s16|f32] [--mono] [--separation P]\n"
    "       quor-xm play FILE... [--start T] [--seconds S] [--volume V] [--loop] [--shuffle]\n"
    "                            [--separation P] [--quiet]\n"
    "  info     print the module's title, tracker, file size, channels, patterns, instruments\n"
    "           and samples with their names, song length, restart position, speed, BPM,\n"
    "           frequency table and the duration of one pass of the song\n"
    "  render   write blocks of 1024 frames from the song's start, or from T, as 44100 Hz\n"
    "           16-bit stereo PCM (or as --rate, --format and --mono say): by default one\n"
    "           pass of the song in whole blocks\n"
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
    "  --start T  begin at song time T, in seconds (75.5) or as the screen shows it (1:15.5),\n"
    "           rounded down to whole blocks of 1024 frames; no sign, so -0 is refused with\n"
    "           every other negative time. It is exactly where playing from the start would be\n"
    "           then: the same samples, bit for bit. The length counts from there; the default\n"
    "           is the rest of the pass, or one pass when T lies past its end\n"
    "  --blocks N  render exactly N blocks of 1024 frames (1 to 1048575)\n"
    "  --seconds S  render S seconds rounded up to whole blocks (above 0, at most 24000), or\n"
    "           play those same blocks: play stops when the song reaches T + S in whole\n"
    "           blocks (paused time does not count; a seek moves toward that end or away)\n"
    "  -o OUT   the WAVE file; - writes standard output. A name ending in .raw or .pcm gets\n"
    "           the bare samples, 16-bit little-endian, with no WAVE header. A symlink is\n"
    "           followed, a FIFO or a device is written straight, a file is replaced only once\n"
    "           complete, and not at all when you may not write it. The folder it goes in must\n"
    "           exist; a name of another sound format (.mp3, .flac, ...) is refused, and so is\n"
    "           the input file itself\n"
    "  --rate R  render at R frames a second, 8000 to 192000 (default 44100): the same song,\n"
    "           its ticks, pitches and ramps at that rate\n"
    "  --format F  s16 (the default): 16-bit integers; f32: 32-bit floats, full scale 1.0,\n"
    "           not clipped (a WAVE file of IEEE floats)\n"
    "  --mono   one channel, the mean of the two sides\n"
    "  --volume V  the player's master volume 0..64 (default 64): the gain is 16/(80 - V),\n"
    "           not linear: 64 is full scale, 48 is -6 dB, 32 -9.5 dB, 1 -13.9 dB, 0 silence\n"
    "  --separation P  MOD's stereo separation in percent, 0 to 100 (default 50): 100 plays\n"
    "           its channels hard left and right as the Amiga does, 0 all in the middle.\n"
    "           XM and S3M files play their own panning\n"
    "  --loop   play each song on past its pass, as its own jumps or its restart position\n"
    "           take it, until n, q or --seconds\n"
    "  --shuffle  the files in a random order\n"
    "  --quiet  no screen and no status line; the keys still work on a terminal\n"
    "  One pass ends where the song would next play a row it has already played (pattern\n"
    "  loops and jumps taken as the replay takes them); a pass longer than an hour of song\n"
    "  time is cut there.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

constexpr long max_blocks = 1048575;  // a RIFF file of 16-bit stereo counts its size in 32 bits

CommandLine* cli = nullptr;
// The library's player the command uses.
qxm_player* lib = nullptr;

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

// Whether out is named for bare samples (.raw, .pcm): those get no WAVE header.
bool raw_pcm_name(const std::string& out) {
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = out.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "raw" || ext == "pcm";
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

// The player for the command: at the rate and in the form given.
void create_player(int32_t rate, bool floats, bool mono) {
  qxm_config config;
  qxm_config_init(&config);
  config.rate = rate;
  config.format = floats ? QXM_FORMAT_F32 : QXM_FORMAT_S16;
  config.channels = mono ? 1 : 2;
  lib = qxm_create(&config);
  if (lib == nullptr) cli->fail(qxm_error(nullptr));
}

void load_or_fail(const std::string& name, ModuleInput& in) {
  const std::string err = module_input_open(name, in);
  if (!err.empty()) fail(in.shown, err);
  if (module_input_load(lib, in) != 0) fail(in.shown, qxm_error(lib));
}

qxm_info song_info() {
  qxm_info song{};
  song.size = sizeof song;
  qxm_get_info(lib, &song);
  return song;
}

int info(const std::string& name) {
  create_player(QXM_RATE, false, false);
  ModuleInput in;
  load_or_fail(name, in);
  const qxm_info song = song_info();
  std::fputs(info_text(lib, in.size_known ? static_cast<int64_t>(in.size) : -1).c_str(), stdout);
  // Standard output is checked before the warnings, which then follow what was shown.
  const bool written = stdout_check("quor-xm") == 0;
  if (song.warning[0] != 0) std::fprintf(stderr, "quor-xm: %s: warning: %s\n", in.shown.c_str(), song.warning);
  qxm_destroy(lib);
  module_input_close(in);
  return written ? 0 : 1;
}

// Blocks of one pass of the loaded song, in whole blocks.
uint64_t pass_blocks() { return (static_cast<uint64_t>(song_info().duration_frames) + QXM_BLOCK - 1) / QXM_BLOCK; }

// The rest of the pass from start, or a whole pass when start lies past its end.
uint64_t rest_of_pass(uint64_t pass, uint64_t start) { return start < pass ? pass - start : pass; }

// What render writes.
struct RenderForm {
  int32_t rate = QXM_RATE;
  bool floats = false;
  bool mono = false;
  size_t frame_bytes() const { return (mono ? 1u : 2u) * (floats ? 4u : 2u); }
  // A RIFF file counts its size in 32 bits.
  long most_blocks() const { return static_cast<long>((0xFFFFFFFFu - 36) / (QXM_BLOCK * frame_bytes())); }
};

// blocks < 0: to the end of the pass from start, in whole blocks.
int render(const std::string& name, const std::string& out, long blocks, uint32_t volume, int separation,
           uint64_t start, const RenderForm& form) {
  create_player(form.rate, form.floats, form.mono);
  qxm_set_separation(lib, separation);
  ModuleInput in;
  load_or_fail(name, in);
  if (blocks < 0)
    blocks = static_cast<long>(std::min<uint64_t>(rest_of_pass(pass_blocks(), start),
                                                  static_cast<uint64_t>(form.most_blocks())));
  // The song plays on past its pass as the device would play it: every block is whole.
  qxm_set_volume(lib, static_cast<int>(volume));
  if (start > 0) qxm_seek(lib, start * QXM_BLOCK);

  if (out == "-" && isatty(STDOUT_FILENO) != 0) fail(shown_output(out), "will not write a WAVE file to a terminal");
  OutFile f;
  if (const std::string err = f.open(out); !err.empty()) fail(shown_output(out), err);

  const size_t block_bytes = QXM_BLOCK * form.frame_bytes();
  const auto data_bytes = static_cast<uint32_t>(static_cast<uint64_t>(blocks) * block_bytes);
  uint8_t header[wave_header_size];
  wave_header(header, form.rate, form.mono ? 1 : 2, form.floats, data_bytes);
  bool ok = raw_pcm_name(out) || f.write(header, sizeof header);

  Progress bar(isatty(STDERR_FILENO) != 0, blocks);
  // Blocks are rendered straight into a chunk that is written whole: 64 KiB stays in the cache
  // and is written past the stream's buffer, where a copy per block into a buffer of the
  // file's size would touch fresh pages the whole way.
  constexpr long chunk_blocks = 16;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[chunk_blocks * block_bytes]);
  for (long n = 0; n < blocks && ok;) {
    const long count = std::min(chunk_blocks, blocks - n);
    for (long k = 0; k < count; ++k) {
      uint8_t* const bytes = chunk.get() + k * block_bytes;
      qxm_render(lib, bytes, QXM_BLOCK);
      if constexpr (std::endian::native != std::endian::little) {
        // Little-endian values, whatever the machine's order: each value's bytes reversed.
        const size_t width = form.floats ? 4 : 2;
        for (size_t i = 0; i < block_bytes; i += width) std::reverse(bytes + i, bytes + i + width);
      }
      bar.update(n + k + 1);
    }
    ok = f.write(chunk.get(), static_cast<size_t>(count) * block_bytes);
    n += count;
  }
  if (const std::string err = f.commit(); !err.empty()) fail(shown_output(out), err);
  qxm_destroy(lib);
  module_input_close(in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl("quor-xm", usage, QUOR_VERSION);
  cli = &cl;
  if (argc < 2) {
    // The usage lines alone, as a start.
    const std::string text = usage;
    std::fprintf(stderr, "%sTry 'quor-xm --help'.\n", text.substr(0, text.find("\n  info ") + 1).c_str());
    return 2;
  }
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
  long separation = 50;
  double start = 0;
  if (command != "info") {
    cl.value("--start", [&](const std::string& v) {
      if (!parse_song_time(v, 24000, start))
        cl.usage_error(
            "--start wants a song time from 0 to 24000 seconds with no sign, as S or M:SS.s (75.5 or 1:15.5)");
    });
  }
  // The options of the other commands, named as theirs.
  const auto not_here = [&](std::initializer_list<const char*> names, const std::string& commands) {
    for (const char* name : names) cl.elsewhere(name, "goes with " + commands + ", not with " + command);
  };
  if (command == "info") not_here({"--start", "--seconds", "--volume", "--separation"}, "render and play");
  if (command != "render") not_here({"-o", "--blocks", "--rate", "--format", "--mono"}, "render");
  if (command != "play") not_here({"--loop", "--shuffle", "--quiet"}, "play");
  RenderForm form;
  if (command == "render") {
    cl.value("-o", [&](const std::string& v) { out = v; });
    cl.value("--rate", [&](const std::string& v) {
      long rate = 0;
      if (!parse_whole(v, QXM_RATE_MIN, QXM_RATE_MAX, rate))
        cl.usage_error("--rate wants a whole number of frames a second from 8000 to 192000");
      form.rate = static_cast<int32_t>(rate);
    });
    cl.value("--format", [&](const std::string& v) {
      if (v != "s16" && v != "f32") cl.usage_error("--format wants s16 or f32");
      form.floats = v == "f32";
    });
    cl.flag("--mono", [&] { form.mono = true; });
    cl.value("--blocks", [&](const std::string& v) {
      if (!parse_whole(v, 1, max_blocks, blocks)) cl.usage_error("--blocks wants a whole number from 1 to 1048575");
    });
  }
  if (command != "info") {
    cl.value("--volume", [&](const std::string& v) {
      if (!parse_whole(v, 0, 64, volume)) cl.usage_error("--volume wants a whole number from 0 to 64");
    });
    cl.value("--separation", [&](const std::string& v) {
      if (!parse_whole(v, 0, 100, separation))
        cl.usage_error("--separation wants a whole number of percent from 0 to 100");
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
    play.separation = static_cast<int>(separation);
    play.loop = loop;
    play.shuffle = shuffle;
    play.quiet = quiet;
    return xm_play(play);
  }

  if (out.empty()) cl.usage_error("render needs -o OUT.wav");
  if (const std::string other = other_sound_format(out); !other.empty())
    cl.usage_error("-o " + out + ": render writes WAVE files only, not " + other);
  if (blocks >= 0 && seconds >= 0) cl.usage_error("give at most one of --blocks and --seconds");
  if (blocks > form.most_blocks())
    cl.usage_error("--blocks: at most " + std::to_string(form.most_blocks()) + " blocks fit a WAVE file of this form");
  if (blocks < 0 && seconds >= 0) {
    blocks = static_cast<long>(std::ceil(seconds * form.rate / QXM_BLOCK));
    if (blocks > form.most_blocks())
      cl.usage_error("--seconds: more than a WAVE file of this form holds (" + std::to_string(form.most_blocks()) +
                     " blocks)");
  }
  // Before the module is read or anything is written.
  if (output_is_input(file, out)) fail(shown_output(out), "is the input file: will not write over it");
  // Whole blocks at the rate rendered.
  const auto render_start = static_cast<uint64_t>(std::floor(start * form.rate / QXM_BLOCK));
  return render(file, out, blocks, static_cast<uint32_t>(volume), static_cast<int>(separation), render_start, form);
}
