// Maximum, minimum and median filters over a dim x dim window whose edges repeat.
//
// Maximum and minimum are separable: each row read is taken along first and the van Herk /
// Gil-Werman method then runs down the columns of those rows, three comparisons a sample
// whatever the side. Medians of 3 and 5 use sorting networks on whole rows. Larger 8-bit
// medians keep one histogram per column, moved down one row at a time, and a window
// histogram of 16 coarse and 256 fine bins moved along the row (fine bins brought up to
// date only where the median falls), in stripes of columns taken down bands of rows.
// Larger 16-bit medians slide a two-level window histogram over the distinct rows of the
// window.
//
// A window reaching past the bitmap sees the edge rows and columns repeated; every path
// counts those by multiplicity (or, for the extremes, shortens the reach to the bitmap),
// so no cost grows beyond the bitmap's own size.
#include "filters/rank_blur.h"
#include "filters/rank_kernels.h"
#include "filters/window_extremes.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Rank { Max, Min, Median };

using Axis = WindowAxis;

// What a filter holds; released on every exit.
struct RankBuffers {
    RowAccessContext *context = nullptr;
    WindowRowRing ring;
    uint8_t *output = nullptr;
    void *work = nullptr;
    uint8_t *band = nullptr;
    uint32_t **hist16 = nullptr;

    ~RankBuffers() {
        ring.Free();
        FreeWindowHistogram16(hist16);
        if (output) FreeMemory(output);
        if (work) FreeMemory(work);
        if (band) FreeMemory(band);
        if (context) CloseRowAccess(context);
    }
};

// Work memory of `count` elements of size `size`, the count checked in 64 bits.
void *AllocWork(uint64_t count, uint64_t size) {
    if (count == 0) count = 1;
    if (count > SIZE_MAX / size) return nullptr;
    return AllocMemory(static_cast<size_t>(count * size));
}

// Everything a filter path needs to know about the pass.
struct Pass {
    RowAccessContext *context;
    RECT rect;
    Axis columns;   // along a row, over the bitmap's width
    Axis rows;      // down a column, over the bitmap's height
    uint32_t dim;
    uint32_t channels;
    uint8_t *output;
    // Columns the output rows read: first .. first + spanWidth - 1.
    int64_t spanFirst;
    int64_t spanWidth;
    // No region: every pixel of a row is written.
    bool inPlace;
};

// ---- maximum and minimum: van Herk / Gil-Werman --------------------------------------------
template <Rank K, typename S>
auto PickRowsKernel() {
    if constexpr (sizeof(S) == 1)
        return PickKernel(K == Rank::Max ? kMaxRows8 : kMinRows8);
    else
        return PickKernel(K == Rank::Max ? kMaxRows16 : kMinRows16);
}
template <Rank K, typename S>
auto AlongRowKernel() {
    if constexpr (sizeof(S) == 1)
        return PickKernel(K == Rank::Max ? kMaxAlongRow8 : kMinAlongRow8);
    else
        return PickKernel(K == Rank::Max ? kMaxAlongRow16 : kMinAlongRow16);
}

template <typename S>
void PadRow(const S *row, S *padded, const Pass &p, int64_t before, int64_t after) {
    PadWindowRow(row, padded, p.spanFirst, p.rect.left, p.rect.right, p.columns, before, after, p.channels);
}

template <Rank K, typename S>
auto FoldRowsKernel() {
    if constexpr (sizeof(S) == 1)
        return PickKernel(K == Rank::Max ? kMaxFoldRows8 : kMinFoldRows8);
    else
        return PickKernel(K == Rank::Max ? kMaxFoldRows16 : kMinFoldRows16);
}

template <Rank K, typename S>
int32_t RunExtreme(Pass &p, RankBuffers &b) {
    // Reaches beyond the bitmap add only repeats of the edge: cut them to the bitmap.
    const int64_t downBefore = std::min<int64_t>(p.rows.before, p.rows.size - 1);
    const int64_t downAfter = std::min<int64_t>(p.rows.after, p.rows.size - 1);
    const int64_t acrossBefore = std::min<int64_t>(p.columns.before, p.columns.size - 1);
    const int64_t acrossAfter = std::min<int64_t>(p.columns.after, p.columns.size - 1);
    const size_t n = static_cast<size_t>(downBefore + downAfter + 1);
    const size_t nh = static_cast<size_t>(acrossBefore + acrossAfter + 1);
    const size_t ch = p.channels;
    const size_t outWidth = static_cast<size_t>(p.rect.right - p.rect.left);
    const size_t outSamples = outWidth * ch;
    const size_t paddedSamples = (outWidth + nh - 1) * ch;
    // Each row is taken along first, straight into the column extremes' block; the column
    // extremes of those are the output. The column blocks, then the padded row with two
    // work rows.
    const uint64_t columnSamples = ColumnWindowExtremes<S>::Samples(n, outSamples);
    b.work = AllocWork(columnSamples + 3 * static_cast<uint64_t>(paddedSamples), sizeof(S));
    if (!b.work) return RES_NO_MEMORY;
    S *base = static_cast<S *>(b.work);
    ColumnWindowExtremes<S> columns;
    columns.Attach(base, n, outSamples, PickRowsKernel<K, S>(), FoldRowsKernel<K, S>());
    S *padded = base + columnSamples;
    S *g = padded + paddedSamples;
    S *h = g + paddedSamples;
    const auto alongRow = AlongRowKernel<K, S>();
    uint8_t *readBuffer = b.ring.Row(0);
    const size_t left = static_cast<size_t>(p.rect.left) * ch;

    // The column windows of rows rect.top .. rect.bottom - 1 as one sequence of (clamped)
    // rows; window a covers sequence entries a .. a + n - 1.
    const int64_t firstVirtual = p.rect.top - downBefore;
    const int64_t sequence = static_cast<int64_t>(p.rect.bottom - p.rect.top) + static_cast<int64_t>(n) - 1;
    for (int64_t t = 0; t < sequence; ++t) {
        const int64_t row = p.rows.Clamp(firstVirtual + t);
        const auto *stored = static_cast<uint8_t *>(
            ReadRowDirect(p.context, readBuffer, static_cast<int32_t>(row), nullptr, nullptr));
        const S *source = reinterpret_cast<const S *>(stored) + static_cast<size_t>(p.spanFirst) * ch;
        PadRow<S>(source, padded, p, acrossBefore, acrossAfter);
        alongRow(padded, g, h, columns.Slot(), outWidth, nh, ch);
        const int64_t a = t - static_cast<int64_t>(n) + 1;
        if (a < 0) {
            columns.Take(reinterpret_cast<S *>(p.output));  // not written before n rows are in
            continue;
        }
        const auto y = static_cast<int32_t>(p.rect.top + a);
        // Stored rows in the working layout take the output in place when every pixel of
        // the row is written (no region); row y is no longer read.
        void *to = p.output;
        if (p.inPlace && stored != readBuffer) to = ReadRowDirect(p.context, p.output, y, nullptr, nullptr);
        columns.Take(reinterpret_cast<S *>(to) + left);
        const int32_t result = WriteRowDirect(p.context, to, y, nullptr, 0, 1);
        if (result != 1) return result;
    }
    return 1;
}

// ---- medians of 3 x 3 and 5 x 5: sorting networks -------------------------------------------
template <typename S>
int32_t RunMedianNetwork(Pass &p, RankBuffers &b) {
    const size_t ch = p.channels;
    const size_t d = p.dim;
    const size_t outWidth = static_cast<size_t>(p.rect.right - p.rect.left);
    const size_t paddedSamples = (outWidth + d - 1) * ch;
    b.work = AllocWork(static_cast<uint64_t>(d + 3) * paddedSamples, sizeof(S));
    if (!b.work) return RES_NO_MEMORY;
    S *padded[5];
    for (size_t r = 0; r < d; ++r) padded[r] = static_cast<S *>(b.work) + r * paddedSamples;
    S *work = static_cast<S *>(b.work) + d * paddedSamples;
    const auto median = [&] {
        if constexpr (sizeof(S) == 1)
            return PickKernel(d == 3 ? kMedian3Row8 : kMedian5Row8);
        else
            return PickKernel(d == 3 ? kMedian3Row16 : kMedian5Row16);
    }();
    // Each row is padded once, when first needed, into the slot of its number modulo d (a
    // window's distinct rows are at most d in a row), so the bitmap's own rows are free to
    // take the output.
    uint8_t *readBuffer = b.ring.Row(0);
    bool stored = false;
    const size_t left = static_cast<size_t>(p.rect.left) * ch;
    int64_t readUpTo = p.rows.First(p.rect.top) - 1;
    const S *rows[5];
    for (int64_t y = p.rect.top; y < p.rect.bottom; ++y) {
        while (readUpTo < p.rows.Last(y)) {
            ++readUpTo;
            const auto *row = static_cast<uint8_t *>(
                ReadRowDirect(p.context, readBuffer, static_cast<int32_t>(readUpTo), nullptr, nullptr));
            stored = row != readBuffer;
            PadRow<S>(reinterpret_cast<const S *>(row) + static_cast<size_t>(p.spanFirst) * ch,
                      padded[static_cast<size_t>(readUpTo) % d], p, p.columns.before, p.columns.after);
        }
        for (size_t r = 0; r < d; ++r)
            rows[r] = padded[static_cast<size_t>(p.rows.Clamp(y - p.rows.before + static_cast<int64_t>(r))) % d];
        void *to = p.output;
        if (p.inPlace && stored) to = ReadRowDirect(p.context, p.output, static_cast<int32_t>(y), nullptr, nullptr);
        median(rows, work, reinterpret_cast<S *>(to) + left, outWidth, ch);
        const int32_t result = WriteRowDirect(p.context, to, static_cast<int32_t>(y), nullptr, 0, 1);
        if (result != 1) return result;
    }
    return 1;
}

// ---- larger 8-bit medians: column histograms, coarse and fine ------------------------------
uint32_t MedianRank(uint32_t dim) {
    const uint64_t count = static_cast<uint64_t>(dim) * dim;
    return static_cast<uint32_t>(dim % 2 == 0 ? count / 2 - 1 : count / 2);
}

// The output columns go in stripes whose column histograms stay in the core's cache, each
// stripe taken down a band of rows before the next, and the band's rows then written in
// order. Each stripe keeps histograms of the columns its windows read (neighbours both
// keep the dim - 1 they share).
constexpr int64_t kStripeSamples = 256;
constexpr int64_t kBandRows = 32;

int32_t RunMedianHistogram8(Pass &p, RankBuffers &b) {
    const size_t ch = p.channels;
    // Per channel and column: 256 fine counts, then 16 coarse counts. A column counts dim
    // rows, which fits 16 bits.
    const uint64_t perColumn = kColumnCounts;
    const int64_t stripeWidth = std::max<int64_t>(kStripeSamples / static_cast<int64_t>(ch), p.dim);
    uint64_t columnsKept = 0;
    for (int64_t x = p.rect.left; x < p.rect.right; x += stripeWidth)
        columnsKept += static_cast<uint64_t>(p.columns.Last(std::min<int64_t>(x + stripeWidth, p.rect.right) - 1) -
                                             p.columns.First(x) + 1);
    b.work = AllocWork(perColumn * columnsKept * ch, sizeof(uint16_t));
    if (!b.work) return RES_NO_MEMORY;
    std::memset(b.work, 0, perColumn * columnsKept * ch * sizeof(uint16_t));
    const size_t rowBytes = GetRowWorkBytes(p.context);
    const auto bandRows = static_cast<size_t>(std::min<int64_t>(kBandRows, p.rect.bottom - p.rect.top));
    b.band = static_cast<uint8_t *>(AllocWork(static_cast<uint64_t>(bandRows) * rowBytes, 1));
    if (!b.band) return RES_NO_MEMORY;
    std::memset(b.band, 0, bandRows * rowBytes);

    const HistogramMedianRowFn walk = PickKernel(kHistogramMedianRow);
    HistogramMedianRow row{};
    row.before = p.columns.before;
    row.after = p.columns.after;
    row.width = p.columns.size;
    row.rank = MedianRank(p.dim);
    row.dim = p.dim;
    row.stride = ch;
    for (int64_t y0 = p.rect.top; y0 < p.rect.bottom; y0 += kBandRows) {
        const int64_t y1 = std::min<int64_t>(y0 + kBandRows, p.rect.bottom);
        int32_t result = b.ring.ReadUpTo(p.context, p.rows.Last(y1 - 1));
        if (result != 1) return result;
        auto *counts = static_cast<uint16_t *>(b.work);
        for (int64_t x = p.rect.left; x < p.rect.right; x += stripeWidth) {
            row.left = x;
            row.right = std::min<int64_t>(x + stripeWidth, p.rect.right);
            row.spanFirst = p.columns.First(row.left);
            const auto span = static_cast<size_t>(p.columns.Last(row.right - 1) - row.spanFirst + 1);
            const auto addRow = [&](const uint8_t *samples, int32_t weight) {
                const uint8_t *s = samples + static_cast<size_t>(row.spanFirst) * ch;
                for (size_t q = 0; q < span; ++q, s += ch)
                    for (size_t c = 0; c < ch; ++c) {
                        uint16_t *col = counts + (c * span + q) * perColumn;
                        col[s[c]] = static_cast<uint16_t>(col[s[c]] + weight);
                        col[256 + (s[c] >> 4)] = static_cast<uint16_t>(col[256 + (s[c] >> 4)] + weight);
                    }
            };
            for (int64_t y = y0; y < y1; ++y) {
                if (y == p.rect.top) {
                    for (int64_t r = p.rows.First(y); r <= p.rows.Last(y); ++r)
                        addRow(b.ring.Row(r), static_cast<int32_t>(p.rows.Weight(r, y)));
                } else if (const int64_t leave = p.rows.Leaving(y), enter = p.rows.Last(y); leave != enter) {
                    // Both rows in one walk, so each column's counts are visited once.
                    const uint8_t *l = b.ring.Row(leave) + static_cast<size_t>(row.spanFirst) * ch;
                    const uint8_t *e = b.ring.Row(enter) + static_cast<size_t>(row.spanFirst) * ch;
                    for (size_t q = 0; q < span; ++q, l += ch, e += ch)
                        for (size_t c = 0; c < ch; ++c) {
                            uint16_t *col = counts + (c * span + q) * perColumn;
                            --col[l[c]];
                            --col[256 + (l[c] >> 4)];
                            ++col[e[c]];
                            ++col[256 + (e[c] >> 4)];
                        }
                }
                for (size_t c = 0; c < ch; ++c) {
                    row.counts = counts + c * span * perColumn;
                    row.out = b.band + static_cast<size_t>(y - y0) * rowBytes + c;
                    walk(row);
                }
            }
            counts += perColumn * span * ch;
        }
        for (int64_t y = y0; y < y1; ++y) {
            result = WriteRow(p.context, b.band + static_cast<size_t>(y - y0) * rowBytes, static_cast<int32_t>(y), nullptr, 0);
            if (result != 1) return result;
        }
    }
    return 1;
}

// ---- larger 16-bit medians: a two-level window histogram over the distinct rows --------------
int32_t RunMedianSliding16(Pass &p, RankBuffers &b) {
    b.hist16 = AllocWindowHistogram16();
    if (!b.hist16) return RES_NO_MEMORY;
    uint32_t *const *hist = b.hist16;
    // The distinct rows of one window and their copies.
    const uint64_t rowsMax = static_cast<uint64_t>(std::min<int64_t>(p.dim, p.rows.size));
    b.work = AllocWork(rowsMax, sizeof(const uint16_t *) + sizeof(uint32_t));
    if (!b.work) return RES_NO_MEMORY;
    auto **rows = static_cast<const uint16_t **>(b.work);
    auto *weights = reinterpret_cast<uint32_t *>(rows + rowsMax);
    const size_t ch = p.channels;
    const uint32_t rank = MedianRank(p.dim);
    const Axis &cols = p.columns;
    auto *out = reinterpret_cast<uint16_t *>(p.output);
    for (int64_t y = p.rect.top; y < p.rect.bottom; ++y) {
        int32_t result = b.ring.ReadUpTo(p.context, p.rows.Last(y));
        if (result != 1) return result;
        size_t rowCount = 0;
        for (int64_t r = p.rows.First(y); r <= p.rows.Last(y); ++r, ++rowCount) {
            rows[rowCount] = reinterpret_cast<const uint16_t *>(b.ring.Row(r));
            weights[rowCount] = p.rows.Weight(r, y);
        }
        for (size_t c = 0; c < ch; ++c) {
            for (uint32_t k = 0; k < 256; ++k) std::memset(hist[k], 0, WINDOW_BLOCK_ENTRIES * sizeof(uint32_t));
            const int64_t x0 = p.rect.left;
            for (int64_t q = cols.First(x0); q <= cols.Last(x0); ++q) {
                const uint32_t wq = cols.Weight(q, x0);
                for (size_t r = 0; r < rowCount; ++r) {
                    const uint32_t s = rows[r][static_cast<size_t>(q) * ch + c];
                    const uint32_t add = wq * weights[r];
                    hist[s >> 8][s & 255] += add;
                    hist[s >> 8][WINDOW_BLOCK_TOTAL] += add;
                }
            }
            uint32_t low = 0, high = 0, below = 0;
            uint32_t value = FindHistogramMedian16(hist, rank, &below, &low, &high);
            out[static_cast<size_t>(x0) * ch + c] = static_cast<uint16_t>(value);
            for (int64_t x = x0 + 1; x < p.rect.right; ++x) {
                const int64_t leave = cols.Clamp(x - 1 - cols.before), enter = cols.Last(x);
                if (leave != enter) {
                    const size_t li = static_cast<size_t>(leave) * ch + c, ei = static_cast<size_t>(enter) * ch + c;
                    for (size_t r = 0; r < rowCount; ++r) {
                        const uint32_t s = rows[r][li], t = rows[r][ei], wr = weights[r];
                        uint32_t *bs = hist[s >> 8];
                        bs[s & 255] -= wr;
                        bs[WINDOW_BLOCK_TOTAL] -= wr;
                        uint32_t *bt = hist[t >> 8];
                        bt[t & 255] += wr;
                        bt[WINDOW_BLOCK_TOTAL] += wr;
                        below -= (s >> 8) < high ? wr : 0;
                        below += (t >> 8) < high ? wr : 0;
                    }
                    value = FindHistogramMedian16(hist, rank, &below, &low, &high);
                }
                out[static_cast<size_t>(x) * ch + c] = static_cast<uint16_t>(value);
            }
        }
        result = WriteRow(p.context, p.output, static_cast<int32_t>(y), nullptr, 0);
        if (result != 1) return result;
    }
    return 1;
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
    if (result != 1) {
        b.context = nullptr;
        return result;
    }
    RowAccessContext *context = b.context;
    const uint32_t bits = GetRowWorkBitsPerChannel(context);

    Pass p{};
    p.context = context;
    p.rect = rect;
    p.columns = Axis::Of(dim, bitmap->width);
    p.rows = Axis::Of(dim, bitmap->height);
    p.dim = dim;
    p.channels = GetRowWorkChannels(context);
    p.inPlace = !BitmapHasRegion(bitmap);
    if (rect.right > rect.left) {
        p.spanFirst = p.columns.First(rect.left);
        p.spanWidth = p.columns.Last(rect.right - 1) - p.spanFirst + 1;
    }

    b.output = static_cast<uint8_t *>(AllocRowBuffer(context));
    // The extremes copy each row as it is read; the medians keep the window's rows.
    // The column-histogram medians read a band of rows ahead.
    const bool network = dim == 1 || dim == 3 || dim == 5;
    const bool keepsRows = K == Rank::Median && !network;
    const int64_t ahead = K == Rank::Median && !network && bits != 16 ? kBandRows : 0;
    const uint32_t ringRows =
        keepsRows ? static_cast<uint32_t>(std::min<int64_t>(dim + ahead, bitmap->height) + 1) : 1;
    if (!b.output || !b.ring.Alloc(context, ringRows))
        return RES_NO_MEMORY;
    std::memset(b.output, 0, GetRowWorkBytes(context));
    p.output = b.output;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != 1)
        return result;

    if (rect.right <= rect.left) {
        // No columns to filter: the rows go back as they are, with their progress.
        for (int64_t y = rect.top; y < rect.bottom && result == 1; ++y)
            result = WriteRow(context, b.output, static_cast<int32_t>(y), nullptr, 0);
    } else if (rect.bottom > rect.top) {
        if constexpr (K != Rank::Median) {
            result = bits == 16 ? RunExtreme<K, uint16_t>(p, b) : RunExtreme<K, uint8_t>(p, b);
        } else if (dim == 1) {
            // A window of one sample: its own value.
            result = bits == 16 ? RunExtreme<Rank::Max, uint16_t>(p, b) : RunExtreme<Rank::Max, uint8_t>(p, b);
        } else if (network) {
            result = bits == 16 ? RunMedianNetwork<uint16_t>(p, b) : RunMedianNetwork<uint8_t>(p, b);
        } else {
            result = bits == 16 ? RunMedianSliding16(p, b) : RunMedianHistogram8(p, b);
        }
    }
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
