// The bilinear sampler over a list of points, with vector variants chosen at run time
// (frame/cpu_dispatch.h): for warps that find their source points a block at a time.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// Blue-green-red 8-bit samples of n points of the interior (0 <= x < width - 1 and
// 0 <= y < rowCount - 1 of the rows they are taken from), each as SampleBilinearPixel
// takes it: point k at column x[k] and row coordinate y[k] goes to out + 3 at[k]. A row is
// read up to two bytes past the pixel after a neighbour (within the 4 bytes per channel of
// slack the row buffers carry).
using BilinearPointsBgr8Fn = void (*)(const void *const *rows, const double *x, const double *y, const int32_t *at,
                                      size_t n, uint8_t *out);
extern const KernelTable<BilinearPointsBgr8Fn> kBilinearPointsBgr8;

// The wave family's integer bilinear blend of n 8-bit blue-green-red points: point k
// weighs the pixels at top[k] and top[k] + 3 by weights[k][0] and [1], those at bottom[k]
// and bottom[k] + 3 by [2] and [3] (weights summing to at most 10000), divides each
// channel's sum by `divisor` (at least 1) and stores it, at most 255, at out + 3 at[k], as
// BlendWeightedPixel does. Eight bytes are read at top[k] and bottom[k], up to two past
// the right pixel (within the slack the row buffers carry).
using WeightedPointsBgr8Fn = void (*)(const uint8_t *const *top, const uint8_t *const *bottom,
                                      const uint32_t *const *weights, const int32_t *at, size_t n, uint32_t divisor,
                                      uint8_t *out);
extern const KernelTable<WeightedPointsBgr8Fn> kWeightedPointsBgr8;
