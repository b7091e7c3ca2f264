// The affine map between three reference marks and the same marks found in a scan, reduced
// to a translation, an angle and two scales; and those parameters applied the other way,
// moving, turning and scaling the scan back toward the reference.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 180 / 3.1415926535;

int32_t CheckTransformEntry(const BitmapDescriptor *bitmap) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    return CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
}

// Hundredths, truncated toward zero after 0.005 is added.
int32_t Hundredths(double v) { return TruncateToInt32((v + 0.005) * 100); }

// `source` at (sourceLeft, sourceTop) on black, in the bitmap's size and format, becomes the
// bitmap's picture. The result is built apart, so a failure leaves the bitmap as it was.
int32_t PasteOntoBlack(BitmapDescriptor *bitmap, BitmapDescriptor *source, int32_t sourceLeft, int32_t sourceTop) {
    BitmapCopy target(NewWorkDescriptor());
    if (!target)
        return RES_NO_MEMORY;
    int32_t result = CopyBitmap(target.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result == RES_SUCCESS)
        result = FillBitmap(target.get(), 0);
    if (result == RES_SUCCESS)
        result = PX_CombineBitmapExt(target.get(), 0, 0, bitmap->width, bitmap->height, source, sourceLeft, sourceTop,
                                     COMBINE_OR);
    if (result == RES_SUCCESS)
        TakeBitmapContents(bitmap, target.get());
    return result;
}

// The bitmap scaled to width x 100 / xScale by height x 100 / yScale, centred on black.
int32_t ScaleCentred(BitmapDescriptor *bitmap, uint32_t xScale, uint32_t yScale, uint32_t resizeFlags, bool invert) {
    const int64_t width = int64_t{bitmap->width} * 100 / xScale, height = int64_t{bitmap->height} * 100 / yScale;
    if (width > INT32_MAX || height > INT32_MAX)
        return RES_INVALID_PARAMETER;
    BitmapCopy scaled(NewWorkDescriptor());
    if (!scaled)
        return RES_NO_MEMORY;
    int32_t result = CopyBitmap(scaled.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result == RES_SUCCESS && invert)
        result = PX_InvertBitmap(scaled.get());
    if (result == RES_SUCCESS)
        result = ResizeBitmapData(scaled.get(), static_cast<int32_t>(width), static_cast<int32_t>(height), resizeFlags);
    if (result == RES_SUCCESS && invert)
        result = PX_InvertBitmap(scaled.get());
    if (result != RES_SUCCESS)
        return result;
    return PasteOntoBlack(bitmap, scaled.get(), static_cast<int32_t>((width - bitmap->width + 1) / 2),
                          static_cast<int32_t>((height - bitmap->height + 1) / 2));
}

} // namespace

PX_EXPORT int32_t PXAPI PX_GetTransformationParameters(BitmapDescriptor *bitmap, const POINT *reference,
                                                       const POINT *found, int32_t *translationX,
                                                       int32_t *translationY, int32_t *angle, int32_t *xScale,
                                                       int32_t *yScale) {
    const int32_t result = CheckTransformEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (!reference || !found || !translationX || !translationY || !angle || !xScale || !yScale)
        return RES_INVALID_PARAMETER;
    // The centre of the picture as displayed (orientation 1): a turned storage swaps the sides.
    int32_t flip = 0, turn = 0;
    GetOrientationTransform(bitmap->orientation == 0 ? 1 : bitmap->orientation, 1, &flip, &turn);
    const bool swapped = turn == 90 || turn == 270;
    const double halfWidth = (swapped ? bitmap->height : bitmap->width) * 0.5;
    const double halfHeight = (swapped ? bitmap->width : bitmap->height) * 0.5;
    double X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = reference[i].x * 0.01 - halfWidth;
        Y[i] = reference[i].y * 0.01 - halfHeight;
        U[i] = found[i].x * 0.01 - halfWidth;
        V[i] = found[i].y * 0.01 - halfHeight;
    }
    const double D = X[0] * (Y[1] - Y[2]) - X[1] * (Y[0] - Y[2]) + X[2] * (Y[0] - Y[1]);
    if (D == 0)
        return 0;  // the reference marks lie on one line
    // Row k of the map: the coefficients taking the reference marks onto the found marks' W.
    auto solve = [&](const double *W, double *a1, double *a2, double *t) {
        *a1 = ((Y[1] - Y[2]) * W[0] - (Y[0] - Y[2]) * W[1] + (Y[0] - Y[1]) * W[2]) / D;
        *a2 = (-(X[1] - X[2]) * W[0] + (X[0] - X[2]) * W[1] - (X[0] - X[1]) * W[2]) / D;
        *t = ((X[1] * Y[2] - X[2] * Y[1]) * W[0] - (X[0] * Y[2] - X[2] * Y[0]) * W[1] +
              (X[0] * Y[1] - X[1] * Y[0]) * W[2]) /
             D;
    };
    double a11, a12, tx, a21, a22, ty;
    solve(U, &a11, &a12, &tx);
    solve(V, &a21, &a22, &ty);
    *translationX = Hundredths(tx);
    *translationY = Hundredths(ty);
    *xScale = Hundredths(std::hypot(a11, a12));
    *yScale = Hundredths(std::hypot(a21, a22));
    // The mean of the angle read from each row of the map.
    const double theta1 = std::atan2(-a12, a11) * kDegreesPerRadian, theta2 = std::atan2(a21, a22) * kDegreesPerRadian;
    const int64_t k1 = TruncateToInt32((theta1 + 0.005) * 100), k2 = TruncateToInt32((theta2 + 0.005) * -100);
    *angle = static_cast<int32_t>((k1 - k2) / 2);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_ApplyTransformationParameters(BitmapDescriptor *bitmap, int32_t translationX,
                                                         int32_t translationY, int32_t angle, uint32_t xScale,
                                                         uint32_t yScale, uint32_t flags) {
    int32_t result = CheckTransformEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (xScale == 0 || yScale == 0)
        return RES_INVALID_PARAMETER;
    const uint32_t quality = flags & 0x0Fu;
    if (quality < TRANSFORM_MODE_NEAREST || quality > TRANSFORM_MODE_SMOOTH)
        return RES_INVALID_PARAMETER;
    const uint32_t mode = (quality - 1) * 2;  // 0, 2 or 4
    const bool oneBit = bitmap->bitsPerPixel == 1;
    const uint32_t extra = flags & 0xF0u;
    const bool inverted = oneBit && extra == TRANSFORM_ONE_BIT_INVERTED;
    const uint32_t resizeFlags = mode + (oneBit && (extra == TRANSFORM_ONE_BIT_AVERAGE || inverted) ? 1 : 0);

    ScopedProgress progress;
    result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    // The whole bitmap moves; its region is given back as it was on every way out.
    RegionSetAside region(bitmap);
    region.Take();
    if (translationX != 0 || translationY != 0) {
        // The content moves by minus the translation, in whole pixels.
        {
            SilentStatusCallback quiet;
            result = PasteOntoBlack(bitmap, bitmap, translationX / 100, translationY / 100);
        }
        if (result != RES_SUCCESS)
            return result;
    }
    result = StepProgress(progress.get(), 33);
    if (result != RES_SUCCESS)
        return result;
    if (angle != 0) {
        {
            SilentStatusCallback quiet;
            // Whole turns dropped first, so that the negation cannot overflow.
            result = RotateBitmap(bitmap, -(angle % 36000), mode, 0);
        }
        if (result != RES_SUCCESS)
            return result;
    }
    result = StepProgress(progress.get(), 66);
    if (result != RES_SUCCESS)
        return result;
    if (xScale != 100 || yScale != 100) {
        {
            SilentStatusCallback quiet;
            result = ScaleCentred(bitmap, xScale, yScale, resizeFlags, inverted);
        }
        if (result != RES_SUCCESS)
            return result;
    }
    return StepProgress(progress.get(), 100);
}
