// SPDX-License-Identifier: MIT
// The video capture where the build has no way to start ffmpeg (the Windows cross build): every
// capture fails with the reason, so the raw frames are the only moving picture it gives.
#include "tools/video.h"

int64_t video_song_pictures() { return 1; }

std::string video_write(const std::string&, VideoFormat, int64_t, bool) {
  return "video capture is not part of this build (use --raw)";
}
