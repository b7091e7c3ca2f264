// Row kernels of the rank filters: plain loops over whole rows with vector variants
// chosen at run time (frame/cpu_dispatch.h). Pick once per pass, then call per row.
// Samples are 8-bit (…8) or 16-bit (…16), channels interleaved.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// to[i] = max (min) of a[i] and b[i] for n samples; `to` may be a or b.
using PickRows8Fn = void (*)(uint8_t *to, const uint8_t *a, const uint8_t *b, size_t n);
using PickRows16Fn = void (*)(uint16_t *to, const uint16_t *a, const uint16_t *b, size_t n);
extern const KernelTable<PickRows8Fn> kMaxRows8, kMinRows8;
extern const KernelTable<PickRows16Fn> kMaxRows16, kMinRows16;

// prefix[i] = max (min) of prefix[i] and row[i], then to[i] = max (min) of prefix[i] and
// suffix[i], for n samples in one pass.
using FoldRows8Fn = void (*)(uint8_t *to, uint8_t *prefix, const uint8_t *row, const uint8_t *suffix, size_t n);
using FoldRows16Fn = void (*)(uint16_t *to, uint16_t *prefix, const uint16_t *row, const uint16_t *suffix,
                              size_t n);
extern const KernelTable<FoldRows8Fn> kMaxFoldRows8, kMinFoldRows8;
extern const KernelTable<FoldRows16Fn> kMaxFoldRows16, kMinFoldRows16;

// Extremes along one row (van Herk / Gil-Werman): out[k] for the width x ch samples of
// the output is the maximum (minimum) of padded[k], padded[k + ch], ..., padded[k + (n - 1)
// x ch]; padded holds width + n - 1 pixels of ch samples. g and h are work of that length.
using VanHerkRow8Fn = void (*)(const uint8_t *padded, uint8_t *g, uint8_t *h, uint8_t *out, size_t width,
                               size_t n, size_t ch);
using VanHerkRow16Fn = void (*)(const uint16_t *padded, uint16_t *g, uint16_t *h, uint16_t *out,
                                size_t width, size_t n, size_t ch);
extern const KernelTable<VanHerkRow8Fn> kMaxAlongRow8, kMinAlongRow8;
extern const KernelTable<VanHerkRow16Fn> kMaxAlongRow16, kMinAlongRow16;

// Medians of the 3 x 3 (5 x 5) windows of one output row: rows[r] (r < 3, or 5) hold
// width + 2 (+ 4) padded pixels of ch samples; out receives width x ch samples. work
// holds 3 x (width + 2) x ch samples (unused by the 5 x 5 kernel).
using MedianRow8Fn = void (*)(const uint8_t *const *rows, uint8_t *work, uint8_t *out, size_t width, size_t ch);
using MedianRow16Fn = void (*)(const uint16_t *const *rows, uint16_t *work, uint16_t *out, size_t width,
                               size_t ch);
extern const KernelTable<MedianRow8Fn> kMedian3Row8, kMedian5Row8;
extern const KernelTable<MedianRow16Fn> kMedian3Row16, kMedian5Row16;

// One output row of a median over column histograms, for one channel. counts holds, per
// column of the span (column spanFirst first), 256 fine counts and then 16 coarse ones
// (by high nibble) of that column's window rows. The window along the row covers columns
// x - before .. x + after, clamped to 0 .. width - 1 (repeated columns counted again).
// out[x x stride] receives the sample of rank `rank` (from 0) for x in left .. right - 1.
// dim is the window side: up to 255 the window counts fit 16 bits.
constexpr size_t kColumnCounts = 256 + 16;
struct HistogramMedianRow {
    const uint16_t *counts;
    int64_t spanFirst;
    int64_t before, after, width;
    int64_t left, right;
    uint32_t rank;
    uint32_t dim;
    uint8_t *out;
    size_t stride;
};
using HistogramMedianRowFn = void (*)(const HistogramMedianRow &row);
extern const KernelTable<HistogramMedianRowFn> kHistogramMedianRow;
