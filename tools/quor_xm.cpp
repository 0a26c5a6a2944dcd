// quor-xm: the player library's own tool. Shows what a module holds and renders it to a WAVE
// file exactly as the sound device would be fed.
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "music/player.h"
#include "tools/xm_play.h"

namespace {
const char* const usage =
    "usage: quor-xm info FILE\n"
    "       quor-xm render FILE -o OUT.wav [--blocks N | --seconds S] [--volume V]\n"
    "       quor-xm play FILE [--seconds S]\n"
    "  info     print the module's title, channels, patterns, instruments, song length,\n"
    "           restart position, speed, BPM and frequency table\n"
    "  render   write N blocks of 1024 frames (S seconds rounded up to whole blocks; default\n"
    "           60 s) from the song's start as 44100 Hz 16-bit stereo PCM; V is the volume\n"
    "           0..64 (default 64)\n"
    "  play     play through the sound device until q or Escape, an interrupt, or S seconds;\n"
    "           on a terminal: title, song time and levels; space pauses and resumes, + and -\n"
    "           change the volume\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

constexpr long max_blocks = 1048575;  // a RIFF file counts its size in 32 bits

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "quor-xm: %s\n%s", what.c_str(), usage);
  std::exit(2);
}

[[noreturn]] void fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "quor-xm: %s: %s\n", file.c_str(), what.c_str());
  std::exit(1);
}

bool parse_whole(const std::string& s, long lo, long hi, long& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::strtol(s.c_str(), nullptr, 10);
  return out >= lo && out <= hi;
}

void load_or_fail(const std::string& file) {
  if (song_load(file.c_str(), 0, source_file) == 0) fail(file, player.load_error);
}

int info(const std::string& file) {
  load_or_fail(file);
  const XmSong& song = xm_song;
  std::printf("title:        %s\n", player.song_title);
  std::printf("channels:     %d", song.channel_count);
  if (song.header_channels != song.channel_count) std::printf(" (the header says %d)", song.header_channels);
  std::printf("\npatterns:     %d\n", song.pattern_count);
  std::printf("instruments:  %d\n", song_instruments());
  for (int32_t i = 0; i < song_instruments(); ++i) {
    const int32_t n = song.instruments[i].sample_count;
    std::printf("  %3d: %d sample%s\n", i + 1, n, n == 1 ? "" : "s");
  }
  std::printf("song length:  %d\n", song.song_length);
  std::printf("restart:      %d\n", song.restart_position);
  std::printf("speed:        %d\n", song.default_speed);
  std::printf("bpm:          %d\n", song.default_bpm);
  std::printf("frequencies:  %s\n", (song.song_flags & 1) ? "linear" : "amiga");
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The file being written, removed if the program is stopped before it is complete.
char partial_path[4096];

void stop_on_signal(int sig) {
  if (partial_path[0] != 0) unlink(partial_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void put_u16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put_u32(unsigned char* p, uint32_t v) {
  put_u16(p, v);
  put_u16(p + 2, v >> 16);
}

void progress(long done, long total) {
  const int width = 40;
  const long filled = done * width / total;
  char bar[width + 1];
  for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
  bar[width] = 0;
  std::fprintf(stderr, "\r[%s] %3ld%%", bar, done * 100 / total);
  if (done == total) std::fputc('\n', stderr);
}

int render(const std::string& file, const std::string& out, long blocks, uint32_t volume) {
  load_or_fail(file);
  music_set_volume(volume);
  player.write_block.store(0);
  song_start();

  // A regular file is written under a temporary name and renamed into place when complete. A
  // device or a pipe (/dev/null, a FIFO) is written as it is: renaming over it would replace it.
  struct stat target {};
  const bool special = stat(out.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode);
  const std::string tmp = special ? out : out + ".part";
  if (tmp.size() >= sizeof partial_path) fail(out, "file name too long");
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) fail(out, std::string("cannot create: ") + std::strerror(errno));
  // Large writes: the file costs fewer system calls than the mixing it holds. The buffer is
  // given, since some C libraries (the WebAssembly build's) ignore the size without one.
  static char file_buffer[1 << 20];
  std::setvbuf(f, file_buffer, _IOFBF, sizeof file_buffer);
  if (!special) std::memcpy(partial_path, tmp.c_str(), tmp.size() + 1);
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
  std::signal(SIGHUP, stop_on_signal);
  std::signal(SIGPIPE, stop_on_signal);

  const uint32_t data_bytes = static_cast<uint32_t>(blocks) * block_frames * 4;
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  put_u32(header + 4, 36 + data_bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);  // PCM
  put_u16(header + 22, 2);
  put_u32(header + 24, mix_rate);
  put_u32(header + 28, mix_rate * 4);
  put_u16(header + 32, 4);
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;

  const bool bar = isatty(STDERR_FILENO) != 0;
  long shown = -1;
  unsigned char bytes[block_frames * 4];
  for (long n = 0; n < blocks && ok; ++n) {
    const uint32_t b = player.write_block.load();
    render_block();
    const int16_t* ring = player.audio_ring + b * block_frames * 2;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes, ring, sizeof bytes);
    } else {
      for (int32_t k = 0; k < block_frames * 2; ++k) put_u16(bytes + 2 * k, static_cast<uint16_t>(ring[k]));
    }
    ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    if (bar && (n + 1) * 100 / blocks != shown) {
      shown = (n + 1) * 100 / blocks;
      progress(n + 1, blocks);
    }
  }
  // The reason is the errno of the call that failed: the last buffered bytes fail at the flush.
  int write_errno = errno;
  if (ok && (std::fflush(f) != 0 || std::ferror(f) != 0)) {
    ok = false;
    write_errno = errno;
  }
  const bool closed = std::fclose(f) == 0;
  if (ok && !closed) write_errno = errno;
  if (!ok || !closed) {
    if (!special) std::remove(tmp.c_str());
    fail(out, std::string("cannot write: ") + std::strerror(write_errno));
  }
  if (!special && std::rename(tmp.c_str(), out.c_str()) != 0) {
    const int e = errno;
    std::remove(tmp.c_str());
    fail(out, std::string("cannot write: ") + std::strerror(e));
  }
  partial_path[0] = 0;
  song_unload();
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage_error("nothing to do");
  const std::string command = argv[1];
  if (command == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("quor-xm %s\n", QUOR_VERSION);
    return 0;
  }
  if (command != "info" && command != "render" && command != "play") usage_error("unknown command " + command);

  std::string file, out;
  long blocks = -1;
  double seconds = -1;
  long volume = 64;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("quor-xm %s\n", QUOR_VERSION);
      return 0;
    } else if (command == "render" && a == "-o") {
      out = value();
    } else if (command == "render" && a == "--blocks") {
      if (!parse_whole(value(), 1, max_blocks, blocks)) usage_error("--blocks wants a whole number from 1 to 1048575");
    } else if (command != "info" && a == "--seconds") {
      const std::string v = value();
      char* end = nullptr;
      seconds = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != 0 || !(seconds > 0) || seconds > 24000)
        usage_error("--seconds wants a number of seconds above 0 and at most 24000");
    } else if (command == "render" && a == "--volume") {
      if (!parse_whole(value(), 0, 64, volume)) usage_error("--volume wants a whole number from 0 to 64");
    } else if (a.size() > 1 && a[0] == '-') {
      usage_error("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      usage_error("more than one module given");
    }
  }
  if (file.empty()) usage_error(command + " needs a module file");
  if (command == "info") return info(file);
  if (command == "play") return xm_play(file, seconds);

  if (out.empty()) usage_error("render needs -o OUT.wav");
  if (blocks >= 0 && seconds >= 0) usage_error("give at most one of --blocks and --seconds");
  if (blocks < 0) {
    const double s = seconds >= 0 ? seconds : 60.0;
    blocks = static_cast<long>(std::ceil(s * mix_rate / block_frames));
  }
  return render(file, out, blocks, static_cast<uint32_t>(volume));
}
