// Row kernels of the texture effects (fragment, edge effect): plain loops with vector
// variants chosen at run time (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// The inside run of a fragment row, where no displaced column needs stopping at an edge:
// with a(p) = (p x multiplier) >> shift standing for trunc(p x weight) (the caller has
// checked the two agree for every pair sum p of the sample width),
//     out[i] = (a(up[i - reach] + down[i + reach]) + a(down[i - reach] + up[i + reach])) / 2
// for i < n. up and down are the rows d above and below; reach is d x channels samples.
// 8-bit samples take a 16-bit multiplier and shift 16, 16-bit ones a 32-bit multiplier
// and shift 32.
using FragmentRun8Fn = void (*)(const uint8_t *up, const uint8_t *down, uint8_t *out, size_t n, size_t reach,
                                uint32_t multiplier);
using FragmentRun16Fn = void (*)(const uint16_t *up, const uint16_t *down, uint16_t *out, size_t n, size_t reach,
                                 uint32_t multiplier);
extern const KernelTable<FragmentRun8Fn> kFragmentRun8;
extern const KernelTable<FragmentRun16Fn> kFragmentRun16;

// Horizontal smoothing and difference of the samples i < n of a row whose neighbours lie
// `channels` samples before and after: smooth[i] = row[i - channels] + 2 row[i] +
// row[i + channels], diff[i] = row[i - channels] - row[i + channels].
using EdgeRowSums8Fn = void (*)(const uint8_t *row, int32_t *smooth, int32_t *diff, size_t n, size_t channels);
using EdgeRowSums16Fn = void (*)(const uint16_t *row, int32_t *smooth, int32_t *diff, size_t n, size_t channels);
// The 8-bit output samples from the sums of the rows above (0), at (1) and below (2):
// gx = diff0 + 2 diff1 + diff2, gy = smooth0 - smooth2, g = gx^2 + gy^2; type 0 gives
// min(255, floor(sqrt(g x level / 50))), type 1 gives 255 where min(255, floor(sqrt(g)))
// exceeds 101 - level, else 0; a sample of `original` below `compare` gives 0.
using EdgeMagnitude8Fn = void (*)(const int32_t *smooth0, const int32_t *smooth2, const int32_t *diff0,
                                  const int32_t *diff1, const int32_t *diff2, const uint8_t *original, uint8_t *out,
                                  size_t n, uint32_t level, uint32_t compare, uint32_t type);
extern const KernelTable<EdgeRowSums8Fn> kEdgeRowSums8;
extern const KernelTable<EdgeRowSums16Fn> kEdgeRowSums16;
extern const KernelTable<EdgeMagnitude8Fn> kEdgeMagnitude8;
