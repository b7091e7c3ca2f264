// Glow filter: each sample becomes the mean absolute difference between it and the rest
// of its square window, times an amount; results not above a level go black. A window
// histogram per channel slides along the row, with the counts and sums of the samples
// below and above the current centre value kept up to date.
#include "effects/light/light.h"
#include "filters/rank_blur.h"

#include <cstring>

namespace {

// Largest side whose window size less one stays in 32 bits.
constexpr uint32_t kGlowMaxDim = 65535;
// Windows up to this side sum their differences directly.
constexpr uint32_t kGlowDirectDim = 6;

// Window of one channel: a histogram of the sample levels with counts and sums per block
// of 16 levels (and, for 16-bit samples, per block of 256), so that the samples between
// two centre values move from one side to the other by whole blocks; and the statistics
// against the centre value: counts and sums strictly below and above it.
template <typename T>
struct GlowWindow {
    static constexpr bool kDeep = sizeof(T) == 2;
    static constexpr uint32_t kLevels = kDeep ? 65536 : 256;
    static constexpr size_t kEntries = kLevels + 2 * (kLevels / 16) + (kDeep ? 2 * 256 : 0);
    uint64_t *counts = nullptr;  // kEntries: level counts, then fine counts and sums, then coarse
    uint64_t *fineCount = nullptr, *fineSum = nullptr, *coarseCount = nullptr, *coarseSum = nullptr;
    uint32_t centre = 0;
    uint64_t countBelow = 0, sumBelow = 0, countAbove = 0, sumAbove = 0;

    void Attach(uint64_t *block) {
        counts = block;
        fineCount = counts + kLevels;
        fineSum = fineCount + kLevels / 16;
        if constexpr (kDeep) {
            coarseCount = fineSum + kLevels / 16;
            coarseSum = coarseCount + 256;
        }
    }
    void Clear(uint32_t s) {
        std::memset(counts, 0, kEntries * sizeof(uint64_t));
        centre = s;
        countBelow = sumBelow = countAbove = sumAbove = 0;
    }
    template <bool add>
    void Change(uint32_t t, uint64_t n) {
        const uint64_t sum = n * t;
        auto apply = [](uint64_t &v, uint64_t d) { v = add ? v + d : v - d; };
        apply(counts[t], n);
        apply(fineCount[t >> 4], n);
        apply(fineSum[t >> 4], sum);
        if constexpr (kDeep) {
            apply(coarseCount[t >> 8], n);
            apply(coarseSum[t >> 8], sum);
        }
        if (t < centre) {
            apply(countBelow, n);
            apply(sumBelow, sum);
        } else if (t > centre) {
            apply(countAbove, n);
            apply(sumAbove, sum);
        }
    }
    void Add(uint32_t t, uint64_t n) { Change<true>(t, n); }
    void Remove(uint32_t t, uint64_t n) { Change<false>(t, n); }
    // Count and sum of the levels lo..hi (inclusive), whole blocks through their totals.
    void Range(uint32_t lo, uint32_t hi, uint64_t *count, uint64_t *sum) const {
        uint64_t c = 0, s = 0;
        uint32_t v = lo;
        while (v <= hi) {
            if (kDeep && (v & 0xFF) == 0 && v + 255 <= hi) {
                c += coarseCount[v >> 8];
                s += coarseSum[v >> 8];
                v += 256;
            } else if ((v & 0xF) == 0 && v + 15 <= hi) {
                c += fineCount[v >> 4];
                s += fineSum[v >> 4];
                v += 16;
            } else {
                c += counts[v];
                s += counts[v] * v;
                ++v;
            }
        }
        *count = c;
        *sum = s;
    }
    // Moves the samples between the old and the new centre value from one side to the other.
    void ShiftCentre(uint32_t s) {
        uint64_t c, sum;
        if (s > centre) {
            Range(centre, s - 1, &c, &sum);  // the old centre value and those up to s join below
            countBelow += c, sumBelow += sum;
            Range(centre + 1, s, &c, &sum);  // and leave above, with s itself
            countAbove -= c, sumAbove -= sum;
        } else if (s < centre) {
            Range(s + 1, centre, &c, &sum);
            countAbove += c, sumAbove += sum;
            Range(s, centre - 1, &c, &sum);
            countBelow -= c, sumBelow -= sum;
        }
        centre = s;
    }
    // Sum of |t - s| over the window.
    uint64_t Deviation() const {
        return (countBelow * centre - sumBelow) + (sumAbove - countAbove * centre);
    }
};

struct GlowWork {
    RowAccessContext *context = nullptr;
    void *output = nullptr;
    WindowRowRing ring;
    uint64_t *counts = nullptr;
    KernelBuffer<uint8_t *> windowRows;
    KernelBuffer<uint64_t> rowWeights;
    ~GlowWork() {
        ring.Free();
        if (counts) FreeMemory(counts);
        FreeLightBuffers(context, output, nullptr);
    }
};

template <typename T>
void GlowFilterRow(GlowWork &work, GlowWindow<T> &window, const WindowAxis &rows, const WindowAxis &cols, int64_t y,
                   const RECT &rect, uint32_t channels, uint32_t dim, uint64_t amount, uint32_t level) {
    constexpr uint64_t top = sizeof(T) == 1 ? 255 : 65535;
    const uint64_t divisor = uint64_t{dim} * dim - 1;
    const int64_t firstRow = rows.First(y), lastRow = rows.Last(y);
    const T *centreRow = reinterpret_cast<const T *>(work.ring.Row(y));
    T *out = static_cast<T *>(work.output);
    auto emit = [&](int64_t x, uint32_t ch, uint64_t D) {
        uint64_t v;
        bool keep;
        if constexpr (sizeof(T) == 1) {
            v = std::min<uint64_t>(top, D / divisor * amount);
            keep = v > level;
        } else {
            const unsigned __int128 scaled = static_cast<unsigned __int128>(D) * amount / divisor;
            v = scaled > top ? top : static_cast<uint64_t>(scaled);
            keep = v >= level;
        }
        out[static_cast<size_t>(x) * channels + ch] = static_cast<T>(keep ? v : 0);
    };
    if (dim <= kGlowDirectDim) {
        // Small windows: the differences summed directly cost less than moving the centre
        // through the histogram.
        const T *windowRows[kGlowDirectDim];
        for (int64_t i = 0; i < dim; ++i)
            windowRows[i] = reinterpret_cast<const T *>(work.ring.Row(rows.Clamp(y - rows.before + i)));
        for (int64_t x = rect.left; x < rect.right; ++x) {
            size_t columns[kGlowDirectDim];
            for (int64_t i = 0; i < dim; ++i) columns[i] = static_cast<size_t>(cols.Clamp(x - cols.before + i)) * channels;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const int64_t s = centreRow[static_cast<size_t>(x) * channels + ch];
                uint64_t D = 0;
                for (int64_t r = 0; r < dim; ++r)
                    for (int64_t c = 0; c < dim; ++c) {
                        const int64_t d = int64_t{windowRows[r][columns[c] + ch]} - s;
                        D += static_cast<uint64_t>(d < 0 ? -d : d);
                    }
                emit(x, ch, D);
            }
        }
        return;
    }
    // The window's distinct rows with the number of times each is repeated.
    const int64_t held = lastRow - firstRow + 1;
    for (int64_t r = firstRow; r <= lastRow; ++r) {
        work.windowRows.get()[r - firstRow] = work.ring.Row(r);
        work.rowWeights.get()[r - firstRow] = rows.Weight(r, y);
    }
    for (uint32_t ch = 0; ch < channels; ++ch) {
        auto sample = [&](int64_t i, int64_t c) {
            return static_cast<uint32_t>(reinterpret_cast<const T *>(work.windowRows.get()[i])[static_cast<size_t>(c) * channels + ch]);
        };
        for (int64_t x = rect.left; x < rect.right; ++x) {
            const uint32_t s = centreRow[static_cast<size_t>(x) * channels + ch];
            if (x == rect.left) {
                window.Clear(s);
                for (int64_t i = 0; i < held; ++i)
                    for (int64_t c = cols.First(x); c <= cols.Last(x); ++c)
                        window.Add(sample(i, c), work.rowWeights.get()[i] * cols.Weight(c, x));
            } else {
                const int64_t leaving = cols.Leaving(x), entering = cols.Last(x);
                if (leaving != entering)
                    for (int64_t i = 0; i < held; ++i) {
                        window.Remove(sample(i, leaving), work.rowWeights.get()[i]);
                        window.Add(sample(i, entering), work.rowWeights.get()[i]);
                    }
                window.ShiftCentre(s);
            }
            emit(x, ch, window.Deviation());
        }
    }
}

template <typename T>
int32_t GlowFilterRows(GlowWork &work, BitmapDescriptor *bitmap, const RECT &rect, uint32_t channels, uint32_t dim,
                       uint32_t amount, uint32_t level) {
    GlowWindow<T> window;
    window.Attach(work.counts);
    const WindowAxis rows = WindowAxis::Of(dim, bitmap->height), cols = WindowAxis::Of(dim, bitmap->width);
    work.ring.last = rows.First(rect.top) - 1;
    const size_t rowBytes = GetRowWorkBytes(work.context);
    for (int64_t y = rect.top; y < rect.bottom; ++y) {
        int32_t result = work.ring.ReadUpTo(work.context, rows.Last(y));
        if (result != RES_SUCCESS) return result;
        std::memcpy(work.output, work.ring.Row(y), rowBytes);
        GlowFilterRow(work, window, rows, cols, y, rect, channels, dim, amount, level);
        result = WriteRow(work.context, work.output, static_cast<int32_t>(y), nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t GlowFilterImpl(BitmapDescriptor *bitmap, uint32_t dim, uint32_t amount, uint32_t level) {
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    GlowWork work;
    int32_t result = OpenRowAccess(bitmap, &work.context, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        if (work.context) CloseRowAccess(work.context);
        work.context = nullptr;
        return result;
    }
    const uint32_t channels = GetRowWorkChannels(work.context), bits = GetRowWorkBitsPerChannel(work.context);
    const size_t entries = bits == 16 ? GlowWindow<uint16_t>::kEntries : GlowWindow<uint8_t>::kEntries;
    work.counts = static_cast<uint64_t *>(AllocMemory(entries * sizeof(uint64_t)));
    work.output = AllocRowBuffer(work.context);
    // The window's distinct rows and the row being read ahead.
    const uint32_t held = static_cast<uint32_t>(std::min<int64_t>(dim, bitmap->height)) + 1;
    work.windowRows = AllocKernelArray<uint8_t *>(held);
    work.rowWeights = AllocKernelArray<uint64_t>(held);
    if (!work.counts || !work.output || !work.windowRows || !work.rowWeights || !work.ring.Alloc(work.context, held))
        return RES_NO_MEMORY;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(work.context, bitmap)
                                     : InitRowProgressFull(work.context, bitmap);
    if (result != RES_SUCCESS) return result;
    result = bits == 16 ? GlowFilterRows<uint16_t>(work, bitmap, rect, channels, dim, amount, level)
                        : GlowFilterRows<uint8_t>(work, bitmap, rect, channels, dim, amount, level);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_GlowFilterBitmap(BitmapDescriptor *bitmap, uint32_t dimension, uint32_t amount,
                                            uint32_t level) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // A window whose size less one leaves 32 bits is refused.
    if (dimension == 0 || dimension > kGlowMaxDim) return RES_INVALID_PARAMETER;
    if (dimension == 1) return ReportProgressDone(bitmap);
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bpp == 12 && grey) {
        if (level > 4095) return RES_INVALID_PARAMETER;
        level = level * 16 + 15;  // the working samples are 16-bit
    } else if ((bpp == 16 && grey) || bpp == 48 || bpp == 64) {
        if (level > 65535) return RES_INVALID_PARAMETER;
    } else if (level > 255) {
        return RES_INVALID_PARAMETER;
    }
    return GlowFilterImpl(bitmap, dimension, amount, level);
}
