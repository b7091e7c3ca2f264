// Maximum, minimum and median filters on sliding window histograms: each output row
// builds a histogram at its first pixel and then moves it one column at a time.
#include "filters/rank_blur.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Rank { Max, Min, Median };

// The arguments every row core takes.
struct RowCoreArgs {
    const uint8_t *const *ring;
    uint8_t *out;
    int32_t left;   // (dim - 1) / 2
    int32_t right;  // dim / 2 + 1
    uint32_t dim;
    uint32_t rank;  // median position in the sorted window, from 0
    uint32_t channels;
    RECT rect;
    int32_t width;
};

inline size_t EnterColumn(int64_t x, const RowCoreArgs &a) { return WindowEnterColumn(x, a.dim, a.width); }
inline size_t LeaveColumn(int64_t x, const RowCoreArgs &a) { return WindowLeaveColumn(x, a.left); }

template <Rank K>
void RankRow8(const RowCoreArgs &a, uint32_t *hist) {
    const uint32_t ch = a.channels;
    const uint32_t rows = a.dim;
    for (uint32_t c = 0; c < ch; ++c) {
        const int32_t L = a.rect.left;
        InitWindowHistogram8(a.ring, static_cast<int32_t>(L * ch + c), hist, a.left, a.right,
                             static_cast<int32_t>(rows), a.dim * a.dim, a.width,
                             static_cast<int32_t>(c), static_cast<int32_t>(ch));
        uint32_t m = 0, below = 0;
        if constexpr (K == Rank::Max) {
            m = FindHistogramMax8(hist);
        } else if constexpr (K == Rank::Min) {
            m = FindHistogramMin8(hist);
        } else {
            // Counts below m; a median of 255 is where the walk ends without passing the rank.
            uint64_t sum = 0;
            for (m = 0; m < 255; ++m) {
                if (sum + hist[m] > a.rank)
                    break;
                sum += hist[m];
            }
            below = static_cast<uint32_t>(sum);
        }
        a.out[static_cast<size_t>(L) * ch + c] = static_cast<uint8_t>(m);

        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const size_t leave = LeaveColumn(x, a) * ch + c;
            const size_t enter = EnterColumn(x, a) * ch + c;
            if constexpr (K == Rank::Median) {
                for (uint32_t r = 0; r < rows; ++r) {
                    const uint8_t s = a.ring[r][leave], t = a.ring[r][enter];
                    --hist[s];
                    below -= s < m;
                    ++hist[t];
                    below += t < m;
                }
                if (below > a.rank) {
                    do {
                        --m;
                        below -= hist[m];
                    } while (below > a.rank);
                } else {
                    for (;;) {
                        below += hist[m];
                        if (below > a.rank || m == 255)
                            break;
                        ++m;
                    }
                    below -= hist[m];
                }
            } else {
                uint32_t candidate = m;
                bool removed = false;
                for (uint32_t r = 0; r < rows; ++r) {
                    const uint8_t s = a.ring[r][leave], t = a.ring[r][enter];
                    --hist[s];
                    removed |= s == m;
                    ++hist[t];
                    if constexpr (K == Rank::Max)
                        candidate = t > candidate ? t : candidate;
                    else
                        candidate = t < candidate ? t : candidate;
                }
                if constexpr (K == Rank::Max) {
                    if (candidate > m)
                        m = candidate;
                    else if (hist[m] == 0)
                        m = FindHistogramMaxFrom8(hist, m);
                } else {
                    m = UpdateHistogramMin8(hist, m, candidate, removed);
                }
            }
            a.out[static_cast<size_t>(x) * ch + c] = static_cast<uint8_t>(m);
        }
    }
}

template <Rank K>
void RankRow16(const RowCoreArgs &a, uint32_t *const *hist) {
    const uint32_t ch = a.channels;
    const uint32_t rows = a.dim;
    auto *out = reinterpret_cast<uint16_t *>(a.out);
    for (uint32_t c = 0; c < ch; ++c) {
        const int32_t L = a.rect.left;
        InitWindowHistogram16(a.ring, static_cast<int32_t>(2 * (L * ch + c)), hist, a.left, a.right,
                              static_cast<int32_t>(rows), a.dim * a.dim, a.width,
                              static_cast<int32_t>(c), static_cast<int32_t>(ch));
        uint32_t low = 0, high = 0, below = 0, value = 0;
        if constexpr (K == Rank::Max)
            value = FindHistogramMax16(hist, &low, &high);
        else if constexpr (K == Rank::Min)
            value = FindHistogramMin16(hist, &low, &high);
        else
            value = FindHistogramMedian16(hist, a.rank, &below, &low, &high);
        out[static_cast<size_t>(L) * ch + c] = static_cast<uint16_t>(value);

        for (int64_t x = L + 1; x < a.rect.right; ++x) {
            const size_t leave = LeaveColumn(x, a) * ch + c;
            const size_t enter = EnterColumn(x, a) * ch + c;
            uint32_t candidate = high;
            bool removed = false;
            for (uint32_t r = 0; r < rows; ++r) {
                const auto *row = reinterpret_cast<const uint16_t *>(a.ring[r]);
                const uint32_t s = row[leave], t = row[enter];
                uint32_t *bs = hist[s >> 8];
                --bs[s & 255];
                --bs[WINDOW_BLOCK_TOTAL];
                uint32_t *bt = hist[t >> 8];
                ++bt[t & 255];
                ++bt[WINDOW_BLOCK_TOTAL];
                if constexpr (K == Rank::Median) {
                    below -= (s >> 8) < high;
                    below += (t >> 8) < high;
                } else {
                    removed |= (s >> 8) == high;
                    if constexpr (K == Rank::Max)
                        candidate = std::max(candidate, t >> 8);
                    else
                        candidate = std::min(candidate, t >> 8);
                }
            }
            if constexpr (K == Rank::Max)
                value = UpdateHistogramMax16(hist, candidate, &high, &low, removed);
            else if constexpr (K == Rank::Min)
                value = UpdateHistogramMin16(hist, candidate, &high, &low, removed);
            else
                value = FindHistogramMedian16(hist, a.rank, &below, &low, &high);
            out[static_cast<size_t>(x) * ch + c] = static_cast<uint16_t>(value);
        }
    }
}

// What a filter holds; released on every exit.
struct RankBuffers {
    uint8_t **ring = nullptr;
    uint32_t dim = 0;
    uint32_t **hist16 = nullptr;
    uint32_t *hist8 = nullptr;
    RowAccessContext *context = nullptr;
    uint8_t *output = nullptr;
};

void FreeRankFilterBuffers(RankBuffers &b) {
    if (b.ring) {
        for (uint32_t i = 0; i < b.dim; ++i)
            if (b.ring[i])
                FreeMemory(b.ring[i]);
        FreeMemory(b.ring);
    }
    FreeWindowHistogram16(b.hist16);
    if (b.output)
        FreeMemory(b.output);
    if (b.hist8)
        FreeMemory(b.hist8);
    if (b.context)
        CloseRowAccess(b.context);
    b = RankBuffers{};
}

template <Rank K>
int32_t RankFilterImpl(BitmapDescriptor *bitmap, uint32_t dim) {
    // dim x dim must stay in 32 bits: the counts and the median rank are 32-bit.
    if (dim == 0 || dim > RANK_MAX_DIM)
        return RES_INVALID_PARAMETER;
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    RankBuffers b;
    int32_t result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessContext *context = b.context;
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    if (bits == 16) {
        b.hist16 = AllocWindowHistogram16();
        if (!b.hist16) {
            FreeRankFilterBuffers(b);
            return RES_NO_MEMORY;
        }
    } else {
        b.hist8 = static_cast<uint32_t *>(AllocMemory(sizeof(WindowHistogram8)));
        if (!b.hist8) {
            FreeRankFilterBuffers(b);
            return RES_NO_MEMORY;
        }
    }
    b.output = static_cast<uint8_t *>(AllocRowBuffer(context));
    b.ring = static_cast<uint8_t **>(AllocMemoryFlags(static_cast<size_t>(dim) * sizeof(uint8_t *), 1));
    if (!b.output || !b.ring) {
        FreeRankFilterBuffers(b);
        return RES_NO_MEMORY;
    }
    b.dim = dim;
    for (uint32_t i = 0; i < dim; ++i) {
        b.ring[i] = static_cast<uint8_t *>(AllocRowBuffer(context));
        if (!b.ring[i]) {
            FreeRankFilterBuffers(b);
            return RES_NO_MEMORY;
        }
    }
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != 1) {
        FreeRankFilterBuffers(b);
        return result;
    }

    const uint64_t count = static_cast<uint64_t>(dim) * dim;
    RowCoreArgs args{};
    args.ring = b.ring;
    args.out = b.output;
    args.left = static_cast<int32_t>((dim - 1) / 2);
    args.right = static_cast<int32_t>(dim / 2 + 1);
    args.dim = dim;
    args.rank = static_cast<uint32_t>(dim % 2 == 0 ? count / 2 - 1 : count / 2);
    args.channels = GetRowWorkChannels(context);
    args.rect = rect;
    args.width = bitmap->width;
    const size_t rowBytes = GetRowWorkBytes(context);

    const int32_t height = bitmap->height;
    int64_t v = static_cast<int64_t>(rect.top) - args.left;
    int64_t r = std::max<int64_t>(v, 0);
    int64_t k = -args.left;
    uint32_t ringIndex = 0;
    int32_t y = rect.top;
    while (y < rect.bottom) {
        result = ReadRow(context, b.ring[ringIndex], static_cast<int32_t>(r), nullptr, nullptr);
        if (result != 1)
            break;
        if (++ringIndex == dim)
            ringIndex = 0;
        ++k;
        if (v >= 0 && v < height - 1)
            ++r;
        ++v;
        if (k >= args.right) {
            std::memset(b.output, 0, rowBytes);
            if (bits == 16)
                RankRow16<K>(args, b.hist16);
            else
                RankRow8<K>(args, b.hist8);
            result = WriteRow(context, b.output, y, nullptr, 0);
            if (result != 1)
                break;
            ++y;
        }
    }
    FreeRankFilterBuffers(b);
    if (result != 1)
        return result;
    MarkBitmapModified(bitmap);
    return 1;
}

} // namespace

int32_t MaxFilterImpl(BitmapDescriptor *bitmap, uint32_t dim) { return RankFilterImpl<Rank::Max>(bitmap, dim); }

int32_t MinFilterImpl(BitmapDescriptor *bitmap, uint32_t dim) { return RankFilterImpl<Rank::Min>(bitmap, dim); }

PX_EXPORT int32_t PXAPI PX_MaxFilterBitmap(BitmapDescriptor *bitmap, int32_t dim) {
    return MaxFilterImpl(bitmap, static_cast<uint32_t>(dim));
}

PX_EXPORT int32_t PXAPI PX_MinFilterBitmap(BitmapDescriptor *bitmap, int32_t dim) {
    return MinFilterImpl(bitmap, static_cast<uint32_t>(dim));
}

PX_EXPORT int32_t PXAPI PX_MedianFilterBitmap(BitmapDescriptor *bitmap, uint32_t dim) {
    return RankFilterImpl<Rank::Median>(bitmap, dim);
}
