// Each row converter over a whole frame, against memcpy of the frame and SDL_ConvertPixels
// to the same target format. frame_convert runs the converters that the presenter gets (the best
// level this processor has); frame_convert/baseline_* runs the level that every x86-64 processor has.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/convert_levels.h"
#include "display/display.h"

namespace {
constexpr int W = 640, H = 480;

const std::vector<uint32_t>& source() {
  static const std::vector<uint32_t> frame = [] {
    std::vector<uint32_t> f(W * H);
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

BENCHMARK_CAPTURE(frame_convert, xrgb32, convert_row_xrgb32, 4);
BENCHMARK_CAPTURE(frame_convert, xbgr32, convert_row_xbgr32, 4);
BENCHMARK_CAPTURE(frame_convert, rgb24, convert_row_rgb24, 3);
BENCHMARK_CAPTURE(frame_convert, bgr24, convert_row_bgr24, 3);
BENCHMARK_CAPTURE(frame_convert, rgb565, convert_row_rgb565, 2);
BENCHMARK_CAPTURE(frame_convert, bgr565, convert_row_bgr565, 2);
BENCHMARK_CAPTURE(frame_convert, rgb555, convert_row_rgb555, 2);
BENCHMARK_CAPTURE(frame_convert, bgr555, convert_row_bgr555, 2);
BENCHMARK_CAPTURE(frame_convert, baseline_xrgb32, row_converters_baseline.xrgb32, 4);
BENCHMARK_CAPTURE(frame_convert, baseline_xbgr32, row_converters_baseline.xbgr32, 4);
BENCHMARK_CAPTURE(frame_convert, baseline_rgb24, row_converters_baseline.rgb24, 3);
BENCHMARK_CAPTURE(frame_convert, baseline_bgr24, row_converters_baseline.bgr24, 3);
BENCHMARK_CAPTURE(frame_convert, baseline_rgb565, row_converters_baseline.rgb565, 2);
BENCHMARK_CAPTURE(frame_convert, baseline_bgr565, row_converters_baseline.bgr565, 2);
BENCHMARK_CAPTURE(frame_convert, baseline_rgb555, row_converters_baseline.rgb555, 2);
BENCHMARK_CAPTURE(frame_convert, baseline_bgr555, row_converters_baseline.bgr555, 2);
BENCHMARK_CAPTURE(frame_sdl, xbgr32, SDL_PIXELFORMAT_BGR888, 4);
BENCHMARK_CAPTURE(frame_sdl, rgb24, SDL_PIXELFORMAT_BGR24, 3);
BENCHMARK_CAPTURE(frame_sdl, bgr24, SDL_PIXELFORMAT_RGB24, 3);
BENCHMARK_CAPTURE(frame_sdl, rgb565, SDL_PIXELFORMAT_RGB565, 2);
BENCHMARK_CAPTURE(frame_sdl, bgr565, SDL_PIXELFORMAT_BGR565, 2);
BENCHMARK_CAPTURE(frame_sdl, rgb555, SDL_PIXELFORMAT_RGB555, 2);
BENCHMARK_CAPTURE(frame_sdl, bgr555, SDL_PIXELFORMAT_BGR555, 2);
}  // namespace
