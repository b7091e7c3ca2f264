// Row kernels of the medical family on stored 12- and 16-bit grey rows, with vector
// variants where they pay (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// n little-endian 16-bit words become the bytes table[word] (65536 entries). The bytes
// may overlay the words as long as they start at or before them.
using MapWordsToBytesFn = void (*)(const uint8_t *words, uint8_t *bytes, size_t n, const uint8_t *table);
extern const KernelTable<MapWordsToBytesFn> kMapWordsToBytes;

// n packed 12-bit samples (two in three bytes) become the bytes table[sample] (4096
// entries); the same overlay rule.
using MapPackedToBytesFn = void (*)(const uint8_t *packed, uint8_t *bytes, size_t n, const uint8_t *table);
extern const KernelTable<MapPackedToBytesFn> kMapPackedToBytes;
