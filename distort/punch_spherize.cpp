// Punch and spherize: radial warps inside the ellipse of the work rectangle about a
// centre. The punch draws the picture in toward the centre (positive value, damped near it
// by the stress) or swells the middle by a square profile; the spherize maps the ellipse
// onto a sphere (positive) or into a hollow (negative).
#include "distort/distort.h"

#include <cmath>
#include <cstdlib>

namespace {

// Elliptical limit radius at angle theta.
inline double EllipseRadius(double hw2, double hh2, const RadialDirection &theta)
{
    const double c = theta.Cos(), s = theta.Sin();
    return std::sqrt(c * c * hw2 + s * s * hh2);
}

struct EllipseProfileBase {
    double hw2;
    double hh2;
    double s;       // |value| / 100
    bool positive;
};

struct PunchProfile : EllipseProfileBase {
    double k;  // stress x -0.001

    // E = 0 (the centre of a rectangle at most two pixels across) is left: no 0 / 0.
    RadialMap operator()(double r, const RadialDirection &theta, double *rp) const
    {
        const double E = EllipseRadius(hw2, hh2, theta);
        if (r > E || E == 0)
            return RadialMap::Keep;
        if (positive) {
            *rp = (std::sqrt(E * r) - r) * (1 - std::exp(k * r)) * s + r;
            return RadialMap::Map;
        }
        *rp = (r * r / E - r) * s + r;
        return RadialMap::Folding;
    }
};

struct SpherizeProfile : EllipseProfileBase {
    RadialMap operator()(double r, const RadialDirection &theta, double *rp) const
    {
        const double E = EllipseRadius(hw2, hh2, theta);
        if (r > E || E == 0)
            return RadialMap::Keep;
        if (positive) {
            *rp = (std::asin(r / E) * (E / (kDistortPi * 0.5)) - r) * s + r;
            return RadialMap::Folding;
        }
        *rp = (std::sin((r / E) * (kDistortPi * 0.5)) * E - r) * s + r;
        return RadialMap::Map;
    }
};

struct EllipseJob {
    int32_t value;
    double k;
    int32_t cx;
    int32_t cy;
    uint32_t edge;
    bool noFold;
    bool punch;
    // The mirror rows: both profiles depend on the angle through the squares of its
    // cosine and sine.
    const MirrorRowStore *mirror;
};

void EllipseRow(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const EllipseJob *>(user);
    const RadialHalfSizes h = MakeRadialHalfSizes(w.rect);
    const EllipseProfileBase base{double(h.hw) * h.hw, double(h.hh) * h.hh, std::abs(job.value) * 0.01,
                                  job.value > 0};
    DispatchPixelLayout(w, [&]<typename T, int Channels>() {
        if (job.punch)
            MapRadialRow<T, Channels>(w, rows, job.cx, job.cy, job.edge, job.noFold, PunchProfile{base, job.k},
                                      job.mirror);
        else
            MapRadialRow<T, Channels>(w, rows, job.cx, job.cy, job.edge, job.noFold, SpherizeProfile{base},
                                      job.mirror);
    });
}

int32_t EllipseImpl(BitmapDescriptor *bitmap, const EllipseJob &job, ColorValue fill)
{
    const RadialHalfSizes h = MakeRadialHalfSizes(DistortionWorkRect(bitmap));
    DistortionWorkerSetup setup{RadialRingRows(h.halfDiagonal, std::abs(job.value) * 0.01), fill};
    EllipseJob copy = job;
    const MirrorRowStore mirror(DistortionWorkRect(bitmap), job.cy, 2);
    copy.mirror = &mirror;
    return RunDistortionWorker(bitmap, setup, EllipseRow, &copy);
}

// From the orientation switch on: rectangle, centre, optionally the flags, the worker.
int32_t RunEllipse(BitmapDescriptor *bitmap, const EllipseJob &job, ColorValue fill, bool checkFlags, uint32_t flags)
{
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        int32_t checked = CheckWorkRectAndCentre(b, job.cx, job.cy);
        if (checked == RES_SUCCESS && checkFlags)
            checked = CheckDistortionFlags(flags);
        return checked != RES_SUCCESS ? checked : EllipseImpl(b, job, fill);
    });
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PunchBitmap(BitmapDescriptor *bitmap, int32_t value, uint32_t stress, int32_t cx,
                                       int32_t cy, ColorValue fillColor, DistortionFlags flags)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (value > 500 || value < -500 || stress > 1000)
        return RES_PARAMETER_OUT_OF_RANGE;
    // The flags come before the no-op test here.
    result = CheckDistortionFlags(flags);
    if (result != RES_SUCCESS)
        return result;
    // The stress enters only the positive profile.
    if (value == 0 || (value > 0 && stress == 0)) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    const EllipseJob job{value, stress * -0.001, cx, cy, flags & DISTORTION_EDGE_MODE_MASK,
                         (flags & DISTORTION_FLAG_NO_FOLD) != 0, true, nullptr};
    return RunEllipse(bitmap, job, fillColor, false, flags);
}

PX_EXPORT int32_t PXAPI PX_SpherizeBitmap(BitmapDescriptor *bitmap, int32_t value, int32_t cx, int32_t cy,
                                          ColorValue fillColor, DistortionFlags flags)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (value > 500 || value < -500)
        return RES_PARAMETER_OUT_OF_RANGE;
    if (value == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    const EllipseJob job{value, 0, cx, cy, flags & DISTORTION_EDGE_MODE_MASK, (flags & DISTORTION_FLAG_NO_FOLD) != 0,
                         false, nullptr};
    return RunEllipse(bitmap, job, fillColor, true, flags);
}
