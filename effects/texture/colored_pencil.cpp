// Coloured pencil: each sample moves towards white where its window's contrast is small
// and towards black where it is large, against minimum and maximum filtered copies.
#include "effects/texture/texture.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>

namespace {

// Changes the row in place. The three rows must have the same depth and layout, and samples counts
// single channel values from column 0.
template <typename T>
void ColoredPencilRow(T *row, const T *maxRow, const T *minRow, uint32_t strength, size_t samples) {
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    constexpr double inverseTop = sizeof(T) == 1 ? 1.0 / 255.0 : 1.0 / 65535.0;
    // The 16-bit constant is 16 times the 8-bit one: d grows about 257 times but the root about 16
    // times, so their quotient grows about 16 times. The same picture thus gets much the same
    // effect at both depths.
    constexpr double inverseK = sizeof(T) == 1 ? 1.0 / 3.0 : 1.0 / 48.0;
    const double s = strength * 0.01;
    for (size_t i = 0; i < samples; ++i) {
        const int32_t m = row[i], high = maxRow[i], low = minRow[i];
        if (m > high)
            continue;  // d = 0 and f = 0 leave the sample
        // The contrast is the larger distance from the sample to its window's extremes.
        const int32_t d = std::max(high - m, m - low);
        if (d == 0)
            continue;
        // f falls from 1 towards 0 as contrast grows, and the 1 under the root keeps a black
        // sample from dividing by zero. For 8 bits, m = 100 and strength 50: d = 3 gives f = 0.91
        // and a result of 169, while d = 150 gives f = 0.17 and 83.
        const double f = 1.0 / (1.0 + d / std::sqrt(m + 1.0) * inverseK);
        const double v = m + s * (f * (top - m) - static_cast<double>(m) * d * inverseTop);
        row[i] = static_cast<T>(std::clamp(std::trunc(v), 0.0, top));
    }
}

// Returns an owned copy and reports through result. On failure the returned copy is null or
// unfilled, so the caller must test result before using it.
BitmapCopy CopyOf(const BitmapDescriptor *bitmap, int32_t *result) {
    BitmapCopy copy(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!copy) {
        *result = RES_NO_MEMORY;
        return copy;
    }
    *result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    return copy;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_ColoredPencilBitmap(BitmapDescriptor *bitmap, uint32_t strength,
                                               uint32_t windowSize) {
    // Strength 0 would change nothing, so it reports completion and succeeds before the bitmap and
    // windowSize are examined.
    if (strength == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    if (windowSize > 100 || strength >= 100)
        return RES_INVALID_PARAMETER;

    // Two copies, because each filter overwrites its own bitmap while the image must keep the
    // samples that both are compared with.
    BitmapCopy maxCopy = CopyOf(bitmap, &result);
    if (result != RES_SUCCESS)
        return result;
    BitmapCopy minCopy = CopyOf(bitmap, &result);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);

    RowAccessPtr context;
    result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row)
        return RES_NO_MEMORY;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    {
        // The copies are filtered whole before their rows are opened; the filters' own
        // progress is not the caller's.
        SilentStatusCallback silent;
        // The inner scope ends the silence before the row loop, so the progress set up above
        // reaches the caller while rows are processed.
        result = MinFilterImpl(minCopy.get(), windowSize);
        if (result != RES_SUCCESS)
            return result;
        result = MaxFilterImpl(maxCopy.get(), windowSize);
        if (result != RES_SUCCESS)
            return result;
    }
    // Declared after the copies, so on each return these rows are closed before the bitmaps they
    // read are freed.
    RowAccessPtr minContext, maxContext;
    result = OpenScopedRowAccess(minCopy.get(), ROW_ACCESS_WHOLE, &minContext);
    if (result != RES_SUCCESS)
        return result;
    result = OpenScopedRowAccess(maxCopy.get(), ROW_ACCESS_WHOLE, &maxContext);
    if (result != RES_SUCCESS)
        return result;
    KernelBuffer<uint8_t> minRow(static_cast<uint8_t *>(AllocRowBuffer(minContext.get())));
    KernelBuffer<uint8_t> maxRow(static_cast<uint8_t *>(AllocRowBuffer(maxContext.get())));
    if (!minRow || !maxRow)
        return RES_NO_MEMORY;

    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    // Rows begin at column 0, so the count runs to the region's right edge and not just its width;
    // a negative edge counts as no samples.
    const size_t samples = static_cast<size_t>(std::max<int32_t>(rect.right, 0)) * channels;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The copies have the image's geometry, so the same y names the matching row in all three.
        if ((result = ReadRow(context.get(), row.get(), y, nullptr, nullptr)) != RES_SUCCESS ||
            (result = ReadRow(minContext.get(), minRow.get(), y, nullptr, nullptr)) != RES_SUCCESS ||
            (result = ReadRow(maxContext.get(), maxRow.get(), y, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        if (wide)
            ColoredPencilRow(reinterpret_cast<uint16_t *>(row.get()), reinterpret_cast<uint16_t *>(maxRow.get()),
                             reinterpret_cast<uint16_t *>(minRow.get()), strength, samples);
        else
            ColoredPencilRow(row.get(), maxRow.get(), minRow.get(), strength, samples);
        result = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
