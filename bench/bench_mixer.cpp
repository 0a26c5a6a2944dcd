// SPDX-License-Identifier: MIT
// render_block on songs of 4 to 32 channels, one voice mixed on its own, and the floor every
// block pays whatever it holds (clearing its area and the conversion into the ring). Each case
// reports frames per second; the songs also as the CPU share of real time they need.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "music/engine/mixer.h"
#include "music/engine/player.h"
#include "music/engine/song.h"
#include "tests/support/xm_modules.h"

namespace {
using namespace quor::xm;

// Too large for the stack.
Player player;
int16_t block[block_frames * 2];

void load(const std::vector<uint8_t>& bytes) {
  if (song_load_memory(player, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) std::abort();
}

void render_song(benchmark::State& state) {
  const std::vector<uint8_t> bytes = xm_write(song_module(static_cast<int32_t>(state.range(0))));
  load(bytes);
  for (auto _ : state) {
    render_block(player, block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block_frames);
  // Seconds of audio per second of time: above 1 is faster than real time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(block_frames) / mix_rate, benchmark::Counter::kIsIterationInvariantRate);
  song_unload(player);
}
BENCHMARK(render_song)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

// One voice on a long forward loop at a step of 1.37 frames, full gain both sides; the argument
// is the MixLevel: 0 frame by frame, 1 four lanes, 2 AVX2, 4 AVX-512.
void mix_one_voice(benchmark::State& state) {
  const auto level = static_cast<MixLevel>(state.range(0));
  if (mixer_use_level(player, level) != level) {
    state.SkipWithError("this build or processor lacks the level");
    return;
  }
  state.SetLabel(mix_level_name(level));
  std::vector<int16_t> data(1 << 16 | 3);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<int16_t>(k * 2654435761u >> 16);
  XmSample s{};
  s.length = 1 << 16;
  s.loop_type = 1;
  s.loop_length = s.length;
  s.data = data.data();
  data[s.length] = data[0];
  song_start(player);
  XmVoice& v = player.play.voices[0];
  v.sample = &s;
  v.left_target = v.right_target = v.left_current = v.right_current = v.last_left_target = v.last_right_target = 200;
  v.step_whole = 1;
  v.step_fraction = 0x5EB851EB;
  std::vector<float> left(block_frames), right(block_frames);
  for (auto _ : state) {
    mix_voices_apart(player, left.data(), right.data(), block_frames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * block_frames);
  player.play.voices[0] = XmVoice{};
  mixer_use_level(player, MixLevel::widest);
}
BENCHMARK(mix_one_voice)->Arg(0)->Arg(1)->Arg(2)->Arg(4);

// The reference: clearing a block's area and converting it, with no voice playing.
void block_floor(benchmark::State& state) {
  player.volume_divisor.store(16);
  mixer_use_level(player, MixLevel::widest);
  for (auto _ : state) {
    std::memset(player.mix_scratch.left, 0, sizeof player.mix_scratch.left);
    std::memset(player.mix_scratch.right, 0, sizeof player.mix_scratch.right);
    block_output(player, block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block_frames);
}
BENCHMARK(block_floor);
}  // namespace
