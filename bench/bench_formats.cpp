// SPDX-License-Identifier: MIT
// Render speed by format: blocks of the song-like XM, MOD and S3M modules the writers make, at
// the same channel counts, and of IT check modules, in one run, so that a MOD's, an S3M's or an
// IT's cost per channel reads against an XM's. The
// counter channel_frames is song frames times channels rendered per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <vector>

#include "music/engine/player.h"
#include "tests/support/it_modules.h"
#include "tests/support/mod_modules.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/xm_modules.h"

namespace {
using namespace quor::xm;

void render(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  auto* p = new Player{};
  if (song_load_memory(*p, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) {
    state.SkipWithError(p->error);
    delete p;
    return;
  }
  std::vector<int16_t> out(block_frames * 2);
  uint64_t blocks = 0;
  for (auto _ : state) {
    render_block(*p, out.data());
    benchmark::DoNotOptimize(out.data());
    // The whole song over and over: a pass's end starts it again.
    if (++blocks % 1500 == 0) song_start(*p);
  }
  state.counters["channel_frames"] = benchmark::Counter(
      static_cast<double>(blocks) * block_frames * p->module.channel_count, benchmark::Counter::kIsRate);
  song_unload(*p);
  delete p;
}

void BM_render_xm(benchmark::State& state) { render(state, xm_write(song_module(static_cast<int32_t>(state.range(0))))); }
void BM_render_mod(benchmark::State& state) {
  render(state, mod_write(mod_song_module(static_cast<int32_t>(state.range(0)))));
}
// The S3M song plays one channel more than asked, for the song's commands.
void BM_render_s3m(benchmark::State& state) {
  render(state, s3m_write(s3m_song_module(static_cast<int32_t>(state.range(0)))));
}
// IT: the 4-channel instrument module (every envelope on) and the 8-channel commands module.
void BM_render_it_instruments(benchmark::State& state) { render(state, it_write(it_instrument_module())); }
void BM_render_it_commands(benchmark::State& state) { render(state, it_write(it_effects_module())); }
BENCHMARK(BM_render_xm)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_render_mod)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_render_s3m)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_render_it_instruments);
BENCHMARK(BM_render_it_commands);
}  // namespace
