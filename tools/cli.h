// SPDX-License-Identifier: MIT
// One small command-line parser for the tools: long options with or without a value, plain
// words, --help and --version, and the tools' usual messages and exit statuses (usage errors 2).
// Making one also has standard output checked when the program ends, as coreutils do: output
// that could not be written is one message naming "standard output" and status 1.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CommandLine {
 public:
  // program names the tool in messages; usage is what --help prints; version is what --version
  // prints after the program's name.
  CommandLine(std::string program, std::string usage, std::string version);

  // An option without a value, e.g. "--raw".
  void flag(const std::string& name, std::function<void()> on);
  // An option with a value, as "--name VALUE" or "--name=VALUE"; on may call usage_error.
  void value(const std::string& name, std::function<void(const std::string&)> on);
  // Plain words (and "-", and everything after "--"). Without a handler a word is unknown.
  void words(std::function<void(const std::string&)> on);
  // An option that another command of the tool takes: met here, with or without a value, it is
  // the usage error "NAME WHERE" (say "goes with render and play, not with info").
  void elsewhere(const std::string& name, std::string where);
  // The message for an argument nobody takes: "unknown option" unless set here.
  void unknown_message(std::string text) { unknown_ = std::move(text); }

  // Goes through argv[first..argc), calling the handlers in order; --help and --version print
  // and end the program with status 0 wherever they stand.
  void parse(int argc, char** argv, int first = 1);

  // "PROGRAM: WHAT", then "Try 'PROGRAM --help'.", on standard error; status 2.
  [[noreturn]] void usage_error(const std::string& what) const;
  // "PROGRAM: WHAT" on standard error; status 1.
  [[noreturn]] void fail(const std::string& what) const;
  void print_help() const;
  void print_version() const;

 private:
  struct Option {
    std::string name;
    bool takes_value;
    std::function<void(const std::string&)> on;
  };
  const Option* find(const std::string& name) const;

  std::string program_, usage_, version_;
  std::string unknown_ = "unknown option";
  std::vector<Option> options_;
  std::vector<std::pair<std::string, std::string>> elsewhere_;  // name, where it belongs
  std::function<void(const std::string&)> words_;
};

// A whole decimal number from lo to hi (digits only, no sign or spaces); hi at most 999999999.
bool parse_whole(const std::string& s, long lo, long hi, long& out);
// A decimal number of seconds, above 0 and at most max; no trailing characters.
bool parse_seconds(const std::string& s, double max, double& out);
// A song time as the player shows it, from 0 to max seconds: seconds ("75", "75.5") or minutes
// and seconds below 60 ("1:15", "1:15.5"). Digits and one point only: no sign (so not "-0"),
// no exponent, no spaces. The value is the decimal one, as if the seconds had been written out.
bool parse_song_time(const std::string& s, double max, double& out);

// The check of standard output that a CommandLine arranges for the end of the program: flushes
// it and returns 0, or writes "PROGRAM: standard output: cannot write: <reason>" on standard
// error (once; the reason when it is still known) and returns 1. Programs that end through
// _exit call it themselves.
// For a writer that has told the user itself that standard output failed: the check at exit
// then says nothing more.
void stdout_failure_said();
int stdout_check(const char* program);
