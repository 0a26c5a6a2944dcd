// SPDX-License-Identifier: MIT
// quor-frames: the intro's pictures rendered headless, exactly as the program presents them.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "core/buffers.h"
#include "core/intro.h"
#include "core/platform.h"
#include "core/splash.h"
#include "core/texts.h"
#include "tools/cli.h"
#include "tools/interrupts.h"
#include "tools/png_write.h"
#include "tools/progress.h"
#include "tools/video.h"

namespace {
const char* const usage =
    "usage: quor-frames --frames A[-B] --out DIR\n"
    "       quor-frames --frames A[-B] --raw\n"
    "       quor-frames --splash T --out FILE.png\n"
    "       quor-frames --splash T --raw\n"
    "       quor-frames --video FILE.mkv|FILE.mp4 [--seconds S]\n"
    "       quor-frames --print-texts\n"
    "Renders frames A to B of the intro's frame loop (frame 1 is the first) without a display:\n"
    "  --out DIR   write DIR/frame_00001.png ..., 640x480 RGB; the numbers have 5 digits, or\n"
    "              as many as B has. DIR is made when it is not there, but not the folders\n"
    "              above it; a run that fails or is interrupted removes the frames and the\n"
    "              folder it made\n"
    "  --raw       write raw 640x480 BGRX bytes to standard output (not a terminal), for a\n"
    "              video encoder\n"
    "  --print-texts  print the three scroll texts as built, one per line\n"
    "  --splash T  write the splash picture T seconds (0 <= T < 8) after its start to FILE.png\n"
    "              (a name of another picture format, .jpg say, is refused), or with --raw as\n"
    "              one raw frame\n"
    "  --video FILE  write the intro as seen and heard through ffmpeg: 60 pictures a second,\n"
    "              the 8 s splash then the frame loop, with the song from the start; .mkv is\n"
    "              lossless (FFV1, FLAC), .mp4 is H.264 and AAC\n"
    "  --seconds S  the video's length (default: one pass of the song)\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

// The ending of a file name of another picture format, as written (".jpg"), or "": --splash
// writes PNG only, and a file named for another format would hold PNG bytes under a false name.
// Refused as quor-xm render refuses a .mp3; converting is left to ImageMagick or ffmpeg.
std::string other_picture_format(const std::string& out) {
  const size_t slash = out.rfind('/');
  const size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = out.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* other : {"jpg", "jpeg", "jpe", "jfif", "gif", "bmp", "dib", "tif", "tiff", "webp", "avif", "heic",
                            "heif", "jxl", "jp2", "ppm", "pgm", "pbm", "pnm", "pam", "tga", "ico", "svg", "xpm", "pcx",
                            "exr", "qoi", "apng", "mng"})
    if (ext == other) return out.substr(dot);
  return {};
}

// A run that composes this many frames or more shows a progress bar when standard error is a
// terminal: a second of the intro.
constexpr long progress_frames = 60;

// The frame counter is 32 bits; nine digits keep well inside it.
constexpr long max_frame = 999999999;

// "standard output: cannot write: <reason>", the reason when the platform's writer left one.
std::string stdout_failure(int e) {
  return e != 0 ? std::string("standard output: cannot write: ") + std::strerror(e) : "standard output: cannot write";
}

// What a run of --out DIR made, so that a failed or interrupted run takes away only that: the
// folder when it was not there, the frames that were not there before. A frame that replaced an
// older file stays, complete.
struct MadeFiles {
  std::string folder;  // set when this run made it
  std::vector<std::string> files;
  void remove_all() const {
    std::error_code e;
    for (const std::string& f : files) std::filesystem::remove(f, e);
    if (!folder.empty()) std::filesystem::remove(folder, e);  // only while empty
  }
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine cli("quor-frames", usage, QUOR_VERSION);
  cli.unknown_message("unknown argument");
  std::string frames, out, splash, video, seconds;
  bool raw = false, print_texts = false;
  cli.value("--frames", [&](const std::string& v) { frames = v; });
  cli.value("--splash", [&](const std::string& v) { splash = v; });
  cli.value("--out", [&](const std::string& v) { out = v; });
  cli.value("--video", [&](const std::string& v) { video = v; });
  cli.value("--seconds", [&](const std::string& v) { seconds = v; });
  cli.flag("--raw", [&] { raw = true; });
  cli.flag("--print-texts", [&] { print_texts = true; });
  cli.parse(argc, argv);
  const bool bar_ok = isatty(STDERR_FILENO) != 0;

  if (print_texts) {
    if (!frames.empty() || !splash.empty() || raw || !out.empty() || !video.empty() || !seconds.empty())
      cli.usage_error("--print-texts takes no other option");
    intro_tables_init();
    platform_output_open();
    errno = 0;
    for (const std::string_view text : {cylinder_text(), mesh_text(), scroller_text()})
      if (!platform_output_write_all(text.data(), text.size()) || !platform_output_write_all("\n", 1))
        cli.fail(stdout_failure(errno));
    return 0;
  }
  if (!splash.empty()) {
    if (!frames.empty() || raw == !out.empty() || !video.empty() || !seconds.empty())
      cli.usage_error("--splash T wants --out FILE.png or --raw and nothing else");
    char* end = nullptr;
    const double t = std::strtod(splash.c_str(), &end);
    if (end == splash.c_str() || *end != '\0' || !(t >= 0 && t < splash_seconds))
      cli.usage_error("--splash wants seconds T with 0 <= T < 8");
    if (const std::string other = other_picture_format(out); !other.empty())
      cli.usage_error("--out " + out + ": --splash writes PNG files only, not " + other);
    if (out == "-" && isatty(STDOUT_FILENO) != 0) cli.fail("-: will not write a PNG file to a terminal");
    if (raw && isatty(STDOUT_FILENO) != 0)
      cli.fail("will not write a raw picture to a terminal (send it to a file or a pipe)");
    intro_tables_init();
    frame_clear();
    logo_draw(0, 70, splash_level_at(t));
    // The same B, G, R, 0 bytes as a raw frame: a build without PNG output can show its splash.
    if (raw) {
      platform_output_open();
      if (!platform_output_write_all(FrameBuffer, sizeof FrameBuffer)) cli.fail("cannot write to standard output");
      return 0;
    }
    const std::string err = png_write_rgb(out, FrameBuffer, screen_width, screen_height);
    if (!err.empty()) cli.fail(out + ": " + err);
    return 0;
  }
  if (!video.empty()) {
    if (!frames.empty() || raw || !out.empty()) cli.usage_error("--video FILE takes only --seconds S");
    const VideoFormat format = video_format_of(video);
    if (format == VideoFormat::none) cli.usage_error("--video wants a file name ending in .mkv or .mp4");
    double s = 0;
    if (!seconds.empty() && !parse_seconds(seconds, 24000, s))
      cli.usage_error("--seconds wants a number of seconds above 0 and at most 24000");
    const int64_t pictures = seconds.empty() ? video_song_pictures() : video_pictures_for(s);
    const std::string err = video_write(video, format, pictures, bar_ok);
    if (!err.empty()) cli.fail(video + ": " + err);
    return 0;
  }
  if (!seconds.empty()) cli.usage_error("--seconds goes with --video");
  if (frames.empty()) cli.usage_error("nothing to do");
  if (raw == !out.empty()) cli.usage_error("give exactly one of --out DIR and --raw");
  long first = 0, last = 0;
  const size_t dash = frames.find('-');
  if (!parse_whole(frames.substr(0, dash), 1, max_frame, first) ||
      !parse_whole(dash == std::string::npos ? frames : frames.substr(dash + 1), 1, max_frame, last) || last < first)
    cli.usage_error("--frames wants A or A-B with 1 <= A <= B <= " + std::to_string(max_frame));
  // Pictures are bytes for a program, not for a person to read: refused as gzip and quor-xm
  // render refuse, with status 1.
  if (raw && isatty(STDOUT_FILENO) != 0)
    cli.fail("will not write raw frames to a terminal (send them to a file or a pipe)");
  // The folder is the output, made as a file would be; the folders it goes in must be there,
  // as for any output file (quor-xm render, ffmpeg, sox).
  MadeFiles made;
  if (!raw) {
    // Held from before the folder is made, so that no interrupt finds it unrecorded.
    interrupts_hold();
    std::error_code e;
    if (std::filesystem::create_directory(out, e)) made.folder = out;
    if (e) cli.fail(out + ": cannot create: " + e.message());
  }

  if (raw) platform_output_open();
  intro_tables_init();
  // Names that sort: five digits as always, more when the range needs them.
  const size_t width = std::max<size_t>(5, std::to_string(last).size());
  Progress progress(bar_ok && last >= progress_frames, last);
  // An interrupt is acted on between frames, where what this run made is known.
  const auto end_if_interrupted = [&] {
    if (const int sig = interrupt_held(); sig != 0) {
      made.remove_all();
      interrupt_end(sig);
    }
  };
  for (long f = 1; f <= last; ++f) {
    end_if_interrupted();
    intro_frame_compose();
    if (f >= first) {
      if (raw) {
        // B, G, R, 0 per pixel: the frame's own little-endian layout, through the platform's own
        // output, which writes bytes as they are on every system.
        errno = 0;
        if (!platform_output_write_all(FrameBuffer, sizeof FrameBuffer)) cli.fail(stdout_failure(errno));
      } else {
        const std::string number = std::to_string(f);
        const std::string path = out + "/frame_" + std::string(width - number.size(), '0') + number + ".png";
        std::error_code e;
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, e));
        const std::string err = png_write_rgb(path, FrameBuffer, screen_width, screen_height);
        if (!err.empty()) {
          made.remove_all();
          cli.fail(path + ": " + err);
        }
        if (!existed) made.files.push_back(path);
      }
    }
    intro_frame_finish();
    progress.update(f);
  }
  end_if_interrupted();
  return 0;
}
