// Plane bend: the plane's floor and ceiling with the horizon moved to the rectangle's
// middle row and each ray's horizontal position pulled from the vanishing point toward the
// middle column by a power curve, so the texture's centre line bends from the vanishing
// point (at the horizon) to the middle (at the top and bottom). The walls are the same
// floor and ceiling drawn on the transposed picture.
#include "distort/plane.h"

#include <cmath>

namespace {

struct PlaneBendJob {
    int32_t centerX;
    int32_t centerY;
    double depthOffset;
    double D;
    double D2;
    double P;
    double s;
    double bend;
    int32_t repeats;
    uint32_t edge;
    bool above; // a plane above the horizon (ceiling, or the left wall when transposed)
    bool below;
    PlaneTilt tilt;
    PlaneFog fog;
    PlaneColors colors;
};

template <typename T, int Channels>
void PlaneBendRow(const DistortionWork &w, const DistortionRows &rows, const PlaneBendJob &job)
{
    const int32_t L = w.rect.left;
    const int64_t columns = int64_t{w.rect.right} - L;
    const auto W = static_cast<double>(columns);
    const int32_t H = rows.rowCount;
    const double Hd = H;
    const double h2 = static_cast<double>(H / 2);
    // One row has no half height to bend over: the picture stays.
    if (h2 == 0)
        return;
    const auto w2 = static_cast<double>(columns / 2);
    const double xc = static_cast<double>(job.centerX) - L;
    const double yc = static_cast<double>(job.centerY) - w.rect.top;
    const double a = yc == 0 ? 0 : h2 / yc;
    const double below = Hd - 1 - yc;
    const double b = below == 0 ? 0 : h2 / below;
    const double lastColumn = static_cast<double>(w.rect.right) - 1;
    const FillColorComponents &fill = job.colors.Fill(w.bits);
    const FillColorComponents &fog = job.colors.Fog(w.bits);
    const bool fillMode = job.edge == kPlaneEdgeFill;
    const bool limited = job.repeats != -1;
    const double repeats = job.repeats;
    const bool integerPower = job.bend == std::trunc(job.bend);
    T *out = static_cast<T *>(rows.out);

    const double Y = (static_cast<double>(rows.y) - job.centerY) * job.tilt.ky + yc;
    const double Ym = Y < yc ? Y * a : Y == yc ? h2 : (Hd - 1) - ((Hd - 1) - Y) * b;
    const double Yb = Ym - h2;
    const double base = 1 - std::fabs(Yb) / h2;
    // The horizon itself is met by no plane, and a tilted row beyond the rectangle has a
    // negative base that a fractional power cannot raise.
    if (Yb == 0 || (base < 0 && !integerPower)) {
        if (fillMode)
            for (int64_t x = 0; x < columns; ++x)
                WriteFillPixel<T, Channels>(fill, out + (L + x) * Channels);
        return;
    }
    const double pull = (xc - w2) * std::pow(base, job.bend);
    const bool on = Yb < 0 ? job.above : job.below;
    double U0 = 0;

    for (int64_t x = 0; x < columns; ++x) {
        T *o = out + (L + x) * Channels;
        const double X = (static_cast<double>(x) - xc) * job.tilt.kx + xc;
        const double Xb = X - w2 - pull;
        const double m = 1 / std::sqrt(Yb * Yb + Xb * Xb + job.D2);
        const double ry = Yb * m;
        const double t = std::fabs(job.P / ry);
        const double d = std::fabs(job.D * m * t + job.D) * job.s + job.depthOffset;
        const double u = Xb * m * t + w2;
        if (!(on && ((u >= 0 && u < W) || (u >= W && U0 < W)))) {
            U0 = u;
            if (fillMode)
                WriteFillPixel<T, Channels>(fill, o);
            continue;
        }
        const double k = std::trunc(d / Hd);
        if (limited && k >= repeats) {
            if (fillMode)
                WriteFillPixel<T, Channels>(fill, o);
            if (Channels == 1)
                ApplyPlaneFog<T, Channels>(fog, job.fog.Weight(t), o);
            continue;
        }
        const double ys = d - k * Hd;
        const double n = std::trunc(u - U0 + 1);
        double sums[Channels] = {};
        const double c =
            AccumulateRowRun<T, Channels>(w, rows, U0 < 0 ? L : L + U0, u < W ? L + u : lastColumn, ys, sums);
        StoreSupersampled<T, Channels>(sums, c, n, fillMode ? &fill : nullptr, o);
        U0 = u;
        ApplyPlaneFog<T, Channels>(fog, job.fog.Weight(t), o);
    }
}

void PlaneBendRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const PlaneBendJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { PlaneBendRow<T, Channels>(w, rows, job); });
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PlaneBendBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                           int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                           int32_t repeats, int32_t angle, uint32_t depthScale, uint32_t bend,
                                           uint32_t fogNear, uint32_t fogFar, int32_t fogDistance,
                                           ColorValue fogColor, ColorValue fillColor, uint32_t flags)
{
    const int32_t result = CheckDistortionEntryNullFirst(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (repeats < -1)
        return RES_INVALID_PARAMETER;
    const bool walls = (flags & (PLANE_FLAG_LEFT_WALL | PLANE_FLAG_RIGHT_WALL)) != 0;
    const bool floors = (flags & (PLANE_FLAG_CEILING | PLANE_FLAG_FLOOR)) != 0;
    if (walls && floors)
        return RES_INVALID_PARAMETER;
    const uint32_t edge = flags & kPlaneEdgeMask;
    if (edge != kPlaneEdgeFill && edge != kPlaneEdgeKeep)
        return RES_INVALID_PARAMETER;
    if (fogNear > 100 || fogFar > 100 || bend < 100 || angle < -36000 || angle > 36000)
        return RES_INVALID_PARAMETER;

    PlaneBendJob job{floors ? centerX : centerY,
                     floors ? centerY : centerX,
                     static_cast<double>(depthOffset),
                     static_cast<double>(viewDistance),
                     static_cast<double>(viewDistance) * viewDistance,
                     static_cast<double>(planeDistance),
                     depthScale * 0.01,
                     bend / 100.0,
                     repeats,
                     edge,
                     (flags & (PLANE_FLAG_CEILING | PLANE_FLAG_LEFT_WALL)) != 0,
                     (flags & (PLANE_FLAG_FLOOR | PLANE_FLAG_RIGHT_WALL)) != 0,
                     MakePlaneTilt(angle),
                     PlaneFog(fogNear, fogFar, int64_t{fogDistance} * 100),
                     MakePlaneColors(bitmap, fillColor, fogColor)};
    // Walls only (or no plane) are the floor and ceiling of the transposed picture.
    const int32_t orientation = floors ? BITMAP_ORIENTATION_TOP_LEFT : BITMAP_ORIENTATION_LEFT_TOP;
    return WorkInOrientation(bitmap, orientation, [&](BitmapDescriptor *b) {
        return RunPlaneWorker(b, PlaneBendRowFunction, &job);
    });
}
