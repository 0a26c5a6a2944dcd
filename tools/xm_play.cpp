// SPDX-License-Identifier: MIT
#include "tools/xm_play.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "music/player.h"
#include "music/player_state.h"

namespace {
volatile std::sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// Keys arrive one by one and unechoed while playing; the terminal is put back afterwards.
termios saved_terminal;
bool terminal_raw = false;

void terminal_keys_on(int fd) {
  if (tcgetattr(fd, &saved_terminal) != 0) return;
  termios t = saved_terminal;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  terminal_raw = tcsetattr(fd, TCSANOW, &t) == 0;
}

void terminal_keys_off(int fd) {
  if (terminal_raw) tcsetattr(fd, TCSANOW, &saved_terminal);
  terminal_raw = false;
}

// Where the keys come from: standard input when it is a terminal, else the controlling terminal,
// as less and mpv take them when a pipe brings the data. -1 when there is none; *opened says
// whether the descriptor is ours to close. The controlling terminal is taken only while the
// player shows itself on a terminal: a player with all its streams elsewhere (a script, a test
// run) leaves the terminal it was started from to its owner.
int keys_open(bool* opened) {
  *opened = false;
  if (isatty(STDIN_FILENO) != 0) return STDIN_FILENO;
  if (isatty(STDOUT_FILENO) == 0 && isatty(STDERR_FILENO) == 0) return -1;
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  *opened = true;
  return fd;
}

// A level meter over the 48 dB below full scale.
void meter(char* out, uint32_t level) {
  constexpr int32_t width = 16;
  const double db = level == 0 ? -96.0 : 20.0 * std::log10(level / 32768.0);
  const auto filled = static_cast<int32_t>(std::lrint((db + 48.0) / 48.0 * width));
  for (int32_t k = 0; k < width; ++k) out[k] = k < filled ? '#' : '.';
  out[width] = 0;
}

void live_line(bool paused, uint32_t volume, bool keys) {
  const uint32_t ms = music_get_time_ms();
  const uint32_t levels = music_get_levels();
  char left[17], right[17];
  meter(left, levels >> 16);
  meter(right, levels & 0xFFFF);
  const char* title = music_get_title();
  std::printf("\r\033[K%-20s  %u:%02u.%03u  L %s  R %s  volume %2u%s%s", *title != 0 ? title : "(no title)",
              ms / 60000, ms / 1000 % 60, ms % 1000, left, right, volume, paused ? "  paused" : "",
              keys ? "" : "  no keys");
  std::fflush(stdout);
}

enum class Key { none, pause, louder, quieter, quit };

// The keys in one read: a lone Escape stops, the longer sequences of other keys are skipped.
Key key_of(const char* bytes, ssize_t n, ssize_t& at) {
  const char c = bytes[at++];
  switch (c) {
    case ' ': return Key::pause;
    case '+':
    case '=': return Key::louder;
    case '-':
    case '_': return Key::quieter;
    case 'q':
    case 'Q': return Key::quit;
    case 0x1B:
      if (at == n) return Key::quit;
      if (bytes[at] == '[' || bytes[at] == 'O') {
        ++at;
        while (at < n && (bytes[at] < 0x40 || bytes[at] > 0x7E)) ++at;
        if (at < n) ++at;
      }
      return Key::none;
    default: return Key::none;
  }
}
}  // namespace

int xm_play(const std::string& shown, const std::string& path, double seconds, uint32_t volume) {
  // The file's own faults first, so that they are not blamed on the sound device.
  if (song_load(path.c_str(), 0, source_file) == 0) {
    std::fprintf(stderr, "quor-xm: %s: %s\n", shown.c_str(), player.load_error);
    return 1;
  }
  song_unload();

  struct sigaction stop {};
  stop.sa_handler = on_interrupt;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // A device that is a pipe (SDL's disk driver, a sound library's file or pipe output) whose
  // reader went away must fail its writes and be reported as stopped, not end the player mute.
  signal(SIGPIPE, SIG_IGN);

  if (music_play(path.c_str(), 0, source_file) == 0) {
    std::fprintf(stderr, "quor-xm: %s: %s\n", shown.c_str(),
                 player.load_error[0] != 0 ? player.load_error : "no sound device to play it on");
    return 1;
  }

  // Keys only from a terminal whose foreground this is: a player started in the background
  // would be stopped by the terminal as soon as it changed its modes or read from it.
  bool key_fd_opened = false;
  const int key_fd = keys_open(&key_fd_opened);
  bool keys = key_fd >= 0 && tcgetpgrp(key_fd) == getpgrp();
  const bool line = isatty(STDOUT_FILENO) != 0;
  if (keys) terminal_keys_on(key_fd);
  if (volume > 64) volume = 64;
  music_set_volume(volume);
  bool paused = false;
  bool quit = false;
  uint32_t device_stopped = 0;
  double played = 0;
  auto last = std::chrono::steady_clock::now();
  while (interrupted == 0 && !quit && device_stopped == 0 && (seconds < 0 || played < seconds)) {
    pollfd in{key_fd, POLLIN, 0};
    if (poll(&in, keys ? 1 : 0, 50) > 0) {
      char bytes[64];
      const ssize_t n = read(key_fd, bytes, sizeof bytes);
      if (n <= 0) keys = false;  // the terminal went away
      for (ssize_t at = 0; at < n && !quit;) {
        switch (key_of(bytes, n, at)) {
          case Key::pause:
            paused = !paused;
            if (paused) {
              music_pause();
            } else {
              music_resume();
            }
            break;
          case Key::louder:
            volume = volume + 4 > 64 ? 64 : volume + 4;
            music_set_volume(volume);
            break;
          case Key::quieter:
            volume = volume < 4 ? 0 : volume - 4;
            music_set_volume(volume);
            break;
          case Key::quit: quit = true; break;
          case Key::none: break;
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!paused) played += std::chrono::duration<double>(now - last).count();
    last = now;
    if (line) live_line(paused, volume, keys);
    device_stopped = music_device_stopped();
  }
  // A stalled device is left to the end of the process: its driver may be stuck for good, and
  // taking the device down would wait on it.
  if (device_stopped != device_stalled) music_stop();
  terminal_keys_off(key_fd);
  if (key_fd_opened) close(key_fd);
  if (line) std::printf("\n");
  if (device_stopped == 0) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "quor-xm: %s: the sound device stopped\n", shown.c_str());
  std::fflush(stderr);
  // An ordinary exit would flush every open stream, and a stuck driver may hold one of them
  // (SDL's disk driver writes through one) for good.
  if (device_stopped == device_stalled) std::_Exit(1);
  return 1;
}
