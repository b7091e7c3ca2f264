// Packing 32-bit colour rows into 24-bit ones and back, with vector variants
// (platform/core/cpu_dispatch.h).
#pragma once

#include "platform/core/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

namespace pxcore {

// target[3 i + k] = source[4 i + at[k]] for k = 0, 1, 2 and i < n (at[k] in 0..3). target may
// be source itself: each step stores its bytes only after loading its pixels.
using PackRow32To24Fn = void (*)(const uint8_t *source, uint8_t *target, size_t n, const uint8_t *at);
extern const KernelTable<PackRow32To24Fn> kPackRow32To24;

// target[4 i + at[k]] = source[3 i + k] for k = 0, 1, 2, the fourth byte of each target
// pixel 0 (at[k] distinct in 0..3). target may be source itself: the pixels are taken from
// the last to the first, and each step loads its pixels before it stores them.
using UnpackRow24To32Fn = void (*)(const uint8_t *source, uint8_t *target, size_t n, const uint8_t *at);
extern const KernelTable<UnpackRow24To32Fn> kUnpackRow24To32;

}  // namespace pxcore
