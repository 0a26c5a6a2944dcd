// SPDX-License-Identifier: MIT
// The video capture: the headless pictures and the song's render fed to the ffmpeg program
// through two pipes, never linked against its libraries.
#include "tools/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "core/buffers.h"
#include "core/intro.h"
#include "core/splash.h"
#include "quor-xm.h"
#include "tools/out_file.h"
#include "tools/progress.h"

extern char** environ;

namespace {
// The descriptors the pictures and the sound arrive on in ffmpeg.
constexpr int video_fd = 3;
constexpr int sound_fd = 4;

std::string errno_text(int e) { return std::strerror(e); }

// The full name of the ffmpeg program on PATH, or empty.
std::string find_ffmpeg() {
  const char* env = std::getenv("PATH");
  const std::string dirs = env != nullptr ? std::string(env) : std::string("/usr/local/bin:/usr/bin:/bin");
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = colon == start ? std::string(".") : dirs.substr(start, colon - start);
    const std::string candidate = dir + "/ffmpeg";
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}

// A pipe whose ends sit above the descriptors the child is given, so that moving them into place
// never meets one of them, and which no other program inherits.
bool make_pipe(int ends[2]) {
  int raw[2];
  if (pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    ends[k] = fcntl(raw[k], F_DUPFD_CLOEXEC, 10);
    close(raw[k]);
  }
  if (ends[0] < 0 || ends[1] < 0) {
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return false;
  }
  // A bigger pipe: a picture is 1.2 MB, and every wake-up of the reader costs.
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  return true;
}

bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg, VideoFormat format, const std::string& output) {
  // The frame's own bytes: 0x00RRGGBB words, B, G, R, 0 in memory on a little-endian machine.
  const char* pixels = std::endian::native == std::endian::little ? "bgr0" : "0rgb";
  const char* sound = std::endian::native == std::endian::little ? "s16le" : "s16be";
  std::vector<std::string> a;
  const auto add = [&](std::initializer_list<std::string> group) { a.insert(a.end(), group); };
  add({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-y"});
  add({"-f", "rawvideo", "-pixel_format", pixels, "-video_size", "640x480", "-framerate", std::to_string(video_rate)});
  add({"-i", "pipe:" + std::to_string(video_fd)});
  add({"-f", sound, "-ar", std::to_string(QXM_RATE), "-ac", "2", "-i", "pipe:" + std::to_string(sound_fd)});
  add({"-map", "0:v", "-map", "1:a"});
  if (format == VideoFormat::mkv) {
    // Lossless: FFV1 keeps the RGB pictures and FLAC the samples exactly. Version 3 in slices
    // encodes on every core; its range coder makes files 1.6 times smaller than the Golomb coder
    // for a quarter more CPU time, which the slices spread out.
    add({"-c:v", "ffv1", "-level", "3", "-coder", "1", "-context", "0", "-slices", "16", "-g", "1"});
    add({"-c:a", "flac", "-f", "matroska"});
  } else {
    add({"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    add({"-c:a", "aac", "-b:a", "192k", "-f", "mp4"});
    // The index first, so that playback can start before the whole file has arrived; a stream
    // that cannot be gone back over gets fragments instead, each with its own index.
    add({"-movflags", output == "pipe:1" ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart"});
  }
  a.push_back(output);
  return a;
}

// Writes the song as quor-xm render gives it, count pictures' worth, to fd; false when the
// pipe refused it.
bool write_sound(qxm_player* player, int fd, int64_t count) {
  int64_t left = count * video_sound_frames;
  int16_t bytes[QXM_BLOCK * 2];
  while (left > 0) {
    const int64_t frames = left < QXM_BLOCK ? left : QXM_BLOCK;
    if (qxm_render(player, bytes, frames) != frames) return false;
    if (!write_all(fd, bytes, static_cast<size_t>(frames) * 4)) return false;
    left -= frames;
  }
  return true;
}

// Composes pictures 0 to count - 1 into FrameBuffer one after the other and writes each to fd.
bool write_pictures(int fd, int64_t count, bool bar) {
  Progress progress(bar, count);
  intro_tables_init();
  for (int64_t k = 0; k < count; ++k) {
    if (k < video_splash_pictures) {
      frame_clear();
      logo_draw(0, 70, splash_level_at(static_cast<double>(k) / video_rate));
    } else {
      if (k == video_splash_pictures) frame_clear();
      intro_frame_compose();
    }
    if (!write_all(fd, FrameBuffer, sizeof FrameBuffer)) return false;
    if (k >= video_splash_pictures) intro_frame_finish();
    progress.update(k + 1);
  }
  return true;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

struct TempDir {
  std::string path;
  ~TempDir() {
    if (path.empty()) return;
    unlink((path + "/ffmpeg.log").c_str());
    rmdir(path.c_str());
  }
};
}  // namespace

int64_t video_song_pictures() {
  // A song that cannot load is reported by video_write, which loads it again. The hour is the
  // cap every tool times a pass to; the built-in song's pass ends well inside it.
  qxm_player* player = qxm_create(nullptr);
  qxm_info info{};
  info.size = sizeof info;
  const bool loaded = player != nullptr && qxm_load_memory(player, song_xm, song_xm_size) == 0 &&
                      qxm_get_info(player, &info) == 0;
  qxm_destroy(player);
  if (!loaded) return 1;
  const auto frames = static_cast<uint64_t>(info.duration_frames);
  return static_cast<int64_t>((frames + video_sound_frames - 1) / video_sound_frames);
}

std::string video_write(const std::string& path, VideoFormat format, int64_t count, bool progress) {
  const std::string ffmpeg = find_ffmpeg();
  if (ffmpeg.empty()) return "ffmpeg not found on PATH: video capture needs the ffmpeg program (Debian package ffmpeg)";
  qxm_player* player = qxm_create(nullptr);
  if (player == nullptr) return std::string("the built-in song: ") + qxm_error(nullptr);
  // Freed on every way out.
  struct Song {
    qxm_player* p;
    ~Song() { qxm_destroy(p); }
  } song{player};
  if (qxm_load_memory(player, song_xm, song_xm_size) != 0) return std::string("the built-in song: ") + qxm_error(player);
  // The song as render writes it: looping as the module says, however long the video.
  qxm_set_loop_count(player, -1);

  // A pipe that ffmpeg has closed is an error to report, not a reason to die without a word.
  std::signal(SIGPIPE, SIG_IGN);
  OutFile out;
  if (std::string err = out.open(path); !err.empty()) return err;
  if (out.straight() && isatty(fileno(out.stream())) != 0) return "will not write a video to a terminal";

  // ffmpeg's own messages, kept to be shown when it fails.
  TempDir temp;
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir = (tmpdir != nullptr && *tmpdir != 0 ? std::string(tmpdir) : "/tmp") + "/quor-frames-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return "cannot make a temporary folder: " + errno_text(errno);
  temp.path = dir;
  const std::string log = temp.path + "/ffmpeg.log";

  int pictures[2], sound[2];
  if (!make_pipe(pictures)) return "cannot make a pipe: " + errno_text(errno);
  if (!make_pipe(sound)) {
    close(pictures[0]);
    close(pictures[1]);
    return "cannot make a pipe: " + errno_text(errno);
  }

  const std::string output = out.straight() ? "pipe:1" : out.write_path();
  const std::vector<std::string> args = ffmpeg_arguments(ffmpeg, format, output);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out.straight())
    posix_spawn_file_actions_adddup2(&actions, fileno(out.stream()), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, pictures[0], video_fd);
  posix_spawn_file_actions_adddup2(&actions, sound[0], sound_fd);
  // ffmpeg gets the broken-pipe signal back that this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pictures[0]);
  close(sound[0]);
  if (spawned != 0) {
    close(pictures[1]);
    close(sound[1]);
    return "cannot start " + ffmpeg + ": " + errno_text(spawned);
  }

  // The sound beside the pictures, each on its own pipe, so neither waits for ffmpeg to want the
  // other.
  bool sound_ok = false;
  std::thread sound_thread([&] {
    sound_ok = write_sound(player, sound[1], count);
    close(sound[1]);
  });
  const bool pictures_ok = write_pictures(pictures[1], count, progress);
  close(pictures[1]);
  sound_thread.join();

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool encoded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // ffmpeg speaks only of errors here. Some it reports and still ends with status 0: a full disk
  // in the pass that moves an .mp4's index to the front leaves a file without one.
  const std::string said = read_text(log);
  if (!encoded || !pictures_ok || !sound_ok || !said.empty()) {
    out.discard();
    std::string why = WIFEXITED(status)     ? "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status))
                                            : "ffmpeg failed";
    if (encoded) why = pictures_ok && sound_ok ? "ffmpeg could not finish the file" : "ffmpeg stopped reading";
    return said.empty() ? why : why + ":\n" + said;
  }
  return out.commit();
}
