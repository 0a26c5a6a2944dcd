// SPDX-License-Identifier: MIT
// quor-xm play's screen on a terminal, as a tracker shows a song: what is drawn (a grid of
// characters composed from the position record and the loaded song's patterns, read through the
// player's C interface) apart from how it
// reaches the terminal (only the cells that changed since the last picture), so that both can be
// checked without a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "quor-xm.h"

enum class CellStyle : uint8_t { plain, bold, marked, dim };

// One column: a character as UTF-8 (a name from a module is any of code page 437's or
// Latin-1's, each one column wide), and its style.
struct ScreenCell {
  char ch[5] = {' ', 0, 0, 0, 0};
  CellStyle style = CellStyle::plain;
  bool operator==(const ScreenCell& o) const {
    return style == o.style && std::char_traits<char>::compare(ch, o.ch, sizeof ch) == 0;
  }
};

// How many columns UTF-8 text takes (one per character), and the text cut to at most that many.
int32_t text_columns(const std::string& text);
std::string text_cut(const std::string& text, int32_t columns);

struct ScreenGrid {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<ScreenCell> cells;  // row by row

  void reset(int32_t w, int32_t h);
  // Text from column x of row y, cut at the right edge; returns the column after it.
  int32_t put(int32_t x, int32_t y, const std::string& text, CellStyle style = CellStyle::plain);
  // Row y as text, trailing spaces dropped.
  std::string row_text(int32_t y) const;
};

// What stays the same while one file plays.
struct ScreenSong {
  qxm_player* player = nullptr;  // the library's player, whose song's patterns the view shows
  std::string title;  // trimmed; may be empty
  std::string file;   // the name as given
  int32_t file_number = 1;  // 1-based, of file_count
  int32_t file_count = 1;
  uint64_t duration_ms = 0;  // one pass, as quor-xm info gives it
  bool duration_capped = false;
  int32_t channels = 0;     // the song's, as qxm_info has them
  int32_t song_length = 0;  // orders
  int format = QXM_MODULE_XM;  // as qxm_info has it: how cells are written
};

// What may change from one picture to the next.
struct ScreenNow {
  qxm_position position{};
  bool have_position = false;
  uint32_t levels = 0;  // as qxm_position has them (while paused the meters show nothing)
  uint32_t volume = 64;
  uint32_t muted = 0;     // the channels left out of the sound, bit k for channel k
  bool mute_all = false;  // m: every channel
  int32_t solo = 0;       // the channel heard alone, from 1; 0 none
  int32_t cursor = 0;     // the channel (from 0) the channel keys act on, marked
  int32_t first_channel = 0;  // the first with a column (channels_view keeps the cursor among them)
  bool paused = false;
  bool loop = false;
  bool keys = true;  // false: no terminal to take keys from
  bool help = false;
  std::vector<std::string> messages;  // words for the user (files skipped, a warning), oldest first
};

// The four columns of a cell as the pattern view shows them: note, instrument, volume column
// and effect, e.g. "C#4 01 40 A0F"; empty fields as dots, a key off as "==="; 13 characters.
// As the format's tracker writes them (a QXM_MODULE_ value): MOD's notes in ProTracker's
// octaves (C-1 for XM's C-3), S3M's commands as letters (1 is A) and its note cut as "^^^".
std::string cell_text(const qxm_cell& cell, int format = QXM_MODULE_XM);
constexpr int32_t cell_width = 13;

// How many channels' columns fit a screen width.
int32_t channels_shown(int32_t width, int32_t channels);
// The first channel with a column when `shown` of `channels` have one: `first` as it was, moved
// as little as keeps the cursor's channel among them, and no column left empty.
int32_t channels_view(int32_t first, int32_t cursor, int32_t shown, int32_t channels);

// The picture for a grid of the size given: the title, the time against the duration, where the
// song stands, the output meters, the pattern rows around the playing one (marked) for as many
// channels as fit, each with its meter, and the keys (or their help). The patterns are those of
// the song facts.player has loaded.
void screen_compose(const ScreenSong& facts, const ScreenNow& now, int32_t width, int32_t height, ScreenGrid& grid);

// M:SS.s, to the nearest tenth of a second, as quor-xm info prints durations.
std::string clock_tenths(uint64_t ms);

// Brings a terminal from the picture it shows to the next: only the runs of cells that changed,
// each placed by a cursor move. The first picture, or one of another size, clears the screen and
// draws everything.
class ScreenPainter {
 public:
  // Appends to out the bytes that turn the terminal's picture into grid.
  void paint(const ScreenGrid& grid, std::string& out);
  // The terminal's picture is unknown (after a resize or a suspend): the next paint draws all.
  void forget() { known_ = false; }

 private:
  ScreenGrid shown_;
  bool known_ = false;
};
