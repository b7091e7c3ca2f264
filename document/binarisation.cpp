// Binarisation of grey and colour scans to the black and white levels of their depth:
// one threshold in the valley between the histogram's two main peaks (ink and paper), or
// each pixel against the middle of its window's darkest and lightest level.
#include "document/document.h"
#include "filters/rank_kernels.h"
#include "filters/window_extremes.h"
#include "frame/scoped.h"
#include "tone/tone.h"

namespace {

// ---- automatic: a threshold between the two peaks ------------------------------------------
// Bins that may hold a peak; the extremes of the scale are ink and paper noise.
constexpr uint32_t kFirstPeakBin = 5, kLastPeakBin = 250;

uint32_t HistogramThreshold(const uint32_t *histogram) {
    uint32_t p1 = kFirstPeakBin;
    for (uint32_t k = kFirstPeakBin + 1; k <= kLastPeakBin; ++k)
        if (histogram[k] > histogram[p1]) p1 = k;
    // The second peak weighs each count by its squared distance from the first (64 bits:
    // the products pass 32 bits on large pages).
    auto weight = [&](uint32_t k) {
        const uint64_t d = k > p1 ? k - p1 : p1 - k;
        return uint64_t{histogram[k]} * d * d;
    };
    uint32_t p2 = kFirstPeakBin;
    for (uint32_t k = kFirstPeakBin + 1; k <= kLastPeakBin; ++k)
        if (weight(k) > weight(p2)) p2 = k;
    const uint32_t lo = std::min(p1, p2), hi = std::max(p1, p2);
    uint32_t t = lo;
    for (uint32_t k = lo + 1; k < hi; ++k)
        if (histogram[k] < histogram[t]) t = k;
    return t;
}

int32_t AutoBinaryImpl(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    uint32_t shift = 0, top = 255;
    {
        // Opened only to learn the working depth.
        RowAccessPtr context;
        const int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
        if (result != RES_SUCCESS) return result;
        if (GetRowWorkBitsPerChannel(context.get()) == 16) {
            const bool twelve = bitmap->bitsPerPixel == 12;
            shift = twelve ? 4 : 8;
            top = twelve ? 4095 : 65535;
        }
    }
    KernelBuffer<uint32_t> histogram = AllocKernelArray<uint32_t>(256);
    if (!histogram) return RES_NO_MEMORY;
    std::fill(histogram.get(), histogram.get() + 256, 0u);
    int32_t result = BuildHistogram256(bitmap, histogram.get(), 0, start, end * 20 / 100);
    if (result != RES_SUCCESS) return result;
    const uint32_t t = HistogramThreshold(histogram.get());
    histogram.reset();
    // The histogram counted the luminance of colour pixels: the threshold judges the same
    // luminance (channel mask 0), so every pixel becomes black or white, never a mix of
    // channels judged apart.
    result = PX_IntensityDetectBitmap(bitmap, t << shift, top, 0xFFFFFF, 0, 0);
    MarkBitmapModified(bitmap);
    return result;
}

// ---- dynamic: each pixel against its window ----------------------------------------------
struct DynamicBinaryWork {
    RowAccessPtr context;
    WindowRowRing ring;          // the rows from the output row down to the window's last
    KernelBuffer<uint8_t> work;  // column extremes, padded rows and row extremes
    KernelBuffer<uint8_t> output;
    ~DynamicBinaryWork() { ring.Free(); }
};

template <typename S>
auto ExtremeKernels() {
    if constexpr (sizeof(S) == 1)
        return std::pair{std::pair{PickKernel(kMaxRows8), PickKernel(kMinRows8)},
                         std::pair{PickKernel(kMaxAlongRow8), PickKernel(kMinAlongRow8)}};
    else
        return std::pair{std::pair{PickKernel(kMaxRows16), PickKernel(kMinRows16)},
                         std::pair{PickKernel(kMaxAlongRow16), PickKernel(kMinAlongRow16)}};
}

// Black (0) where the window's contrast passes the level and the pixel lies below the
// middle of the window's extremes, or where a window without that contrast is dark;
// white (the top level) elsewhere.
template <typename S>
void DynamicBinaryRow(const S *centre, const S *maxima, const S *minima, S *out, size_t width, uint32_t level,
                      bool lowContrastRule) {
    constexpr uint32_t top = sizeof(S) == 1 ? 255 : 65535;
    constexpr uint32_t darkBelow = sizeof(S) == 1 ? 128 : 32767;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t mx = maxima[x], mn = minima[x], c = centre[x];
        const bool black = mx - mn > level ? c < (mx + mn) / 2 : lowContrastRule && mx < darkBelow;
        out[x] = static_cast<S>(black ? 0 : top);
    }
}

// One pass over the rectangle's rows: the column extremes of the window's rows, then the
// extremes along each output row.
template <typename S>
struct DynamicBinaryPass {
    RECT rect{};
    WindowAxis rows, columns;
    int64_t downBefore = 0, acrossBefore = 0, acrossAfter = 0, spanFirst = 0;
    size_t n = 1, nh = 1, width = 0;
    ColumnWindowExtremes<S> maxColumns, minColumns;
    S *paddedRow = nullptr, *g = nullptr, *h = nullptr, *maxima = nullptr, *minima = nullptr;

    // Takes every buffer the pass needs; 1 or RES_NO_MEMORY.
    int32_t Prepare(DynamicBinaryWork &w, const BitmapDescriptor *bitmap, const RECT &area, uint32_t dim) {
        rect = area;
        rows = WindowAxis::Of(dim, bitmap->height);
        columns = WindowAxis::Of(dim, bitmap->width);
        // Reaches beyond the bitmap add only repeats of its edge: cut them to the bitmap.
        downBefore = std::min<int64_t>(rows.before, rows.size - 1);
        const int64_t downAfter = std::min<int64_t>(rows.after, rows.size - 1);
        acrossBefore = std::min<int64_t>(columns.before, columns.size - 1);
        acrossAfter = std::min<int64_t>(columns.after, columns.size - 1);
        n = static_cast<size_t>(downBefore + downAfter + 1);
        nh = static_cast<size_t>(acrossBefore + acrossAfter + 1);
        spanFirst = columns.First(rect.left);
        const size_t span = static_cast<size_t>(columns.Last(rect.right - 1) - spanFirst + 1);
        width = static_cast<size_t>(rect.right - rect.left);
        const size_t padded = width + nh - 1;
        const uint64_t columnSamples = ColumnWindowExtremes<S>::Samples(n, span);
        const uint64_t samples = 2 * columnSamples + 3 * uint64_t{padded} + 2 * uint64_t{width};
        if (samples > SIZE_MAX / sizeof(S)) return RES_NO_MEMORY;
        w.work = AllocKernelArray<uint8_t>(static_cast<size_t>(samples * sizeof(S)));
        // The ring holds each output row until the window's last row is read.
        if (!w.work || !w.ring.Alloc(w.context.get(), static_cast<uint32_t>(downAfter + 1))) return RES_NO_MEMORY;
        S *base = reinterpret_cast<S *>(w.work.get());
        const auto [pick, along] = ExtremeKernels<S>();
        maxColumns.Attach(base, n, span, pick.first);
        minColumns.Attach(base + columnSamples, n, span, pick.second);
        paddedRow = base + 2 * columnSamples;
        g = paddedRow + padded;
        h = g + padded;
        maxima = h + padded;
        minima = maxima + width;
        return RES_SUCCESS;
    }

    // Reads each row once (rows beyond the bitmap repeat its edge rows) and writes each
    // output row once the window's last row is in; 1 or the first read, write or
    // callback answer.
    int32_t Run(DynamicBinaryWork &w, uint32_t level, bool lowContrastRule) {
        const auto along = ExtremeKernels<S>().second;
        S *out = reinterpret_cast<S *>(w.output.get()) + rect.left;
        const int64_t firstVirtual = rect.top - downBefore;
        w.ring.last = rows.Clamp(firstVirtual) - 1;
        const int64_t sequence = static_cast<int64_t>(rect.bottom - rect.top) + static_cast<int64_t>(n) - 1;
        for (int64_t t = 0; t < sequence; ++t) {
            const int64_t row = rows.Clamp(firstVirtual + t);
            int32_t result = w.ring.ReadUpTo(w.context.get(), row);
            if (result != RES_SUCCESS) return result;
            const S *source = reinterpret_cast<const S *>(w.ring.Row(row)) + spanFirst;
            const S *maxColumn = maxColumns.Push(source);
            const S *minColumn = minColumns.Push(source);
            if (!maxColumn) continue;
            const int64_t y = rect.top + t - static_cast<int64_t>(n) + 1;
            PadWindowRow(maxColumn, paddedRow, spanFirst, rect.left, rect.right, columns, acrossBefore, acrossAfter, 1);
            along.first(paddedRow, g, h, maxima, width, nh, 1);
            PadWindowRow(minColumn, paddedRow, spanFirst, rect.left, rect.right, columns, acrossBefore, acrossAfter, 1);
            along.second(paddedRow, g, h, minima, width, nh, 1);
            const S *centre = reinterpret_cast<const S *>(w.ring.Row(y)) + rect.left;
            DynamicBinaryRow(centre, maxima, minima, out, width, level, lowContrastRule);
            result = WriteRow(w.context.get(), w.output.get(), static_cast<int32_t>(y), nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
        return RES_SUCCESS;
    }
};

template <typename S>
int32_t DynamicBinaryRows(DynamicBinaryWork &w, BitmapDescriptor *bitmap, const RECT &rect, uint32_t dim,
                          uint32_t level, bool lowContrastRule) {
    DynamicBinaryPass<S> pass;
    const bool rows = rect.right > rect.left && rect.bottom > rect.top;
    int32_t result = rows ? pass.Prepare(w, bitmap, rect, dim) : RES_SUCCESS;
    if (result != RES_SUCCESS) return result;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(w.context.get(), bitmap)
                                     : InitRowProgressFull(w.context.get(), bitmap);
    if (result != RES_SUCCESS || !rows) return result;
    return pass.Run(w, level, lowContrastRule);
}

int32_t DynamicBinaryImpl(BitmapDescriptor *bitmap, int32_t dimension, uint32_t level, bool lowContrastRule) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // A window needs a side of at least one pixel.
    if (dimension < 1) return RES_INVALID_PARAMETER;
    if (dimension == 1) return FillBitmap(bitmap, 0xFFFFFF);

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    DynamicBinaryWork w;
    result = OpenScopedRowAccess(bitmap, ROW_ACCESS_GRAY | ROW_ACCESS_WHOLE, &w.context);
    if (result != RES_SUCCESS) return result;
    const bool deep = GetRowWorkBitsPerChannel(w.context.get()) == 16;
    if (deep) {
        if (bitmap->bitsPerPixel == 12) {
            if (level >= 4096) return RES_INVALID_PARAMETER;
            level *= 16;  // 12-bit samples arrive as 16-bit working samples
        }
        if (level >= 65536) return RES_INVALID_PARAMETER;
    } else if (level >= 256) {
        return RES_INVALID_PARAMETER;
    }
    w.output.reset(static_cast<uint8_t *>(AllocRowBuffer(w.context.get())));
    if (!w.output) return RES_NO_MEMORY;

    const uint32_t dim = static_cast<uint32_t>(dimension);
    result = deep ? DynamicBinaryRows<uint16_t>(w, bitmap, rect, dim, level, lowContrastRule)
                  : DynamicBinaryRows<uint8_t>(w, bitmap, rect, dim, level, lowContrastRule);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

extern "C" {

PX_EXPORT int32_t PXAPI PX_AutoBinaryBitmap(BitmapDescriptor *bitmap) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    return AutoBinaryImpl(bitmap, 0, 100);
}

PX_EXPORT int32_t PXAPI PX_DynamicBinaryBitmap(BitmapDescriptor *bitmap, int32_t dimension, uint32_t level) {
    return DynamicBinaryImpl(bitmap, dimension, level, true);
}

}  // extern "C"
