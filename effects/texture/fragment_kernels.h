// Row kernels of the fragment effect: plain loops with vector variants chosen at run time
// (frame/cpu_dispatch.h).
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
