// Statistics of one channel over a range of sample values, computed from the histogram.
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {


// Histogram layout of the bitmap: the number of bins (0 for a bit range that the data
// cannot hold), the significant bits and whether they are deep grey data.
uint32_t GetStatisticsBitRange(const BitmapDescriptor *bitmap, int32_t *lowBit, int32_t *highBit,
                               bool *deep) {
    const int32_t bpp = bitmap->bitsPerPixel;
    *deep = false;
    if (bpp == 48 || bpp == 64) {
        *lowBit = 0;
        *highBit = 15;
        return 65536;
    }
    if ((bpp == 12 || bpp == 16) && bitmap->colorOrder == BITMAP_ORDER_GRAY) {
        *deep = true;
        *lowBit = bitmap->lowBit == -1 ? 0 : bitmap->lowBit;
        *highBit = bitmap->highBit == -1 ? bpp - 1 : bitmap->highBit;
        // In 64 bits: extreme descriptor fields must be refused, not wrap.
        const int64_t bits = int64_t{*highBit} - *lowBit + 1;
        if (*lowBit < 0 || bits < 1 || bits > bpp) return 0;
        return 1u << bits;
    }
    *lowBit = 0;
    *highBit = 7;
    return 256;
}

// The full-scale value a bin of `bits` significant bits stands for: the bin number
// repeated to fill `scale` bits.
uint32_t Replicate(uint32_t n, uint32_t bits, uint32_t scale) {
    const uint32_t q = scale / bits, r = scale % bits;
    uint32_t v = 0;
    for (uint32_t i = 0; i < q; ++i) v = (v << bits) | n;
    return r ? (v << r) | (n >> (bits - r)) : v;
}

// Range statistics over bins first..last (inside the histogram) with value(v) the sample
// value of bin v. Writes everything but the size.
template <typename Value>
void ComputeStatistics(const uint32_t *histogram, uint32_t bins, uint32_t first, uint32_t last,
                       BitmapStatistics *statistics, Value value) {
    uint64_t count = 0, total = 0;
    for (uint32_t v = 0; v < bins; ++v) total += histogram[v];
    if (first <= last)
        for (uint32_t v = first; v <= last; ++v) count += histogram[v];
    statistics->count = static_cast<uint32_t>(count);
    statistics->total = static_cast<uint32_t>(total);
    if (count == 0) {
        statistics->deviation = statistics->mean = statistics->percent = 0.0;
        statistics->median = statistics->highest = statistics->lowest = 0;
        return;
    }
    statistics->percent = static_cast<double>(count) * 100.0 / static_cast<double>(total);

    // A single sample is its own median.
    const uint64_t half = std::max<uint64_t>(count >> 1, 1);
    uint64_t running = 0;
    double sum = 0.0;
    bool highFound = false, lowFound = false;
    for (uint32_t v = first, down = last; v <= last; ++v, --down) {
        if (!highFound && histogram[down]) {
            highFound = true;
            statistics->highest = value(down);
        }
        if (!lowFound && histogram[v]) {
            lowFound = true;
            statistics->lowest = value(v);
        }
        sum += static_cast<double>(histogram[v]) * value(v);
        if (running < half) {
            statistics->median = value(v);
            running += histogram[v];
        }
    }
    const double mean = sum * (1.0 / static_cast<double>(count));
    double squares = 0.0;
    for (uint32_t v = first; v <= last; ++v) {
        const double d = static_cast<double>(value(v)) - mean;
        squares += static_cast<double>(histogram[v]) * d * d;
    }
    statistics->mean = mean;
    statistics->deviation = std::sqrt((1.0 / static_cast<double>(count)) * squares);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_GetBitmapStatisticsInfo(BitmapDescriptor *bitmap, BitmapStatistics *statistics,
                                                   ChannelSelector channel, uint32_t low, uint32_t high) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    if (!statistics || high < low || static_cast<uint32_t>(channel) > 3) return RES_INVALID_PARAMETER;

    int32_t lowBit = 0, highBit = 0;
    bool deep = false;
    uint32_t bins = GetStatisticsBitRange(bitmap, &lowBit, &highBit, &deep);
    if (bins == 0) return RES_INVALID_PARAMETER;
    const bool lut = deep && IsGrayLUTInForce(bitmap);
    // A fold through the grey table needs 256 bins; the histogram holds stored values only
    // when its count equals the table's length (else it comes back already folded).
    const uint32_t histogramBins = lut ? std::max(bins, 256u) : bins;
    KernelBuffer<uint32_t> buffer(
        static_cast<uint32_t *>(AllocMemory(sizeof(uint32_t) * histogramBins)));
    if (!buffer) return RES_NO_MEMORY;
    uint32_t *histogram = buffer.get();
    std::memset(histogram, 0, sizeof(uint32_t) * histogramBins);

    int32_t answer = PX_GetBitmapHistogram(bitmap, histogram, histogramBins, static_cast<uint32_t>(channel));
    if (answer != 1) return answer;
    if (lut) {
        if (bitmap->grayLUTEntries == histogramBins) {
            uint32_t folded = 0;
            answer = FoldHistogramThroughPalette(bitmap, histogram, histogramBins, &folded, channel);
            if (answer != 1) return answer;
        }
        bins = 256;
        lowBit = 0;
        highBit = 7;
    }
    if (bitmap->flags & BITMAP_FLAG_SIGNED) std::rotate(histogram, histogram + bins / 2, histogram + bins);

    if (!deep) {
        // The range ends at the last bin.
        const uint32_t last = std::min(high, bins - 1);
        ComputeStatistics(histogram, bins, low, last, statistics, [](uint32_t v) { return v; });
        return 1;
    }

    const uint32_t scale = bitmap->bitsPerPixel == 12 ? 12 : 16;
    const uint32_t bits = static_cast<uint32_t>(highBit - lowBit + 1);
    const uint32_t shift = scale - bits;
    const uint32_t first = low >> shift;
    const uint32_t last = std::min(high >> shift, bins - 1);
    ComputeStatistics(histogram, bins, first, last, statistics,
                      [bits, scale](uint32_t v) { return Replicate(v, bits, scale); });
    if ((bitmap->flags & BITMAP_FLAG_SIGNED) && !lut && statistics->count != 0) {
        const uint32_t offset = Replicate(bins / 2, bits, scale);
        statistics->highest -= offset;
        statistics->lowest -= offset;
        statistics->median -= offset;
        statistics->mean -= offset;
    }
    return 1;
}
