// Bending: every pixel within the half diagonal of the work rectangle takes its source
// along its ray from the centre, by an arcsine profile (positive strength: sources drawn
// in, the middle enlarged) or a sine profile (negative: pushed out). The one-dimensional
// directions apply the horizontal part of the same profile about the rectangle's middle,
// along rows, or along columns through a transposed orientation.
#include "distort/distort.h"

#include <cmath>
#include <cstdlib>

namespace {

struct BendProfile {
    double R;  // half diagonal
    double k;  // pi / 2R
    double s;  // |strength| / 100
    bool arcsine;

    // r' for a pixel at distance r <= R: asin folds through the centre for large s, sin
    // never does. R = 0 leaves the one pixel it covers (no 0 / 0).
    RadialMap operator()(double r, double /*theta*/, double *rp) const
    {
        if (r > R || R == 0)
            return RadialMap::Keep;
        if (arcsine) {
            *rp = (std::asin(r / R) / k - r) * s + r;
            return RadialMap::Folding;
        }
        *rp = (std::sin(k * r) * R - r) * s + r;
        return RadialMap::Map;
    }
};

BendProfile MakeBendProfile(const RECT &rect, int32_t strength)
{
    const RadialHalfSizes h = MakeRadialHalfSizes(rect);
    return BendProfile{h.halfDiagonal, kDistortPi / (h.halfDiagonal + h.halfDiagonal),
                       std::abs(strength) * 0.01, strength > 0};
}

struct BendJob {
    int32_t strength;
    int32_t cx;
    int32_t cy;
    uint32_t edge;
    bool noFold;
};

void BendRow(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const BendJob *>(user);
    const BendProfile profile = MakeBendProfile(w.rect, job.strength);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() {
        MapRadialRow<T, Channels>(w, rows, job.cx, job.cy, job.edge, job.noFold, profile);
    });
}

// Along the row only: the source column is mx + r' cos theta, the row stays.
template <typename T, int Channels>
void BendLinearRow(const DistortionWork &w, const DistortionRows &rows, const BendJob &job)
{
    const BendProfile profile = MakeBendProfile(w.rect, job.strength);
    const int64_t mx = (int64_t{w.rect.left} + w.rect.right) / 2;
    const int64_t my = (int64_t{w.rect.top} + w.rect.bottom) / 2;
    const T *source = static_cast<const T *>(rows.rows[rows.index]);
    auto take = [&](double rp, double theta, T *o) {
        double xs = static_cast<double>(mx) + rp * std::cos(theta);
        if (xs < w.rect.left || xs >= w.rect.right) {
            if (job.edge == EDGE_MODE_FILL)
                WriteFillPixel<T, Channels>(w.fill, o);
            if (job.edge != EDGE_MODE_CLAMP)
                return;
            xs = xs < w.rect.left ? w.rect.left : w.rect.right - 1;
        }
        SampleRowLinearPixel<T, Channels>(source, xs, w.width, o);
    };
    MapRadialRow<T, Channels>(w, rows, mx, my, job.edge, job.noFold, profile, take);
}

void BendLinearRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const BendJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { BendLinearRow<T, Channels>(w, rows, job); });
}

} // namespace

int32_t BendingImpl(BitmapDescriptor *bitmap, int32_t strength, int32_t cx, int32_t cy, uint32_t edge,
                    ColorValue fill, bool noFold)
{
    BendJob job{strength, cx, cy, edge, noFold};
    const RadialHalfSizes h = MakeRadialHalfSizes(DistortionWorkRect(bitmap));
    DistortionWorkerSetup setup{RadialRingRows(h.halfDiagonal, std::abs(strength) * 0.01), fill};
    return RunDistortionWorker(bitmap, setup, BendRow, &job);
}

int32_t BendingLinearImpl(BitmapDescriptor *bitmap, int32_t strength, uint32_t edge, ColorValue fill, bool noFold)
{
    BendJob job{strength, 0, 0, edge, noFold};
    DistortionWorkerSetup setup{1, fill};
    return RunDistortionWorker(bitmap, setup, BendLinearRowFunction, &job);
}

PX_EXPORT int32_t PXAPI PX_BendingBitmap(BitmapDescriptor *bitmap, int32_t strength, int32_t cx, int32_t cy,
                                         ColorValue fillColor, DistortionFlags flags)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (strength > 500 || strength < -500)
        return RES_PARAMETER_OUT_OF_RANGE;
    if (strength == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    const uint32_t edge = flags & DISTORTION_EDGE_MODE_MASK;
    const bool noFold = (flags & DISTORTION_FLAG_NO_FOLD) != 0;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        int32_t checked = CheckWorkRectAndCentre(b, cx, cy);
        if (checked == RES_SUCCESS)
            checked = CheckDistortionFlags(flags);
        if (checked != RES_SUCCESS)
            return checked;
        switch (flags & BEND_DIRECTION_MASK) {
        case BEND_DIRECTION_RADIAL:
            return BendingImpl(b, strength, cx, cy, edge, fillColor, noFold);
        case BEND_DIRECTION_HORIZONTAL:
            return BendingLinearImpl(b, strength, edge, fillColor, noFold);
        case BEND_DIRECTION_VERTICAL:
            // Columns as rows: the same bend on the bitmap stored transposed.
            return WorkInOrientation(b, BITMAP_ORIENTATION_LEFT_TOP, [&](BitmapDescriptor *t) {
                return BendingLinearImpl(t, strength, edge, fillColor, noFold);
            });
        default:
            return static_cast<int32_t>(RES_INVALID_PARAMETER);
        }
    });
}
