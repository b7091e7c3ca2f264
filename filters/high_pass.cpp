// High-pass filter: the difference from the box mean, halved and centred on mid-grey,
// mixed with the sample by an opacity.
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <memory>

namespace {

// Replaces each sample in the working rectangle with a blend of itself and its halved, re-centred
// difference from a box mean. The exported entry checks its arguments and turns the radius into a
// window size; the implementation prepares buffers and sums, then hands RunBoxMean a row callback.
// That callback reads the row, mixes in the means and writes it back, sharing its state through
// one struct.
struct HighPassRow {
    uint8_t *samples;
    RECT rect;
    uint32_t channels;
    uint32_t bits;
    uint32_t opacity;
};

// Only samples between the rectangle's left and right edges change, in place; the rest of the row
// keeps its values.
template <typename T>
void Mix(T *samples, const T *means, const RECT &rect, uint32_t channels, uint32_t opacity) {
    const uint32_t top = sizeof(T) == 2 ? 65535 : 255;
    const size_t from = static_cast<size_t>(rect.left) * channels, to = static_cast<size_t>(rect.right) * channels;
    for (size_t i = from; i < to; ++i) {
        const uint32_t p = samples[i];
        // The unsigned difference may wrap, but adding top brings it back into 0 to 2 x top. With
        // 8 bits, p = 10 and mean 200 give 65 / 2 = 32; at opacity 50 the result is (500 + 1600) /
        // 100 = 21.
        const uint32_t h = (p - means[i] + top) / 2;
        samples[i] = static_cast<T>((p * (100 - opacity) + h * opacity) / 100);
    }
}

void HighPassRow8(uint8_t *samples, const uint8_t *means, const RECT &rect, uint32_t channels,
                  uint32_t opacity) {
    Mix(samples, means, rect, channels, opacity);
}

void HighPassRow16(uint16_t *samples, const uint16_t *means, const RECT &rect, uint32_t channels,
                   uint32_t opacity) {
    Mix(samples, means, rect, channels, opacity);
}

// meanRow holds only the means, so the original samples of row y are read here into a separate
// buffer. A result other than 1 is passed back to the caller.
int32_t EmitHighPass(void *user, RowAccessContext *context, void *meanRow, int32_t y) {
    auto *row = static_cast<HighPassRow *>(user);
    const int32_t result = ReadRow(context, row->samples, y, nullptr, nullptr);
    if (result != 1)
        return result;
    if (row->bits == 16)
        HighPassRow16(reinterpret_cast<uint16_t *>(row->samples), static_cast<const uint16_t *>(meanRow),
                      row->rect, row->channels, row->opacity);
    else
        HighPassRow8(row->samples, static_cast<const uint8_t *>(meanRow), row->rect, row->channels,
                     row->opacity);
    return WriteRow(context, row->samples, y, nullptr, 0);
}

} // namespace

int32_t HighPassFilterImpl(BitmapDescriptor *bitmap, uint32_t dim, uint32_t opacity) {
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (dim == 0 || dim > RANK_MAX_DIM)
        return RES_INVALID_PARAMETER;

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != 1)
        return result;
    RowAccessContext *raw = context.get();
    KernelBuffer<uint8_t> means(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    KernelBuffer<uint8_t> samples(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    if (!means || !samples)
        return RES_NO_MEMORY;
    BoxMeanSums sums;
    if (InitBoxMeanSums(&sums, raw, dim) != 1)
        return RES_NO_MEMORY;

    // The struct borrows the sample buffer, which outlives the RunBoxMean call.
    HighPassRow row{samples.get(), {}, GetRowWorkChannels(raw), GetRowWorkBitsPerChannel(raw), opacity};
    const bool region = BitmapHasRegion(bitmap) != 0;
    if (region)
        GetBitmapRegionBounds(bitmap, nullptr, &row.rect);
    else
        row.rect = RECT{0, 0, bitmap->width, bitmap->height};
    result = region ? InitRegionRowProgressFull(raw, bitmap) : InitRowProgressFull(raw, bitmap);
    if (result == 1)
        result = RunBoxMean(&sums, raw, row.rect, means.get(), EmitHighPass, &row);
    // Runs even when progress setup or the blur failed, so the sums are released before either
    // return below.
    FreeBoxMeanSums(&sums);
    if (result != 1)
        return result;
    // Failures have already returned, so only a completed run marks the bitmap modified, after row
    // access is released.
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_HighPassFilterBitmap(BitmapDescriptor *bitmap, uint32_t radius,
                                                uint32_t opacity) {
    if (const int32_t entry =
            CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
        entry != RES_SUCCESS)
        return entry;
    // 2 x radius + 1 must stay a window the box mean takes (and not wrap in 32 bits).
    if (radius == 0 || opacity > 100 || radius > (RANK_MAX_DIM - 1) / 2)
        return RES_INVALID_PARAMETER;
    // Radius 1 gives a window of 3, so the size passed is odd.
    return HighPassFilterImpl(bitmap, 2 * radius + 1, opacity);
}
