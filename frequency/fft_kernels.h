// Butterfly kernel of the fast transform, with vector variants chosen at run time
// (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>

namespace pxfreq {

// Signals transformed side by side: value i of signal l is at [i * kLanes + l].
constexpr size_t kLanes = 8;

// Radix-2 transform of kLanes signals of length n (a power of two, at least 2) held in
// bit-reversed order in re and im, with the tables cosT, sinT of n entries: forward
// w = cos - i sin, inverse cos + i sin, no scaling. Every path gives the same bytes.
using LaneButterfliesFn = void (*)(double *re, double *im, size_t n, const double *cosT, const double *sinT,
                                   bool inverse);
extern const KernelTable<LaneButterfliesFn> kLaneButterflies;

}  // namespace pxfreq
