// SPDX-License-Identifier: MIT
// Whether quor-xm play draws its screen: the terminfo entries read in both compiled formats, the
// entries found where ncurses looks for them, and the screen only for a terminal whose cursor
// moves, clearing and reverse video it can use. Broken entries are refused at every length.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tools/terminfo.h"

namespace {
void put16(std::vector<unsigned char>& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// A compiled entry with the string capabilities given (index to text; -1 or -2 for absent or
// cancelled ones in between), in the legacy or the extended-number format.
std::vector<unsigned char> entry(const std::map<int, std::string>& caps, bool extended = false, int strings = 40) {
  const std::string names = "test|a terminal for tests";
  const int bools = 3, numbers = 4;
  std::vector<unsigned char> table;
  std::vector<int> offsets(static_cast<size_t>(strings), -1);
  for (const auto& [index, text] : caps) {
    if (index >= strings) continue;
    offsets[static_cast<size_t>(index)] = static_cast<int>(table.size());
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
  }
  offsets[1] = -2;  // a cancelled capability
  std::vector<unsigned char> b;
  put16(b, extended ? 01036 : 0432);
  put16(b, static_cast<uint32_t>(names.size() + 1));
  put16(b, bools);
  put16(b, numbers);
  put16(b, static_cast<uint32_t>(strings));
  put16(b, static_cast<uint32_t>(table.size()));
  b.insert(b.end(), names.begin(), names.end());
  b.push_back(0);
  for (int k = 0; k < bools; ++k) b.push_back(1);
  if (b.size() % 2 != 0) b.push_back(0);
  for (int k = 0; k < numbers; ++k) {
    put16(b, 80);
    if (extended) put16(b, 0);
  }
  for (const int off : offsets) put16(b, static_cast<uint32_t>(off) & 0xFFFF);
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

const std::map<int, std::string> ansi = {{5, "\033[H\033[2J"}, {10, "\033[%i%p1%d;%p2%dH"}, {34, "\033[7m"}};

TEST(Terminfo, ReadsBothFormats) {
  for (const bool extended : {false, true}) {
    const TerminfoEntry e = terminfo_parse(entry(ansi, extended));
    ASSERT_TRUE(e.valid) << extended;
    EXPECT_EQ(e.clear_screen, "\033[H\033[2J");
    EXPECT_EQ(e.cursor_address, "\033[%i%p1%d;%p2%dH");
    EXPECT_EQ(e.enter_reverse_mode, "\033[7m");
    EXPECT_TRUE(terminfo_draws_screen(e));
  }
}

TEST(Terminfo, TheScreenOnlyWithAnsiCursorMovesClearingAndReverse) {
  struct Case {
    const char* what;
    std::map<int, std::string> caps;
    int strings;
    bool screen;
  };
  const Case cases[] = {
      {"ANSI", ansi, 40, true},
      {"the one-byte CSI", {{5, "\233H\2332J"}, {10, "\233%i%p1%d;%p2%dH"}, {34, "\2337m"}}, 40, true},
      {"dumb: no cursor moves", {{5, "\033[H\033[2J"}, {34, "\033[7m"}}, 40, false},
      {"vt52: cursor moves of another form",
       {{5, "\033H\033J"}, {10, "\033Y%p1%' '%+%c%p2%' '%+%c"}, {34, "\033[7m"}},
       40,
       false},
      {"no clearing", {{10, "\033[%i%p1%d;%p2%dH"}, {34, "\033[7m"}}, 40, false},
      {"no reverse video", {{5, "\033[H\033[2J"}, {10, "\033[%i%p1%d;%p2%dH"}}, 40, false},
      {"too few strings to hold reverse video", ansi, 30, false},
  };
  for (const Case& c : cases) {
    const TerminfoEntry e = terminfo_parse(entry(c.caps, false, c.strings));
    EXPECT_TRUE(e.valid) << c.what;
    EXPECT_EQ(terminfo_draws_screen(e), c.screen) << c.what;
  }
}

TEST(Terminfo, BrokenEntriesRefusedAtEveryLength) {
  const std::vector<unsigned char> whole = entry(ansi);
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_FALSE(terminfo_parse(cut).valid) << n << " of " << whole.size() << " bytes";
  }
  // Another magic number; sizes past any real entry; a capability whose text has no end inside
  // the table, and offsets past it.
  std::vector<unsigned char> b = whole;
  b[0] = 0x1B;
  EXPECT_FALSE(terminfo_parse(b).valid);
  b = whole;
  b[11] = 0xFF;
  EXPECT_FALSE(terminfo_parse(b).valid);
  b = whole;
  b.pop_back();  // the table's last NUL: reverse video's text runs to the table's end
  b[10] = static_cast<unsigned char>(b[10] - 1);
  TerminfoEntry e = terminfo_parse(b);
  EXPECT_TRUE(e.valid);
  EXPECT_EQ(e.enter_reverse_mode, "");
  EXPECT_FALSE(terminfo_draws_screen(e));
}

// A folder of entries, made afresh under the test's temporary folder.
std::string folder(const std::string& name) {
  const std::string dir = testing::TempDir() + "terminfo_test_" + name;
  mkdir(dir.c_str(), 0755);
  return dir;
}

void write_entry(const std::string& dir, const std::string& sub, const std::string& name,
                 const std::vector<unsigned char>& bytes) {
  mkdir((dir + "/" + sub).c_str(), 0755);
  std::FILE* f = std::fopen((dir + "/" + sub + "/" + name).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(Terminfo, FoundWhereNcursesLooks) {
  const std::string first = folder("first"), second = folder("second");
  write_entry(first, "q", "quorterm", entry(ansi));
  write_entry(second, "71", "quorhex", entry(ansi));  // the folder named by the letter in hex
  write_entry(second, "q", "quorterm", entry({}));    // hidden by the first folder's
  write_entry(second, "d", "dumbish", entry({{5, "\033[H\033[2J"}}));
  write_entry(second, "g", "garbage", std::vector<unsigned char>(100, 0x55));
  const std::vector<std::string> dirs = {first + "/missing", first, second};
  EXPECT_TRUE(terminfo_draws_screen(terminfo_find("quorterm", dirs)));
  EXPECT_TRUE(terminfo_draws_screen(terminfo_find("quorhex", dirs)));
  EXPECT_TRUE(terminfo_find("dumbish", dirs).valid);
  EXPECT_FALSE(terminfo_draws_screen(terminfo_find("dumbish", dirs)));
  for (const char* name : {"garbage", "nonesuch", "", "q/quorterm", "../second/q/quorterm"})
    EXPECT_FALSE(terminfo_find(name, dirs).valid) << name;

  // The variables, in ncurses' order; an empty part of TERMINFO_DIRS stands for the system's.
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  setenv("TERMINFO", first.c_str(), 1);
  setenv("HOME", "/home/nobody", 1);
  setenv("TERMINFO_DIRS", (second + "::/opt/terminfo").c_str(), 1);
  EXPECT_EQ(terminfo_dirs(), (std::vector<std::string>{first, "/home/nobody/.terminfo", second, "/etc/terminfo",
                                                       "/lib/terminfo", "/usr/share/terminfo", "/opt/terminfo"}));
  EXPECT_TRUE(terminal_draws_screen("quorterm"));
  EXPECT_TRUE(terminal_draws_screen("quorhex"));
  EXPECT_FALSE(terminal_draws_screen("dumbish"));
  EXPECT_FALSE(terminal_draws_screen(""));
  EXPECT_FALSE(terminal_draws_screen(nullptr));
  unsetenv("TERMINFO");
  unsetenv("TERMINFO_DIRS");
  EXPECT_EQ(terminfo_dirs(), (std::vector<std::string>{"/home/nobody/.terminfo", "/etc/terminfo", "/lib/terminfo",
                                                       "/usr/share/terminfo"}));
  if (home != nullptr) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}
}  // namespace
