// Adaptive contrast: each sample is re-mapped by the minimum, maximum and mean of its
// channel in the square window around it, taken from sliding window histograms over the
// window's distinct rows and columns, each counted as often as the window repeats it.
#include "filters/rank_blur.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Largest window side: the window's sample count d x d stays in 32 bits.
constexpr uint32_t kMaxWindow = 65535;

// Everything one call allocates, with null defaults, so that the cleanup can run after any
// allocation has failed. Of the two histograms one is used, chosen by the depth of the work rows.
struct AdaptiveBuffers {
    RowAccessContext *context = nullptr;
    WindowRowRing ring;
    void *rowList = nullptr;
    uint8_t *output = nullptr;
    uint8_t *minimum = nullptr;
    uint8_t *maximum = nullptr;
    uint8_t *mean = nullptr;
    uint32_t *hist8 = nullptr;
    uint32_t **hist16 = nullptr;
};

void FreeAdaptiveContrastBuffers(AdaptiveBuffers &b) {
    // The buffers go before the context they were allocated with is closed.
    b.ring.Free();
    for (void *p : {b.rowList, static_cast<void *>(b.output), static_cast<void *>(b.minimum),
                    static_cast<void *>(b.maximum), static_cast<void *>(b.mean), static_cast<void *>(b.hist8)})
        if (p) FreeMemory(p);
    FreeWindowHistogram16(b.hist16);
    if (b.context) CloseRowAccess(b.context);
    // The reset leaves no stale pointers, so a second call finds nothing to release.
    b = AdaptiveBuffers{};
}

// The arguments of a row core. The window's rows are its distinct bitmap rows, each
// with the number of times the window holds it (edge rows repeat).
struct RowArgs {
    const uint8_t *const *rows;
    // The weights of one window add up to d, repeated edge rows included.
    const uint32_t *weights;
    uint32_t rowCount;
    const uint8_t *current;      // the row produced
    uint8_t *output;
    WindowAxis columns;
    // The divisor of the mean. Repeated edge samples count as well, so it is the same at every
    // position.
    uint64_t area;               // d x d
    uint32_t channels;
    RECT rect;
    // The next three are rows laid out like the output. A row core fills them for all channels,
    // then MapRow reads them.
    uint8_t *minimum;
    uint8_t *maximum;
    uint8_t *mean;
    uint32_t amount;
    uint32_t mode;
};

// Counts (and, for the mean, sums) one channel's samples over the window of the rect's
// first column, columns and rows by their copies. Clears the counts first.
template <typename Sample, typename Count>
uint64_t InitAdaptiveWindow(const RowArgs &a, uint32_t channel, Count count) {
    // Counts are only added here; both row cores zero their histogram before the call. The result
    // is the weighted sum, which the cores keep up to date and divide by the area.
    const int64_t x0 = a.rect.left;
    uint64_t sum = 0;
    for (int64_t q = a.columns.First(x0); q <= a.columns.Last(x0); ++q) {
        // At the left edge a column stands for its copies outside the image: with d = 5 and x0 = 0
        // column 0 counts three times, columns 1 and 2 once.
        const uint32_t wq = a.columns.Weight(q, x0);
        const size_t i = static_cast<size_t>(q) * a.channels + channel;
        for (uint32_t r = 0; r < a.rowCount; ++r) {
            const uint32_t s = reinterpret_cast<const Sample *>(a.rows[r])[i];
            const uint32_t copies = wq * a.weights[r];
            count(s, copies);
            // The sum needs 64 bits: 65535 x 65535 x 65535 is far beyond 32.
            sum += static_cast<uint64_t>(s) * copies;
        }
    }
    return sum;
}

// Remaps one sample from its window's minimum, maximum and mean.
template <typename Sample>
inline Sample MapSample(int64_t p, int64_t mn, int64_t mx, int64_t m, const RowArgs &a, int64_t largest) {
    // Mode 2 widens the window's range r to s = r x amount / 100 around its middle. With minimum
    // 100, maximum 140 and amount 200, r is 40 and s is 80: the middle 120 stays 120, and 130
    // becomes 30 x 80 / 40 - 20 + 100 = 140.
    if (a.mode == 2) {
        // A flat window has no range, and r = 0 would be a division by zero below.
        if (mx == mn) return static_cast<Sample>(p);
        const int64_t r = mx - mn;
        const int64_t s = std::min<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(r) * a.amount / 100),
                                            largest);
        if constexpr (sizeof(Sample) == 1) {
            return static_cast<Sample>(std::clamp<int64_t>((p - mn) * s / r - (s - r) / 2 + mn, 0, largest));
        } else {
            const double v = static_cast<double>(p - mn) * static_cast<double>(s) / static_cast<double>(r) +
                             static_cast<double>(mn) - static_cast<double>((s - r) / 2);
            // Clamping comes before the cast, because converting a double outside the sample's
            // range is undefined.
            return static_cast<Sample>(std::clamp(v, 0.0, static_cast<double>(largest)));
        }
    }
    // R is the larger distance from the mean to an extreme. It is 0 just when the window is flat,
    // where the quotient below would have no value.
    const int64_t R = std::max(mx - m, m - mn);
    if (R == 0) return static_cast<Sample>(p);
    // The sample lies between the extremes, so the quotient is at most 1, and the exponent is at
    // most 1 because amount is at least 100. The power therefore moves samples away from the mean:
    // with mean 100, R 100 and amount 200, 125 gives 0.25 to the power 0.5 = 0.5 and becomes 150.
    const double t = std::pow(static_cast<double>(std::llabs(p - m)) / static_cast<double>(R),
                              100.0 / a.amount);
    const double v = p >= m ? static_cast<double>(m) + t * R : static_cast<double>(m) - t * R;
    // The result stays within R of the mean but can leave the sample range. With mean 50, R 150
    // and amount 200, a sample of 10 gives about -27, which becomes 0.
    return static_cast<Sample>(std::clamp(v, 0.0, static_cast<double>(largest)));
}

template <typename Sample>
void MapRow(const RowArgs &a) {
    const Sample *current = reinterpret_cast<const Sample *>(a.current);
    Sample *out = reinterpret_cast<Sample *>(a.output);
    const Sample *mn = reinterpret_cast<const Sample *>(a.minimum);
    const Sample *mx = reinterpret_cast<const Sample *>(a.maximum);
    const Sample *m = reinterpret_cast<const Sample *>(a.mean);
    const int64_t largest = sizeof(Sample) == 1 ? 255 : 65535;
    // Just the samples between left and right are written; the rest of the output row keeps what
    // the caller copied into it.
    const size_t first = static_cast<size_t>(a.rect.left) * a.channels;
    const size_t after = static_cast<size_t>(a.rect.right) * a.channels;
    // With the power 1 the curve is the identity; doubles would lose a unit to truncation.
    if (a.mode == 1 && a.amount == 100) {
        std::memcpy(out + first, current + first, (after - first) * sizeof(Sample));
        return;
    }
    // The mean plays no part in the linear mode, which gets 0 instead. That mode needs no shortcut
    // for amount 100: s equals r, and the formula gives p back.
    for (size_t i = first; i < after; ++i)
        out[i] = MapSample<Sample>(current[i], mn[i], mx[i], a.mode == 1 ? m[i] : 0, a, largest);
}

void AdaptiveContrastRow8(const RowArgs &a, uint32_t *hist) {
    // Each channel is handled alone: the window is counted in full at the first column, then moved
    // right by exchanging one column per step. A step thus costs the number of distinct rows, not
    // the window's area.
    const uint32_t ch = a.channels;
    const int32_t L = a.rect.left;
    for (uint32_t c = 0; c < ch; ++c) {
        std::memset(hist, 0, sizeof(WindowHistogram8));
        uint64_t sum = InitAdaptiveWindow<uint8_t>(a, c, [hist](uint32_t s, uint32_t copies) { hist[s] += copies; });
        // These full searches are done once per channel; later steps start from the extremes
        // already known.
        uint32_t mx = FindHistogramMax8(hist), mn = FindHistogramMin8(hist);
        size_t i = static_cast<size_t>(L) * ch + c;
        a.minimum[i] = static_cast<uint8_t>(mn);
        a.maximum[i] = static_cast<uint8_t>(mx);
        a.mean[i] = static_cast<uint8_t>(sum / a.area);
        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const int64_t leaving = a.columns.Leaving(x), entering = a.columns.Last(x);
            // If the same column leaves and enters, the window is unchanged, and so are its
            // extremes and its sum.
            if (leaving != entering) {
                const size_t leave = static_cast<size_t>(leaving) * ch + c;
                const size_t enter = static_cast<size_t>(entering) * ch + c;
                uint32_t high = mx, low = mn;
                bool removedMax = false, removedMin = false;
                for (uint32_t r = 0; r < a.rowCount; ++r) {
                    const uint8_t s = a.rows[r][leave], t = a.rows[r][enter];
                    // One copy of a column leaves and one enters, so the row weight alone applies.
                    // With d = 5, going from x = 0 to 1 drops one of the three copies of column 0
                    // and adds column 3.
                    const uint32_t w = a.weights[r];
                    hist[s] -= w;
                    hist[t] += w;
                    sum += static_cast<uint64_t>(t) * w;
                    sum -= static_cast<uint64_t>(s) * w;
                    // The comparison is with the extremes from before the step; high and low
                    // collect the entering samples separately.
                    removedMax |= s == mx;
                    removedMin |= s == mn;
                    high = t > high ? t : high;
                    low = t < low ? t : low;
                }
                // A larger entering sample is the new maximum without a search. Otherwise a search
                // is needed only if the old maximum left and its count is now 0, since other
                // copies may remain or have just entered. It can start at the old maximum because
                // no sample lies above it.
                if (high > mx)
                    mx = high;
                else if (removedMax && hist[mx] == 0)
                    mx = FindHistogramMaxFrom8(hist, mx);
                mn = UpdateHistogramMin8(hist, mn, low, removedMin);
            }
            i = static_cast<size_t>(x) * ch + c;
            a.minimum[i] = static_cast<uint8_t>(mn);
            a.maximum[i] = static_cast<uint8_t>(mx);
            a.mean[i] = static_cast<uint8_t>(sum / a.area);
        }
    }
    // Mapping waits until all channels are done, because it runs over the interleaved samples of
    // the whole row.
    MapRow<uint8_t>(a);
}

void AdaptiveContrastRow16(const RowArgs &a, uint32_t *const *hist) {
    const uint32_t ch = a.channels;
    const int32_t L = a.rect.left;
    auto *minimum = reinterpret_cast<uint16_t *>(a.minimum);
    auto *maximum = reinterpret_cast<uint16_t *>(a.maximum);
    auto *mean = reinterpret_cast<uint16_t *>(a.mean);
    for (uint32_t c = 0; c < ch; ++c) {
        // The steps are those of the 8-bit core, but the histogram has two levels: 256 blocks by
        // high byte, each with counts by low byte and a total. A sample of 0x1234 is counted in
        // block 0x12 at 0x34.
        const size_t position = static_cast<size_t>(L) * ch + c;
        for (uint32_t k = 0; k < 256; ++k) std::memset(hist[k], 0, WINDOW_BLOCK_ENTRIES * sizeof(uint32_t));
        uint64_t sum = InitAdaptiveWindow<uint16_t>(a, c, [hist](uint32_t s, uint32_t copies) {
            hist[s >> 8][s & 255] += copies;
            // The total has to follow each change of a count, since it tells whether a block is
            // empty without looking at its entries.
            hist[s >> 8][WINDOW_BLOCK_TOTAL] += copies;
        });
        uint32_t maxLow = 0, maxHigh = 0, minLow = 0, minHigh = 0;
        uint32_t mx = FindHistogramMax16(hist, &maxLow, &maxHigh);
        uint32_t mn = FindHistogramMin16(hist, &minLow, &minHigh);
        minimum[position] = static_cast<uint16_t>(mn);
        maximum[position] = static_cast<uint16_t>(mx);
        mean[position] = static_cast<uint16_t>(sum / a.area);
        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const int64_t leaving = a.columns.Leaving(x), entering = a.columns.Last(x);
            if (leaving != entering) {
                const size_t leave = static_cast<size_t>(leaving) * ch + c;
                const size_t enter = static_cast<size_t>(entering) * ch + c;
                // Here high and low hold high bytes, not samples. If 0x1280 enters above a maximum
                // of 0x1234, high does not change, and the low byte has to come from the
                // histogram.
                uint32_t high = maxHigh, low = minHigh;
                bool removedMax = false, removedMin = false;
                for (uint32_t r = 0; r < a.rowCount; ++r) {
                    const auto *row = reinterpret_cast<const uint16_t *>(a.rows[r]);
                    const uint32_t s = row[leave], t = row[enter], w = a.weights[r];
                    uint32_t *bs = hist[s >> 8];
                    bs[s & 255] -= w;
                    bs[WINDOW_BLOCK_TOTAL] -= w;
                    uint32_t *bt = hist[t >> 8];
                    bt[t & 255] += w;
                    bt[WINDOW_BLOCK_TOTAL] += w;
                    sum += static_cast<uint64_t>(t) * w;
                    sum -= static_cast<uint64_t>(s) * w;
                    // Any leaving sample from the block of an extreme sets the flag, even if it is
                    // not the extreme itself.
                    removedMax |= (s >> 8) == maxHigh;
                    removedMin |= (s >> 8) == minHigh;
                    high = std::max(high, t >> 8);
                    low = std::min(low, t >> 8);
                }
                // Both updates come after all rows are exchanged, when the counts describe the new
                // window. They also renew the high and low bytes that the next step starts from.
                mx = UpdateHistogramMax16(hist, high, &maxHigh, &maxLow, removedMax);
                mn = UpdateHistogramMin16(hist, low, &minHigh, &minLow, removedMin);
            }
            const size_t i = static_cast<size_t>(x) * ch + c;
            minimum[i] = static_cast<uint16_t>(mn);
            maximum[i] = static_cast<uint16_t>(mx);
            mean[i] = static_cast<uint16_t>(sum / a.area);
        }
    }
    MapRow<uint16_t>(a);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_AdaptiveContrastBitmap(BitmapDescriptor *bitmap, uint32_t d,
                                                  uint32_t amount, uint32_t mode) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != 1) return result;
    // Above kMaxWindow the window's sample count d x d would wrap 32 bits.
    if (d == 0 || d > kMaxWindow) return RES_INVALID_PARAMETER;
    // A window of one sample has equal minimum, maximum and mean, and such samples map to
    // themselves. This return comes before the checks of amount and mode, so those are not
    // examined for d = 1.
    if (d == 1) return ReportProgressDone(bitmap);
    // This bound also keeps the divisor of the exponent above 0 and the exponent at 1 or less.
    if (amount < 100) return RES_INVALID_PARAMETER;
    if (mode != ADAPTIVE_CONTRAST_POWER && mode != ADAPTIVE_CONTRAST_LINEAR) return RES_INVALID_PARAMETER;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    AdaptiveBuffers b;
    result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != 1) {
        // Nothing else is allocated yet, so no cleanup is needed here.
        b.context = nullptr;
        return result;
    }
    RowAccessContext *context = b.context;
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    if (bits == 16)
        b.hist16 = AllocWindowHistogram16();
    else
        b.hist8 = static_cast<uint32_t *>(AllocMemory(sizeof(WindowHistogram8)));
    b.output = static_cast<uint8_t *>(AllocRowBuffer(context));
    b.minimum = static_cast<uint8_t *>(AllocRowBuffer(context));
    b.maximum = static_cast<uint8_t *>(AllocRowBuffer(context));
    b.mean = static_cast<uint8_t *>(AllocRowBuffer(context));
    // The window's distinct rows: at most min(d, height) of them.
    const uint32_t rowsMax = static_cast<uint32_t>(std::min<int64_t>(d, bitmap->height));
    // One block holds two arrays. The row pointers come first so that the weights behind them are
    // aligned as well.
    b.rowList = AllocMemory(static_cast<size_t>(rowsMax) * (sizeof(uint8_t *) + sizeof(uint32_t)));
    bool ok = (b.hist16 || b.hist8) && b.output && b.minimum && b.maximum && b.mean && b.rowList;
    ok = ok && b.ring.Alloc(context, rowsMax + 1);
    if (!ok) {
        FreeAdaptiveContrastBuffers(b);
        return RES_NO_MEMORY;
    }
    // Progress starts once all memory is there; a result other than 1 ends the call before a row
    // is changed.
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != 1) {
        FreeAdaptiveContrastBuffers(b);
        return result;
    }

    auto **rows = static_cast<const uint8_t **>(b.rowList);
    auto *weights = reinterpret_cast<uint32_t *>(rows + rowsMax);
    // Most arguments hold for the whole call. Per row just the row count, the current row and the
    // contents of the two lists change.
    RowArgs args{};
    args.rows = rows;
    args.weights = weights;
    args.output = b.output;
    args.columns = WindowAxis::Of(d, bitmap->width);
    // The cast comes before the product, which is thus formed in 64 bits.
    args.area = static_cast<uint64_t>(d) * d;
    args.channels = GetRowWorkChannels(context);
    args.rect = rect;
    args.minimum = b.minimum;
    args.maximum = b.maximum;
    args.mean = b.mean;
    args.amount = amount;
    args.mode = mode;
    const size_t rowBytes = GetRowWorkBytes(context);

    // Rows above the image repeat row 0 and rows below it the last row.
    const WindowAxis down = WindowAxis::Of(d, bitmap->height);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The window's last row must be in the ring before any of its rows is asked for below.
        result = b.ring.ReadUpTo(context, down.Last(y));
        if (result != 1) break;
        args.rowCount = 0;
        for (int64_t r = down.First(y); r <= down.Last(y); ++r, ++args.rowCount) {
            rows[args.rowCount] = b.ring.Row(r);
            weights[args.rowCount] = down.Weight(r, y);
        }
        args.current = b.ring.Row(y);
        // Starting from a copy of the row means that samples left and right of the bounds are
        // written back unchanged.
        std::memcpy(b.output, args.current, rowBytes);
        if (bits == 16)
            AdaptiveContrastRow16(args, b.hist16);
        else
            AdaptiveContrastRow8(args, b.hist8);
        // The next windows still need this row as it was; they take it from the ring, where it was
        // read before this write.
        result = WriteRow(context, b.output, y, nullptr, 0);
        if (result != 1) break;
    }
    // Both a finished loop and an early stop arrive here, so the buffers are released in one
    // place.
    FreeAdaptiveContrastBuffers(b);
    if (result != 1) return result;
    // Reached once every row of the bounds is written; after an error or a stop the call has
    // already returned.
    MarkBitmapModified(bitmap);
    return 1;
}
