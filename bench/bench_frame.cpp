// SPDX-License-Identifier: MIT
// The frame's functions one by one and the whole composition, against the memory floor of a
// frame: one fill of the IndexBuffer plus one plain palette lookup from it into the FrameBuffer.
// After the usual table, a second table gives every benchmark as a ratio to the floor measured in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/frame_setup.h"
#include "core/intro.h"
#include "core/wipe.h"
#include "effects/effects.h"

namespace {
template <typename Step>
void run(benchmark::State& state, Step step) {
  intro_running();
  for (auto _ : state) {
    step();
    benchmark::ClobberMemory();
  }
}

void floor(benchmark::State& s) {
  run(s, [] {
    floor_fill();
    floor_lookup();
  });
}
void floor_fill_only(benchmark::State& s) { run(s, floor_fill); }
void floor_lookup_only(benchmark::State& s) { run(s, floor_lookup); }
void resolve(benchmark::State& s) { run(s, index_resolve); }
void fill(benchmark::State& s) { run(s, background_fill); }
void waves_band(benchmark::State& s) { run(s, background_waves_draw); }
void border(benchmark::State& s) { run(s, border_waves_draw); }
// The sprites pile up over the iterations; the resolve reads any index safely.
void stars_far(benchmark::State& s) { run(s, stars_draw_far); }
void stars_near(benchmark::State& s) { run(s, stars_draw_near); }
void stars_motion(benchmark::State& s) { run(s, stars_move); }
void wipe_frame1(benchmark::State& s) {
  run(s, [] {
    wipe = {640, 320};
    disc_wipe_step();
  });
}
// One iteration of the frame loop without the display: composition and the end of the frame.
void frame(benchmark::State& s) {
  run(s, [] {
    intro_frame_compose();
    intro_frame_finish();
  });
}
// The same with the first frame's 64 discs.
void frame1(benchmark::State& s) {
  run(s, [] {
    wipe = {640, 320};
    intro_frame_compose();
    intro_frame_finish();
  });
}

BENCHMARK(floor);
BENCHMARK(floor_fill_only);
BENCHMARK(floor_lookup_only);
BENCHMARK(resolve);
BENCHMARK(fill);
BENCHMARK(waves_band);
BENCHMARK(border);
BENCHMARK(stars_far);
BENCHMARK(stars_near);
BENCHMARK(stars_motion);
BENCHMARK(wipe_frame1);
BENCHMARK(frame);
BENCHMARK(frame1);

// Collects each benchmark's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // One figure per benchmark: the median when there are repetitions, else the single run.
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.repetitions <= 1 && r.iterations > 0)
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.times;
  if (t.count("floor") == 0 || t.count("floor_lookup_only") == 0) return 0;
  std::printf("\n%-20s %10s %12s\n", "step", "x floor", "x lookup");
  for (const auto& [name, time] : t)
    std::printf("%-20s %10.3f %12.3f\n", name.c_str(), time / t.at("floor"), time / t.at("floor_lookup_only"));
  return 0;
}
