#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs quor_bench_convert and prints the table of ratios in docs/performance.md.

Many short repetitions in random order, so that the load of a busy machine falls on every
benchmark alike; each figure is a ratio of medians taken in the same run. CPU time, not wall
time: on a shared machine a benchmark that loses the processor for a while is not slower.

    bench/convert_table.py build/bin/quor_bench_convert [repetitions]
"""
import json
import subprocess
import sys

FORMATS = ["xrgb32", "xbgr32", "rgb24", "bgr24", "rgb565", "bgr565", "rgb555", "bgr555"]
LEVELS = ["sse2", "ssse3", "avx", "avx2"]


def main():
    binary = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "40"
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
         "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    median = {b["run_name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"]
              if b.get("aggregate_name") == "median"}
    memcpy = median["frame_memcpy"]
    levels = [lv for lv in LEVELS if f"frame_convert/{lv}_xrgb32" in median]
    print(f"memcpy of the frame: {memcpy / 1000:.1f} µs (median of {repetitions})")
    print("| converter | × memcpy | SDL_ConvertPixels ÷ ours | "
          + " | ".join(f"{lv} × memcpy" for lv in levels) + " |")
    print("|---|---|---|" + "---|" * len(levels))
    for f in FORMATS:
        ours = median[f"frame_convert/{f}"]
        sdl = median.get(f"frame_sdl/{f}")
        sdl_ratio = f"{sdl / ours:.1f}" if sdl else "—"
        per_level = " | ".join(f"{median[f'frame_convert/{lv}_{f}'] / memcpy:.2f}" for lv in levels)
        print(f"| `convert_row_{f}` | {ours / memcpy:.2f} | {sdl_ratio} | {per_level} |")


if __name__ == "__main__":
    main()
