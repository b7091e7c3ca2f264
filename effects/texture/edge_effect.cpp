// Edge effect: the 3 x 3 Sobel gradient magnitude per channel, as a scaled grey-level edge
// image or as a two-level edge map.
#include "effects/texture/texture_kernels.h"
#include "effects/texture/texture.h"

#include <cmath>

namespace {

// Horizontal smoothing and difference of one source row, per channel, for columns
// left .. right - 1; the neighbours are clamped to the image's own columns. Columns with
// both neighbours inside the row run through the vector kernel.
template <typename T>
void RowSums(const T *row, int32_t *smooth, int32_t *diff, int32_t width, uint32_t channels,
             int32_t left, int32_t right) {
    // Handles one column with clamped neighbours. Samples 10, 20, 40 give smooth 10 + 40 + 40 = 90
    // and diff 10 - 40 = -30. In a row one pixel wide all three columns coincide and diff is 0.
    const auto one = [&](int32_t x) {
        const size_t before = static_cast<size_t>(x > 0 ? x - 1 : 0) * channels;
        const size_t here = static_cast<size_t>(x) * channels;
        const size_t after = static_cast<size_t>(x + 1 < width ? x + 1 : width - 1) * channels;
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t a = row[before + c], b = row[here + c], d = row[after + c];
            smooth[here + c] = a + 2 * b + d;
            diff[here + c] = a - d;
        }
    };
    // Columns first .. last - 1 have both neighbours. With width 10 and the full row, columns 1 to
    // 8 go to the kernel, 0 and 9 to the scalar code. Widths 1 and 2 have no such column, so the
    // scalar loop takes them all.
    const int32_t first = std::max(left, 1), last = std::min(right, width - 1);
    if (first >= last) {
        for (int32_t x = left; x < right; ++x) one(x);
        return;
    }
    for (int32_t x = left; x < first; ++x) one(x);
    // The kernel counts samples, not pixels, and gets channels as the distance to the neighbouring
    // sample of the same channel.
    const size_t at = static_cast<size_t>(first) * channels, n = static_cast<size_t>(last - first) * channels;
    if constexpr (sizeof(T) == 2)
        PickKernel(kEdgeRowSums16)(row + at, smooth + at, diff + at, n, channels);
    else
        PickKernel(kEdgeRowSums8)(row + at, smooth + at, diff + at, n, channels);
    for (int32_t x = last; x < right; ++x) one(x);
}

// Settings shared by all rows of one run, already range-checked; compare is in the units of the
// working samples, which for 12-bit images differ from the caller's threshold.
struct EdgeRule {
    // From 1 to 100; a higher level brightens the grey image (type 0) or lowers the limit for an
    // edge (type 1).
    uint32_t level;
    uint32_t compare;  // samples below it give 0
    uint32_t type;
};

// Output row from the sums of the rows above, at and below; `row` holds the row's own
// samples as read and receives the result in place.
template <typename T>
void EdgeRow(T *row, const int32_t *const smooth[3], const int32_t *const diff[3], uint32_t channels,
             int32_t left, int32_t right, const EdgeRule &rule) {
    // Samples outside this range are left as read, so writing the full row afterwards keeps them
    // unchanged.
    const size_t from = static_cast<size_t>(left) * channels, to = static_cast<size_t>(right) * channels;
    if constexpr (sizeof(T) == 1) {
        PickKernel(kEdgeMagnitude8)(smooth[0] + from, smooth[2] + from, diff[0] + from, diff[1] + from, diff[2] + from,
                                    row + from, row + from, to - from, rule.level, rule.compare, rule.type);
    } else {
        // Gradients reach 262,140 on 16-bit samples: their squares need 64 bits.
        const double limit = 256.0 * (101 - rule.level);
        for (size_t i = from; i < to; ++i) {
            // Weights 1, 2, 1 down the rows complete the horizontal gradient. The vertical one is
            // the upper smoothed row minus the lower; the middle row adds nothing to it.
            const int64_t gx = diff[0][i] + 2 * static_cast<int64_t>(diff[1][i]) + diff[2][i];
            const int64_t gy = static_cast<int64_t>(smooth[0][i]) - smooth[2][i];
            const double g = static_cast<double>(gx * gx + gy * gy);
            double out;
            // Tests the source sample before it is overwritten below. In-place output works
            // because the neighbours enter only through sums taken earlier.
            if (row[i] < rule.compare) {
                out = 0.0;
            } else if (rule.type == 0) {
                // Level 50 makes the factor 50 * 0.02 = 1, the plain magnitude; level 100 doubles
                // the square and so scales the magnitude by about 1.41. The cap keeps the cast to
                // 16 bits in range.
                out = std::min(std::floor(std::sqrt(g * rule.level * 0.02)), 65535.0);
            } else {
                const double m = std::min(std::floor(std::sqrt(g)), 65535.0);
                // The limit is 256 at level 100 and 25,600 at level 1; a magnitude equal to it is
                // not an edge.
                out = m > limit ? 65535.0 : 0.0;
            }
            row[i] = static_cast<T>(out);
        }
    }
}

// Streams the rows once, keeping the sums of three rows and the samples of two. Row r is read
// before row r - 1 is written, so every gradient comes from unmodified pixels although the bitmap
// is changed in place.
template <typename T>
int32_t RunEdgeEffect(RowAccessContext *context, const RECT &rect, int32_t width, int32_t height,
                      uint32_t channels, void *rowsIn[2], int32_t *smoothSlots, int32_t *diffSlots,
                      const EdgeRule &rule) {
    const size_t slot = static_cast<size_t>(width) * channels;
    // A local copy of the pointers, since they are swapped on every pass; the buffers stay owned
    // by the caller.
    void *raw[2] = {rowsIn[0], rowsIn[1]};
    // Slot k of the ring holds the sums of the k-th row read, counted from top - 1.
    for (int64_t r = static_cast<int64_t>(rect.top) - 1; r <= rect.bottom; ++r) {
        // Rows beyond the image repeat its edge row. For a full image of height 4, r runs from -1
        // to 4 and reads rows 0, 0, 1, 2, 3, 3.
        const int32_t source = static_cast<int32_t>(std::clamp<int64_t>(r, 0, height - 1));
        int32_t result = ReadRow(context, raw[1], source, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        const int64_t step = r - (static_cast<int64_t>(rect.top) - 1);
        RowSums(static_cast<const T *>(raw[1]), smoothSlots + static_cast<size_t>(step % 3) * slot,
                diffSlots + static_cast<size_t>(step % 3) * slot, width, channels, rect.left, rect.right);
        // The first two passes only fill the ring; from the third on, each pass completes one
        // output row.
        if (step >= 2) {
            const int32_t *smooth[3], *diff[3];
            for (int k = 0; k < 3; ++k) {
                // Orders the slots from the oldest row to the newest. At step 4 they are 2, 0, 1,
                // holding the rows above, at and below the output row.
                const size_t s = static_cast<size_t>((step - 2 + k) % 3) * slot;
                smooth[k] = smoothSlots + s;
                diff[k] = diffSlots + s;
            }
            // raw[0] still holds row r - 1 as read: its own samples, then its output.
            EdgeRow(static_cast<T *>(raw[0]), smooth, diff, channels, rect.left, rect.right, rule);
            result = WriteRow(context, raw[0], static_cast<int32_t>(r - 1), nullptr, 0);
            if (result != RES_SUCCESS)
                return result;
        }
        // Row r, still as read, becomes the row to process next, and the buffer just written out
        // is free for the next read.
        std::swap(raw[0], raw[1]);
    }
    return RES_SUCCESS;
}

} // namespace

// Validates the settings before the bitmap is opened, then sets up the buffers and runs the
// template for the working depth.
int32_t EdgeDetectEffectImpl(BitmapDescriptor *bitmap, uint32_t level, uint32_t threshold,
                             uint32_t type, int32_t, int32_t) {
    if (type > 1)
        return RES_INVALID_PARAMETER;
    if (level < 1 || level > 100)
        return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    // Decides the threshold's range: 12 and 16 bits per pixel count as deep only for greyscale,
    // while other 16-bit bitmaps are limited to 255 like the remaining formats.
    const bool deep = ((bpp == 12 || bpp == 16) && IsGrayScaleBitmap(bitmap)) || bpp == 48 || bpp == 64;
    uint32_t compare = threshold;
    if (deep && bpp == 12) {
        if (threshold > 4095)
            return RES_INVALID_PARAMETER;
        // Threshold 100 becomes 1615: a sample of 100 arrives as 1600 and gives 0, while 101
        // arrives as 1616 and passes. The largest threshold, 4095, gives 65,535, which still fits
        // 16 bits.
        compare = threshold * 16 + 15;  // 12-bit samples arrive times 16
    } else if (deep) {
        if (threshold > 65535)
            return RES_INVALID_PARAMETER;
    } else if (threshold > 255) {
        return RES_INVALID_PARAMETER;
    }

    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    // Takes ownership only once opening has succeeded; every later return closes the access
    // through it.
    RowAccessPtr context(raw);
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const bool region = BitmapHasRegion(bitmap) != 0;

    KernelBuffer<uint8_t> first(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!first)
        return RES_NO_MEMORY;
    result = region ? InitRegionRowProgressFull(context.get(), bitmap)
                    : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    const int32_t width = bitmap->width, height = bitmap->height;
    const size_t slot = static_cast<size_t>(std::max(width, 0)) * channels;
    // Three row slots each, the ring that RunEdgeEffect indexes by step modulo 3.
    KernelBuffer<int32_t> smooth = AllocKernelArray<int32_t>(slot * 3);
    KernelBuffer<int32_t> diff = AllocKernelArray<int32_t>(slot * 3);
    KernelBuffer<uint8_t> second(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!smooth || !diff || !second)
        return RES_NO_MEMORY;
    result = region ? InitRegionRowProgressFull(context.get(), bitmap)
                    : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    // With no rows to produce, the run would still read around the empty range, so it is skipped.
    if (rect.bottom > rect.top) {
        const EdgeRule rule{level, compare, type};
        void *rows[2] = {first.get(), second.get()};
        // The sample type follows the depth of the working rows, not the bits per pixel of the
        // bitmap.
        result = bits == 8 ? RunEdgeEffect<uint8_t>(context.get(), rect, width, height, channels, rows,
                                                    smooth.get(), diff.get(), rule)
                           : RunEdgeEffect<uint16_t>(context.get(), rect, width, height, channels, rows,
                                                     smooth.get(), diff.get(), rule);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_EdgeDetectEffectBitmap(BitmapDescriptor *bitmap, uint32_t level,
                                                  uint32_t threshold, uint32_t type) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    return EdgeDetectEffectImpl(bitmap, level, threshold, type, 0, 100);
}
