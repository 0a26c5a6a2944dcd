// SPDX-License-Identifier: MIT
#include "tools/xm_play.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "quor-xm.h"
#include "tools/device_hint.h"
#include "tools/terminfo.h"
#include "tools/xm_input.h"
#include "tools/xm_list.h"
#include "tools/xm_screen.h"

namespace {
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t interrupted = 0;  // the signal that asked the player to end, or 0
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t suspend_asked = 0;
void on_interrupt(int sig) { interrupted = sig; }
void on_resize(int) { resized = 1; }
void on_suspend(int) { suspend_asked = 1; }

// At most this many pictures a second.
constexpr int32_t frame_ms = 33;
// 10 s and 1 s of song in blocks.
constexpr uint64_t blocks_10s = 431;
constexpr uint64_t blocks_1s = 43;
// A seek has landed when the block heard is the one it went to or one of these few after it
// (the screen looks more often than that); one not heard a second after it was asked is taken
// as landed all the same, so that a device that reports oddly cannot hold the keys' base.
constexpr uint64_t landing_blocks = 8;
constexpr auto landing_limit = std::chrono::seconds(1);

// ---------------------------------------------------------------------------------------------
// The terminal: keys one by one and unechoed while playing, the screen in the alternate screen,
// everything put back afterwards.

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

// Whether this process may use the terminal: it is in the terminal's foreground process group,
// or the terminal is not its controlling one (no job control there, nobody else's turn). A
// player in the background must neither draw (the shell owns the screen) nor read (the terminal
// would stop it) nor change the terminal's modes.
bool in_front(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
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

// Whole writes to the terminal; one that fails (the terminal hung up) is dropped.
void write_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// The alternate screen with the cursor hidden, and back to the terminal as it was.
const char* const screen_on = "\033[?1049h\033[?25l\033[H\033[2J";
const char* const screen_off = "\033[0m\033[?25h\033[?1049l";

void terminal_size(int fd, int32_t& width, int32_t& height) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    width = ws.ws_col;
    height = ws.ws_row;
  } else {
    width = 80;
    height = 24;
  }
}

// ---------------------------------------------------------------------------------------------
// The keys.

enum class Key { none, pause, louder, quieter, quit, back10, on10, back1, on1, order_back, order_on, next_file,
                 previous_file, mute, solo, help, channel_left, channel_right, solo_cursor, mute_cursor };

// The keys in one read: a lone Escape stops; of the longer sequences the arrows are taken and the
// rest skipped. A digit key sets *digit.
Key key_of(const char* bytes, ssize_t n, ssize_t& at, int32_t* digit) {
  const char c = bytes[at++];
  switch (c) {
    case ' ': return Key::pause;
    case '+':
    case '=': return Key::louder;
    case '-':
    case '_': return Key::quieter;
    case 'q':
    case 'Q': return Key::quit;
    case 'h': return Key::back10;
    case 'l': return Key::on10;
    case 'j': return Key::back1;
    case 'k': return Key::on1;
    case '[': return Key::order_back;
    case ']': return Key::order_on;
    case 'n': return Key::next_file;
    case 'p': return Key::previous_file;
    case 'm': return Key::mute;
    case '?': return Key::help;
    case '<':
    case ',': return Key::channel_left;
    case '>':
    case '.': return Key::channel_right;
    case 's': return Key::solo_cursor;
    case 'x': return Key::mute_cursor;
    case 0x1B: {
      if (at == n) return Key::quit;
      if (bytes[at] != '[' && bytes[at] != 'O') return Key::none;
      ++at;
      // Parameters, then the final byte.
      while (at < n && (bytes[at] < 0x40 || bytes[at] > 0x7E)) ++at;
      if (at == n) return Key::none;
      switch (bytes[at++]) {
        case 'A': return Key::on1;
        case 'B': return Key::back1;
        case 'C': return Key::on10;
        case 'D': return Key::back10;
        default: return Key::none;
      }
    }
    default:
      if (c >= '1' && c <= '9') {
        *digit = c - '0';
        return Key::solo;
      }
      return Key::none;
  }
}

// ---------------------------------------------------------------------------------------------
// What is shown: the screen, the status line, or nothing.

enum class Show { nothing, line, screen };

struct Display {
  Show show = Show::nothing;
  int fd = -1;  // the terminal it is drawn on
  int32_t width = 80, height = 24;
  ScreenGrid grid;
  ScreenPainter painter;
  std::string bytes;
  bool line_drawn = false;  // the status line stands unfinished on the terminal
  size_t line_length = 0;   // its characters, for the next to cover
  std::string title;        // the playing song's
};

// A level meter of `width` characters over the 48 dB below full scale.
std::string meter(uint32_t level, int32_t width) {
  const double db = level == 0 ? -96.0 : 20.0 * std::log10(level / 32768.0);
  const auto filled = static_cast<int32_t>(std::lrint((db + 48.0) / 48.0 * width));
  std::string s;
  for (int32_t k = 0; k < width; ++k) s += k < filled ? '#' : '.';
  return s;
}

// The one line, in plain characters only, so that any terminal shows it: a carriage return
// brings the cursor back, and spaces cover what was longer before. It stays within the width,
// so that it never wraps onto a second line.
void status_line(Display& d, const ScreenNow& now) {
  const uint32_t ms = now.have_position ? now.position.time_ms : 0;
  // The title in 20 columns, whatever its UTF-8 bytes.
  std::string head = d.title.empty() ? "(no title)" : text_cut(d.title, 20);
  head.append(static_cast<size_t>(20 - std::min(20, text_columns(head))), ' ');
  char clock[48], tail[96];
  std::snprintf(clock, sizeof clock, "  %u:%02u.%03u  ", ms / 60000, ms / 1000 % 60, ms % 1000);
  head += clock;
  std::snprintf(tail, sizeof tail, "  volume %2u%s%s%s", now.volume, now.paused ? "  paused" : "",
                now.mute_all     ? "  muted"
                : now.solo > 0   ? "  solo"
                : now.muted != 0 ? "  some muted"
                                 : "",
                now.keys ? "" : "  no keys");
  const int32_t room = d.width - 1;
  const auto fixed = static_cast<int32_t>(text_columns(head) + std::strlen(tail) + 6);  // "L " and "  R "
  const int32_t bars = std::clamp((room - fixed) / 2, 4, 16);
  std::string text = head;
  // Nothing is heard while paused.
  const uint32_t levels = now.paused ? 0 : now.levels;
  text += "L " + meter(levels >> 16, bars) + "  R " + meter(levels & 0xFFFF, bars) + tail;
  if (room > 0 && text_columns(text) > room) text = text_cut(text, room);
  const auto length = static_cast<size_t>(text_columns(text));
  if (length < d.line_length) text.append(d.line_length - length, ' ');
  write_all(d.fd, "\r" + text);
  d.line_length = length;
  d.line_drawn = true;
}

void draw(Display& d, const ScreenSong& facts, const ScreenNow& now) {
  if (resized != 0) {
    resized = 0;
    terminal_size(d.fd, d.width, d.height);
  }
  if (d.show == Show::line) {
    status_line(d, now);
  } else if (d.show == Show::screen) {
    screen_compose(facts, now, d.width, d.height, d.grid);
    d.bytes.clear();
    d.painter.paint(d.grid, d.bytes);
    write_all(d.fd, d.bytes);
  }
}

// Ends the status line, so that what follows starts on a line of its own.
void end_line(Display& d) {
  if (!d.line_drawn) return;
  write_all(d.fd, "\n");
  d.line_drawn = false;
  d.line_length = 0;
}

// A message for the user while playing: after the status line, or kept for after the screen
// (and shown on it meanwhile).
void tell(Display& d, std::vector<std::string>& kept, const std::string& text) {
  if (d.show == Show::screen) {
    kept.push_back(text);
    return;
  }
  end_line(d);
  std::fprintf(stderr, "quor-xm: %s\n", text.c_str());
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------
// One file.

enum class Outcome { ended, next, previous, quit, failed, no_device, device_stopped };

// Sound libraries under the device (ALSA above all) print their probing failures to standard
// error; a missing device is an ordinary case here, reported by the player in its own words. The
// player's own standard error, so it may be quieted while the device opens.
int play_quietly(qxm_player* lib) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
  if (null_fd >= 0) close(null_fd);
  const int result = qxm_play(lib);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  return result;
}

// The block of 1024 frames the position's next frame falls in: the one being heard.
uint64_t heard_block(const qxm_position& p) { return static_cast<uint64_t>(p.frame) / QXM_BLOCK; }

struct Player {
  const PlayOptions& options;
  qxm_player* lib = nullptr;  // the library's player, for every file in turn
  Display display;
  int key_fd = -1;
  bool keys = false;          // there is a terminal to read keys from
  bool keys_taken = false;    // its modes are the player's: it is in the terminal's foreground
  bool screen_shown = false;  // the screen is up, in the alternate screen
  uint32_t volume;
  bool mute_all = false;
  int32_t solo = 0;            // the channel heard alone, from 1; 0 none
  uint32_t channel_mutes = 0;  // bit k: channel k muted (x)
  int32_t cursor = 0;          // the channel s and x act on, from 0
  int32_t first_channel = 0;   // the first with a column on the screen
  bool paused = false;
  bool help = false;
  int device_stopped = 0;
  std::vector<std::string> kept;  // messages for after the screen
  // The messages on the screen, each with the count of files that had begun to play when it
  // came: those that came since the file before the one playing began (the files skipped on the
  // way to it, its own warning), each named as it comes, the older ones gone.
  std::vector<std::pair<int32_t, std::string>> messages;
  int32_t begun = 0;

  void note(const std::string& text) { messages.emplace_back(begun, text); }
  std::vector<std::string> messages_now() const {
    std::vector<std::string> out;
    for (const auto& [when, text] : messages)
      if (when + 1 >= begun) out.push_back(text);
    return out;
  }

  explicit Player(const PlayOptions& o) : options(o), volume(o.volume > 64 ? 64 : o.volume) {}

  // The channels left out: all (m), all but the one heard alone, or those muted one by one
  // (which come back as they were when the solo ends).
  uint32_t muted() const {
    if (mute_all) return 0xFFFFFFFFu;
    return solo > 0 ? ~(1u << (solo - 1)) : channel_mutes;
  }

  // Takes the terminal when the player is in its foreground: the keys' modes, and the screen
  // drawn afresh. One lost without a stop (another process took the foreground) is left as it is:
  // nothing may be written to it or changed now.
  void follow_terminal() {
    const bool keys_front = keys && in_front(key_fd);
    if (keys_front && !keys_taken) terminal_keys_on(key_fd);
    if (!keys_front && keys_taken) terminal_raw = false;
    keys_taken = keys_front;
    if (display.show != Show::screen) return;
    const bool front = in_front(display.fd);
    if (front && !screen_shown) {
      write_all(display.fd, screen_on);
      display.painter.forget();
      resized = 1;
    }
    screen_shown = front;
  }

  // Gives the terminal back as it was.
  void let_go() {
    if (screen_shown) write_all(display.fd, screen_off);
    screen_shown = false;
    if (keys_taken) terminal_keys_off(key_fd);
    keys_taken = false;
    if (display.show == Show::line && in_front(display.fd)) end_line(display);
  }

  // Ctrl-Z: the terminal given back and the song paused while stopped. After SIGCONT it plays
  // on, in the foreground (fg) or in the background (bg), where it draws nothing until it is in
  // the foreground again.
  void suspend() {
    suspend_asked = 0;
    let_go();
    if (!paused) qxm_pause(lib);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Here again after SIGCONT.
    struct sigaction s {};
    s.sa_handler = on_suspend;
    sigemptyset(&s.sa_mask);
    sigaction(SIGTSTP, &s, nullptr);
    follow_terminal();
    if (!paused) qxm_resume(lib);
  }

  // Not the file's fault: the library's reason, and where to look.
  void no_device() {
    tell(display, kept, qxm_error(lib));
    tell(display, kept, device_hint());
  }

  Outcome fail(const std::string& shown, const std::string& why) {
    note(shown + ": " + why + " (skipped)");
    tell(display, kept, shown + ": " + why);
    return Outcome::failed;
  }

  Outcome play(ModuleInput& in, int32_t number, int32_t count);
};

Outcome Player::play(ModuleInput& in, int32_t number, int32_t count) {
  // The file's own faults first, so that they are not blamed on the sound device.
  if (module_input_load(lib, in) != 0) return fail(in.shown, qxm_error(lib));
  qxm_info song{};
  song.size = sizeof song;
  qxm_get_info(lib, &song);
  ScreenSong facts;
  facts.player = lib;
  facts.title = song.title;
  facts.file = in.shown;
  facts.file_number = number;
  facts.file_count = count;
  facts.duration_ms = (song.duration_frames * 1000 + QXM_RATE / 2) / QXM_RATE;
  facts.duration_capped = song.duration_capped != 0;
  facts.channels = song.channels;
  facts.song_length = song.song_length;
  facts.format = song.format;
  // The channels of one song mean nothing in the next: solo, mutes and the cursor start afresh
  // (everything muted with m, and the volume, carry over).
  solo = 0;
  channel_mutes = 0;
  cursor = first_channel = 0;
  display.title = song.title;
  const uint64_t pass_blocks = (song.duration_frames + QXM_BLOCK - 1) / QXM_BLOCK;
  // The block at which each order position is first heard in one pass (-1: never).
  std::vector<int64_t> orders(static_cast<size_t>(song.song_length), -1);
  for (int o = 0; o < song.song_length; ++o) {
    const int64_t frame = qxm_order_frame(lib, o);
    if (frame >= 0) orders[static_cast<size_t>(o)] = frame / QXM_BLOCK;
  }
  if (song.warning[0] != 0) {
    note(in.shown + ": warning: " + song.warning);
    tell(display, kept, in.shown + ": warning: " + song.warning);
  }

  const uint64_t start = options.start_block;
  // One pass from the start, or a whole pass from a start past its end; the tool stops it, so
  // the song loops through the device meanwhile.
  const uint64_t end_block = start < pass_blocks ? pass_blocks : start + pass_blocks;
  qxm_set_muted(lib, muted());
  qxm_set_volume(lib, static_cast<int>(volume));
  if (start > 0) qxm_seek(lib, start * QXM_BLOCK);
  if (play_quietly(lib) != 0) {
    no_device();
    qxm_unload(lib);
    return Outcome::no_device;
  }
  ++begun;
  paused = false;

  ScreenNow now;
  now.loop = options.loop;
  uint64_t target = start;    // the last seek asked
  int32_t target_order = -1;  // its order, for [ and ] pressed before it is heard
  bool landing = false;       // that seek is not heard yet
  Clock::time_point asked_at;
  // In a pause: whether the place or the mix changed since it began, and whether a seek did it.
  bool changed_in_pause = false, sought_in_pause = false;
  Clock::time_point next_picture = Clock::now();
  Outcome outcome = Outcome::ended;
  bool done = false;
  // Where a key moves from: the block heard now (paused after a seek, where it went), not at the
  // last picture.
  const auto heard_now = [&]() -> uint64_t {
    qxm_position fresh{};
    fresh.size = sizeof fresh;
    if (qxm_get_position(lib, &fresh) == 0) {
      now.position = fresh;
      now.have_position = true;
    }
    return now.have_position ? heard_block(now.position) : start;
  };
  const auto seek_to = [&](uint64_t block) {
    target = block;
    qxm_seek(lib, target * QXM_BLOCK);
    landing = true;
    asked_at = Clock::now();
    if (paused) changed_in_pause = sought_in_pause = true;
  };
  // Whether the last seek is still on its way, so that a key counts from it and not from what is
  // heard: qxm_seek_pending clears once the ring holds the new place, but the device plays out
  // what it held before it for a block or two more.
  const auto under_way = [&](uint64_t heard) {
    if (qxm_seek_pending(lib) != 0) return true;
    if (landing && ((heard >= target && heard < target + landing_blocks) || Clock::now() - asked_at > landing_limit))
      landing = false;
    return landing;
  };
  // A new mix. What is already in the ring was mixed with the old channels and volume: while
  // playing, the ring is rendered again from the block about to be heard, so that the change is
  // heard at once; in a pause the song stays where it stands, and plays afresh from there on
  // resume.
  const auto remix = [&] {
    qxm_set_muted(lib, muted());
    qxm_set_volume(lib, static_cast<int>(volume));
    if (paused) {
      changed_in_pause = true;
    } else {
      const uint64_t heard = heard_now();
      seek_to(under_way(heard) ? target : heard + 2);
    }
  };
  // Play on after a pause. Unchanged, the device goes on with what it holds; after a seek or a
  // new mix, what it holds is not what should follow, so it is started afresh from the block the
  // song stands at: heard from there exactly as render gives it, nothing skipped.
  const auto resume = [&]() -> bool {
    paused = false;
    if (!changed_in_pause) return qxm_resume(lib) == 0;
    const uint64_t from = sought_in_pause ? target : heard_now();
    changed_in_pause = sought_in_pause = false;
    qxm_stop(lib);
    qxm_set_muted(lib, muted());
    qxm_set_volume(lib, static_cast<int>(volume));
    qxm_seek(lib, from * QXM_BLOCK);
    target = from;
    landing = true;
    asked_at = Clock::now();
    return play_quietly(lib) == 0;
  };
  while (!done) {
    if (suspend_asked != 0) suspend();
    follow_terminal();
    const Clock::time_point before = Clock::now();
    // Rounded up: a wait rounded down to 0 would spin through the last millisecond.
    const auto wait_us = std::chrono::duration_cast<std::chrono::microseconds>(next_picture - before).count();
    const int timeout = wait_us <= 0 ? 0 : wait_us >= frame_ms * 1000 ? frame_ms : static_cast<int>((wait_us + 999) / 1000);
    pollfd in_keys{key_fd, POLLIN, 0};
    if (poll(&in_keys, keys_taken ? 1 : 0, timeout) > 0) {
      char bytes[64];
      const ssize_t n = read(key_fd, bytes, sizeof bytes);
      // EIO: sent to the background since the poll (SIGTTIN is ignored); else the terminal went
      // away.
      if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EIO))) keys = false;
      // Each key acts at once, so that one counts from where the one before it went.
      for (ssize_t at = 0; at < n && !done;) {
        int32_t digit = 0;
        const Key key = key_of(bytes, n, at, &digit);
        const uint64_t heard = heard_now();
        const bool pending = under_way(heard);
        const uint64_t base = pending ? target : heard;
        const int32_t order = pending && target_order >= 0 ? target_order : now.have_position ? now.position.order : 0;
        // The first order after (or before) the one playing that the pass reaches; past the last,
        // the end of the pass; before the first, the start.
        const auto order_seek = [&](bool on) {
          int64_t block = on ? static_cast<int64_t>(end_block) : 0;
          int32_t found = on ? static_cast<int32_t>(orders.size()) : 0;
          const int32_t step = on ? 1 : -1;
          for (int32_t o = order + step; o >= 0 && o < static_cast<int32_t>(orders.size()); o += step)
            if (orders[static_cast<size_t>(o)] >= 0) {
              block = orders[static_cast<size_t>(o)];
              found = o;
              break;
            }
          seek_to(static_cast<uint64_t>(block));
          target_order = found;
        };
        const auto time_seek = [&](uint64_t block) {
          seek_to(block);
          target_order = -1;
        };
        switch (key) {
          case Key::pause:
            if (paused) {
              if (!resume()) no_device(), outcome = Outcome::no_device, done = true;
            } else {
              paused = true;
              changed_in_pause = sought_in_pause = false;
              qxm_pause(lib);
            }
            break;
          case Key::louder:
            volume = volume + 4 > 64 ? 64 : volume + 4;
            remix();
            break;
          case Key::quieter:
            volume = volume < 4 ? 0 : volume - 4;
            remix();
            break;
          case Key::quit: outcome = Outcome::quit, done = true; break;
          case Key::next_file: outcome = Outcome::next, done = true; break;
          case Key::previous_file: outcome = Outcome::previous, done = true; break;
          case Key::back10: time_seek(base > blocks_10s ? base - blocks_10s : 0); break;
          case Key::on10: time_seek(base + blocks_10s); break;
          case Key::back1: time_seek(base > blocks_1s ? base - blocks_1s : 0); break;
          case Key::on1: time_seek(base + blocks_1s); break;
          case Key::order_on: order_seek(true); break;
          case Key::order_back: order_seek(false); break;
          case Key::mute:
            mute_all = !mute_all;
            remix();
            break;
          case Key::solo:
            if (digit <= facts.channels) {
              solo = solo == digit ? 0 : digit;
              cursor = digit - 1;
              remix();
            }
            break;
          case Key::channel_left: cursor = cursor > 0 ? cursor - 1 : 0; break;
          case Key::channel_right: cursor = cursor + 1 < facts.channels ? cursor + 1 : cursor; break;
          case Key::solo_cursor:
            if (cursor < facts.channels) {
              solo = solo == cursor + 1 ? 0 : cursor + 1;
              remix();
            }
            break;
          case Key::mute_cursor:
            if (cursor < facts.channels && cursor < 32) {
              channel_mutes ^= 1u << cursor;
              remix();
            }
            break;
          case Key::help: help = !help; break;
          case Key::none: break;
        }
      }
    }
    if (interrupted != 0) {
      outcome = Outcome::quit;
      done = true;
    }
    const Clock::time_point t = Clock::now();
    // While paused, a seek is not heard yet: the library then gives where it went.
    qxm_position p{};
    p.size = sizeof p;
    if (qxm_get_position(lib, &p) == 0) {
      now.position = p;
      now.have_position = true;
    }
    const bool seeking = under_way(now.have_position ? heard_block(now.position) : start);
    if (!seeking) target_order = -1;
    device_stopped = qxm_device_stopped(lib);
    if (device_stopped != 0) {
      outcome = Outcome::device_stopped;
      done = true;
    }
    if (!done && options.seconds >= 0 && now.have_position && !seeking &&
        heard_block(now.position) >= start + static_cast<uint64_t>(std::ceil(options.seconds * QXM_RATE / QXM_BLOCK)))
      done = true;
    if (!done && options.seconds < 0 && !options.loop && now.have_position && !seeking &&
        heard_block(now.position) >= end_block)
      done = true;
    if (!done && t >= next_picture) {
      now.levels = now.have_position ? now.position.levels : 0;
      now.volume = volume;
      now.muted = muted();
      now.mute_all = mute_all;
      now.solo = solo;
      now.cursor = cursor;
      first_channel =
          channels_view(first_channel, cursor, channels_shown(display.width, facts.channels), facts.channels);
      now.first_channel = first_channel;
      now.paused = paused;
      now.keys = keys;
      now.help = help;
      now.messages = messages_now();
      if (screen_shown || (display.show == Show::line && in_front(display.fd))) draw(display, facts, now);
      next_picture = t + std::chrono::milliseconds(frame_ms);
    }
  }
  // A stalled device is left to the end of the process: its driver may be stuck for good, and
  // taking the device down would wait on it.
  if (device_stopped != QXM_DEVICE_STALLED) qxm_unload(lib);
  return outcome;
}
}  // namespace

int xm_play(const PlayOptions& options) {
  struct sigaction stop {};
  stop.sa_handler = on_interrupt;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // A device that is a pipe (SDL's disk driver, a sound library's file or pipe output) whose
  // reader went away must fail its writes and be reported as stopped, not end the player mute.
  signal(SIGPIPE, SIG_IGN);

  // The shuffle's seed: QUOR_XM_SHUFFLE_SEED when set (the same order every time, for tests and
  // for hearing a shuffle again), else a fresh one.
  uint64_t seed = 0;
  const char* seed_text = options.shuffle ? std::getenv("QUOR_XM_SHUFFLE_SEED") : nullptr;
  if (seed_text != nullptr) {
    const std::optional<uint64_t> given = shuffle_seed(seed_text);
    if (!given) {
      std::fprintf(stderr, "quor-xm: QUOR_XM_SHUFFLE_SEED=%s: wants a whole number from 0 to 18446744073709551615\n",
                   seed_text);
      return 2;
    }
    seed = *given;
  } else if (options.shuffle) {
    std::random_device fresh;
    seed = uint64_t{fresh()} << 32 | fresh();
  }

  Player pl(options);
  pl.lib = qxm_create(nullptr);
  if (pl.lib == nullptr) {
    std::fprintf(stderr, "quor-xm: %s\n", qxm_error(nullptr));
    return 1;
  }
  qxm_set_separation(pl.lib, options.separation);
  const size_t count = options.files.size();
  PlayList list(play_order(count, options.shuffle, seed));
  std::vector<ModuleInput> inputs(count);
  std::vector<bool> opened(count, false);

  // Keys only while the player is in the terminal's foreground (follow_terminal): one in the
  // background would be stopped by the terminal as soon as it read from it or changed its modes.
  bool key_fd_opened = false;
  pl.key_fd = keys_open(&key_fd_opened);
  pl.keys = pl.key_fd >= 0;
  Display& d = pl.display;
  // The screen on standard error where its terminal can show it (TERM names one whose cursor
  // moves, clearing and reverse video the screen's ANSI sequences can use), else the status line
  // on whichever of standard output and standard error is a terminal.
  if (!options.quiet) {
    const bool err_tty = isatty(STDERR_FILENO) != 0, out_tty = isatty(STDOUT_FILENO) != 0;
    if (err_tty && terminal_draws_screen(std::getenv("TERM"))) {
      d.show = Show::screen, d.fd = STDERR_FILENO;
    } else if (out_tty || err_tty) {
      d.show = Show::line, d.fd = out_tty ? STDOUT_FILENO : STDERR_FILENO;
    }
  }
  if (d.show != Show::nothing) {
    struct sigaction winch {};
    winch.sa_handler = on_resize;
    sigemptyset(&winch.sa_mask);
    sigaction(SIGWINCH, &winch, nullptr);
    terminal_size(d.fd, d.width, d.height);
  }
  if (pl.keys) {
    struct sigaction s {};
    s.sa_handler = on_suspend;
    sigemptyset(&s.sa_mask);
    sigaction(SIGTSTP, &s, nullptr);
    // A read that races a move to the background fails (EIO) instead of stopping the player.
    signal(SIGTTIN, SIG_IGN);
  }
  pl.follow_terminal();

  int status = 0;
  bool skipped = false;
  size_t last = 0;  // the file played or tried last
  bool end = false;
  while (!end && !list.done() && interrupted == 0) {
    const size_t k = last = list.file();
    Outcome o = Outcome::failed;
    if (!list.failed()) {
      ModuleInput& in = inputs[k];
      bool failed = false;
      if (!opened[k]) {
        opened[k] = true;
        if (const std::string err = module_input_open(options.files[k], in, &interrupted); interrupted != 0) {
          break;
        } else if (!err.empty()) {
          o = pl.fail(in.shown, err);
          failed = true;
        }
      }
      if (!failed) o = pl.play(in, static_cast<int32_t>(list.place() + 1), static_cast<int32_t>(count));
    }
    switch (o) {
      case Outcome::ended:
      case Outcome::next: list.next(); break;
      case Outcome::failed:
        skipped = true;
        list.fail();
        break;
      case Outcome::previous: list.previous(); break;
      case Outcome::quit: end = true; break;
      case Outcome::no_device:
      case Outcome::device_stopped:
        status = 1;
        end = true;
        break;
    }
  }

  pl.let_go();
  if (key_fd_opened) close(pl.key_fd);
  std::fflush(stdout);
  for (const std::string& m : pl.kept) std::fprintf(stderr, "quor-xm: %s\n", m.c_str());
  for (ModuleInput& in : inputs) module_input_close(in);
  if (pl.device_stopped != 0) {
    std::fprintf(stderr, "quor-xm: %s: the sound device stopped\n", inputs[last].shown.c_str());
    std::fflush(stderr);
    // An ordinary exit would flush every open stream, and a stuck driver may hold one of them
    // (SDL's disk driver writes through one) for good.
    if (pl.device_stopped == QXM_DEVICE_STALLED) std::_Exit(1);
  }
  qxm_destroy(pl.lib);
  std::fflush(stderr);
  // Ended by a signal, the player ends as the signal would have ended it (status 128 + its
  // number to a shell), so that a loop over files stops, as it does for render.
  if (interrupted != 0) {
    std::fflush(stdout);
    signal(interrupted, SIG_DFL);
    raise(interrupted);
  }
  if (skipped) status = 1;
  return status;
}
