// SPDX-License-Identifier: MIT
// The row converters of each instruction-set level. The public converters in display.h run the
// best level the processor has; tests run every level it has, so each one is checked.
#pragma once
#include "display/display.h"

struct RowConverterSet {
  const char* name;
  RowConverter xrgb32, xbgr32, rgb24, bgr24, rgb565, bgr565, rgb555, bgr555;
};

// Runs on every processor of the target: SSE2 on x86-64, plain C++ elsewhere.
extern const RowConverterSet row_converters_baseline;

// The level for processors with SSSE3 (byte shuffles for the 24-bit and red-low 32-bit layouts),
// or null when this build or this processor has none.
const RowConverterSet* row_converters_ssse3();

// The level for processors with AVX (VEX-encoded SSE, the byte shuffles and SSE4.1's unsigned pack), or null when
// this build or this processor has none.
const RowConverterSet* row_converters_avx();

// The level for processors with AVX2 (eight pixels per register where the blocks allow), or null.
const RowConverterSet* row_converters_avx2();

// The level for WebAssembly built with SIMD128 (16 pixels a block for every layout), or null in
// any other build.
const RowConverterSet* row_converters_simd128();
