// Grey levels of colour rows, (2R + 5G + B + 4) / 8 at 8 bits, with vector variants
// (platform/core/cpu_dispatch.h). Weights are given per byte of the stored pixel, so one
// kernel serves every colour order: 2 for red, 5 for green, 1 for blue, 0 for the unused
// byte of 32-bit pixels.
#pragma once

#include "platform/core/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

namespace pxcore {

// grey[i] = (w[0] p[0] + w[1] p[1] + w[2] p[2] (+ w[3] p[3]) + 4) >> 3 for pixel p = source
// + i x 3 (x 4). The weights sum to 8. grey may be source itself or start before it:
// each step stores its levels only after loading its pixels, and levels never overtake
// unread pixels.
using GreyRowFn = void (*)(const uint8_t *source, uint8_t *grey, size_t pixels, const uint8_t *weights);
extern const KernelTable<GreyRowFn> kGreyFromColour24;
extern const KernelTable<GreyRowFn> kGreyFromColour32;

// The weights of a colour order (BITMAP_ORDER_...) for 3 or 4 samples a pixel.
void GreyWeights(int32_t colorOrder, bool four, uint8_t weights[4]);

}  // namespace pxcore
