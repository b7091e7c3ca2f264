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

// n little-endian 16-bit words, or n packed 12-bit samples, become 3-byte pixels: the low
// three bytes of table[sample] (65536 or 4096 entries) in their order. The pixels are
// written from the last to the first, each with one 4-byte store that ends with it, so
// they may overlay the samples as long as they start at or after them.
using MapWordsToPixelsFn = void (*)(const uint8_t *words, uint8_t *pixels, size_t n, const uint32_t *table);
extern const KernelTable<MapWordsToPixelsFn> kMapWordsToPixels;
using MapPackedToPixelsFn = void (*)(const uint8_t *packed, uint8_t *pixels, size_t n, const uint32_t *table);
extern const KernelTable<MapPackedToPixelsFn> kMapPackedToPixels;

// Words p[0..n) become table[p[i]] (65536 entries), in place.
using MapWordsFn = void (*)(uint16_t *p, size_t n, const uint16_t *table);
extern const KernelTable<MapWordsFn> kMapWords;

// Packed 12-bit samples first..first + n - 1 of a stored row (two in three bytes) become
// table[sample] & 0xFFF (4096 entries), in place; the other samples' bits stay.
using MapPackedFn = void (*)(uint8_t *row, size_t first, size_t n, const uint16_t *table);
extern const KernelTable<MapPackedFn> kMapPacked;

// Lowers *low and raises *high to the smallest and largest field value of n words: the
// field (word >> shift) & mask, read as a two's complement number of the field's width
// when sign (its top bit) is not 0. Nothing changes for n = 0.
using MinMaxWordsFn = void (*)(const uint16_t *words, size_t n, uint32_t shift, uint32_t mask, uint32_t sign,
                               int32_t *low, int32_t *high);
extern const KernelTable<MinMaxWordsFn> kMinMaxWords;

// Words p[0..n) become min((p[i] ^ flip) x percent / 100, 65535) ^ flip for percent up to
// 65536, where the product fits 32 bits (flip 0x8000 for signed samples, else 0).
using MultiplyWordsFn = void (*)(uint16_t *p, size_t n, uint32_t percent, uint32_t flip);
extern const KernelTable<MultiplyWordsFn> kMultiplyWords;

// Words p[0..n) become min(p[i] + constant, 65535) (constant 0..65536).
using AddWordsFn = void (*)(uint16_t *p, size_t n, uint32_t constant);
extern const KernelTable<AddWordsFn> kAddWords;

// A straight line through the field of a 16-bit word, limited and placed back: the field
// x = (word >> inShift) & inMask, read as two's complement when inSign (its top bit) is
// not 0; v = (x x slope + intercept) / 2^fractionBits, truncated toward zero;
// y = min(max(v, low), high); the word becomes ((y & outMask) << outShift) |
// (word & keep). WordLineFits tells the lines the vector paths take exactly: |slope| up
// to 16384, |intercept| up to 2^30, fractionBits up to 15, low..high inside 0..65535 or
// -32768..32767.
struct WordLine {
    uint32_t inShift, inMask, inSign;
    int32_t slope, intercept, low, high;
    uint32_t outShift, outMask, keep;
    uint32_t fractionBits;
};
bool WordLineFits(const WordLine &line);
using LineWordsFn = void (*)(uint16_t *p, size_t n, const WordLine &line);
extern const KernelTable<LineWordsFn> kLineWords;

// True when the line (which must fit) gives table[w] for every word w of 0..65535 on the
// path in force.
bool LineGivesTable(const WordLine &line, const uint16_t *table);
