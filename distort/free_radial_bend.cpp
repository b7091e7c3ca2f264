// Free radial bend: the caller's curve, spread from the centre to the farthest corner of
// the work rectangle, gives for every distance how far a pixel's source moves along its
// ray (outward for positive values). Every pixel of the rectangle is mapped.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

struct FreeRadBendJob {
    const double *table;  // displacement in pixels per whole radius
    int64_t length;
    int32_t cx;
    int32_t cy;
    uint32_t edge;
    bool noFold;
};

struct FreeRadBendProfile {
    const double *T;
    int64_t L;

    // Linear between the entries about r; radii beyond the table take its last entry.
    RadialMap operator()(double r, double /*theta*/, double *rp) const
    {
        const int64_t i0 = std::min(static_cast<int64_t>(r), L - 1);
        int64_t i1 = i0 + 1;
        double f = r - static_cast<double>(i0);
        if (i1 >= L) {
            i1 = L - 1;
            f = 1;
        }
        *rp = r + (f * T[i1] + (1 - f) * T[i0]);
        return RadialMap::Folding;
    }
};

void FreeRadBendRow(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const FreeRadBendJob *>(user);
    const FreeRadBendProfile profile{job.table, job.length};
    DispatchPixelLayout(w, [&]<typename T, int Channels>() {
        MapRadialRow<T, Channels>(w, rows, job.cx, job.cy, job.edge, job.noFold, profile);
    });
}

// ceil of the distance from the centre to the farthest corner of the rectangle.
int64_t CurveLength(const RECT &rect, int32_t cx, int32_t cy)
{
    const int64_t a = std::max(int64_t{cx} - rect.left, int64_t{rect.right} - cx);
    const int64_t b = std::max(int64_t{cy} - rect.top, int64_t{rect.bottom} - cy);
    return static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b)));
}

} // namespace

int32_t FreeRadBendImpl(BitmapDescriptor *bitmap, uint32_t scale, const DistortionCurve &curve, int32_t cx,
                        int32_t cy, uint32_t edge, ColorValue fill, bool noFold)
{
    const int64_t length = std::max<int64_t>(CurveLength(DistortionWorkRect(bitmap), cx, cy), 2);
    KernelBuffer<double> table = AllocKernelArray<double>(static_cast<size_t>(length));
    if (!table)
        return RES_NO_MEMORY;
    ResampleDistortionCurve(curve, table.get(), length, 0.001);
    for (int64_t i = 0; i < length; ++i)
        table.get()[i] *= static_cast<double>(scale);

    FreeRadBendJob job{table.get(), length, cx, cy, edge, noFold};
    // In 64 bits: 2 x scale + 1 overflows 32 bits from scale 2^31 on.
    DistortionWorkerSetup setup{2 * int64_t{scale} + 1, fill, FillGreyTest::ColorOrder};
    return RunDistortionWorker(bitmap, setup, FreeRadBendRow, &job);
}

PX_EXPORT int32_t PXAPI PX_FreeRadBendBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                             uint32_t scale, int32_t cx, int32_t cy, ColorValue fillColor,
                                             DistortionFlags flags)
{
    const int32_t entry = CheckDistortionEntryNullFirst(bitmap);
    if (entry != RES_SUCCESS)
        return entry;
    if (!curve)
        return RES_NULL_POINTER;
    if (count == 0)
        return RES_INVALID_PARAMETER;
    if (scale == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        int32_t checked = CheckWorkRectAndCentre(b, cx, cy);
        if (checked == RES_SUCCESS)
            checked = CheckDistortionFlags(flags);
        if (checked != RES_SUCCESS)
            return checked;
        return FreeRadBendImpl(b, scale, DistortionCurve{curve, count}, cx, cy, flags & DISTORTION_EDGE_MODE_MASK,
                               fillColor, (flags & DISTORTION_FLAG_NO_FOLD) != 0);
    });
}
