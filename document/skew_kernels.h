// Row kernels of the skew search (frame/cpu_dispatch.h): pick once per search.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// The sum of a[j] x b[j] over n bytes, exact in 64 bits.
using SkewProductSumFn = uint64_t (*)(const uint8_t *a, const uint8_t *b, size_t n);
extern const KernelTable<SkewProductSumFn> kSkewProductSum;

// The set bits of (a[i] ^ flip) & (b[i] ^ flip) over n bytes.
using SkewCommonBitsFn = uint64_t (*)(const uint8_t *a, const uint8_t *b, size_t n, uint8_t flip);
extern const KernelTable<SkewCommonBitsFn> kSkewCommonBits;
