// Polar conversion of the work rectangle about its middle. In the polar layout the columns
// stand for the angle (a full turn across the width) and the rows for the distance from
// the middle (0 on the top row, half the smaller side on the bottom row). The unwrap
// (POLAR_FLAG_TO_POLAR) lays the picture out so; the wrap turns such a layout back. Every
// row of the rectangle is held, since a row of either layout draws on all rows of the other.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 2 * kDistortPi;

struct PolarGeometry {
    double mx;    // middle column (a bitmap column)
    double my;    // middle row, counted from the top of the rectangle
    int64_t W1;   // width - 1
    int64_t H1;   // rows - 1
    double m;     // min(W1, H1)
    double Rmax;
};

PolarGeometry MakePolarGeometry(const RECT &r)
{
    PolarGeometry g{};
    g.mx = static_cast<double>((int64_t{r.left} + r.right) / 2);
    g.my = static_cast<double>((int64_t{r.top} + r.bottom) / 2 - r.top);
    g.W1 = int64_t{r.right} - r.left - 1;
    g.H1 = int64_t{r.bottom} - r.top - 1;
    g.m = static_cast<double>(std::min(g.W1, g.H1));
    g.Rmax = std::sqrt((static_cast<double>(g.W1) * g.W1 + static_cast<double>(g.H1) * g.H1) * 0.25);
    return g;
}

struct PolarJob {
    bool toPolar;
    uint32_t edge;
    const double *cosines;  // unwrap: cos and sin of every column's angle
    const double *sines;
};

// The angle of column left + i is i (2 pi / W1) on every row: its cosine and sine once.
void FillAngleTable(int64_t W1, double *cosines, double *sines)
{
    const double W = static_cast<double>(W1);
    for (int64_t i = 0; i <= W1; ++i) {
        const double alpha = static_cast<double>(i) * (kTwoPi / W);
        cosines[i] = std::cos(alpha);
        sines[i] = std::sin(alpha);
    }
}

template <typename T, int Channels>
void RectToPolarRow(const DistortionWork &w, const DistortionRows &rows, const PolarGeometry &g, const PolarJob &job)
{
    T *out = static_cast<T *>(rows.out) + int64_t{w.rect.left} * Channels;
    const double H1 = static_cast<double>(g.H1);
    const double rr = (1 / (g.Rmax / (g.m * 0.5))) * ((rows.y - w.rect.top) * g.Rmax / H1);
    for (int64_t i = 0; i <= g.W1; ++i) {
        const double xs = job.cosines[i] * rr + g.mx;
        const double yr = job.sines[i] * rr + g.my;
        TakeArrayPixel<T, Channels>(w, rows, job.edge, xs, yr, out + i * Channels);
    }
}

template <typename T, int Channels>
void PolarToRectRow(const DistortionWork &w, const DistortionRows &rows, const PolarGeometry &g, uint32_t edge)
{
    T *out = static_cast<T *>(rows.out);
    const double W1 = static_cast<double>(g.W1), H1 = static_cast<double>(g.H1);
    const double dy = static_cast<double>(rows.y - w.rect.top) - g.my;
    const double K = ((g.Rmax / (g.m * 0.5)) / g.Rmax) * H1;
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = static_cast<double>(x) - g.mx;
        double theta = std::atan2(dy, dx);
        if (theta < 0)
            theta += kTwoPi;
        const double xs = theta * (W1 / kTwoPi) + w.rect.left;
        const double yr = std::sqrt(dx * dx + dy * dy) * K;
        TakeArrayPixel<T, Channels>(w, rows, edge, xs, yr, out + x * Channels);
    }
}

void PolarRow(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const PolarJob *>(user);
    const PolarGeometry g = MakePolarGeometry(w.rect);
    // A rectangle one pixel wide or high has no turn to unwrap, and wrapping it back would
    // divide by m = 0: both directions leave it.
    if (g.W1 == 0 || g.H1 == 0)
        return;
    DispatchPixelLayout(w, [&]<typename T, int Channels>() {
        if (job.toPolar)
            RectToPolarRow<T, Channels>(w, rows, g, job);
        else
            PolarToRectRow<T, Channels>(w, rows, g, job.edge);
    });
}

int32_t PolarImpl(BitmapDescriptor *bitmap, bool toPolar, uint32_t edge, ColorValue fill)
{
    PolarJob job{toPolar, edge, nullptr, nullptr};
    KernelBuffer<double> cosines, sines;
    if (toPolar) {
        const PolarGeometry g = MakePolarGeometry(DistortionWorkRect(bitmap));
        const auto columns = static_cast<size_t>(g.W1 + 1);
        cosines = AllocKernelArray<double>(columns);
        sines = cosines ? AllocKernelArray<double>(columns) : nullptr;
        if (!sines)
            return RES_NO_MEMORY;
        FillAngleTable(g.W1, cosines.get(), sines.get());
        job.cosines = cosines.get();
        job.sines = sines.get();
    }
    DistortionWorkerSetup setup{INT64_MAX, fill};
    setup.readBeforeProgress = true;
    return RunDistortionWorker(bitmap, setup, PolarRow, &job);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PolarBitmap(BitmapDescriptor *bitmap, ColorValue fillColor, DistortionFlags flags)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    result = CheckDistortionFlags(flags, RES_PARAMETER_OUT_OF_RANGE);
    if (result != RES_SUCCESS)
        return result;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        const RECT rect = DistortionWorkRect(b);
        if (rect.left == rect.right || rect.top == rect.bottom)
            return static_cast<int32_t>(RES_EMPTY_RANGE);
        return PolarImpl(b, (flags & POLAR_FLAG_TO_POLAR) != 0, flags & DISTORTION_EDGE_MODE_MASK, fillColor);
    });
}
