// SPDX-License-Identifier: MIT
// What quor-xm play's screen costs: one picture of the 32-channel test song (composed from the
// position record and the patterns, then painted as the bytes that change), at a wide terminal
// and a large one, the song moving on a block between pictures so that the rows scroll as they
// do while it plays. The reference in the same run is a block of the same song, which the player
// renders 43 times a second anyway. Counters: the share of one core the screen takes at its
// 30 pictures a second, and a picture's CPU time over a block's (x_block).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "quor-xm.h"
#include "tests/support/xm_modules.h"
#include "tools/xm_screen.h"

namespace {
constexpr double pictures_per_second = 30;

int16_t pcm[QXM_BLOCK * 2];

// A player of its own with the song loaded.
qxm_player* load_song32() {
  static const std::vector<uint8_t> bytes = xm_write(song_module(32));
  qxm_player* player = qxm_create(nullptr);
  if (player == nullptr || qxm_load_memory(player, bytes.data(), bytes.size()) != 0) std::abort();
  return player;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds per block of the loaded song, over a second of song.
double block_seconds(qxm_player* player) {
  const auto t = std::chrono::steady_clock::now();
  for (int32_t k = 0; k < 43; ++k) qxm_render(player, pcm, QXM_BLOCK);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count() / 43;
}

void screen_picture(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  qxm_player* player = load_song32();
  ScreenSong facts;
  facts.player = player;
  facts.title = "song 32";
  facts.file = "song32.xm";
  facts.duration_ms = 16000;
  facts.channels = 32;
  facts.song_length = 5;
  ScreenNow now;
  now.have_position = true;
  ScreenGrid grid;
  ScreenPainter painter;
  std::string bytes;
  size_t sent = 0;
  double cpu = 0;  // seconds of this thread's time in the pictures
  for (auto _ : state) {
    state.PauseTiming();
    // The next block: the position record it leaves, its levels.
    qxm_render(player, pcm, QXM_BLOCK);
    now.position.size = sizeof now.position;
    qxm_get_position(player, &now.position);
    now.levels = now.position.levels;
    state.ResumeTiming();
    const double t0 = thread_seconds();
    screen_compose(facts, now, width, height, grid);
    bytes.clear();
    painter.paint(grid, bytes);
    cpu += thread_seconds() - t0;
    sent += bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  const double picture = cpu / static_cast<double>(state.iterations());
  const double block = block_seconds(player);
  state.counters["bytes_per_picture"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
  // A picture's CPU time 30 times a second: the share of one core, in per cent.
  state.counters["core_percent"] = picture * pictures_per_second * 100;
  state.counters["x_block"] = picture / block;
  qxm_destroy(player);
}
BENCHMARK(screen_picture)->Args({150, 40})->Args({250, 70});

// The reference: a block of the same song.
void render_block_song32(benchmark::State& state) {
  qxm_player* player = load_song32();
  for (auto _ : state) {
    qxm_render(player, pcm, QXM_BLOCK);
    benchmark::ClobberMemory();
  }
  qxm_destroy(player);
}
BENCHMARK(render_block_song32);
}  // namespace
