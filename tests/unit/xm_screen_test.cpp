// SPDX-License-Identifier: MIT
// quor-xm play's screen without a terminal: the cells as the pattern view letters them, the rows
// around the playing one with it marked for the channels that fit, and the painter, which sends
// only what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/xm_screen.h"
#include "unit/xm_support.h"

namespace {
TEST(ScreenCells, AsTheyAreLettered) {
  struct Case {
    qxm_cell cell;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, "... .. .. ..."},
      {{49, 1, 0x50, 0x0A, 0x0F}, "C-4 01 40 A0F"},
      {{2, 2, 0x10, 0, 1}, "C#0 02 00 001"},
      {{96, 0x80, 0x6F, 20, 0x20}, "B-7 80 -F K20"},
      {{97, 0, 0x7A, 33, 0x12}, "=== .. +A X12"},
      {{13, 0x10, 0x85, 0x0E, 0x61}, "C-1 10 D5 E61"},
      {{0, 0, 0x9F, 0x0F, 0x00}, "... .. UF F00"},
      {{0, 0, 0xA1, 0, 0}, "... .. S1 ..."},
      {{0, 0, 0xB2, 0, 0}, "... .. V2 ..."},
      {{0, 0, 0xC8, 0, 0}, "... .. P8 ..."},
      {{0, 0, 0xD3, 0, 0}, "... .. L3 ..."},
      {{0, 0, 0xE4, 0, 0}, "... .. R4 ..."},
      {{0, 0, 0xF3, 0, 0}, "... .. M3 ..."},
      {{0, 0, 0x05, 0, 0}, "... .. ?? ..."},
      {{0, 0, 0x55, 0, 0}, "... .. ?? ..."},
      {{0, 0, 0, 36, 0}, "... .. .. ?00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_text(c.cell), c.text);
    EXPECT_EQ(cell_text(c.cell).size(), static_cast<size_t>(cell_width));
  }
}

// Each format as its tracker writes it: MOD's notes in ProTracker's octaves and its hex effects,
// S3M's commands as letters from A = 1 and its note cut.
TEST(ScreenCells, AsEachFormatsTrackerLettersThem) {
  struct Case {
    int format;
    qxm_cell cell;
    const char* text;
  };
  const Case cases[] = {
      {QXM_MODULE_MOD, {37, 1, 0, 0x0C, 0x40}, "C-1 01 .. C40"},
      {QXM_MODULE_MOD, {72, 31, 0, 0x0E, 0xD3}, "B-3 1F .. ED3"},
      {QXM_MODULE_MOD, {25, 0, 0, 0x00, 0x37}, "C-0 .. .. 037"},
      {QXM_MODULE_MOD, {0, 0, 0, 0x0F, 0x7D}, "... .. .. F7D"},
      {QXM_MODULE_S3M, {49, 2, 0x50, 1, 0x06}, "C-4 02 40 A06"},
      {QXM_MODULE_S3M, {0, 0, 0, 26, 0x80}, "... .. .. Z80"},
      {QXM_MODULE_S3M, {0, 0, 0, 19, 0xB1}, "... .. .. SB1"},
      {QXM_MODULE_S3M, {254, 0, 0, 0, 0}, "^^^ .. .. ..."},
      {QXM_MODULE_S3M, {97, 0, 0, 27, 1}, "=== .. .. ?01"},
      {QXM_MODULE_XM, {49, 1, 0x50, 0x0A, 0x0F}, "C-4 01 40 A0F"},
      // IT: C-0 .. B-9, its volume column stored one up (volumes in decimal, pans as P and a
      // sixteenth, the commands' letters), its note off, cut and fade.
      {QXM_MODULE_IT, {61, 3, 65, 20, 0x80}, "C-5 03 64 T80"},
      {QXM_MODULE_IT, {120, 0, 1, 0, 0}, "B-9 .. 00 ..."},
      {QXM_MODULE_IT, {1, 0, 129, 19, 0xB2}, "C-0 .. P0 SB2"},
      {QXM_MODULE_IT, {0, 0, 193, 0, 0}, "... .. PF ..."},
      {QXM_MODULE_IT, {255, 0, 66, 0, 0}, "=== .. A0 ..."},
      {QXM_MODULE_IT, {254, 0, 125, 0, 0}, "^^^ .. F9 ..."},
      {QXM_MODULE_IT, {253, 0, 194, 0, 0}, "~~~ .. G0 ..."},
      {QXM_MODULE_IT, {0, 0, 213, 0, 0}, "... .. H9 ..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_text(c.cell, c.format), c.text);
    EXPECT_EQ(cell_text(c.cell, c.format).size(), static_cast<size_t>(cell_width));
  }
}

TEST(ScreenCells, ChannelsThatFitTheWidth) {
  // The row gutter (5), a bar and 13 characters a channel, a closing bar and the empty last
  // column.
  struct Case {
    int32_t width, channels, shown;
  };
  for (const Case c : {Case{150, 32, 10}, Case{20, 8, 0}, Case{21, 8, 1}, Case{200, 4, 4}, Case{0, 4, 0},
                       Case{80, 32, 5}})
    EXPECT_EQ(channels_shown(c.width, c.channels), c.shown) << c.width;
}

// 12 channels, 64 rows, every cell different from its neighbours.
XmFileModule numbered_module() {
  XmFileModule m = blank_module(12, 64);
  m.instruments.push_back(instrument_with(flat_sample(16, 10)));
  for (int32_t row = 0; row < 64; ++row)
    for (int32_t ch = 0; ch < 12; ++ch)
      m.patterns[0].at(row, ch, 12) =
          XmFileCell{static_cast<uint8_t>(1 + (row * 7 + ch) % 96), static_cast<uint8_t>(ch + 1),
                     static_cast<uint8_t>(0x10 + row % 64), static_cast<uint8_t>(row % 16), static_cast<uint8_t>(ch)};
  return m;
}

qxm_position at_row(int32_t row) {
  qxm_position p{};
  p.row = row;
  p.speed = 6;
  p.bpm = 125;
  p.channels = 12;
  return p;
}

// The library's player the screen's song is loaded into, one for the whole test program.
qxm_player* screen_player() {
  static qxm_player* const player = qxm_create(nullptr);
  return player;
}

// The line the view shows for a row of the loaded song's pattern 0, its columns from channel
// `first` on.
std::string expected_row(int32_t row, int32_t shown, bool playing, int32_t first = 0) {
  char number[16];
  std::snprintf(number, sizeof number, "%c%3d ", playing ? '>' : ' ', row);
  std::string s = number;
  for (int32_t ch = first; ch < first + shown; ++ch) {
    s += '|';
    qxm_cell cell{};
    qxm_get_cell(screen_player(), 0, row, ch, &cell);
    s += cell_text(cell);
  }
  return s + "|";
}

// The numbered module, loaded as the library's song, and its facts for the screen.
ScreenSong load_numbered() {
  const std::vector<uint8_t> bytes = xm_write(numbered_module());
  EXPECT_EQ(qxm_load_memory(screen_player(), bytes.data(), bytes.size()), 0) << qxm_error(screen_player());
  ScreenSong facts;
  facts.player = screen_player();
  facts.channels = 12;
  facts.song_length = 1;
  return facts;
}

TEST(ScreenCompose, TheRowsAroundThePlayingOneMarked) {
  ScreenSong facts = load_numbered();
  facts.title = "numbered";
  facts.file = "numbered.xm";
  facts.duration_ms = 61234;
  for (const int32_t playing : {0, 5, 30, 63}) {
    for (const int32_t width : {60, 100, 181}) {
      ScreenNow now;
      now.position = at_row(playing);
      now.have_position = true;
      ScreenGrid g;
      screen_compose(facts, now, width, 30, g);
      const int32_t shown = channels_shown(width, 12);
      std::vector<int32_t> rows;
      int32_t marked = -1, first_line = -1, last_line = -1;
      for (int32_t y = 0; y < g.height; ++y) {
        const std::string line = g.row_text(y);
        int32_t row = -1;
        char mark = 0;
        if (line.size() > 5 && line[5] == '|' && std::sscanf(line.c_str(), "%c%d", &mark, &row) == 2 && row >= 0) {
          EXPECT_EQ(line, expected_row(row, shown, row == playing)) << "width " << width << ", line " << y;
          if (line[0] == '>') marked = y;
          if (!rows.empty()) {
            EXPECT_EQ(row, rows.back() + 1);
          }
          if (first_line < 0) first_line = y;
          last_line = y;
          rows.push_back(row);
        }
        // Nothing in the last column: drawing there could make the terminal scroll.
        EXPECT_EQ(g.cells[static_cast<size_t>(y * width + width - 1)].ch[0], ' ');
      }
      ASSERT_FALSE(rows.empty());
      ASSERT_GE(marked, 0) << "no marked row at " << playing;
      EXPECT_EQ(g.cells[static_cast<size_t>(marked * width)].style, CellStyle::marked);
      // The playing row stands in the middle of the rows' span; rows past the pattern's ends are
      // left blank.
      if (playing > 12 && playing < 50) {
        EXPECT_LE(std::abs((marked - first_line) - (last_line - marked)), 1);
      }
      if (playing == 0) {
        EXPECT_EQ(rows.front(), 0);
      }
      if (playing == 63) {
        EXPECT_EQ(rows.back(), 63);
      }
      EXPECT_NE(g.row_text(1).find("0:00.0 / 1:01.2"), std::string::npos) << g.row_text(1);
      EXPECT_NE(g.row_text(0).find("numbered"), std::string::npos);
    }
  }
  qxm_unload(screen_player());
}

TEST(ScreenCompose, MutedChannelsAndTheLevelsOfAll) {
  const ScreenSong facts = load_numbered();
  ScreenNow now;
  now.position = at_row(10);
  now.position.channel[0].level = 128;
  now.position.channel[11].level = 64;
  now.have_position = true;
  now.muted = ~(1u << 2);
  now.solo = 3;
  ScreenGrid g;
  screen_compose(facts, now, 60, 20, g);
  std::string all;
  for (int32_t y = 0; y < g.height; ++y) all += g.row_text(y) + "\n";
  // Three columns fit; the levels line covers all twelve channels, muted ones as x.
  EXPECT_NE(all.find("channels 1-3 of 12 shown  xx xxxxxxxxx\n"), std::string::npos) << all;
  EXPECT_NE(all.find("| 1  muted    | 2  muted    | 3 ..........|"), std::string::npos) << all;
  EXPECT_NE(all.find("solo 3"), std::string::npos) << all;
  now.muted = 0;
  now.solo = 0;
  screen_compose(facts, now, 60, 20, g);
  all.clear();
  for (int32_t y = 0; y < g.height; ++y) all += g.row_text(y) + "\n";
  EXPECT_NE(all.find("shown  @          +\n"), std::string::npos) << all;
  EXPECT_NE(all.find("| 1 ##########| 2 ..........|"), std::string::npos) << all;
  // Paused, nothing is heard: every meter falls to nothing.
  const auto meters = [&] {
    for (int32_t y = 0; y < g.height; ++y)
      if (g.row_text(y).rfind(" L ", 0) == 0) return g.row_text(y);
    return std::string();
  };
  now.levels = 0x40004000;
  screen_compose(facts, now, 60, 20, g);
  EXPECT_NE(meters().find("L ##"), std::string::npos) << meters();
  now.paused = true;
  screen_compose(facts, now, 60, 20, g);
  all.clear();
  for (int32_t y = 0; y < g.height; ++y) all += g.row_text(y) + "\n";
  EXPECT_NE(meters().find("L ...."), std::string::npos) << meters();
  EXPECT_EQ(meters().find('#'), std::string::npos) << meters();
  EXPECT_NE(all.find("shown\n"), std::string::npos) << all;
  EXPECT_NE(all.find("| 1 ..........| 2 ..........|"), std::string::npos) << all;
  qxm_unload(screen_player());
}

TEST(ScreenCompose, TheFileNameKeptThePathCut) {
  ScreenSong facts = load_numbered();
  ScreenNow now;
  now.position = at_row(3);
  now.have_position = true;
  struct Case {
    const char* title;
    const char* file;
    int32_t number, count, width;
    const char* top;  // the top line, as wide as the screen less its last column
  };
  const Case cases[] = {
      {"numbered", "/music/folder/numbered.xm", 2, 3, 80,
       " numbered                                   /music/folder/numbered.xm  (2 of 3)"},
      {"numbered", "/a/long/way/to/the/music/folder/numbered.xm", 2, 3, 40, " numbered  ...der/numbered.xm  (2 of 3)"},
      {"numbered", "numbered.xm", 1, 1, 40, " numbered                   numbered.xm"},
      // The title gives way to the name and its place, down to 10 characters.
      {"a title of twenty ch", "/a/long/way/to/numbered.xm", 12, 15, 40, " a title of tw  numbered.xm  (12 of 15)"},
      {"a title of twenty ch", "/a/long/way/to/numbered.xm", 12, 15, 30, " a title of       numbered.xm"},
      {"", "/a/long/way/to/a-name-longer-than-the-line.xm", 1, 1, 30, " (no title)  ...n-the-line.xm"},
  };
  for (const Case& c : cases) {
    facts.title = c.title;
    facts.file = c.file;
    facts.file_number = c.number;
    facts.file_count = c.count;
    ScreenGrid g;
    screen_compose(facts, now, c.width, 10, g);
    EXPECT_EQ(g.row_text(0), c.top) << c.file << " at " << c.width;
    EXPECT_LE(static_cast<int32_t>(g.row_text(0).size()), c.width - 1);
  }
  // The keys, as many as fit whole.
  ScreenGrid g;
  screen_compose(facts, now, 41, 10, g);
  EXPECT_EQ(g.row_text(9), " ? help  space pause  q quit  +/- volume");
  screen_compose(facts, now, 40, 10, g);
  EXPECT_EQ(g.row_text(9), " ? help  space pause  q quit");
  qxm_unload(screen_player());
}

TEST(ScreenCompose, MessagesAboveTheKeysNewestLast) {
  const ScreenSong facts = load_numbered();
  ScreenNow now;
  now.position = at_row(3);
  now.have_position = true;
  const auto bottom_lines = [&](int32_t height, int32_t n) {
    ScreenGrid g;
    screen_compose(facts, now, 100, height, g);
    std::string text;
    for (int32_t y = height - 1 - n; y < height - 1; ++y) text += g.row_text(y) + "\n";
    return text;
  };
  now.messages = {"a.xm: not an XM module (skipped)"};
  EXPECT_EQ(bottom_lines(30, 1), " a.xm: not an XM module (skipped)\n");
  now.messages.push_back("b.xm: cannot open: No such file or directory (skipped)");
  now.messages.push_back("c.xm: warning: the file ends inside the pattern data");
  EXPECT_EQ(bottom_lines(30, 3),
            " a.xm: not an XM module (skipped)\n b.xm: cannot open: No such file or directory (skipped)\n"
            " c.xm: warning: the file ends inside the pattern data\n");
  now.messages.insert(now.messages.begin(), {"y.xm: gone (skipped)", "z.xm: gone (skipped)"});
  EXPECT_EQ(
      bottom_lines(30, 3),
      " (3 more before these, listed when the player ends)\n b.xm: cannot open: No such file or directory (skipped)\n"
      " c.xm: warning: the file ends inside the pattern data\n");
  // A low screen keeps the pattern's head and a row: fewer lines, the newest.
  const std::string low = bottom_lines(8, 1);
  EXPECT_EQ(low, " c.xm: warning: the file ends inside the pattern data\n");
  ScreenGrid g;
  screen_compose(facts, now, 100, 8, g);
  EXPECT_EQ(g.row_text(4).rfind("     | 1 ", 0), 0u) << g.row_text(4);
  EXPECT_EQ(g.row_text(5).rfind(">  3 |", 0), 0u) << g.row_text(5);
  qxm_unload(screen_player());
}

TEST(ScreenCompose, TheColumnsFollowTheChannelCursor) {
  // The first channel with a column: moved as little as keeps the cursor in view, no column
  // left empty.
  struct View {
    int32_t first, cursor, shown, channels, view;
  };
  for (const View v :
       {View{0, 0, 5, 32, 0}, View{0, 4, 5, 32, 0}, View{0, 5, 5, 32, 1}, View{0, 9, 5, 32, 5}, View{5, 7, 5, 32, 5},
        View{5, 2, 5, 32, 2}, View{30, 31, 5, 32, 27}, View{3, 3, 8, 8, 0}, View{2, 1, 0, 8, 0}})
    EXPECT_EQ(channels_view(v.first, v.cursor, v.shown, v.channels), v.view)
        << v.first << " " << v.cursor << " " << v.shown << " " << v.channels;

  const ScreenSong facts = load_numbered();
  ScreenNow now;
  now.position = at_row(20);
  now.position.channel[0].level = 128;
  now.position.channel[11].level = 64;
  now.have_position = true;
  now.cursor = 5;
  now.first_channel = 4;
  ScreenGrid g;
  screen_compose(facts, now, 60, 20, g);
  const int32_t shown = channels_shown(60, 12);
  ASSERT_EQ(shown, 3);
  std::string all;
  int32_t levels_line = -1, head_line = -1;
  for (int32_t y = 0; y < g.height; ++y) {
    const std::string line = g.row_text(y);
    all += line + "\n";
    if (line.rfind(" channels ", 0) == 0) levels_line = y;
    if (line.rfind("     |", 0) == 0) head_line = y;
    int32_t row = -1;
    char mark = 0;
    if (line.size() > 5 && line[5] == '|' && std::sscanf(line.c_str(), "%c%d", &mark, &row) == 2 && row >= 0) {
      EXPECT_EQ(line, expected_row(row, shown, row == 20, 4)) << "line " << y;
    }
  }
  ASSERT_GE(levels_line, 0) << all;
  ASSERT_GE(head_line, 0) << all;
  EXPECT_EQ(g.row_text(levels_line).rfind(" channels 5-7 of 12 shown  ", 0), 0u) << all;
  EXPECT_EQ(g.row_text(head_line).rfind("     | 5 ..........| 6 ..........| 7 ..........|", 0), 0u) << all;
  // The cursor's channel marked, in the head and on the levels line.
  const auto style_at = [&](int32_t y, size_t x) { return g.cells[static_cast<size_t>(y * g.width) + x].style; };
  EXPECT_EQ(style_at(head_line, 5 + 14 + 2), CellStyle::marked);
  EXPECT_EQ(style_at(head_line, 5 + 2), CellStyle::plain);
  const size_t levels_at = std::string(" channels 5-7 of 12 shown  ").size();
  EXPECT_EQ(style_at(levels_line, levels_at + 5), CellStyle::marked);
  EXPECT_EQ(style_at(levels_line, levels_at + 4), CellStyle::plain);

  // Channels muted one by one: counted, and shown muted wherever they stand.
  now.muted = 1u << 5 | 1u << 11;
  screen_compose(facts, now, 60, 20, g);
  all.clear();
  for (int32_t y = 0; y < g.height; ++y) all += g.row_text(y) + "\n";
  EXPECT_NE(all.find("volume 64  2 muted"), std::string::npos) << all;
  EXPECT_NE(all.find("| 5 ..........| 6  muted    | 7 ..........|"), std::string::npos) << all;
  EXPECT_NE(all.find(" channels 5-7 of 12 shown  @    x     x\n"), std::string::npos) << all;

  // The help says what the level characters mean.
  now.help = true;
  screen_compose(facts, now, 100, 30, g);
  all.clear();
  for (int32_t y = 0; y < g.height; ++y) all += g.row_text(y) + "\n";
  EXPECT_NE(all.find(" Channel levels   . : - = + * # % @  quiet to full, blank silent, x muted\n"), std::string::npos)
      << all;
  qxm_unload(screen_player());
}

TEST(ScreenPaint, OnlyWhatChanged) {
  ScreenGrid g;
  g.reset(20, 5);
  g.put(0, 0, "hello");
  ScreenPainter painter;
  std::string out;
  painter.paint(g, out);
  EXPECT_EQ(out, "\033[0m\033[H\033[2J\033[1;1Hhello");
  out.clear();
  painter.paint(g, out);
  EXPECT_EQ(out, "");
  // One run per changed row, from its first changed cell to its last, styles as they change.
  g.put(2, 0, "L");
  g.put(3, 3, "ab", CellStyle::marked);
  g.put(7, 3, "c");
  out.clear();
  painter.paint(g, out);
  EXPECT_EQ(out, "\033[1;3HL\033[4;4H\033[0;7mab\033[0m  c");
  // A cell back to blank is written as a blank.
  g.put(0, 0, " ");
  out.clear();
  painter.paint(g, out);
  EXPECT_EQ(out, "\033[1;1H ");
  // Another size, or a picture forgotten: all again.
  g.reset(21, 5);
  out.clear();
  painter.paint(g, out);
  EXPECT_EQ(out, "\033[0m\033[H\033[2J");
  painter.forget();
  g.put(0, 4, "x", CellStyle::bold);
  out.clear();
  painter.paint(g, out);
  EXPECT_EQ(out, "\033[0m\033[H\033[2J\033[5;1H\033[0;1mx\033[0m");
}
// A title as the tracker wrote it, in UTF-8: one column a character, cut between characters.
TEST(ScreenCompose, UtfEightTitlesTakeAColumnACharacter) {
  ScreenSong facts = load_numbered();
  ScreenNow now;
  now.position = at_row(3);
  now.have_position = true;
  facts.title = "D\xC3\xA9j\xC3\xA0 vu \xE2\x96\x91\xE2\x96\x91";  // Deja vu with two shades
  facts.file = "numbered.xm";
  ScreenGrid g;
  screen_compose(facts, now, 60, 10, g);
  EXPECT_EQ(g.row_text(0).rfind(" " + facts.title + " ", 0), 0u) << g.row_text(0);
  EXPECT_EQ(text_columns(facts.title), 10);
  EXPECT_EQ(g.cells[1 + 9].ch, std::string("\xE2\x96\x91"));
  EXPECT_EQ(std::string(g.cells[12].ch), " ");
  EXPECT_EQ(text_cut(facts.title, 2), "D\xC3\xA9");
  qxm_unload(screen_player());
}
}  // namespace
