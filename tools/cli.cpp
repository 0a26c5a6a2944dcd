// SPDX-License-Identifier: MIT
#include "tools/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The program the check at exit speaks for: the first command line made.
char exit_program[64];
// Set once a failure of standard output has been told to the user. Later checks then print nothing
// but still return 1, so the exit status keeps showing the failure.
bool stdout_reported = false;

// exit() runs this before it closes the streams, so the flush can still report an error. A failure
// replaces whatever status the program was ending with by 1.
void check_stdout_at_exit() {
  // exit() again from here would be undefined; what had to run has run.
  if (stdout_check(exit_program) != 0) std::_Exit(1);
}
}  // namespace

CommandLine::CommandLine(std::string program, std::string usage, std::string version)
    : program_(std::move(program)), usage_(std::move(usage)), version_(std::move(version)) {
  // Only the first object registers the handler. The name is copied to static storage, cut to 63
  // characters, because the object may be gone by the time the handler runs.
  if (exit_program[0] == 0) {
    std::snprintf(exit_program, sizeof exit_program, "%s", program_.c_str());
    std::atexit(check_stdout_at_exit);
  }
}

void stdout_failure_said() { stdout_reported = true; }

int stdout_check(const char* program) {
  if (stdout_reported) return 1;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // Both tests are needed: a flush with nothing left to write succeeds even if an earlier write
  // failed, and only the stream's error flag remembers that.
  if (flushed && std::ferror(stdout) == 0) return 0;
  stdout_reported = true;
  // A write that failed before (the buffer filled while printing) has taken its reason along;
  // then none is given rather than a wrong one, as coreutils do.
  const int e = flushed ? 0 : errno;
  std::fprintf(stderr, "%s: standard output: cannot write%s%s\n", program, e != 0 ? ": " : "",
               e != 0 ? std::strerror(e) : "");
  return 1;
}

void CommandLine::flag(const std::string& name, std::function<void()> on) {
  // Wrapped to take a string, so flags and valued options share one list; parse passes an empty
  // one.
  options_.push_back({name, false, [on = std::move(on)](const std::string&) { on(); }});
}

void CommandLine::value(const std::string& name, std::function<void(const std::string&)> on) {
  options_.push_back({name, true, std::move(on)});
}

void CommandLine::words(std::function<void(const std::string&)> on) { words_ = std::move(on); }

void CommandLine::elsewhere(const std::string& name, std::string where) {
  elsewhere_.emplace_back(name, std::move(where));
}

// The first option added under a name wins. The pointer holds only until another option is added.
const CommandLine::Option* CommandLine::find(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

void CommandLine::parse(int argc, char** argv, int first) {
  bool only_words = false;
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    const bool dashed = !only_words && a.size() > 1 && a[0] == '-';
    if (dashed && a == "--help") {
      print_help();
      std::exit(0);
    }
    if (dashed && a == "--version") {
      print_version();
      std::exit(0);
    }
    if (dashed && a == "--" && words_) {
      only_words = true;
      continue;
    }
    if (dashed) {
      const std::string name = a.substr(0, a.starts_with("--") ? a.find('=') : std::string::npos);
      for (const auto& [other, where] : elsewhere_)
        if (other == name) usage_error(name + " " + where);
      if (const Option* o = find(a)) {
        if (!o->takes_value) {
          o->on({});
        } else {
          if (i + 1 >= argc) usage_error(a + " needs a value");
          o->on(argv[++i]);
        }
        continue;
      }
      const size_t eq = a.find('=');
      if (a.starts_with("--") && eq != std::string::npos) {
        const Option* o = find(a.substr(0, eq));
        if (o != nullptr && o->takes_value) {
          o->on(a.substr(eq + 1));
          continue;
        }
      }
      usage_error(unknown_ + " " + a);
    }
    if (!words_) usage_error(unknown_ + " " + a);
    words_(a);
  }
}

void CommandLine::usage_error(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_.c_str(), what.c_str(), program_.c_str());
  std::exit(2);
}

void CommandLine::fail(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), what.c_str());
  std::exit(1);
}

void CommandLine::print_help() const {
  // The whole text in the buffer, so that an output that cannot take it fails at the flush, where
  // the reason is still known. The help is the first thing written, so the buffer may be set.
  static char buffer[1 << 15];
  if (usage_.size() < sizeof buffer) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  std::fputs(usage_.c_str(), stdout);
}

void CommandLine::print_version() const { std::printf("%s %s\n", program_.c_str(), version_.c_str()); }

bool parse_whole(const std::string& s, long lo, long hi, long& out) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  // Nine digits always fit a long; more (past leading zeros) are above any hi taken here.
  const size_t lead = s.find_first_not_of('0');
  // "000000000012" passes, as only two digits count after the zeros; all zeros leave lead at npos
  // and read as 0.
  if (lead != std::string::npos && s.size() - lead > 9) return false;
  out = std::strtol(s.c_str(), nullptr, 10);
  // out is already overwritten when the range test fails, so callers must not use it after false.
  return out >= lo && out <= hi;
}

bool parse_seconds(const std::string& s, double max, double& out) {
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Written as !(v > 0) so that NaN is refused too. "1.5s" fails because end stops at the 's'.
  if (s.empty() || *end != 0 || !(v > 0) || v > max) return false;
  out = v;
  return true;
}

namespace {
// Digits, then at most one point and more digits; at least one digit in all.
bool decimal(const std::string& s) {
  const size_t point = s.find('.');
  const std::string whole = s.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
  const auto digits = [](const std::string& d) { return d.find_first_not_of("0123456789") == std::string::npos; };
  return digits(whole) && digits(fraction) && !(whole.empty() && fraction.empty());
}
}  // namespace

bool parse_song_time(const std::string& s, double max, double& out) {
  const size_t colon = s.find(':');
  std::string seconds = s;
  if (colon != std::string::npos) {
    const std::string minutes = s.substr(0, colon);
    seconds = s.substr(colon + 1);
    long m = 0, whole = 0;
    const std::string whole_text = seconds.substr(0, seconds.find('.'));
    // Minutes of any count up to the limit checked below; seconds as the screen writes them,
    // two digits.
    if (!parse_whole(minutes, 0, 999999, m) || whole_text.size() != 2 || !decimal(seconds) ||
        !parse_whole(whole_text, 0, 59, whole))
      return false;
    // Written out as seconds, so that 1:15.3 is the very number 75.3 is.
    seconds = std::to_string(m * 60 + whole) + seconds.substr(whole_text.size());
  } else if (!decimal(seconds)) {
    return false;
  }
  const double v = std::strtod(seconds.c_str(), nullptr);
  if (!(v >= 0 && v <= max)) return false;
  out = v;
  return true;
}
