// quor-frames: the intro's pictures rendered headless, exactly as the program presents them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/intro.h"
#include "core/platform.h"
#include "tools/png_write.h"

namespace {
const char* const usage =
    "usage: quor-frames --frames A[-B] --out DIR\n"
    "       quor-frames --frames A[-B] --raw\n"
    "       quor-frames --splash T --out FILE.png\n"
    "       quor-frames --print-texts\n"
    "Renders frames A to B of the intro's frame loop (frame 1 is the first) without a display:\n"
    "  --out DIR   write DIR/frame_%05d.png, 640x480 RGB\n"
    "  --raw       write raw 640x480 BGRX bytes to standard output, for a video encoder\n"
    "  --print-texts  print the three scroll texts as built, one per line\n"
    "  --splash T  write the splash picture T seconds (0 <= T < 8) after its start to FILE.png\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

[[noreturn]] void usage_error(const std::string& what) {
  std::fprintf(stderr, "quor-frames: %s\n%s", what.c_str(), usage);
  std::exit(2);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "quor-frames: %s\n", what.c_str());
  std::exit(1);
}

bool parse_count(const std::string& s, long& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::strtol(s.c_str(), nullptr, 10);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::string frames, out, splash;
  bool raw = false, print_texts = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("quor-frames %s\n", QUOR_VERSION);
      return 0;
    } else if (a == "--frames") {
      frames = value();
    } else if (a == "--splash") {
      splash = value();
    } else if (a == "--out") {
      out = value();
    } else if (a == "--raw") {
      raw = true;
    } else if (a == "--print-texts") {
      print_texts = true;
    } else {
      usage_error("unknown argument " + a);
    }
  }
  if (print_texts) {
    if (!frames.empty() || !splash.empty() || raw || !out.empty()) usage_error("--print-texts takes no other option");
    intro_tables_init();
    platform_output_open();
    for (const std::string_view text : {cylinder_text(), mesh_text(), scroller_text()})
      if (!platform_output_write_all(text.data(), text.size()) || !platform_output_write_all("\n", 1))
        fail("cannot write to standard output");
    return 0;
  }
  if (!splash.empty()) {
    if (!frames.empty() || raw || out.empty()) usage_error("--splash T wants --out FILE.png and nothing else");
    char* end = nullptr;
    const double t = std::strtod(splash.c_str(), &end);
    if (end == splash.c_str() || *end != '\0' || !(t >= 0 && t < splash_seconds))
      usage_error("--splash wants seconds T with 0 <= T < 8");
    intro_tables_init();
    frame_clear();
    logo_draw(0, 70, splash_level_at(t));
    const std::string err = png_write_rgb(out, FrameBuffer, screen_width, screen_height);
    if (!err.empty()) fail(out + ": " + err);
    return 0;
  }
  if (frames.empty()) usage_error("nothing to do");
  if (raw == !out.empty()) usage_error("give exactly one of --out DIR and --raw");
  long first = 0, last = 0;
  const size_t dash = frames.find('-');
  if (!parse_count(frames.substr(0, dash), first) ||
      !parse_count(dash == std::string::npos ? frames : frames.substr(dash + 1), last) || first < 1 || last < first)
    usage_error("--frames wants A or A-B with 1 <= A <= B");

  if (raw) platform_output_open();
  intro_tables_init();
  for (long f = 1; f <= last; ++f) {
    intro_frame_compose();
    if (f >= first) {
      if (raw) {
        // B, G, R, 0 per pixel: the frame's own little-endian layout, through the platform's own
        // output, which writes bytes as they are on every system.
        if (!platform_output_write_all(FrameBuffer, sizeof FrameBuffer)) fail("cannot write to standard output");
      } else {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05ld.png", f);
        const std::string path = out + name;
        const std::string err = png_write_rgb(path, FrameBuffer, screen_width, screen_height);
        if (!err.empty()) fail(path + ": " + err);
      }
    }
    intro_frame_finish();
  }
  return 0;
}
