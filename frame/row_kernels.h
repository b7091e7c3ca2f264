// Row kernels the families share: plain loops over whole rows with vector variants
// chosen at run time (frame/cpu_dispatch.h). Pick once per pass, then call per row.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// row[i] = ~row[i] for n bytes.
using InvertBytesFn = void (*)(uint8_t *row, size_t n);
extern const KernelTable<InvertBytesFn> kInvertBytes;

// row[i] = table[row[i]] for n bytes.
using MapBytesFn = void (*)(uint8_t *row, size_t n, const uint8_t *table);
extern const KernelTable<MapBytesFn> kMapBytes;

// counts[v] += the number of bytes of value v among row[0..n).
using CountBytesFn = void (*)(const uint8_t *row, size_t n, uint32_t *counts);
extern const KernelTable<CountBytesFn> kCountBytes;
