// SPDX-License-Identifier: MIT
// The whole frame composition with every effect, and the ring's and the mesh's functions on their
// own, each against the memory floor measured in the same run: one fill of the IndexBuffer plus one
// plain palette-lookup pass over the same buffers. Ratios are medians over frames 100..1100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/frame_setup.h"
#include "core/intro.h"
#include "effects/effects.h"

namespace {
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

template <class F>
double seconds(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void memory_floor() {
  floor_fill();
  benchmark::ClobberMemory();
  floor_lookup();
  benchmark::ClobberMemory();
}

// Runs first and then second once per iteration, timed together, with a floor pass between them
// timed on its own: on a shared machine both then see the same load. The floor's writes are undone
// by what follows it (the frame's background fill and resolve), or do not change the work of the
// functions that follow it (blobs and triangles). Reports both medians and their ratio.
template <class F, class G>
void measure(benchmark::State& state, F&& first, G&& second) {
  intro_running();
  std::vector<double> t, floors;
  for (auto _ : state) {
    double s = seconds(first);
    floors.push_back(seconds(memory_floor));
    s += seconds(second);
    state.SetIterationTime(s);
    t.push_back(s);
    benchmark::ClobberMemory();
  }
  const double m = median(t), floor = median(floors);
  state.counters["median_us"] = m * 1e6;
  state.counters["floor_us"] = floor * 1e6;
  state.counters["x_floor"] = m / floor;
}

void nothing() {}

void floor_pass(benchmark::State& state) {
  intro_running();
  for (auto _ : state) memory_floor();
}
BENCHMARK(floor_pass);

void frame_all_effects(benchmark::State& state) { measure(state, intro_frame_compose, intro_frame_finish); }
BENCHMARK(frame_all_effects)->Iterations(1001)->UseManualTime();

// The ring's five functions of a frame; the wave phase is left alone.
void ring_steps(benchmark::State& state) {
  measure(
      state,
      [] {
        cylinder_feed();
        cylinder_shape();
        cylinder_project();
        cylinder_draw_outer();
        cylinder_draw_middle();
      },
      nothing);
}
BENCHMARK(ring_steps)->Iterations(1000)->UseManualTime();

// The mesh with its near stars; the triangles overwrite what the last iteration left.
void mesh_steps(benchmark::State& state) { measure(state, mesh_step, nothing); }
BENCHMARK(mesh_steps)->Iterations(1000)->UseManualTime();
}  // namespace
