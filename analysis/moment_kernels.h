// Row kernels of the object moments (frame/cpu_dispatch.h): pick once per pass.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstdint>

// Exact weighted sums over a run of pixels: w, w d and (with squares) w d^2, where d is the
// pixel's column less a fixed origin.
struct MomentSums {
    __int128 w = 0, wd = 0, wdd = 0;
};

// Adds `count` samples from `samples` to the sums, the first at d = `first`.
using MomentSums8Fn = void (*)(const uint8_t *samples, int64_t count, int64_t first, MomentSums *sums);
using MomentSums16Fn = void (*)(const uint16_t *samples, int64_t count, int64_t first, MomentSums *sums);
// w and w d only.
extern const KernelTable<MomentSums8Fn> kFirstMomentSums8;
extern const KernelTable<MomentSums16Fn> kFirstMomentSums16;
// w, w d and w d^2.
extern const KernelTable<MomentSums8Fn> kSecondMomentSums8;
extern const KernelTable<MomentSums16Fn> kSecondMomentSums16;
