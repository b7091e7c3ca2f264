// Free-hand wave: one period of the caller's curve repeated across the work rectangle at
// an angle, moving pixels across the wave's direction by value x scale x 1e-5 pixels.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Per-run state the rows read. `dense` is looked up in tenths of a pixel along the wave and
// belongs to the exported function, so its buffer must outlive the worker run.
struct FreeHandWaveJob {
    const double *dense;
    int64_t denseCount;
    double cosT;
    double sinT;
    uint32_t edge;
};

// Projects each output pixel onto the wave's direction (c, -s), looks up the displacement there
// and samples at that distance along the perpendicular (s, c).
template <typename T, int Channels>
void FreeHandWaveRow(const WaveWork &w, const WaveRows &rows, const FreeHandWaveJob &job)
{
    T *out = static_cast<T *>(rows.out);
    const double rw = double(w.rect.right) - w.rect.left, rh = double(w.rect.bottom) - w.rect.top;
    const double c = job.cosT, s = job.sinT;
    const double dy = double(rows.y - w.rect.top) - 0.5 * rh;
    // Half the rectangle's extent along the wave; adding it makes the projection start near 0 at
    // the outermost corner instead of going negative.
    const double s1 = 0.5 * (std::fabs(rh * s) + std::fabs(rw * c));
    const auto h = static_cast<double>(w.half);
    WavePixelQueue<T, Channels, 10000> queue(w, rows, out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = double(x - w.rect.left) - 0.5 * rw;
        const double u = dx * c - dy * s + s1;
        // The index truncates to a tenth of a pixel, so u = 12.37 reads entry 123; the clamp keeps
        // rounding at the corners inside the table.
        const int64_t i = std::clamp<int64_t>(distort_detail::TruncCoordinate(10 * u), 0, job.denseCount - 1);
        const double t = job.dense[i];
        const double X = double(x) + t * s;
        // Row coordinates are relative to the ring of input rows, where `h` stands for the current
        // row.
        const double Yr = h + t * c;
        queue.TakeRingTested(job.edge, x, X, Yr);
    }
}

int32_t FreeHandWaveRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const FreeHandWaveJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { FreeHandWaveRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

// table[0 .. n]: the curve's period laid over the extent of the work rectangle along the
// wave, `P` periods across it.
void BuildFreeHandWaveTable(double *table, uint32_t scale, const DistortionCurve &curve, uint32_t wavelength,
                            double theta, int64_t n, bool absolute, const RECT &rect)
{
    const int64_t segments = int64_t{curve.count} - 1;
    // Without the absolute flag, wavelength is a percentage of the extent: 25 gives 4 periods.
    const double P = absolute ? double(wavelength) : double(n - 1) / (double(n - 1) * wavelength * 0.01);
    const double rw = double(rect.right) - rect.left, rh = double(rect.bottom) - rect.top;
    const double D = std::trunc(std::fabs(rh * std::sin(theta)) + std::fabs(rw * std::cos(theta)));
    for (int64_t i = 0; i <= n; ++i) {
        // With P = 4, D = 200 and five curve values, i = 60 gives phase 1.2, then t = 0.8: a blend
        // of 0.2 of value 0 and 0.8 of value 1.
        const double phase = std::fabs(double(i) * P / D);
        const double t = (phase - std::trunc(phase)) * double(segments);
        // Keeps k + 1 within the curve; this relies on the caller having refused fewer than two
        // values.
        const int64_t k = std::min<int64_t>(static_cast<int64_t>(t), segments - 1);
        const double f = t - std::trunc(t);
        table[i] = (curve.values[k] * (1 - f) + curve.values[k + 1] * f) * scale * 0.01 * 0.001;
    }
}

} // namespace

PX_EXPORT int32_t PXAPI PX_FreeHandWaveBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                              uint32_t scale, uint32_t wavelength, int32_t angle,
                                              ColorValue fillColor, DistortionFlags flags)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    if (count < 2 || wavelength == 0 || !curve || angle < -36000 || angle > 36000 || scale == 0)
        return RES_INVALID_PARAMETER;
    if (CheckDistortionFlags(flags) != RES_SUCCESS)
        return RES_INVALID_PARAMETER;
    // The largest displacement, without the last value (the period's end meets its start).
    uint64_t largest = 0;
    // Widened before the product, so the magnitude of INT32_MIN times the largest scale still fits
    // 64 bits.
    for (uint32_t i = 0; i + 1 < count; ++i)
        largest = std::max<uint64_t>(largest, uint64_t(std::llabs(curve[i])) * scale);
    if (largest == 0)
        return ReportProgressDone(bitmap);
    // Whole pixels of the largest move on both sides plus five: a peak of 5.5 pixels gives 15.
    const int64_t ring = 5 + 2 * static_cast<int64_t>(double(largest) * 1e-5);
    // Angle is in hundredths of a degree, turned by 270 degrees: at 0 the wave runs down the rows
    // and pixels move sideways.
    const double theta = (int64_t{angle} + 27000) * kDistortPi / 18000;
    const bool absolute = (flags & DISTORTION_FLAG_ABSOLUTE) != 0;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        const double c = std::cos(theta), s = std::sin(theta);
        // Measured inside the callback, on the bitmap as oriented for the work, and over its full
        // size rather than the rectangle's.
        const auto n = static_cast<int64_t>(std::fabs(double(b->height) * s) + std::fabs(double(b->width) * c)) + 1;
        // The dense count is passed on as a 32-bit integer below.
        if (10 * n > INT32_MAX)
            return RES_NO_MEMORY;
        KernelBuffer<double> table = AllocKernelArray<double>(size_t(n + 1));
        // Tried only once `table` exists, so the single test of `dense` covers both allocations.
        KernelBuffer<double> dense = table ? AllocKernelArray<double>(size_t(10 * n)) : nullptr;
        if (!dense)
            return RES_NO_MEMORY;
        const RECT rect = DistortionWorkRect(b);
        // An empty rectangle has no extent to lay the wave over, and nothing to move.
        if (rect.right > rect.left && rect.bottom > rect.top) {
            BuildFreeHandWaveTable(table.get(), scale, DistortionCurve{curve, count}, wavelength, theta, n, absolute,
                                   rect);
            InterpolateControlValues(dense.get(), table.get(), static_cast<int32_t>(10 * n));
        }
        FreeHandWaveJob job{dense.get(), 10 * n, c, s, flags & DISTORTION_EDGE_MODE_MASK};
        return RunWaveWorker(b, WaveWorkerSetup{ring, fillColor}, FreeHandWaveRowFunction, &job);
    });
}
