// SPDX-License-Identifier: MIT
#include "tools/xm_screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "tools/xm_text.h"

namespace {
const char* const note_names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
const char hex_digits[] = "0123456789ABCDEF";

void hex2(std::string& s, uint8_t v) {
  s += hex_digits[v >> 4];
  s += hex_digits[v & 15];
}

// The volume column as trackers letter it: a volume 00..40, else a command and its nibble.
void volume_text(std::string& s, uint8_t v) {
  if (v == 0) {
    s += "..";
  } else if (v >= 0x10 && v <= 0x50) {
    hex2(s, static_cast<uint8_t>(v - 0x10));
  } else if (v >= 0x60) {
    s += "-+DUSVPLRM"[(v >> 4) - 6];
    s += hex_digits[v & 15];
  } else {
    s += "??";
  }
}

// IT's volume column (stored one up, 0 for none): a volume 00..64 in decimal, a pan as P and
// its sixteenth, the commands as Impulse Tracker's letters and their digit.
void it_volume_text(std::string& s, uint8_t stored) {
  const int32_t v = stored - 1;
  if (stored == 0) {
    s += "..";
  } else if (v <= 64) {
    s += static_cast<char>('0' + v / 10);
    s += static_cast<char>('0' + v % 10);
  } else if (v >= 128 && v <= 192) {
    s += 'P';
    s += hex_digits[(v - 128) * 15 / 64];
  } else if (v >= 65 && v <= 124) {
    s += static_cast<char>('A' + (v - 65) / 10);
    s += static_cast<char>('0' + (v - 65) % 10);
  } else if (v >= 193 && v <= 212) {
    s += static_cast<char>('G' + (v - 193) / 10);
    s += static_cast<char>('0' + (v - 193) % 10);
  } else {
    s += "??";
  }
}

// Must equal the width of the row start composed in screen_compose (1 + 3 + 1), since the heading
// places its bars from this constant and the rows below from what put returns.
constexpr int32_t gutter = 5;  // the marker, the row number and a space
constexpr int32_t column_width = cell_width + 1;  // and its bar

// A meter of `width` characters, filled for `part` of 1.
std::string bar(double part, int32_t width) {
  // The clamp keeps filled within 0..width, so the loop below never writes past the string;
  // output_part relies on it, as it goes below 0 for quiet levels and above 1 for levels over
  // 32768.
  const auto filled = static_cast<int32_t>(std::lrint(part < 0 ? 0 : part > 1 ? width : part * width));
  std::string s(static_cast<size_t>(width), '.');
  for (int32_t k = 0; k < filled; ++k) s[static_cast<size_t>(k)] = '#';
  return s;
}

// An output level as a share of the 48 dB below full scale, as the status line shows it.
double output_part(uint32_t level) {
  // Silence gets a fixed -96 dB because log10(0) has no finite value; that makes the share -1, an
  // empty bar. Level 8192 is about -12 dB, a share of 0.75, or 24 of 32 characters.
  const double db = level == 0 ? -96.0 : 20.0 * std::log10(level / 32768.0);
  return (db + 48.0) / 48.0;
}

// The format must take exactly one long long, and its result must fit 31 characters or it is cut.
std::string number(int64_t v, const char* format = "%lld") {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<long long>(v));
  return text;
}

// The file as the top line has room for it beside the title, in w columns from column 1: the
// name as given with its place in the list; short of room, its path cut from the front
// (".../") so that the file's own name stays whole, then the place left out; the title gives way
// to the name down to 10 characters. *title is cut to what is left of it.
std::string top_line_file(const ScreenSong& facts, std::string& title, int32_t w) {
  const std::string place =
      facts.file_count > 1 ? "  (" + number(facts.file_number) + " of " + number(facts.file_count) + ")" : "";
  const size_t slash = facts.file.rfind('/');
  const std::string name = slash == std::string::npos ? facts.file : facts.file.substr(slash + 1);
  const auto kept = static_cast<int32_t>(name.size() + place.size());
  const int32_t title_length = text_columns(title);
  // Columns: 1 before the title, 2 between it and the file.
  if (w - 3 - title_length < kept) {
    const int32_t cut = std::max(std::min(title_length, 10), w - 3 - kept);
    title = text_cut(title, std::max(cut, 0));
  }
  const int32_t room = w - 3 - text_columns(title);
  if (room <= 0) return {};
  const auto fits = [&](const std::string& s) { return static_cast<int32_t>(s.size()) <= room; };
  if (fits(facts.file + place)) return facts.file + place;
  if (slash != std::string::npos && room >= kept + 4) {
    const size_t tail = static_cast<size_t>(room - 3) - place.size();
    return "..." + facts.file.substr(facts.file.size() - tail) + place;
  }
  if (fits(name + place)) return name + place;
  if (fits(name)) return name;
  // A name longer than the line: its end, where the kind of file shows.
  return room > 3 ? "..." + name.substr(name.size() - static_cast<size_t>(room - 3))
                  : name.substr(name.size() - static_cast<size_t>(room));
}

// The line of keys, as many of these as fit whole.
const char* const keys_line[] = {"? help",   "space pause", "q quit",   "+/- volume",  "h/l 10s", "j/k 1s", "[/] order",
                                 "p/n file", "m mute",      "1-9 solo", "</> channel", "s solo",  "x mute"};

// A channel's level in one character, from silent (a space) to full.
const char* const level_characters = " .:-=+*#%@";

const char* const help_lines[] = {
    "Keys",
    "  space          pause, and play on",
    "  q, Escape      stop",
    "  + and -        volume up and down by 4",
    "  h, left        back 10 s           l, right   on 10 s",
    "  j, down        back 1 s            k, up      on 1 s",
    "  [ and ]        the previous and the next order",
    "  p and n        the previous and the next file",
    "  m              mute every channel, and hear them again",
    "  1 to 9         hear that channel alone; the same digit again: all of them",
    "  < and >        the channel s and x act on, marked (the columns follow it)",
    "  s              hear that channel alone; s again: all of them",
    "  x              mute that channel, and hear it again",
    "  ?              this help, and back to the pattern",
    "Channel levels   . : - = + * # % @  quiet to full, blank silent, x muted",
};
}  // namespace

void ScreenGrid::reset(int32_t w, int32_t h) {
  width = w < 0 ? 0 : w;
  height = h < 0 ? 0 : h;
  // Every cell becomes a plain space, so nothing of an earlier picture survives. The sizes are
  // widened before multiplying to keep the product out of 32-bit range.
  cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), ScreenCell{});
}

namespace {
// The bytes of the UTF-8 character that begins at text[at]: a stray continuation byte counts as
// one of its own.
size_t char_bytes(const std::string& text, size_t at) {
  size_t n = 1;
  while (at + n < text.size() && n < 4 && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}
}  // namespace

int32_t text_columns(const std::string& text) {
  int32_t n = 0;
  for (size_t at = 0; at < text.size(); at += char_bytes(text, at)) ++n;
  return n;
}

std::string text_cut(const std::string& text, int32_t columns) {
  size_t at = 0;
  for (int32_t n = 0; at < text.size() && n < columns; ++n) at += char_bytes(text, at);
  return text.substr(0, at);
}

int32_t ScreenGrid::put(int32_t x, int32_t y, const std::string& text, CellStyle style) {
  if (y < 0 || y >= height) return x + text_columns(text);
  for (size_t at = 0; at < text.size();) {
    const size_t n = char_bytes(text, at);
    if (x >= 0 && x < width) {
      ScreenCell& c = cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      c = ScreenCell{};
      c.ch[0] = 0;
      text.copy(c.ch, n, at);
      c.ch[n] = 0;
      c.style = style;
    }
    at += n;
    ++x;
  }
  return x;
}

std::string ScreenGrid::row_text(int32_t y) const {
  std::string s;
  if (y < 0 || y >= height) return s;
  for (int32_t x = 0; x < width; ++x) s += cells[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)].ch;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string cell_text(const qxm_cell& cell, int format) {
  std::string s;
  s.reserve(cell_width);
  // ProTracker counts its octaves from C-1 at XM's C-3.
  const int32_t octave = (cell.note - 1) / 12 - (format == QXM_MODULE_MOD ? 2 : 0);
  if (cell.note == 0) {
    s += "...";
  } else if (format == QXM_MODULE_IT) {
    // Impulse Tracker's notes run C-0 .. B-9; past them its note fade, cut and off.
    if (cell.note <= 120) {
      s += note_names[(cell.note - 1) % 12];
      s += static_cast<char>('0' + (cell.note - 1) / 12);
    } else {
      s += cell.note == 255 ? "===" : cell.note == 254 ? "^^^" : "~~~";
    }
  } else if (format == QXM_MODULE_S3M && cell.note > 97) {
    s += "^^^";
  } else if (cell.note > 96) {
    s += "===";
  } else {
    s += note_names[(cell.note - 1) % 12];
    s += octave >= 0 && octave <= 9 ? static_cast<char>('0' + octave) : '?';
  }
  s += ' ';
  if (cell.instrument == 0) {
    s += "..";
  } else {
    hex2(s, cell.instrument);
  }
  s += ' ';
  if (format == QXM_MODULE_IT) {
    it_volume_text(s, cell.volume);
  } else {
    volume_text(s, cell.volume);
  }
  s += ' ';
  if (cell.effect == 0 && cell.parameter == 0) {
    s += "...";
  } else if (format == QXM_MODULE_S3M || format == QXM_MODULE_IT) {
    s += cell.effect >= 1 && cell.effect <= 26 ? static_cast<char>('A' + cell.effect - 1) : '?';
    hex2(s, cell.parameter);
  } else {
    s += cell.effect < 10 ? static_cast<char>('0' + cell.effect) : cell.effect < 36 ? static_cast<char>('A' + cell.effect - 10) : '?';
    hex2(s, cell.parameter);
  }
  return s;
}

int32_t channels_view(int32_t first, int32_t cursor, int32_t shown, int32_t channels) {
  if (shown <= 0 || channels <= shown) return 0;
  if (cursor < first) first = cursor;
  if (cursor >= first + shown) first = cursor - shown + 1;
  return std::clamp(first, 0, channels - shown);
}

int32_t channels_shown(int32_t width, int32_t channels) {
  // The last column of the screen stays empty, so that nothing drawn makes a terminal scroll.
  const int32_t fit = (width - 1 - gutter - 1) / column_width;
  // At 80 columns, 73 are left after the empty column, the gutter and the closing bar; 73 / 14
  // gives 5 channels. A screen too narrow even for the gutter gives 0, not a negative count.
  return fit < 0 ? 0 : fit < channels ? fit : channels;
}

std::string clock_tenths(uint64_t ms) { return clock_text(static_cast<int64_t>(ms), 1000); }

void screen_compose(const ScreenSong& facts, const ScreenNow& now, int32_t width, int32_t height, ScreenGrid& grid) {
  grid.reset(width, height);
  if (width < 2 || height < 1) return;
  const int32_t w = width - 1;  // the last column stays empty
  const qxm_position& p = now.position;
  const int32_t channels = facts.channels;
  // The playing pattern's rows; none when there is no such pattern.
  const int32_t rows = now.have_position && qxm_pattern_rows(facts.player, p.pattern) > 0 ? qxm_pattern_rows(facts.player, p.pattern) : 0;
  // What is heard: nothing while paused, so every meter falls to nothing then.
  const uint32_t levels = now.paused ? 0 : now.levels;
  const auto channel_level = [&](int32_t k) -> uint8_t {
    return !now.paused && k < QXM_MAX_CHANNELS && now.have_position ? p.channel[k].level : 0;
  };

  // The title, and the file at the right.
  std::string title = facts.title.empty() ? "(no title)" : facts.title;
  std::string file = top_line_file(facts, title, w);
  grid.put(1, 0, title, CellStyle::bold);
  grid.put(w - text_columns(file), 0, file);

  // Where the song stands, in fields that go on to a second line when the first is full.
  std::vector<std::string> fields;
  // The time of the block's end counted in blocks, as seeks and the duration count it (the
  // song's own clock rounds each stretch down and falls behind).
  std::string time = clock_tenths(now.have_position ? (static_cast<uint64_t>(p.frame) / QXM_BLOCK + 1) * QXM_BLOCK * 1000 / QXM_RATE : 0);
  time += " / ";
  time += clock_tenths(facts.duration_ms);
  if (facts.duration_capped) time += "+";
  fields.push_back(time);
  if (now.have_position) {
    fields.push_back("order " + number(p.order, "%02lld") + "/" + number(facts.song_length, "%02lld") + "  pattern " +
                     number(p.pattern, "%02lld") + "  row " + number(p.row, "%02lld") + "/" + number(rows, "%02lld"));
    fields.push_back("speed " + number(p.speed) + "  bpm " + number(p.bpm));
  }
  std::string state = "volume " + number(now.volume);
  if (now.paused) state += "  paused";
  if (now.mute_all) {
    state += "  muted";
  } else if (now.solo > 0) {
    state += "  solo " + number(now.solo);
  } else if (const int32_t off = std::popcount(now.muted & (channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1));
             off > 0) {
    state += "  " + number(off) + " muted";
  }
  if (now.loop) state += "  loop";
  if (!now.keys) state += "  no keys";
  fields.push_back(state);
  int32_t y = 1;
  int32_t x = 1;
  for (const std::string& f : fields) {
    if (x > 1 && x + 3 + static_cast<int32_t>(f.size()) > w) {
      ++y;
      x = 1;
    }
    x = grid.put(x > 1 ? x + 3 : x, y, f.substr(0, static_cast<size_t>(w > 1 ? w - 1 : 0)));
  }
  ++y;

  // The two output meters.
  const int32_t meter = (w - 10) / 2 < 32 ? (w - 10) / 2 : 32;
  if (meter > 0) {
    x = grid.put(1, y, "L ");
    grid.put(grid.put(grid.put(x, y, bar(output_part(levels >> 16), meter)), y, "  R "), y,
             bar(output_part(levels & 0xFFFF), meter));
  }
  ++y;

  // Every channel's level in one character, when not all of them have a column; the cursor's
  // channel marked.
  const int32_t shown = channels_shown(width, channels);
  const int32_t first_shown = std::clamp(now.first_channel, 0, channels - shown);
  const auto muted_channel = [&](int32_t k) { return k < 32 && (now.muted >> k & 1) != 0; };
  if (shown < channels && height > 6) {
    const std::string which = shown > 0 ? number(first_shown + 1) + "-" + number(first_shown + shown) : "none";
    x = grid.put(1, y, "channels " + which + " of " + number(channels) + " shown  ");
    for (int32_t k = 0; k < channels && x < w; ++k) {
      const bool off = muted_channel(k);
      const uint8_t level = channel_level(k);
      const char c = off ? 'x' : level_characters[level >= 128 ? 9 : level * 10 / 128];
      x = grid.put(x, y, std::string(1, c),
                   k == now.cursor ? CellStyle::marked
                   : off           ? CellStyle::dim
                                   : CellStyle::plain);
    }
    ++y;
  }

  const int32_t body = y;             // the first row below the song's facts
  const int32_t bottom = height - 1;  // the keys
  // The messages above the keys: up to three lines, and fewer where the pattern would lose its
  // head and first row; the newest last. More than fit: the first line says how many more.
  const auto count = static_cast<int32_t>(now.messages.size());
  const int32_t message_lines = std::max(0, std::min({count, 3, bottom - body - 2}));
  std::vector<std::string> lines;
  if (message_lines > 0) {
    if (count > message_lines && message_lines > 1)
      lines.push_back("(" + number(count - message_lines + 1) + " more before these, listed when the player ends)");
    for (int32_t k = count - (message_lines - static_cast<int32_t>(lines.size())); k < count; ++k)
      lines.push_back(now.messages[static_cast<size_t>(k)]);
  }
  const int32_t message_row = bottom - message_lines;  // the first of them
  const int32_t last = message_row - 1;                // the last pattern row

  if (now.help) {
    for (const char* h : help_lines) {
      if (y > last) break;
      grid.put(1, y++, std::string(h).substr(0, static_cast<size_t>(w > 1 ? w - 1 : 0)));
    }
  } else if (shown > 0 && y < last) {
    // A column per channel: its number and meter, then the rows around the playing one.
    std::string head(gutter, ' ');
    grid.put(0, y, head);
    for (int32_t i = 0; i < shown; ++i) {
      const int32_t k = first_shown + i;
      const int32_t at = gutter + i * column_width;
      grid.put(at, y, "|");
      const bool off = muted_channel(k);
      const int32_t after = grid.put(at + 1, y, number(k + 1, "%2lld"),
                                     k == now.cursor ? CellStyle::marked
                                     : off           ? CellStyle::dim
                                                     : CellStyle::plain);
      if (off) {
        grid.put(after, y, "  muted", CellStyle::dim);
      } else {
        grid.put(after + 1, y, bar(channel_level(k) / 128.0, cell_width - 3));
      }
    }
    grid.put(gutter + shown * column_width, y, "|");
    ++y;
    const int32_t span = last - y + 1;
    const int32_t first = p.row - span / 2;
    for (int32_t k = 0; k < span; ++k, ++y) {
      const int32_t row = first + k;
      if (row < 0 || row >= rows) continue;
      const bool playing = row == p.row;
      const CellStyle style = playing ? CellStyle::marked : CellStyle::plain;
      std::string start(1, playing ? '>' : ' ');
      start += number(row, "%3lld");
      start += ' ';
      int32_t at = grid.put(0, y, start, style);
      for (int32_t i = 0; i < shown; ++i) {
        const int32_t c = first_shown + i;
        at = grid.put(at, y, "|", style);
        qxm_cell cell{};
        qxm_get_cell(facts.player, p.pattern, row, c, &cell);
        const bool off = muted_channel(c);
        at = grid.put(at, y, cell_text(cell, facts.format), playing ? style : off ? CellStyle::dim : CellStyle::plain);
      }
      grid.put(at, y, "|", style);
    }
  }

  for (size_t k = 0; k < lines.size(); ++k)
    grid.put(1, message_row + static_cast<int32_t>(k), lines[k].substr(0, static_cast<size_t>(w > 1 ? w - 1 : 0)));
  if (bottom >= body) {
    std::string keys;
    for (const char* k : keys_line) {
      const std::string next = keys.empty() ? std::string(k) : keys + "  " + k;
      if (static_cast<int32_t>(next.size()) > w - 1) break;
      keys = next;
    }
    grid.put(1, bottom, keys, CellStyle::dim);
  }
}

void ScreenPainter::paint(const ScreenGrid& grid, std::string& out) {
  // Indexed by CellStyle, so the order must follow the enum. Each sequence starts with a reset, so
  // a style replaces the one before instead of adding to it.
  static const char* const styles[] = {"\033[0m", "\033[0;1m", "\033[0;7m", "\033[0;2m"};
  if (!known_ || shown_.width != grid.width || shown_.height != grid.height) {
    out += "\033[0m\033[H\033[2J";
    // The cleared terminal is recorded as all plain spaces, so the comparison below then sends
    // only what differs from blank.
    shown_.reset(grid.width, grid.height);
    known_ = true;
  }
  CellStyle style = CellStyle::plain;
  const auto w = static_cast<size_t>(grid.width);
  for (int32_t y = 0; y < grid.height; ++y) {
    const size_t row = static_cast<size_t>(y) * w;
    // first == w means no change found yet. One run per row covers the first to the last changed
    // cell, unchanged ones between them included.
    size_t first = w, end = 0;
    for (size_t x = 0; x < w; ++x)
      if (!(grid.cells[row + x] == shown_.cells[row + x])) {
        if (first == w) first = x;
        end = x + 1;
      }
    if (first == w) continue;
    char move[32];
    // Terminal rows and columns count from 1, the grid's from 0.
    std::snprintf(move, sizeof move, "\033[%d;%lluH", y + 1, static_cast<unsigned long long>(first + 1));
    out += move;
    for (size_t x = first; x < end; ++x) {
      const ScreenCell& c = grid.cells[row + x];
      if (c.style != style) {
        style = c.style;
        out += styles[static_cast<int>(style)];
      }
      out += c.ch;
      // Recorded as shown once appended, so out has to reach the terminal whole; otherwise call
      // forget before the next paint.
      shown_.cells[row + x] = c;
    }
  }
  // Each paint starts by assuming the terminal is in plain style, so it has to leave it that way.
  if (style != CellStyle::plain) out += styles[0];
}
