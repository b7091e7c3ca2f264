// Point operations: each builds one intensity table for the bitmap and applies it.
#include "tone/tone.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Allocates a table of the bitmap's lookup-table length, lets fill build it, adapts it to
// signed samples when asked and the bitmap has them, and applies it to all channels over
// 0 to 100 percent. fill may refuse with a result code other than 1.
template <typename Fill>
int32_t BuildAndApply(BitmapDescriptor *bitmap, bool signedAdaptation, Fill fill) {
    const uint32_t n = GetBitmapLUTLength(bitmap);
    auto table = AllocKernelArray<uint32_t>(static_cast<size_t>(n));
    if (!table) return RES_NO_MEMORY;
    int32_t answer = fill(table.get(), n);
    if (answer != 1) return answer;
    if (signedAdaptation && (bitmap->flags & BITMAP_FLAG_SIGNED))
        RotateLUTForSignedData(table.get(), n);
    return ApplyLUTDispatch(bitmap, table.get(), n, 0, 0, 100);
}

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_RemapBitmapIntensity(BitmapDescriptor *bitmap, const uint32_t *table,
                                                uint32_t entries, ChannelSelector channel) {
    // The caller's table is applied as it stands, without the signed rotation that BuildAndApply
    // can do, so the entry check is asked to refuse signed bitmaps.
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    if (entries <= 256) {
        // The 8-bit paths read 256 entries whatever the caller's count; a short table is
        // refused after the application's own checks (unallocated bitmap, channel, table).
        if (entries < 256 && (bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_INVALID_PARAMETER;
        return ApplyLUT8(bitmap, table, channel, 0, 100);
    }
    return ApplyLUT16(bitmap, table, entries, channel, 0, 100);
}

PX_EXPORT int32_t PXAPI PX_ChangeBitmapIntensity(BitmapDescriptor *bitmap, int32_t change) {
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    if (change < -1000 || change > 1000) return RES_INVALID_PARAMETER;
    return BuildAndApply(bitmap, true, [change](uint32_t *table, uint32_t n) {
        const int32_t max = static_cast<int32_t>(n - 1);
        // The shift is a number of thousandths of full scale. With 256 entries, 100 gives (25500 +
        // 500) / 1000 = 26, while -100 gives -25000 / 1000 = -25 because division truncates toward
        // zero. Clamp then holds shifted levels at 0 or max instead of letting them wrap.
        const int32_t delta = (max * change + 500) / 1000;
        for (int32_t i = 0; i <= max; ++i) table[i] = static_cast<uint32_t>(Clamp(i + delta, 0, max));
        return 1;
    });
}

PX_EXPORT int32_t PXAPI PX_ChangeBitmapContrast(BitmapDescriptor *bitmap, int32_t change) {
    if (change < -1000 || change > 1000) return RES_INVALID_PARAMETER;
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    // Zero would only produce the identity table, so none is built.
    if (change == 0) return ReportProgressDone(bitmap);
    return BuildAndApply(bitmap, true, [change](uint32_t *table, uint32_t n) {
        const int32_t a = std::abs(change);
        // low and high are levels on a 256-step scale. At 1000, low is 1000 x 128 / 4000 = 32 and
        // t is 5.34 x 1.5^7 cut to 91, so high is 165; longer tables multiply both by s.
        const int32_t low = MulDiv(a, 128, 4000);
        const int32_t t = static_cast<int32_t>(5.34 * std::pow(1.5, std::log2(0.128 * a)));
        int32_t high = 256 - t;
        if (high < low) high = low;
        const int32_t s = static_cast<int32_t>(n / 256);
        const int32_t L = s * low, H = s * high;
        const int32_t ni = static_cast<int32_t>(n), max = ni - 1;
        for (int32_t i = 0; i < ni; ++i) {
            int32_t v;
            // Raising contrast stretches L to H over the whole range; lowering it squeezes the
            // whole range into L to H. At -1000 with 256 entries, 255 becomes MulDiv(255, 133,
            // 256) + 32 = 164. The division by H - L runs only for L <= i < H, so its divisor is
            // above zero.
            if (change > 0)
                v = i < L ? 0 : (i < H ? Clamp(MulDiv(i - L, ni, H - L), 0, ni) : max);
            else
                v = Clamp(MulDiv(i, H - L, ni), 0, H) + L;
            table[i] = static_cast<uint32_t>(v);
        }
        return 1;
    });
}

PX_EXPORT int32_t PXAPI PX_PosterizeBitmap(BitmapDescriptor *bitmap, uint32_t levels) {
    if (levels < 2) return RES_INVALID_PARAMETER;
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    // More levels than values, or n x levels beyond 32 bits, leave no sound divisor.
    const uint32_t n = GetBitmapLUTLength(bitmap);
    if (levels > n || static_cast<uint64_t>(n) * levels > UINT32_MAX) return RES_INVALID_PARAMETER;
    return BuildAndApply(bitmap, true, [levels](uint32_t *table, uint32_t n) {
        const uint32_t m = n - 1;
        // d counts the steps between output levels. With 256 entries and 4 levels, d = 1024 / 255
        // - 1 = 3 and h = 1: input 42 gives 0, 43 gives 256 / 3 = 85 and 255 gives 766 / 3 = 255.
        // A single level would make d zero, hence the refusal below 2.
        const uint32_t d = n * levels / m - 1;
        const uint32_t h = d / 2;
        for (uint32_t i = 0; i < n; ++i) table[i] = ((n / 2 + i * d) / m * m + h) / d;
        return 1;
    });
}

PX_EXPORT int32_t PXAPI PX_SolarizeBitmap(BitmapDescriptor *bitmap, uint32_t threshold) {
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    return BuildAndApply(bitmap, true, [bitmap, threshold](uint32_t *table, uint32_t n) {
        // A refusal here still leaves the pixels alone, because BuildAndApply applies the table
        // only after fill returns 1. The casts give each return the same type, as a deduced lambda
        // return type requires.
        if (n != 256 && n != 4096 && n != 65536) return static_cast<int32_t>(RES_INVALID_PARAMETER);
        const int32_t bpp = bitmap->bitsPerPixel;
        uint32_t limit = 65535;
        if (bpp == 12 && IsGrayScaleBitmap(bitmap)) limit = 4095;
        else if (bpp == 16 && !IsGrayScaleBitmap(bitmap)) limit = UINT32_MAX;
        if (threshold > limit) return static_cast<int32_t>(RES_INVALID_PARAMETER);
        const uint32_t max = n - 1;
        // With 256 entries and threshold 128, 127 stays, 128 becomes 127 and 255 becomes 0.
        // Threshold 0 inverts the whole range; one above max leaves the identity.
        for (uint32_t i = 0; i < n; ++i) table[i] = i >= threshold ? max - i : i;
        return 1;
    });
}

PX_EXPORT int32_t PXAPI PX_InvertBitmap(BitmapDescriptor *bitmap) {
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    // No signed adaptation: on two's-complement samples s becomes -s - 1.
    return BuildAndApply(bitmap, false, [](uint32_t *table, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) table[i] = n - 1 - i;
        return 1;
    });
}

PX_EXPORT int32_t PXAPI PX_GammaCorrectBitmap(BitmapDescriptor *bitmap, uint32_t gamma) {
    if (gamma == 0) return RES_INVALID_PARAMETER;
    int32_t answer = CheckBitmapEntry(bitmap, 0);
    if (answer != 1) return answer;
    return BuildAndApply(bitmap, true, [gamma](uint32_t *table, uint32_t n) {
        // gamma is in hundredths: 100 is the identity, and 200 gives exponent 0.5, which lifts 64
        // of 255 to 128. Zero is refused earlier because it is the divisor here. 0 and max map to
        // themselves.
        const double e = 100.0 / static_cast<double>(gamma);
        const double max = static_cast<double>(n - 1);
        for (uint32_t i = 0; i < n; ++i)
            table[i] = static_cast<uint32_t>(std::pow(static_cast<double>(i) / max, e) * max + 0.5);
        return 1;
    });
}
