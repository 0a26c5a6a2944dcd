// SPDX-License-Identifier: MIT
// How long an exact seek takes: right after the song is loaded (no seek points yet: the pass
// measure walks from the start to the target as the library's seek does, taking them on the way)
// and once points exist, on the built-in song, the 32-channel test song, the hour-long test module
// and the busy hour modules of 8 and 32 channels. The reference, measured in the same run,
// is the plain way to the same exact state: rendering every block from the start. Times are per
// seek, in milliseconds; the counters say how many times faster than that render a seek is, the
// worst seek seen, and the memory the points take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "music/engine/player.h"
#include "music/engine/seek.h"
#include "music/engine/song.h"
#include "tests/support/xm_modules.h"

namespace {
using namespace quor::xm;
using Clock = std::chrono::steady_clock;
constexpr uint64_t hour_frames = uint64_t{3600} * mix_rate;

struct Song {
  std::string name;
  std::vector<uint8_t> bytes;
};

const std::vector<Song>& songs() {
  static const std::vector<Song> all = [] {
    std::vector<Song> s;
    s.push_back({"built-in", std::vector<uint8_t>(song_xm, song_xm + song_xm_size)});
    s.push_back({"song32", xm_write(song_module(32))});
    for (const PassModule& p : pass_modules())
      if (p.name == "pass_hour") s.push_back({"hour", xm_write(p.module)});
    s.push_back({"busy8", xm_write(busy_hour_module(8))});
    s.push_back({"busy32", xm_write(busy_hour_module(32))});
    return s;
  }();
  return all;
}

// Too large for the stack.
Player player;
int16_t block_out[block_frames * 2];

void load(const Song& s) {
  if (song_load_memory(player, s.bytes.data(), static_cast<uint32_t>(s.bytes.size())) == 0) std::abort();
}

// One pass in blocks. The hour-long module's pass runs past the hour the timing stops at; its
// full length is known.
uint64_t pass_blocks(const Song& s) {
  if (s.name == "hour") return (uint64_t{7} * 256 * 31 * 3445 + block_frames - 1) / block_frames;
  bool capped = false;
  return (song_pass_frames(player, hour_frames, &capped) + block_frames - 1) / block_frames;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The reference: the render from the start up to the block.
double render_seconds(uint64_t block) {
  song_start(player);
  const Clock::time_point t = Clock::now();
  for (uint64_t b = 0; b < block; ++b) render_block(player, block_out);
  return seconds_since(t);
}

// A seek right after loading, to a point of the pass given in thousandths (1000 and more: past
// its end).
void seek_after_load(benchmark::State& state) {
  const Song& s = songs()[static_cast<size_t>(state.range(0))];
  load(s);
  const uint64_t pass = pass_blocks(s);
  const uint64_t target = std::min(pass * static_cast<uint64_t>(state.range(1)) / 1000, 2 * pass - 1);
  const double reference = render_seconds(target);
  double total = 0, worst = 0;
  for (auto _ : state) {
    load(s);
    const Clock::time_point t = Clock::now();
    // What qxm_seek does first: the pass measured as far as the target needs.
    song_pass_walk(player, hour_frames, target + 1);
    song_seek(player, target);
    const double took = seconds_since(t);
    state.SetIterationTime(took);
    total += took;
    worst = std::max(worst, took);
  }
  state.SetLabel(s.name + ", block " + std::to_string(target) + " of a " + std::to_string(pass) + "-block pass");
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["render_ms"] = reference * 1000;
  state.counters["x_render"] = reference / mean;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["points_kib"] = static_cast<double>(seek_facts(player).bytes) / 1024;
  song_unload(player);
}

// Seeks to blocks spread over one and a half passes once the points are there: each costs the
// dry run from the nearest point, at most spacing - 1 blocks.
void seek_with_points(benchmark::State& state) {
  const Song& s = songs()[static_cast<size_t>(state.range(0))];
  load(s);
  const uint64_t pass = pass_blocks(s);
  const uint64_t end = pass + pass / 2;
  song_seek(player, end);
  uint32_t noise = 12345;
  double total = 0, worst = 0, reference_total = 0;
  std::vector<uint64_t> targets;
  for (int32_t k = 0; k < 64; ++k) {
    noise = noise * 1103515245u + 12345u;
    targets.push_back(noise % end);
  }
  size_t next = 0;
  for (auto _ : state) {
    const uint64_t target = targets[next++ % targets.size()];
    const Clock::time_point t = Clock::now();
    song_seek(player, target);
    const double took = seconds_since(t);
    state.SetIterationTime(took);
    total += took;
    worst = std::max(worst, took);
  }
  // The reference for the mean target.
  for (uint64_t t : targets) reference_total += static_cast<double>(t);
  const auto mean_target = static_cast<uint64_t>(reference_total / static_cast<double>(targets.size()));
  const double reference = render_seconds(mean_target);
  const double mean = total / static_cast<double>(state.iterations());
  const SeekFacts f = seek_facts(player);
  state.SetLabel(s.name + ", " + std::to_string(f.points) + " points " + std::to_string(f.spacing) + " blocks apart");
  state.counters["render_ms"] = reference * 1000;
  state.counters["x_render"] = reference / mean;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["points_kib"] = static_cast<double>(f.bytes) / 1024;
  song_unload(player);
}

void songs_and_places(benchmark::internal::Benchmark* b) {
  for (int64_t song = 0; song < 5; ++song)
    for (int64_t place : {500, 999, 1500}) b->Args({song, place});
}
BENCHMARK(seek_after_load)->Apply(songs_and_places)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(seek_with_points)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);
}  // namespace
