// Digital subtraction: a mask bitmap subtracted from a bitmap sample by sample inside the
// union of both regions, centred on mid-grey or stretched over the sample range per
// channel, optionally followed by automatic levels.
#include "filters/filters.h"
#include "frame/scoped.h"
#include "tone/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What the worker holds, released in its fixed order: contexts and buffers, then the
// bitmap's own region put back.
struct SubtractState {
    // Borrowed from the caller: the destructor releases everything else held here but leaves this
    // descriptor alone.
    BitmapDescriptor *bitmap;
    // Null in this and the following pointers means "not obtained", so the destructor can run
    // after a failure at any step of SubtractWork and release just what exists.
    RowAccessContext *maskContext = nullptr;
    RowAccessContext *imageContext = nullptr;
    void *maskRow = nullptr;
    void *imageRow = nullptr;
    // Used by SubtractStretched alone. It holds one signed value per sample of the work rectangle,
    // not of the full bitmap width, and stays null in centred mode.
    int32_t *differences = nullptr;
    HRGN maskRegion = nullptr;
    KeptRegion savedRegion;  // put back after the destructor has closed the contexts

    explicit SubtractState(BitmapDescriptor *b) : bitmap(b), savedRegion(b) {}
    SubtractState(const SubtractState &) = delete;
    SubtractState &operator=(const SubtractState &) = delete;
    ~SubtractState() {
        if (maskContext)
            CloseRowAccess(maskContext);
        if (imageContext)
            CloseRowAccess(imageContext);
        FreeMemory(maskRow);
        FreeMemory(imageRow);
        FreeMemory(differences);
        if (maskRegion)
            DeleteObject(maskRegion);
    }
};

// Halves the difference after shifting it up by largest. The sum runs from 0 to 2 x largest, so
// the result stays within 0 .. largest without clamping. With 8 bits, equal samples give 255 >> 1
// = 127, 255 minus 0 gives 255 and 0 minus 255 gives 0.
template <typename T>
int32_t SubtractCentred(SubtractState &s, const RECT &r, uint32_t channels, int32_t largest)
{
    T *image = static_cast<T *>(s.imageRow);
    const T *mask = static_cast<const T *>(s.maskRow);
    const size_t first = static_cast<size_t>(r.left) * channels;
    const size_t last = static_cast<size_t>(r.right) * channels;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        int32_t result = ReadRow(s.maskContext, s.maskRow, y, nullptr, nullptr);
        // The whole image row is read before part of it is changed, so samples left and right of
        // the rectangle go back with the values they had.
        if (result == RES_SUCCESS)
            result = ReadRow(s.imageContext, s.imageRow, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        for (size_t i = first; i < last; ++i)
            image[i] = static_cast<T>((int32_t{image[i]} - int32_t{mask[i]} + largest) >> 1);
        result = WriteRow(s.imageContext, s.imageRow, y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// Two passes: the first finds each channel's largest positive and negative difference
// (leaving the positive parts in the bitmap), the second maps -negative .. +positive onto
// 0 .. largest. The signed differences are kept in working-layout memory between the
// passes, so that a stored format that cannot hold them exactly (palette, 5-5-5) does not
// change them.
template <typename T>
int32_t SubtractStretched(SubtractState &s, const RECT &r, uint32_t channels, int32_t largest)
{
    const size_t rowSamples = static_cast<size_t>(r.right - r.left) * channels;
    // The count is formed in 64 bits and compared with SIZE_MAX before the byte size is computed,
    // because with a 32-bit size_t the multiplication by four could wrap and yield a buffer that
    // is too small.
    const uint64_t total = static_cast<uint64_t>(rowSamples) * static_cast<uint64_t>(r.bottom - r.top);
    if (total > SIZE_MAX / sizeof(int32_t))
        return RES_NO_MEMORY;
    s.differences = static_cast<int32_t *>(AllocMemory(static_cast<size_t>(total) * sizeof(int32_t)));
    if (!s.differences)
        return RES_NO_MEMORY;

    T *image = static_cast<T *>(s.imageRow);
    const T *mask = static_cast<const T *>(s.maskRow);
    const size_t first = static_cast<size_t>(r.left) * channels;
    // Both arrays hold magnitudes, so negative[c] is the size of the lowest difference, not its
    // signed value. The three entries limit the working layout to three channels.
    int32_t positive[3] = {0, 0, 0}, negative[3] = {0, 0, 0};
    for (int32_t y = r.top; y < r.bottom; ++y) {
        int32_t result = ReadRow(s.maskContext, s.maskRow, y, nullptr, nullptr);
        if (result == RES_SUCCESS)
            result = ReadRow(s.imageContext, s.imageRow, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        // Rows in the difference buffer count from the top of the rectangle and columns from its
        // left edge, while the row buffers are indexed from the bitmap's left edge. That is why
        // first is added for the image and mask only.
        int32_t *d = s.differences + static_cast<size_t>(y - r.top) * rowSamples;
        for (size_t i = 0; i < rowSamples; i += channels) {
            for (uint32_t c = 0; c < channels; ++c) {
                const size_t at = first + i + c;
                const int32_t v = int32_t{image[at]} - int32_t{mask[at]};
                d[i + c] = v;
                if (v >= 0) {
                    image[at] = static_cast<T>(v);
                    positive[c] = std::max(positive[c], v);
                } else {
                    image[at] = 0;
                    negative[c] = std::max(negative[c], -v);
                }
            }
        }
        result = WriteRow(s.imageContext, s.imageRow, y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }

    // Q14 scales; a channel without differences keeps 0 and maps everything to 0.
    int64_t scale[3] = {0, 0, 0};
    // The range is the span from the lowest to the highest difference, with zero always inside it.
    // For 8 bits with positive 100 and negative 50 the range is 150 and the scale is 255 / 150 x
    // 16384, rounded to 27853.
    for (uint32_t c = 0; c < channels; ++c) {
        const int32_t range = positive[c] + negative[c];
        if (range > 0)
            scale[c] = static_cast<int64_t>(std::trunc(static_cast<double>(largest) / range * 16384.0 + 0.5));
    }
    // The row is read again although its samples in the rectangle are all replaced from the stored
    // differences: the buffer still holds the last row of the first pass, and the samples outside
    // the rectangle must come from row y.
    for (int32_t y = r.top; y < r.bottom; ++y) {
        int32_t result = ReadRow(s.imageContext, s.imageRow, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        const int32_t *d = s.differences + static_cast<size_t>(y - r.top) * rowSamples;
        for (size_t i = 0; i < rowSamples; i += channels) {
            for (uint32_t c = 0; c < channels; ++c) {
                // Adding negative[c] moves the lowest difference to 0, so the value is never below
                // zero; 8192 is half a unit in Q14 and rounds to nearest. With the scale 27853 and
                // negative 50, -50 gives 0, 0 gives 85 and 100 gives 255.
                const int64_t v = ((negative[c] + d[i + c]) * scale[c] + 8192) >> 14;
                // The cap is needed because the scale itself was rounded. With 16-bit samples an
                // error of up to half a Q14 step, multiplied by a range of up to 131070, can
                // overshoot largest by a few units.
                image[first + i + c] = static_cast<T>(std::min<int64_t>(v, largest));
            }
        }
        result = WriteRow(s.imageContext, s.imageRow, y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// Acquires everything into the state and never releases on an error path: each early return relies
// on the caller's SubtractState to close, free and put the region back.
int32_t SubtractWork(SubtractState &s, BitmapDescriptor *mask, uint32_t flags, int32_t startPercent,
                     int32_t endPercent)
{
    BitmapDescriptor *bitmap = s.bitmap;
    int32_t result = OpenRowAccess(mask, &s.maskContext, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        // Cleared so that the destructor does not close a context that was never opened.
        s.maskContext = nullptr;
        return result;
    }

    // Work inside the union of both regions; the bitmap's own region is put back after.
    const int32_t mode = BitmapHasRegion(bitmap) ? REGION_MODE_OR : REGION_MODE_SET;
    result = s.savedRegion.Keep();
    if (result != RES_SUCCESS)
        return result;
    if (BitmapHasRegion(mask)) {
        result = GetBitmapRegionHandle(mask, nullptr, &s.maskRegion);
        if (result != RES_SUCCESS) {
            s.maskRegion = nullptr;
            return result;
        }
        result = SetBitmapRegionHandle(bitmap, nullptr, s.maskRegion, mode);
        // The handle is released whether or not the region could be set, and cleared at once so
        // the destructor does not delete it a second time.
        DeleteObject(s.maskRegion);
        s.maskRegion = nullptr;
        if (result != RES_SUCCESS)
            return result;
    }

    result = OpenRowAccess(bitmap, &s.imageContext, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        s.imageContext = nullptr;
        return result;
    }
    s.maskRow = AllocRowBuffer(s.maskContext);
    s.imageRow = AllocRowBuffer(s.imageContext);
    if (!s.maskRow || !s.imageRow)
        return RES_NO_MEMORY;

    // Rows and samples of both bitmaps are paired by the same index with no offset, so the
    // dimensions must match exactly. The region has already been changed here, and the state
    // undoes that on this return too.
    if (mask->width != bitmap->width || mask->height != bitmap->height)
        return RES_PARAMETER_OUT_OF_RANGE;
    // The loops use one sample type and one channel count for both buffers, so the working layouts
    // must agree. It is the working layout that counts here, not the stored pixel format.
    const uint32_t bits = GetRowWorkBitsPerChannel(s.imageContext);
    const uint32_t channels = GetRowWorkChannels(s.imageContext);
    if (GetRowWorkBitsPerChannel(s.maskContext) != bits)
        return RES_NEEDS_COLOR;
    if (GetRowWorkChannels(s.maskContext) != channels)
        return RES_NEEDS_COLOR;

    const bool levels = (flags & DIGITAL_SUBTRACT_AUTO_LEVELS) != 0;
    const bool stretch = (flags & DIGITAL_SUBTRACT_STRETCH) != 0;
    // Subtraction takes the first three quarters of the progress range when levels follow. From 0
    // to 100 the split is trunc(75.5) = 75, so levels report 75 to 100.
    const int32_t midPercent =
        levels ? static_cast<int32_t>(std::trunc((startPercent + 3.0 * endPercent) / 4.0 + 0.5)) : endPercent;

    RECT r{};
    result = GetBitmapRegionBounds(bitmap, nullptr, &r);
    if (result != RES_SUCCESS)
        return result;
    // One step per processed row, two when stretching; the context's own rectangle stays
    // the whole bitmap.
    const int32_t rows = r.bottom - r.top;
    const RECT steps{0, 0, 0, stretch ? 2 * rows : rows};
    result = InitRectRowProgress(s.imageContext, startPercent, midPercent, &steps, bitmap);
    if (result != RES_SUCCESS)
        return result;

    const int32_t largest = bits == 16 ? 65535 : 255;
    if (stretch)
        result = bits == 16 ? SubtractStretched<uint16_t>(s, r, channels, largest)
                            : SubtractStretched<uint8_t>(s, r, channels, largest);
    else
        result = bits == 16 ? SubtractCentred<uint16_t>(s, r, channels, largest)
                            : SubtractCentred<uint8_t>(s, r, channels, largest);
    if (result != RES_SUCCESS)
        return result;
    // Runs while the state still keeps the widened region on the bitmap, so the levels are worked
    // out with the same region as the subtraction.
    if (levels)
        result = AutoColorLevelImpl(bitmap, nullptr, 50, 50, AUTO_LEVEL_LUMINANCE, midPercent, endPercent);
    return result;
}

} // namespace

int32_t DigitalSubtractImpl(BitmapDescriptor *bitmap, BitmapDescriptor *mask, uint32_t flags,
                            int32_t startPercent, int32_t endPercent)
{
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    int32_t result;
    {
        // The inner block ends the state's life before the result is examined, so the contexts are
        // closed and the region is back before the bitmap is marked as modified.
        SubtractState state(bitmap);
        result = SubtractWork(state, mask, flags, startPercent, endPercent);
    }
    if (result == RES_SUCCESS)
        MarkBitmapModified(bitmap);
    return result;
}

PX_EXPORT int32_t PXAPI PX_DigitalSubtractBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *mask,
                                                 uint32_t flags)
{
    // The null test must come before the size is read, and the size is checked before the flags
    // are used. The mask then goes through the same sequence.
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!mask)
        return RES_NULL_POINTER;
    if (mask->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (mask->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    return DigitalSubtractImpl(bitmap, mask, flags, 0, 100);
}
