// Row kernels of the combine engine's unmodified 8-bit operations, with vector variants
// chosen at run time (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// Operation codes of the flag word's operation field.
constexpr uint32_t kCombineAnd = 0x000, kCombineOr = 0x100, kCombineXor = 0x200, kCombineAdd = 0x300,
                   kCombineDstMinusSrc = 0x400, kCombineSrcMinusDst = 0x500, kCombineMultiply = 0x600,
                   kCombineDstDivSrc = 0x700, kCombineSrcDivDst = 0x800, kCombineAverage = 0x900,
                   kCombineMin = 0xA00, kCombineMax = 0xB00, kCombineAbsDiff = 0xC00;

// o[i] = operation(d[i], s[i]) for i < n: AND, OR, XOR, saturated add, saturated
// differences, D x S / 255, (D + S) / 2, min, max and absolute difference, all rounded
// down. o may be d (the work is in place then); s must not overlap o otherwise. Answers
// false, writing nothing, for the other operations.
using CombineRow8Fn = bool (*)(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation);
extern const KernelTable<CombineRow8Fn> kCombineRow8;

// The same for 16-bit samples (maximum 65535), every operation 0x000..0xC00: the two
// divisions give 65535 for a zero divisor, else min(dividend x 65535 / divisor, 65535).
using CombineRow16Fn = bool (*)(const uint16_t *d, const uint16_t *s, uint16_t *o, size_t n, uint32_t operation);
extern const KernelTable<CombineRow16Fn> kCombineRow16;
