// SPDX-License-Identifier: MIT
// The intro as seen and heard, encoded by the ffmpeg program: 60 pictures a second (the splash's
// eight seconds, then the frame loop) with the built-in song from the first picture.
#pragma once
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

constexpr int32_t video_rate = 60;
// Picture k < 480 is the splash k / 60 seconds in; picture 480 + j - 1 is frame j.
constexpr int32_t video_splash_pictures = 480;
// 44100 / 60: every picture carries exactly this many frames of sound.
constexpr int32_t video_sound_frames = 735;

enum class VideoFormat { none, mkv, mp4 };
// From the file name's ending, in either case: .mkv lossless (FFV1, FLAC), .mp4 for sharing
// (H.264, AAC).
inline VideoFormat video_format_of(const std::string& path) {
  std::string tail = path.size() > 4 ? path.substr(path.size() - 4) : "";
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".mkv" ? VideoFormat::mkv : tail == ".mp4" ? VideoFormat::mp4 : VideoFormat::none;
}

// The pictures that S seconds hold, rounded up, at least one. A hair below a whole picture
// counts as that picture: 0.1 s is 6 pictures, not 7.
inline int64_t video_pictures_for(double seconds) {
  const double p = std::ceil(seconds * video_rate - 1e-6);
  return p < 1 ? 1 : static_cast<int64_t>(p);
}
// The pictures that hold one pass of the built-in song, rounded up: the length of a capture
// unless one is asked for.
int64_t video_song_pictures();

// Encodes pictures 0 to count - 1 and their sound into path; a progress bar on standard error
// when progress is set. Returns an empty string or the reason it failed; a failed encode leaves
// nothing at path.
std::string video_write(const std::string& path, VideoFormat format, int64_t count, bool progress);
