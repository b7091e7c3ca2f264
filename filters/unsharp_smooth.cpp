// Unsharp mask and edge smoothing: samples are pushed away from (or pulled towards) a
// Gaussian-blurred copy where their scaled difference passes a threshold.
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// d = o - b; unchanged while |d x a| <= T; else o + d x a - s x T (sharpen) or
// o - d x a - s x T (smooth), rounded by + 0.5 and limited.
template <bool Sharpen, typename T, typename B>
void ApplyRule(T *o, const B *b, size_t from, size_t to, size_t stride, double a, double t,
               double limit) {
    // The loop steps through sample indices, not pixels: stride 1 visits every channel, while
    // stride 3 with a suitable start touches one channel of each pixel and leaves the other two
    // alone.
    for (size_t i = from; i < to; i += stride) {
        const int32_t d = static_cast<int32_t>(o[i]) - static_cast<int32_t>(b[i]);
        const double scaled = d * a;
        // This also catches d = 0, since t is never negative, so the sign below is chosen only for
        // a real difference.
        if (std::fabs(scaled) <= t)
            continue;
        const double s = d > 0 ? 1.0 : -1.0;
        // With a = 0.5, t = 2, o = 105 and b = 100, scaled is 2.5. Sharpening gives 105 + 2.5 - 2
        // = 105.5, stored as 106; smoothing gives 105 - 2.5 - 2 = 100.5, stored as 101. When
        // sharpening, the step is |scaled| - t, so it grows from zero at the threshold instead of
        // jumping.
        double v = Sharpen ? o[i] + scaled - s * t : o[i] - scaled - s * t;
        v = std::trunc(v + 0.5);
        // The limits must be applied before the cast, because converting a double outside T's
        // range is undefined.
        o[i] = static_cast<T>(v < 0 ? 0 : (v > limit ? limit : v));
    }
}

template <bool Sharpen>
void ApplyRow(uint8_t *row, const uint8_t *blurred, uint32_t bits, uint32_t channels,
              const RECT &rect, double a, double t) {
    // Pixel columns become sample indices, with rect.right exclusive: left = 10 with 3 channels
    // starts at sample 30.
    const size_t from = static_cast<size_t>(rect.left) * channels;
    const size_t to = static_cast<size_t>(rect.right) * channels;
    if (bits == 16)
        ApplyRule<Sharpen>(reinterpret_cast<uint16_t *>(row), reinterpret_cast<const uint16_t *>(blurred),
                           from, to, 1, a, t, 65535.0);
    else
        ApplyRule<Sharpen>(row, blurred, from, to, 1, a, t, 255.0);
}

// Yields an empty bitmap for CopyBitmap to fill. A failed allocation gives an empty holder, which
// both callers test before use.
BitmapCopy NewCopy() {
    auto *d = static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1));
    if (d)
        InitBitmap(d, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    return BitmapCopy(d);
}

// The range starts at 51 because both users get here after the blur has already run.
int32_t RectProgress(RowAccessContext *context, BitmapDescriptor *bitmap) {
    return BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, 51, 100, bitmap)
                                   : InitRowProgress(context, 51, 100, bitmap);
}

// Declared ahead because the exported function calls it; the definition in the later unnamed
// namespace block is the same function.
int32_t UnsharpMaskUpright(BitmapDescriptor *bitmap, int32_t amount, int32_t radius, int32_t threshold,
                           int32_t type);

} // namespace

PX_EXPORT int32_t PXAPI PX_UnsharpMaskBitmap(BitmapDescriptor *bitmap, int32_t amount, int32_t radius,
                                             int32_t threshold, int32_t type) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    // Amount has no upper bound here. An amount of 0 is accepted and changes no sample, as every
    // scaled difference is then 0.
    if (radius < 1 || amount < 0 || (type != 1 && type != 2))
        return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    // Decides the threshold's range: 12 and 16 bits per pixel count as deep only for grayscale, so
    // a 16-bit colour bitmap is held to 255.
    const bool deep = ((bpp == 12 || bpp == 16) && IsGrayScaleBitmap(bitmap)) || bpp == 48 || bpp == 64;
    if (threshold < 0 || threshold > (deep ? 65535 : 255))
        return RES_INVALID_PARAMETER;

    // The upright picture against a blurred copy of it: upright bitmaps in place, others
    // as an upright copy that replaces them only when the whole pass went through.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *upright) {
        return UnsharpMaskUpright(upright, amount, radius, threshold, type);
    });
}

namespace {

int32_t UnsharpMaskUpright(BitmapDescriptor *bitmap, int32_t amount, int32_t radius, int32_t threshold,
                           int32_t type) {
    BitmapCopy copy = NewCopy();
    if (!copy)
        return RES_NO_MEMORY;
    int32_t result;
    {
        // The inner scope ends this object's life right after the copy, so it does not cover the
        // blur.
        SilentStatusCallback silent;
        result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    }
    if (result != 1)
        return result;
    // Only the copy is blurred; the bitmap must keep its original samples, since the rule needs
    // both values.
    result = GaussianBlurBitmap(copy.get(), radius, static_cast<uint32_t>(type), 2);
    if (result != 1)
        return result;

    RowAccessContext *rawOwn = nullptr, *rawCopy = nullptr;
    result = OpenRowAccess(bitmap, &rawOwn, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    // Ownership is taken before the second open, so a failure there still releases the first
    // context.
    RowAccessPtr own(rawOwn);
    result = OpenRowAccess(copy.get(), &rawCopy, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr blurredContext(rawCopy);

    const uint32_t bits = GetRowWorkBitsPerChannel(rawOwn);
    const uint32_t channels = GetRowWorkChannels(rawOwn);
    const uint32_t width = static_cast<uint32_t>(bitmap->width);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(rawOwn)));
    KernelBuffer<uint8_t> blurred(static_cast<uint8_t *>(AllocRowBuffer(rawCopy)));
    if (!row || !blurred)
        return RES_NO_MEMORY;
    // Only 8-bit, three-channel rows of type 2 take the luma path; deeper or single-channel rows
    // of type 2 get the rule on every channel.
    const bool luma = type == 2 && bits == 8 && channels == 3;
    KernelBuffer<uint8_t> yuvOwn, yuvBlurred;
    if (type == 2 && bits == 8) {
        // Each 8-bit sample widens to an int16_t, hence twice the work row's bytes, plus 8 spare.
        const size_t bytes = 2 * static_cast<size_t>(GetRowWorkBytes(rawOwn)) + 8;
        yuvOwn.reset(static_cast<uint8_t *>(AllocMemory(bytes)));
        yuvBlurred.reset(static_cast<uint8_t *>(AllocMemory(bytes)));
        if (!yuvOwn || !yuvBlurred)
            return RES_NO_MEMORY;
    }
    result = RectProgress(rawOwn, bitmap);
    if (result != 1)
        return result;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // Amount is a percentage but the threshold stays in sample units and is compared after
    // scaling: a difference of 6 passes a threshold of 10 at amount 200 (12 > 10), but not at
    // amount 100.
    const double a = amount * 0.01, t = threshold;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // Rows can be overwritten as the loop goes, because the blurred values come from the
        // separate copy and not from neighbouring rows of this bitmap.
        result = ReadRow(rawOwn, row.get(), y, nullptr, nullptr);
        if (result == 1)
            result = ReadRow(rawCopy, blurred.get(), y, nullptr, nullptr);
        if (result != 1)
            return result;
        // Both rows are converted, but only Y of the bitmap's own row is changed, so its two other
        // values go back as converted. With left = 10 the first index is 32, then 35, 38 and so
        // on.
        if (luma) {
            auto *yo = reinterpret_cast<int16_t *>(yuvOwn.get());
            auto *yb = reinterpret_cast<int16_t *>(yuvBlurred.get());
            ConvertRowBGRToYUV16(row.get(), yo, width * 3);
            ConvertRowBGRToYUV16(blurred.get(), yb, width * 3);
            // Y is the third value of each pixel.
            ApplyRule<true>(yo, yb, static_cast<size_t>(rect.left) * 3 + 2,
                            static_cast<size_t>(rect.right) * 3, 3, a, t, 255.0);
            ConvertRowYUV16ToBGR(row.get(), yo, width * 3);
        } else {
            ApplyRow<true>(row.get(), blurred.get(), bits, channels, rect, a, t);
        }
        result = WriteRow(rawOwn, row.get(), y, nullptr, 0);
        if (result != 1)
            return result;
    }
    // The contexts close before the copy that one of them reads is freed. Early returns keep that
    // order too, as locals are destroyed in reverse order of declaration.
    own.reset();
    blurredContext.reset();
    copy.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

} // namespace

// Expects blurredCopy to be an already blurred picture of the same size and format, since rows are
// paired by y and samples by index. Results go into bitmap; the copy's pixels are only read.
int32_t SmoothEdgesImpl(BitmapDescriptor *bitmap, BitmapDescriptor *blurredCopy, uint32_t amount,
                        uint32_t threshold) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    RowAccessContext *rawOwn = nullptr, *rawCopy = nullptr;
    if (OpenRowAccess(bitmap, &rawOwn, ROW_ACCESS_WHOLE) != 1)
        return 0;
    RowAccessPtr own(rawOwn);
    if (OpenRowAccess(blurredCopy, &rawCopy, ROW_ACCESS_WHOLE) != 1)
        return 0;
    RowAccessPtr blurredContext(rawCopy);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(rawOwn)));
    KernelBuffer<uint8_t> blurred(static_cast<uint8_t *>(AllocRowBuffer(rawCopy)));
    if (!row || !blurred)
        return RES_NO_MEMORY;
    if (RectProgress(rawOwn, bitmap) != 1)
        return 0;

    // The layout is taken from the bitmap alone and applied to the blurred row as well.
    const uint32_t bits = GetRowWorkBitsPerChannel(rawOwn);
    const uint32_t channels = GetRowWorkChannels(rawOwn);
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const double a = amount * 0.01, t = threshold;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        if (ReadRow(rawOwn, row.get(), y, nullptr, nullptr) != 1 ||
            ReadRow(rawCopy, blurred.get(), y, nullptr, nullptr) != 1)
            return 0;
        // Smoothing has no luma path: each channel is pulled towards its own blurred value.
        ApplyRow<false>(row.get(), blurred.get(), bits, channels, rect, a, t);
        const int32_t result = WriteRow(rawOwn, row.get(), y, nullptr, 0);
        if (result != 1)
            return result;
    }
    own.reset();
    blurredContext.reset();
    MarkBitmapModified(bitmap);
    MarkBitmapModified(blurredCopy);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_SmoothEdgesBitmap(BitmapDescriptor *bitmap, uint32_t amount,
                                             uint32_t threshold) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    const int32_t bpp = bitmap->bitsPerPixel;
    // The default of 255 also holds for 16-bit colour bitmaps, which match neither branch below.
    uint32_t limit = 255;
    if (bpp == 12)
        limit = 4095;
    else if ((bpp == 16 && IsGrayScaleBitmap(bitmap)) || bpp == 48 || bpp == 64)
        limit = 65535;
    // Both values are unsigned, so upper bounds suffice. Capping amount at 100 keeps the factor at
    // or below 1, so the scaled difference never exceeds the real one.
    if (threshold > limit || amount > 100)
        return RES_INVALID_PARAMETER;

    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *upright) -> int32_t {
        BitmapCopy copy = NewCopy();
        if (!copy)
            return RES_NO_MEMORY;
        int32_t result;
        {
            SilentStatusCallback silent;
            result = CopyBitmap(copy.get(), upright, PX_DESCRIPTOR_SIZE);
        }
        if (result != 1)
            return result;
        // Radius and type are fixed at 1 here, whereas the unsharp mask passes on its caller's
        // values.
        result = GaussianBlurBitmap(copy.get(), 1, 1, 2);
        if (result != 1)
            return result;
        return SmoothEdgesImpl(upright, copy.get(), amount, threshold);
    });
}
