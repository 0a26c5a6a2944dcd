// SPDX-License-Identifier: MIT
// The tools' shared command line: options with and without values, plain words, --help and
// --version anywhere, usage errors with status 2 and the tool's own messages, and standard
// output checked at exit.
#include "tools/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
struct Seen {
  std::vector<std::string> words;
  std::string out;
  bool raw = false;
};

// Parses args as a small tool would, recording what each handler got.
Seen run(std::vector<std::string> args, bool with_words = true) {
  Seen seen;
  CommandLine cl("tool", "usage: tool ...\n", "1.2.3");
  cl.value("-o", [&](const std::string& v) { seen.out = v; });
  cl.flag("--raw", [&] { seen.raw = true; });
  cl.value("--count", [&](const std::string& v) {
    long n = 0;
    if (!parse_whole(v, 1, 10, n)) cl.usage_error("--count wants 1 to 10");
    seen.out = v;
  });
  cl.elsewhere("--loop", "goes with play, not with tool");
  if (with_words) cl.words([&](const std::string& w) { seen.words.push_back(w); });
  std::vector<char*> argv{const_cast<char*>("tool")};
  for (std::string& a : args) argv.push_back(a.data());
  cl.parse(static_cast<int>(argv.size()), argv.data());
  return seen;
}

TEST(CommandLine, TakesOptionsAndWords) {
  const Seen a = run({"in.xm", "-o", "-", "--raw"});
  EXPECT_EQ(a.words, std::vector<std::string>{"in.xm"});
  EXPECT_EQ(a.out, "-");  // a value may itself look like an option
  EXPECT_TRUE(a.raw);
  EXPECT_EQ(run({"--count=7"}).out, "7");
  EXPECT_EQ(run({"-"}).words, std::vector<std::string>{"-"});  // standard input is a word
  EXPECT_EQ(run({"--", "--raw", "-x"}).words, (std::vector<std::string>{"--raw", "-x"}));
  EXPECT_FALSE(run({"--", "--raw"}).raw);
}

TEST(CommandLine, UsageErrorsExitWithStatus2) {
  const struct {
    std::vector<std::string> args;
    bool with_words;
    const char* message;
  } cases[] = {
      {{"-o"}, true, "^tool: -o needs a value\n"},
      {{"--bogus"}, true, "^tool: unknown option --bogus\n"},
      {{"--raw=1"}, true, "^tool: unknown option --raw=1\n"},  // a flag takes no value
      {{"--count", "0"}, true, "^tool: --count wants 1 to 10\n"},
      {{"--count=x"}, true, "^tool: --count wants 1 to 10\n"},
      {{"word"}, false, "^tool: unknown option word\n"},
      // Another command's option, with or without a value, and before a value is looked for.
      {{"--loop"}, true, "^tool: --loop goes with play, not with tool\n"},
      {{"--loop=1"}, true, "^tool: --loop goes with play, not with tool\n"},
      {{"--count", "3", "--loop", "-o"}, true, "^tool: --loop goes with play, not with tool\n"},
  };
  // The reason and one line that points to the help, not the help itself.
  for (const auto& c : cases) {
    EXPECT_EXIT(run(c.args, c.with_words), testing::ExitedWithCode(2), std::string(c.message) + "Try 'tool --help'.\n$")
        << c.args[0];
  }
}

// Output that cannot be written is found at exit, whichever way the program ends, and said once
// naming standard output, with status 1; output that could be written ends as it would.
TEST(CommandLine, StandardOutputIsCheckedAtExit) {
  const char* const full = "^tool: standard output: cannot write: No space left on device\n$";
  const auto to_full = [] {
    if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(99);
  };
  EXPECT_EXIT(
      {
        to_full();
        run({"--help"});
      },
      testing::ExitedWithCode(1), full);
  EXPECT_EXIT(
      {
        to_full();
        run({"--version"});
      },
      testing::ExitedWithCode(1), full);
  EXPECT_EXIT(
      {
        to_full();
        run({"in.xm"});
        std::printf("title: x\n");
        std::exit(0);
      },
      testing::ExitedWithCode(1), full);
  // A program that checks before it ends hears of it there, and only once. The write that
  // failed while printing took its reason with it; then none is given.
  EXPECT_EXIT(
      {
        to_full();
        run({"in.xm"});
        std::printf("%s\n", std::string(10000, 'x').c_str());
        std::exit(stdout_check("tool") == 1 ? 0 : 3);
      },
      testing::ExitedWithCode(1), "^tool: standard output: cannot write(: No space left on device)?\n$");
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(99);
        run({"--help"});
      },
      testing::ExitedWithCode(0), "^$");
}

// They end the program at once with status 0, before a later bad argument is looked at, and
// say nothing on standard error.
TEST(CommandLine, HelpAndVersionWinWherever) {
  EXPECT_EXIT(run({"in.xm", "--help", "--bogus"}), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(run({"--count", "5", "--version", "-o"}), testing::ExitedWithCode(0), "^$");
}

TEST(CommandLine, Numbers) {
  long n = 0;
  EXPECT_TRUE(parse_whole("64", 0, 64, n));
  EXPECT_EQ(n, 64);
  for (const char* bad : {"", "65", "-1", "+1", "1x", " 1", "1234567890"})
    EXPECT_FALSE(parse_whole(bad, 0, 64, n)) << bad;
  // Leading zeros count for nothing; ten digits that mean more are out of range, never wrapped.
  EXPECT_TRUE(parse_whole("0000000064", 0, 64, n));
  EXPECT_EQ(n, 64);
  EXPECT_TRUE(parse_whole("999999999", 1, 999999999, n));
  EXPECT_EQ(n, 999999999);
  for (const char* bad : {"2147483647", "4294967297", "99999999999999999999"})
    EXPECT_FALSE(parse_whole(bad, 1, 999999999, n)) << bad;
  double s = 0;
  EXPECT_TRUE(parse_seconds("2.5", 24000, s));
  EXPECT_EQ(s, 2.5);
  for (const char* bad : {"", "0", "-1", "24001", "1s", "nan", "inf"})
    EXPECT_FALSE(parse_seconds(bad, 24000, s)) << bad;
}

// Song times as the screen shows them (M:SS.s) or in seconds; M:SS.s is the very number the same
// seconds written out are, so both round to the same block.
TEST(CommandLine, SongTimes) {
  const struct {
    const char* text;
    double seconds;
  } good[] = {{"0", 0},       {"0.0", 0},         {"75.5", 75.5},     {".5", 0.5},      {"5.", 5},
              {"1:15", 75},   {"1:15.5", 75.5},   {"0:00", 0},        {"00:59.9", 59.9}, {"400:00", 24000},
              {"24000", 24000}, {"2:03.3", 123.3}, {"0:01.75", 1.75}};
  for (const auto& c : good) {
    double t = -1;
    EXPECT_TRUE(parse_song_time(c.text, 24000, t)) << c.text;
    EXPECT_EQ(t, c.seconds) << c.text;
  }
  for (const char* bad : {"", ".", "-0", "-1", "+1", "-0:30", "1e2", "0x10", "inf", "nan", " 1", "1 ", "1s", "24000.1",
                          "400:00.1", "1:60", "1:5", "1:005", ":30", "1:", "1:2:03", "1:.5", "1.5:00", "1,5"}) {
    double t = -1;
    EXPECT_FALSE(parse_song_time(bad, 24000, t)) << bad;
    EXPECT_EQ(t, -1) << bad;
  }
}
}  // namespace
