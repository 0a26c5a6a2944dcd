// SPDX-License-Identifier: MIT
// PNG output where the build has no PNG library (the Windows cross build): every write fails
// with the reason, so the tools' raw output is the only picture they give.
#include "tools/png_write.h"

namespace {
const char* const no_png = "PNG output is not part of this build (use --raw)";
}

std::string png_write_rgb(const std::string&, const uint32_t*, int32_t, int32_t) { return no_png; }

std::string png_write_indexed(const std::string&, const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t) {
  return no_png;
}
