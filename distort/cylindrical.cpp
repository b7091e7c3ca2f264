// Cylindrical: every row is remapped along its own length about the middle column of the
// work rectangle by an arcsine (positive value: the middle enlarged) or sine profile
// (negative: the middle compressed), as if wrapped around a vertical cylinder; the
// vertical direction wraps the columns through a transposed orientation. Sources are
// clamped into the rectangle, so there is no fill colour.
#include "distort/distort.h"

#include <cmath>
#include <cstdlib>

namespace {

template <typename T, int Channels>
void CylindricalRow(const DistortionWork &w, const DistortionRows &rows, int32_t value)
{
    const int64_t mid = (int64_t{w.rect.left} + w.rect.right) / 2;
    const auto half = static_cast<double>((int64_t{w.rect.right} - w.rect.left) / 2);
    // One pixel wide: both profiles would divide 0 by 0; the row stays.
    if (half == 0)
        return;
    const double k = kDistortPi / (half + half);
    const double s = std::abs(value) * 0.01;
    const T *source = static_cast<const T *>(rows.rows[rows.index]);
    T *out = static_cast<T *>(rows.out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const auto dx = static_cast<double>(x - mid);
        const double t = value < 0 ? std::sin(dx * k) * half : std::asin(dx / half) / k;
        double xs = (t - dx) * s + dx + static_cast<double>(mid);
        if (xs >= w.rect.right)
            xs = w.rect.right - 1;
        else if (xs < w.rect.left)
            xs = w.rect.left;
        SampleRowLinearPixel<T, Channels>(source, xs, w.width, out + x * Channels);
    }
}

void CylindricalRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const int32_t value = *static_cast<const int32_t *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { CylindricalRow<T, Channels>(w, rows, value); });
}

int32_t CylindricalImpl(BitmapDescriptor *bitmap, int32_t value)
{
    DistortionWorkerSetup setup{1};
    return RunDistortionWorker(bitmap, setup, CylindricalRowFunction, &value);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_CylindricalBitmap(BitmapDescriptor *bitmap, int32_t value, int32_t direction)
{
    const int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (value > 100 || value < -100)
        return RES_PARAMETER_OUT_OF_RANGE;
    if (value == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        const RECT rect = DistortionWorkRect(b);
        if (rect.left == rect.right || rect.top == rect.bottom)
            return static_cast<int32_t>(RES_EMPTY_RANGE);
        if (direction == 0)
            return CylindricalImpl(b, value);
        if (direction != 1)
            return static_cast<int32_t>(RES_INVALID_PARAMETER);
        // Columns as rows: the same remap on the bitmap stored transposed.
        return WorkInOrientation(b, BITMAP_ORIENTATION_LEFT_TOP,
                                 [&](BitmapDescriptor *t) { return CylindricalImpl(t, value); });
    });
}
