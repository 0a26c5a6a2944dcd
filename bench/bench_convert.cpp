// SPDX-License-Identifier: MIT
// Each row converter over a whole frame, against memcpy of the frame and SDL_ConvertPixels
// to the same target format.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "display/convert_levels.h"
#include "display/display.h"

namespace {
// Times the conversion of one 640x480 frame of 32-bit pixels into eight target formats. The three
// benchmark functions read the same frame from source() and write to a buffer allocated ahead of
// the loop. The memcpy and SDL cases are declared by macros, while the converter cases are
// registered by the initializer of a constant, during static initialization. Throughput counts
// source bytes throughout, so figures compare directly between targets of different pixel size.
constexpr int W = 640, H = 480;

const std::vector<uint32_t>& source() {
  static const std::vector<uint32_t> frame = [] {
    std::vector<uint32_t> f(W * H);
    // The fixed seed yields the same pixels in each run, and the mask clears the unused top byte.
    std::mt19937 rng(7);
    for (auto& p : f) p = rng() & 0xFFFFFF;
    return f;
  }();
  return frame;
}

void frame_memcpy(benchmark::State& state) {
  std::vector<uint32_t> dst(W * H);
  for (auto _ : state) {
    std::memcpy(dst.data(), source().data(), W * H * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * W * H * 4);
}
BENCHMARK(frame_memcpy);

void frame_convert(benchmark::State& state, RowConverter convert, int bytes) {
  std::vector<unsigned char> dst(static_cast<size_t>(W) * H * bytes);
  for (auto _ : state) {
    const uint32_t* src = source().data();
    // Rows are packed without padding: at 3 bytes a pixel, row 2 starts at byte 2 * 640 * 3 =
    // 3840.
    for (int y = 0; y < H; ++y) convert(src + y * W, dst.data() + static_cast<size_t>(y) * W * bytes, W);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * W * H * 4);
}

void frame_sdl(benchmark::State& state, Uint32 format, int bytes) {
  std::vector<unsigned char> dst(static_cast<size_t>(W) * H * bytes);
  for (auto _ : state) {
    SDL_ConvertPixels(W, H, SDL_PIXELFORMAT_RGB888, source().data(), W * 4, format, dst.data(), W * bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * W * H * 4);
}

// frame_convert/FORMAT runs what the presenter gets; frame_convert/LEVEL_FORMAT each level that
// this processor can run.
const bool registered = [] {
  struct Target {
    const char* name;
    // A pointer to member, so one table entry picks its format's converter out of whichever
    // level's set is being registered.
    RowConverter RowConverterSet::*level;
    RowConverter best;
    int bytes;
  };
  const Target targets[] = {
      {"xrgb32", &RowConverterSet::xrgb32, convert_row_xrgb32, 4},
      {"xbgr32", &RowConverterSet::xbgr32, convert_row_xbgr32, 4},
      {"rgb24", &RowConverterSet::rgb24, convert_row_rgb24, 3},
      {"bgr24", &RowConverterSet::bgr24, convert_row_bgr24, 3},
      {"rgb565", &RowConverterSet::rgb565, convert_row_rgb565, 2},
      {"bgr565", &RowConverterSet::bgr565, convert_row_bgr565, 2},
      {"rgb555", &RowConverterSet::rgb555, convert_row_rgb555, 2},
      {"bgr555", &RowConverterSet::bgr555, convert_row_bgr555, 2},
  };
  for (const Target& t : targets)
    benchmark::RegisterBenchmark((std::string("frame_convert/") + t.name).c_str(), frame_convert, t.best, t.bytes);
  // The baseline set comes by address and cannot be null; a null from a getter leaves that level
  // out.
  for (const RowConverterSet* level :
       {&row_converters_baseline, row_converters_ssse3(), row_converters_avx(), row_converters_avx2()})
    if (level != nullptr)
      for (const Target& t : targets)
        benchmark::RegisterBenchmark((std::string("frame_convert/") + level->name + "_" + t.name).c_str(),
                                     frame_convert, level->*t.level, t.bytes);
  return true;
}();
BENCHMARK_CAPTURE(frame_sdl, xbgr32, SDL_PIXELFORMAT_BGR888, 4);
// SDL names 24-bit formats by byte order in memory but 16-bit ones by bit position from the high
// end, hence the swapped names on these two rows only.
BENCHMARK_CAPTURE(frame_sdl, rgb24, SDL_PIXELFORMAT_BGR24, 3);
BENCHMARK_CAPTURE(frame_sdl, bgr24, SDL_PIXELFORMAT_RGB24, 3);
BENCHMARK_CAPTURE(frame_sdl, rgb565, SDL_PIXELFORMAT_RGB565, 2);
BENCHMARK_CAPTURE(frame_sdl, bgr565, SDL_PIXELFORMAT_BGR565, 2);
BENCHMARK_CAPTURE(frame_sdl, rgb555, SDL_PIXELFORMAT_RGB555, 2);
BENCHMARK_CAPTURE(frame_sdl, bgr555, SDL_PIXELFORMAT_BGR555, 2);
}  // namespace
