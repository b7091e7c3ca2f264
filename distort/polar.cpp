// Polar conversion of the work rectangle about its middle. In the polar layout the columns
// stand for the angle (a full turn across the width) and the rows for the distance from
// the middle (0 on the top row, half the smaller side on the bottom row). The unwrap
// (POLAR_FLAG_TO_POLAR) lays the picture out so; the wrap turns such a layout back. Every
// row of the rectangle is held, since a row of either layout draws on all rows of the other.
#include "distort/distort.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Rows are computed ahead in bands, a block of columns at a time through all rows of the
// band, so that the sources a block reads (an arc of the picture, or a patch of the polar
// layout) stay near each other; every row still goes out at its own turn. All source rows
// are held and unchanged until the end, so a band's rows are the same computed early.
constexpr int64_t kBandRows = 16;
constexpr int64_t kBlockColumns = kPointBlock;

struct PolarJob {
    bool toPolar;
    uint32_t edge;
    const double *cosines;  // unwrap: cos and sin of every column's angle
    const double *sines;
    uint8_t *band;          // kBandRows rows of the rectangle's columns
    int64_t bandTop;        // first row of the band computed, or -1
    BilinearPointsBgr8Fn sampler;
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

// The sampler's interior within the rectangle's columns, for a block of points: x from
// left to short of min(right, width - 1), row coordinates short of the last held row.
struct PolarInterior {
    double left;
    double right;
    double bottom;

    PolarInterior(const DistortionWork &w, const DistortionRows &rows)
        : left(w.rect.left), right(std::min<double>(w.rect.right, static_cast<double>(w.width - 1))),
          bottom(static_cast<double>(rows.rowCount - 1))
    {
    }
    bool Holds(double x, double y) const { return (x >= left) & (x < right) & (y >= 0) & (y < bottom); }
    bool HoldsAll(const double *x, const double *y, int64_t n) const
    {
        // Pairs of points compared at once (the baseline's two-double compares, false on NaN).
        const __m128d l = _mm_set1_pd(left), r = _mm_set1_pd(right), b = _mm_set1_pd(bottom);
        __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
        int64_t k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m128d px = _mm_loadu_pd(x + k), py = _mm_loadu_pd(y + k);
            all = _mm_and_pd(all, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(px, l), _mm_cmplt_pd(px, r)),
                                             _mm_and_pd(_mm_cmpge_pd(py, _mm_setzero_pd()), _mm_cmplt_pd(py, b))));
        }
        bool inside = _mm_movemask_pd(all) == 3;
        for (; k < n; ++k)
            inside &= Holds(x[k], y[k]);
        return inside;
    }
};

// The points of a block as TakeArrayPoints takes them; 8-bit colour blocks whose points
// all lie in the interior (`inside`) go to the list sampler whole, untested.
template <typename T, int Channels>
void TakePolarPoints(const DistortionWork &w, const DistortionRows &rows, const PolarJob &job, const double *xs,
                     const double *yr, const int32_t *target, int64_t n, bool inside, T *out)
{
    if constexpr (sizeof(T) == 1 && Channels == 3) {
        if (inside) {
            job.sampler(rows.rows, xs, yr, target, static_cast<size_t>(n), reinterpret_cast<uint8_t *>(out));
            return;
        }
    }
    TakeArrayPoints<T, Channels>(w, rows, job.edge, xs, yr, target, n, out, job.sampler);
}

// Columns left + i for i in [i0, i1) of unwrapped row y into out (column left first).
template <typename T, int Channels>
void RectToPolarPixels(const DistortionWork &w, const DistortionRows &rows, const PolarGeometry &g,
                       const PolarJob &job, int64_t y, int64_t i0, int64_t i1, T *out)
{
    const double H1 = static_cast<double>(g.H1);
    const double rr = (1 / (g.Rmax / (g.m * 0.5))) * ((y - w.rect.top) * g.Rmax / H1);
    const int64_t n = i1 - i0;
    const double *cosines = job.cosines + i0, *sines = job.sines + i0;
    double xs[kPointBlock], yr[kPointBlock];
    int32_t target[kPointBlock];
    for (int64_t k = 0; k < n; ++k) {
        xs[k] = cosines[k] * rr + g.mx;
        yr[k] = sines[k] * rr + g.my;
        target[k] = static_cast<int32_t>(i0 + k);
    }
    // With |cos|, |sin| <= 1 and rr >= 0, the rounded products lie in [-rr, rr] and the
    // rounded sums between mx - rr and mx + rr rounded (and so for my): a circle whose
    // bounds are inside puts every point of the row inside, as the test of each would.
    const PolarInterior interior(w, rows);
    const bool inside = (interior.Holds(g.mx - rr, g.my - rr) && interior.Holds(g.mx + rr, g.my + rr)) ||
                        interior.HoldsAll(xs, yr, n);
    TakePolarPoints<T, Channels>(w, rows, job, xs, yr, target, n, inside, out);
}

// The same for the wrap back.
template <typename T, int Channels>
void PolarToRectPixels(const DistortionWork &w, const DistortionRows &rows, const PolarGeometry &g,
                       const PolarJob &job, int64_t y, int64_t i0, int64_t i1, T *out)
{
    const double W1 = static_cast<double>(g.W1), H1 = static_cast<double>(g.H1);
    const double dy = static_cast<double>(y - w.rect.top) - g.my;
    const double K = ((g.Rmax / (g.m * 0.5)) / g.Rmax) * H1;
    double xs[kPointBlock], yr[kPointBlock];
    int32_t target[kPointBlock];
    for (int64_t i = i0; i < i1; ++i) {
        target[i - i0] = static_cast<int32_t>(i);
        const double dx = static_cast<double>(w.rect.left + i) - g.mx;
        double theta = std::atan2(dy, dx);
        if (theta < 0)
            theta += kTwoPi;
        xs[i - i0] = theta * (W1 / kTwoPi) + w.rect.left;
        yr[i - i0] = std::sqrt(dx * dx + dy * dy) * K;
    }
    TakePolarPoints<T, Channels>(w, rows, job, xs, yr, target, i1 - i0,
                                 PolarInterior(w, rows).HoldsAll(xs, yr, i1 - i0), out);
}

template <typename T, int Channels>
void PolarBandRow(const DistortionWork &w, const DistortionRows &rows, const PolarGeometry &g, PolarJob &job)
{
    const int64_t columns = g.W1 + 1;
    const size_t rowBytes = sizeof(T) * Channels * static_cast<size_t>(columns);
    const int64_t top = w.rect.top;
    // Where the worker offers the stored rows, the band's rows are computed into them
    // directly; they hold the old pixels until then.
    const bool inPlace = rows.stored != nullptr;
    if (job.bandTop < 0 || rows.y >= job.bandTop + kBandRows) {
        job.bandTop = rows.y;
        const int64_t count = std::min<int64_t>(kBandRows, w.rect.bottom - job.bandTop);
        T *band[kBandRows];
        for (int64_t b = 0; b < count; ++b)
            band[b] = inPlace ? static_cast<T *>(rows.stored[job.bandTop + b - top]) + w.rect.left * Channels
                              : reinterpret_cast<T *>(job.band + static_cast<size_t>(b) * rowBytes);
        // What a pixel the edge mode keeps shows: row y as it is, which is the held row.
        // Fill and clamp write every pixel.
        for (int64_t b = 0; b < count && !inPlace && job.edge != EDGE_MODE_FILL && job.edge != EDGE_MODE_CLAMP; ++b)
            std::memcpy(band[b], static_cast<const T *>(rows.rows[job.bandTop + b - top]) + w.rect.left * Channels,
                        rowBytes);
        if (inPlace)
            *rows.ahead = static_cast<int32_t>(job.bandTop + count - 1);
        for (int64_t i0 = 0; i0 < columns; i0 += kBlockColumns) {
            const int64_t i1 = std::min(columns, i0 + kBlockColumns);
            for (int64_t b = 0; b < count; ++b) {
                T *out = band[b];
                if (job.toPolar)
                    RectToPolarPixels<T, Channels>(w, rows, g, job, job.bandTop + b, i0, i1, out);
                else
                    PolarToRectPixels<T, Channels>(w, rows, g, job, job.bandTop + b, i0, i1, out);
            }
        }
    }
    if (!inPlace)
        std::memcpy(static_cast<T *>(rows.out) + w.rect.left * Channels,
                    job.band + static_cast<size_t>(rows.y - job.bandTop) * rowBytes, rowBytes);
}

void PolarRow(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    auto &job = *static_cast<PolarJob *>(user);
    const PolarGeometry g = MakePolarGeometry(w.rect);
    // A rectangle one pixel wide or high has no turn to unwrap, and wrapping it back would
    // divide by m = 0: both directions leave it.
    if (g.W1 == 0 || g.H1 == 0)
        return;
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { PolarBandRow<T, Channels>(w, rows, g, job); });
}

int32_t PolarImpl(BitmapDescriptor *bitmap, bool toPolar, uint32_t edge, ColorValue fill)
{
    PolarJob job{toPolar, edge, nullptr, nullptr, nullptr, -1, PickKernel(kBilinearPointsBgr8)};
    const PolarGeometry g = MakePolarGeometry(DistortionWorkRect(bitmap));
    const auto columns = static_cast<size_t>(g.W1 + 1);
    KernelBuffer<double> cosines, sines;
    if (toPolar) {
        cosines = AllocKernelArray<double>(columns);
        sines = cosines ? AllocKernelArray<double>(columns) : nullptr;
        if (!sines)
            return RES_NO_MEMORY;
        FillAngleTable(g.W1, cosines.get(), sines.get());
        job.cosines = cosines.get();
        job.sines = sines.get();
    }
    // Room for the widest working pixel: three 16-bit samples.
    constexpr size_t kPixelBytes = 6;
    if (columns > SIZE_MAX / kPixelBytes / kBandRows)
        return RES_NO_MEMORY;
    KernelBuffer<uint8_t> band = AllocKernelArray<uint8_t>(columns * kPixelBytes * kBandRows);
    if (!band)
        return RES_NO_MEMORY;
    job.band = band.get();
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
