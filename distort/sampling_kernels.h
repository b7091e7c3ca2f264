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
