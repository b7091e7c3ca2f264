// Adaptive contrast: each sample is re-mapped by the minimum, maximum and mean of its
// channel in the square window around it, taken from sliding window histograms.
#include "filters/rank_blur.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Largest window side: the window's sample count d x d stays in 32 bits.
constexpr uint32_t kMaxWindow = 65535;

struct AdaptiveBuffers {
    RowAccessContext *context = nullptr;
    uint8_t **ring = nullptr;
    uint32_t ringCount = 0;
    uint8_t **unrolled = nullptr;
    uint8_t *output = nullptr;
    uint8_t *minimum = nullptr;
    uint8_t *maximum = nullptr;
    uint8_t *mean = nullptr;
    uint32_t *hist8 = nullptr;
    uint32_t **hist16 = nullptr;
};

void FreeAdaptiveContrastBuffers(AdaptiveBuffers &b) {
    if (b.ring) {
        for (uint32_t i = 0; i < b.ringCount; ++i)
            if (b.ring[i]) FreeMemory(b.ring[i]);
        FreeMemory(b.ring);
    }
    for (void *p : {static_cast<void *>(b.unrolled), static_cast<void *>(b.output),
                    static_cast<void *>(b.minimum), static_cast<void *>(b.maximum),
                    static_cast<void *>(b.mean), static_cast<void *>(b.hist8)})
        if (p) FreeMemory(p);
    FreeWindowHistogram16(b.hist16);
    if (b.context) CloseRowAccess(b.context);
    b = AdaptiveBuffers{};
}

// The arguments of a row core.
struct RowArgs {
    const uint8_t *const *rows;  // the d window rows; rows[d / 2] is the row produced
    uint8_t *output;
    int32_t left;                // (d - 1) / 2
    int32_t right;               // d / 2 + 1
    uint32_t d;
    uint64_t area;               // d x d
    uint32_t channels;
    RECT rect;
    int32_t width;
    uint8_t *minimum;
    uint8_t *maximum;
    uint8_t *mean;
    uint32_t amount;
    uint32_t mode;
};

inline size_t EnterColumn(int64_t x, const RowArgs &a) { return WindowEnterColumn(x, a.d, a.width); }
inline size_t LeaveColumn(int64_t x, const RowArgs &a) { return WindowLeaveColumn(x, a.left); }

// Sum of one channel's samples over the window of the column at `position` (a sample
// index), columns limited to the image.
template <typename Sample>
uint64_t WindowSum(const RowArgs &a, size_t position, uint32_t channel) {
    const int64_t centre = static_cast<int64_t>(position / a.channels);
    uint64_t sum = 0;
    for (uint32_t r = 0; r < a.d; ++r) {
        const Sample *row = reinterpret_cast<const Sample *>(a.rows[r]);
        for (int64_t x = centre - a.left; x < centre + a.right; ++x) {
            const int64_t cx = std::clamp<int64_t>(x, 0, a.width - 1);
            sum += row[static_cast<size_t>(cx) * a.channels + channel];
        }
    }
    return sum;
}

void InitAdaptiveWindow8(const RowArgs &a, uint32_t *histogram, uint32_t channel, uint64_t *sum) {
    const size_t position = static_cast<size_t>(a.rect.left) * a.channels + channel;
    InitWindowHistogram8(a.rows, static_cast<int32_t>(position), histogram, a.left, a.right,
                         static_cast<int32_t>(a.d), static_cast<uint32_t>(a.area), a.width,
                         static_cast<int32_t>(channel), static_cast<int32_t>(a.channels));
    if (a.mode == 1) *sum = WindowSum<uint8_t>(a, position, channel);
}

void SumWindow16(const RowArgs &a, uint32_t channel, uint64_t *sum) {
    const size_t position = static_cast<size_t>(a.rect.left) * a.channels + channel;
    *sum += WindowSum<uint16_t>(a, position, channel);
}

// Remaps one sample from its window's minimum, maximum and mean.
template <typename Sample>
inline Sample MapSample(int64_t p, int64_t mn, int64_t mx, int64_t m, const RowArgs &a, int64_t largest) {
    if (a.mode == 2) {
        if (mx == mn) return static_cast<Sample>(p);
        const int64_t r = mx - mn;
        const int64_t s = std::min<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(r) * a.amount / 100),
                                            largest);
        if constexpr (sizeof(Sample) == 1) {
            return static_cast<Sample>(std::clamp<int64_t>((p - mn) * s / r - (s - r) / 2 + mn, 0, largest));
        } else {
            const double v = static_cast<double>(p - mn) * static_cast<double>(s) / static_cast<double>(r) +
                             static_cast<double>(mn) - static_cast<double>((s - r) / 2);
            return static_cast<Sample>(std::clamp(v, 0.0, static_cast<double>(largest)));
        }
    }
    const int64_t R = std::max(mx - m, m - mn);
    if (R == 0) return static_cast<Sample>(p);
    const double t = std::pow(static_cast<double>(std::llabs(p - m)) / static_cast<double>(R),
                              100.0 / a.amount);
    const double v = p >= m ? static_cast<double>(m) + t * R : static_cast<double>(m) - t * R;
    return static_cast<Sample>(std::clamp(v, 0.0, static_cast<double>(largest)));
}

template <typename Sample>
void MapRow(const RowArgs &a) {
    const Sample *current = reinterpret_cast<const Sample *>(a.rows[a.d / 2]);
    Sample *out = reinterpret_cast<Sample *>(a.output);
    const Sample *mn = reinterpret_cast<const Sample *>(a.minimum);
    const Sample *mx = reinterpret_cast<const Sample *>(a.maximum);
    const Sample *m = reinterpret_cast<const Sample *>(a.mean);
    const int64_t largest = sizeof(Sample) == 1 ? 255 : 65535;
    const size_t first = static_cast<size_t>(a.rect.left) * a.channels;
    const size_t after = static_cast<size_t>(a.rect.right) * a.channels;
    // With the power 1 the curve is the identity; doubles would lose a unit to truncation.
    if (a.mode == 1 && a.amount == 100) {
        std::memcpy(out + first, current + first, (after - first) * sizeof(Sample));
        return;
    }
    for (size_t i = first; i < after; ++i)
        out[i] = MapSample<Sample>(current[i], mn[i], mx[i], a.mode == 1 ? m[i] : 0, a, largest);
}

void AdaptiveContrastRow8(const RowArgs &a, uint32_t *hist) {
    const uint32_t ch = a.channels;
    const int32_t L = a.rect.left;
    for (uint32_t c = 0; c < ch; ++c) {
        uint64_t sum = 0;
        InitAdaptiveWindow8(a, hist, c, &sum);
        uint32_t mx = FindHistogramMax8(hist), mn = FindHistogramMin8(hist);
        size_t i = static_cast<size_t>(L) * ch + c;
        a.minimum[i] = static_cast<uint8_t>(mn);
        a.maximum[i] = static_cast<uint8_t>(mx);
        a.mean[i] = static_cast<uint8_t>(sum / a.area);
        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const size_t leave = LeaveColumn(x, a) * ch + c;
            const size_t enter = EnterColumn(x, a) * ch + c;
            uint32_t high = mx, low = mn;
            bool removedMax = false, removedMin = false;
            for (uint32_t r = 0; r < a.d; ++r) {
                const uint8_t s = a.rows[r][leave], t = a.rows[r][enter];
                --hist[s];
                ++hist[t];
                sum += t;
                sum -= s;
                removedMax |= s == mx;
                removedMin |= s == mn;
                high = t > high ? t : high;
                low = t < low ? t : low;
            }
            if (high > mx)
                mx = high;
            else if (removedMax && hist[mx] == 0)
                mx = FindHistogramMaxFrom8(hist, mx);
            mn = UpdateHistogramMin8(hist, mn, low, removedMin);
            i = static_cast<size_t>(x) * ch + c;
            a.minimum[i] = static_cast<uint8_t>(mn);
            a.maximum[i] = static_cast<uint8_t>(mx);
            a.mean[i] = static_cast<uint8_t>(sum / a.area);
        }
    }
    MapRow<uint8_t>(a);
}

void AdaptiveContrastRow16(const RowArgs &a, uint32_t *const *hist) {
    const uint32_t ch = a.channels;
    const int32_t L = a.rect.left;
    auto *minimum = reinterpret_cast<uint16_t *>(a.minimum);
    auto *maximum = reinterpret_cast<uint16_t *>(a.maximum);
    auto *mean = reinterpret_cast<uint16_t *>(a.mean);
    for (uint32_t c = 0; c < ch; ++c) {
        const size_t position = static_cast<size_t>(L) * ch + c;
        InitWindowHistogram16(a.rows, static_cast<int32_t>(2 * position), hist, a.left, a.right,
                              static_cast<int32_t>(a.d), static_cast<uint32_t>(a.area), a.width,
                              static_cast<int32_t>(c), static_cast<int32_t>(ch));
        uint64_t sum = 0;
        if (a.mode == 1) SumWindow16(a, c, &sum);
        uint32_t maxLow = 0, maxHigh = 0, minLow = 0, minHigh = 0;
        uint32_t mx = FindHistogramMax16(hist, &maxLow, &maxHigh);
        uint32_t mn = FindHistogramMin16(hist, &minLow, &minHigh);
        minimum[position] = static_cast<uint16_t>(mn);
        maximum[position] = static_cast<uint16_t>(mx);
        mean[position] = static_cast<uint16_t>(sum / a.area);
        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const size_t leave = LeaveColumn(x, a) * ch + c;
            const size_t enter = EnterColumn(x, a) * ch + c;
            uint32_t high = maxHigh, low = minHigh;
            bool removedMax = false, removedMin = false;
            for (uint32_t r = 0; r < a.d; ++r) {
                const auto *row = reinterpret_cast<const uint16_t *>(a.rows[r]);
                const uint32_t s = row[leave], t = row[enter];
                uint32_t *bs = hist[s >> 8];
                --bs[s & 255];
                --bs[WINDOW_BLOCK_TOTAL];
                uint32_t *bt = hist[t >> 8];
                ++bt[t & 255];
                ++bt[WINDOW_BLOCK_TOTAL];
                sum += t;
                sum -= s;
                removedMax |= (s >> 8) == maxHigh;
                removedMin |= (s >> 8) == minHigh;
                high = std::max(high, t >> 8);
                low = std::min(low, t >> 8);
            }
            mx = UpdateHistogramMax16(hist, high, &maxHigh, &maxLow, removedMax);
            mn = UpdateHistogramMin16(hist, low, &minHigh, &minLow, removedMin);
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
    if (d == 1) return ReportProgressDone(bitmap);
    if (amount < 100) return RES_INVALID_PARAMETER;
    if (mode != ADAPTIVE_CONTRAST_POWER && mode != ADAPTIVE_CONTRAST_LINEAR) return RES_INVALID_PARAMETER;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    AdaptiveBuffers b;
    result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != 1) {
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
    b.ring = static_cast<uint8_t **>(AllocMemoryFlags(static_cast<size_t>(d) * sizeof(uint8_t *), 1));
    b.unrolled = static_cast<uint8_t **>(AllocMemory(static_cast<size_t>(d) * sizeof(uint8_t *)));
    bool ok = (b.hist16 || b.hist8) && b.output && b.minimum && b.maximum && b.mean && b.ring && b.unrolled;
    if (ok) {
        b.ringCount = d;
        for (uint32_t i = 0; i < d && ok; ++i) {
            b.ring[i] = static_cast<uint8_t *>(AllocRowBuffer(context));
            ok = b.ring[i] != nullptr;
        }
    }
    if (!ok) {
        FreeAdaptiveContrastBuffers(b);
        return RES_NO_MEMORY;
    }
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != 1) {
        FreeAdaptiveContrastBuffers(b);
        return result;
    }

    RowArgs args{};
    args.rows = b.unrolled;
    args.output = b.output;
    args.left = static_cast<int32_t>((d - 1) / 2);
    args.right = static_cast<int32_t>(d / 2 + 1);
    args.d = d;
    args.area = static_cast<uint64_t>(d) * d;
    args.channels = GetRowWorkChannels(context);
    args.rect = rect;
    args.width = bitmap->width;
    args.minimum = b.minimum;
    args.maximum = b.maximum;
    args.mean = b.mean;
    args.amount = amount;
    args.mode = mode;
    const size_t rowBytes = GetRowWorkBytes(context);

    // Rows above the image repeat row 0 and rows below it the last row.
    const int32_t height = bitmap->height;
    int64_t virtualRow = static_cast<int64_t>(rect.top) - args.left;
    int64_t row = std::max<int64_t>(virtualRow, 0);
    uint64_t reads = 0;
    int32_t y = rect.top;
    while (y < rect.bottom) {
        const uint32_t slot = static_cast<uint32_t>(reads % d);
        result = ReadRow(context, b.ring[slot], static_cast<int32_t>(row), nullptr, nullptr);
        if (result != 1) break;
        ++reads;
        if (virtualRow >= 0 && virtualRow < height - 1) ++row;
        ++virtualRow;
        if (reads < d) continue;
        // The row produced was read d / 2 reads before the last one.
        const int32_t centre = static_cast<int32_t>((reads - 1 - d / 2) % d);
        UnrollRowRingCentered(reinterpret_cast<void *const *>(b.ring), reinterpret_cast<void **>(b.unrolled),
                              static_cast<int32_t>(d), centre);
        std::memcpy(b.output, b.unrolled[d / 2], rowBytes);
        if (bits == 16)
            AdaptiveContrastRow16(args, b.hist16);
        else
            AdaptiveContrastRow8(args, b.hist8);
        result = WriteRow(context, b.output, y, nullptr, 0);
        if (result != 1) break;
        ++y;
    }
    FreeAdaptiveContrastBuffers(b);
    if (result != 1) return result;
    MarkBitmapModified(bitmap);
    return 1;
}
