// The plane family (plane, plane bend, tunnel): what the three share around their row
// functions. Every row of the work rectangle is held; the colours are unpacked by the
// family's own rule; served pixels fade toward a fog colour with their ray distance.
#pragma once

#include "distort/distort.h"

#include <cmath>

// Edge mode of the family's flag word (bits 0-3 and 8-15): exactly 1 (unserved pixels take
// the fill colour) or 2 (they keep their values).
constexpr uint32_t kPlaneEdgeMask = 0xFF0Fu;
constexpr uint32_t kPlaneEdgeFill = PLANE_EDGE_FILL;
constexpr uint32_t kPlaneEdgeKeep = PLANE_EDGE_KEEP;

// A fill or fog colour of the family in working samples (channel[0] blue): bit 26 makes the
// byte in bits 8-15 every channel (bits 0-15 where the working samples are 16-bit, which
// otherwise take each byte times 256); colour order 2 makes all three
// (2 red + 5 green + blue) / 8.
FillColorComponents MakePlaneColor(const BitmapDescriptor *bitmap, ColorValue colour, uint32_t workBitsPerChannel);

// Both colours for either sample width, picked by the row functions.
struct PlaneColors {
    FillColorComponents fill[2]; // [0] 8-bit, [1] 16-bit samples
    FillColorComponents fog[2];
    const FillColorComponents &Fill(uint32_t bits) const { return fill[bits == 16]; }
    const FillColorComponents &Fog(uint32_t bits) const { return fog[bits == 16]; }
};
PlaneColors MakePlaneColors(const BitmapDescriptor *bitmap, ColorValue fill, ColorValue fog);

// Fog weight of a served pixel at ray distance t: clamp(t F + f0, 0, 1) with
// F = (far - near) / (distance100 x 100) and f0 = near / 100. A fog distance of 0 takes the
// slope's limit: the far value at once for every t > 0.
struct PlaneFog {
    double slope = 0;
    double base = 0;
    double atOnce = -1; // the weight beyond distance 0 when the fog distance is 0; else < 0

    PlaneFog(uint32_t fogNear, uint32_t fogFar, int64_t distance100);
    double Weight(double t) const
    {
        double w = atOnce >= 0 ? (t > 0 ? atOnce : base) : t * slope + base;
        if (!(w > 0))
            return 0;
        return w < 1 ? w : 1;
    }
};

template <typename T, int Channels>
inline void ApplyPlaneFog(const FillColorComponents &fog, double w, T *o)
{
    if (w == 0)
        return;
    for (int c = 0; c < Channels; ++c)
        o[c] = distort_detail::StoreClamped<T>(o[c] * (1 - w) + fog.channel[c] * w);
}

// Supersampling: adds the samples at columns first, first + 1, .. <= last of row coordinate
// y (or rows first .. <= last of column x) into sums and answers how many were taken.
template <typename T, int Channels>
inline double AccumulateRowRun(const DistortionWork &w, const DistortionRows &rows, double first, double last,
                               double y, double *sums)
{
    double count = 0;
    for (double x = first; x <= last; x += 1, count += 1)
        AccumulateBilinearPixel<T, Channels>(rows.rows, x, y, rows.rowCount, w.width, sums);
    return count;
}
template <typename T, int Channels>
inline double AccumulateColumnRun(const DistortionWork &w, const DistortionRows &rows, double x, double first,
                                  double last, double *sums)
{
    double count = 0;
    for (double y = first; y <= last; y += 1, count += 1)
        AccumulateBilinearPixel<T, Channels>(rows.rows, x, y, rows.rowCount, w.width, sums);
    return count;
}

// Stores the mean of `taken` samples; a pixel that met fewer than the `expected` source
// pixels is completed with its present value (the fill first in fill mode). Nothing taken
// and nothing expected leaves it.
template <typename T, int Channels>
inline void StoreSupersampled(const double *sums, double taken, double expected, const FillColorComponents *fill,
                              T *o)
{
    if (taken < expected) {
        if (fill)
            WriteFillPixel<T, Channels>(*fill, o);
        for (int c = 0; c < Channels; ++c)
            o[c] = distort_detail::StoreClamped<T>((sums[c] + o[c] * (expected - taken)) / expected);
    } else if (taken > 0) {
        for (int c = 0; c < Channels; ++c)
            o[c] = distort_detail::StoreClamped<T>(sums[c] / taken);
    }
}

// The rows' frame of the family: an empty work rectangle answers 1 without touching
// anything; else every row of the rectangle is read (after the progress starts) and fn
// renders each row top to bottom, written back inside the region with one row of progress.
int32_t RunPlaneWorker(BitmapDescriptor *bitmap, DistortionRowFunction fn, void *user);

// Trigonometry of the family's angle (hundredths of a degree): kx = |cos - sin|,
// ky = |sin + cos|.
struct PlaneTilt {
    double kx;
    double ky;
};
PlaneTilt MakePlaneTilt(int32_t angle);
