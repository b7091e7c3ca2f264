// Wave: two perpendicular waves laid over the work rectangle at an angle. The first runs
// along the rotated rows and moves pixels across them (vertical share), the second runs
// along the rotated columns (horizontal share). Sine, cosine, square or triangle shapes,
// sampled every tenth of a pixel.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

// Borrows the dense tables from buffers that WaveImpl holds until the worker returns. dense1 is
// indexed along the rotated rows, dense2 along the rotated columns, ten entries to a pixel.
struct WaveJob {
    const double *dense1;
    const double *dense2;
    int64_t count1;  // entries of the dense tables
    int64_t count2;
    double cosT;
    double sinT;
    uint32_t edge;
};

inline int64_t DenseIndex(double u, double last)
{
    // trunc(10 u) limited to 0 .. count - 1 (last = count - 1), decided on the double where
    // it is limited (below 1, NaN included, it is 0).
    const double t = 10 * u;
    const double low = t >= 1 ? t : 0.0;
    // The limit comes before the conversion, since a double outside the integer's range has no
    // defined result. u = 12.34 gives entry 123, or 49 in a table of 50 entries.
    return static_cast<int64_t>(low < last ? low : last);
}

template <typename T, int Channels>
void WaveRow(const WaveWork &w, const WaveRows &rows, const WaveJob &job)
{
    // With 9990 a flat 8-bit area keeps its value for weight sums from 9990 to 10000: 200 x 10000
    // / 9990 = 200.2, cut to 200.
    constexpr uint32_t kDivisor = sizeof(T) == 1 ? 9990 : 10000;
    const double rw = double(w.rect.right) - w.rect.left, rh = double(w.rect.bottom) - w.rect.top;
    const double c = job.cosT, s = job.sinT;
    const double dy = double(rows.y - w.rect.top) - 0.5 * rh;
    const double dys = dy * s, dyc = dy * c;
    // Half the extents of the rectangle along the rotated axes. Added to u and v they move the
    // lowest possible value to 0: at angle 0 and 200 x 100 pixels, s1 is 100 and u runs from 0 to
    // 199.
    const double s1 = 0.5 * (std::fabs(rw * c) + std::fabs(rh * s));
    const double s2 = 0.5 * (std::fabs(rh * c) + std::fabs(rw * s));
    const double last1 = static_cast<double>(job.count1 - 1), last2 = static_cast<double>(job.count2 - 1);
    const auto h = static_cast<double>(w.half);
    WavePixelQueue<T, Channels, kDivisor> queue(w, rows, static_cast<T *>(rows.out));
    // The source points of a block of columns first, then their pixels.
    double xs[kPointBlock], ys[kPointBlock];
    for (int64_t x0 = w.rect.left; x0 < w.rect.right; x0 += kPointBlock) {
        const int64_t n = std::min<int64_t>(kPointBlock, w.rect.right - x0);
        for (int64_t k = 0; k < n; ++k) {
            const int64_t x = x0 + k;
            const double dx = double(x - w.rect.left) - 0.5 * rw;
            const double u = dx * c - dys + s1;
            const double v = dx * s + dyc + s2;
            const double t1 = job.dense1[DenseIndex(u, last1)];
            const double t2 = job.dense2[DenseIndex(v, last2)];
            // t1, looked up along u, moves the point along v, whose direction is (s, c); t2,
            // looked up along v, moves it along u, whose direction is (c, -s). The row coordinate
            // counts within the ring, with the current row at h.
            xs[k] = double(x) + t1 * s + t2 * c;
            ys[k] = h + t1 * c - t2 * s;
        }
        for (int64_t k = 0; k < n; ++k)
            queue.TakeRingTested(job.edge, x0 + k, xs[k], ys[k]);
    }
}

int32_t WaveRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const WaveJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { WaveRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

// A corner of the triangle wave: position is a table index, fractional for the closing corner, and
// value is the height there.
struct Breakpoint {
    double position;
    double value;
};

// Reshapes table[0 .. count - 1], a sine of `cycles` periods, into a triangle wave through
// its turning points and the last samples before its sign changes; table[count] continues
// the last segment. `points` has room for 2 count + 2 breakpoints (at most two per step
// and the closing one).
void MakeTriangleWave(double cycles, double peak, int64_t count, double *table, bool upFlag, bool downFlag,
                      Breakpoint *points)
{
    // The whole table is scanned before any entry is rewritten, so the corners come from the
    // original sine. rise and fall both start true to let the first movement either way leave a
    // corner; after that they alternate, as up and down do.
    int64_t used = 0;
    bool rise = true, fall = true, up = upFlag, down = downFlag;
    for (int64_t i = 0; i + 1 < count; ++i) {
        const double t = table[i], next = table[i + 1];
        // For 0, 5, 10, 5, 0, -5, -10, -5, 0 with only downFlag set, the scan records (0, 0), (2,
        // 10), (4, 0) and (6, -10).
        if (next > t && rise) {
            rise = false;
            fall = true;
            points[used++] = {double(i), t};
        }
        if (next < 0 && down) {
            up = true;
            down = false;
            points[used++] = {double(i), t};
        }
        if (next > 0 && up) {
            up = false;
            down = true;
            points[used++] = {double(i), t};
        }
        if (next < t && fall) {
            fall = false;
            rise = true;
            points[used++] = {double(i), t};
        }
    }
    // A flat table, as a factor of 0 gives, has no corners and stays as it is, table[count]
    // included.
    if (used == 0)
        return;
    const Breakpoint last = points[used - 1];
    double closing;
    // After an extreme the wave heads for 0; after a zero crossing it heads for the extreme
    // opposite to the one before. Half the peak tells the two kinds of corner apart.
    if (last.value > peak / 2 || last.value < -peak / 2)
        closing = 0;
    else if (used >= 2)
        closing = points[used - 2].value > peak / 2 ? -peak : peak;
    else
        // No breakpoint before it: the triangle goes on the way the table moves.
        closing = table[count - 1] < last.value ? -peak : peak;
    // The next corner is due a quarter period on. In the nine-entry example with one cycle that is
    // 6 + 9 / 4 = 8.25 with value 0; the maximum keeps it from falling before the last entry.
    points[used++] = {std::max(double(count - 1), last.position + double(count) / (4 * cycles)), closing};
    for (int64_t j = 0; j + 1 < used; ++j) {
        const Breakpoint &a = points[j], &b = points[j + 1];
        const auto from = static_cast<int64_t>(a.position);
        // One step can record two corners at the same position. from then equals to, and the loop
        // skips the division by a zero length. The closing corner may lie past the table, hence
        // the limit at count.
        const int64_t to = std::min(static_cast<int64_t>(b.position), count);
        for (int64_t k = from; k < to; ++k)
            table[k] = a.value + (double(k) - a.position) * (b.value - a.value) / (b.position - a.position);
    }
    // The closing breakpoint lies beyond the last one, so this segment has a length.
    const Breakpoint &a = points[used - 2], &b = points[used - 1];
    table[count] = a.value + (double(count) - a.position) * (b.value - a.value) / (b.position - a.position);
}

// table1[0 .. n1] and table2[0 .. n2]: every entry the dense interpolation reads.
void BuildWaveTables(double *table1, double *table2, uint32_t horizontalFactor, uint32_t verticalFactor,
                     int64_t ringRows, uint32_t wavelength, double theta, int64_t n1, int64_t n2, const RECT &rect,
                     uint32_t shape, bool absolute, Breakpoint *points)
{
    // 0.707 keeps both waves together inside the ring. For a half height of 70, A is 49.49, and
    // two full sine or square shifts combined at 45 degrees reach 69.99 rows.
    const double A = static_cast<double>(ringRows / 2) * 0.707;
    // P is the number of periods across the rectangle: the wavelength itself when absolute,
    // otherwise 100 / wavelength, so 25 percent gives 4.
    const double P = absolute ? double(wavelength)
                              : double(n1 - 1) / (double(n1 - 1) * wavelength * 0.01);
    const double rw = double(rect.right) - rect.left, rh = double(rect.bottom) - rect.top;
    const double c = std::cos(theta), s = std::sin(theta);
    const double d1 = std::trunc(std::fabs(rw * c) + std::fabs(rh * s));
    const double d2 = std::trunc(std::fabs(rh * c) + std::fabs(rw * s));
    const double fv = verticalFactor * 0.01, fh = horizontalFactor * 0.01;
    const double av = A * fv, ah = A * fh;
    const bool square = shape == WAVE_SHAPE_SQUARE;
    // For whole P the sine at k = extent is rounding noise about 0, and its sign would choose a
    // full amplitude. One more entry of extent keeps k = d1 inside the last period.
    const double e1 = square ? d1 + 1 : d1, e2 = square ? d2 + 1 : d2;
    auto wave = [&](int64_t k, double extent) {
        const double arg = double(k) * kDistortPi * P * 2 / extent;
        return shape == WAVE_SHAPE_COSINE ? std::cos(arg) : std::sin(arg);
    };
    for (int64_t k = 0; k <= n1; ++k) {
        const double v = wave(k, e1);
        table1[k] = square ? (av * v >= 0 ? av : -av) : av * v;
    }
    for (int64_t m = 0; m <= n2; ++m) {
        const double v = wave(m, e2);
        // The second wave has the opposite sign to the first, so its sine starts downward. That is
        // why the two triangle calls below pass opposite flags.
        table2[m] = square ? (ah * v >= 0 ? -ah : ah) : -ah * v;
    }
    if (shape == WAVE_SHAPE_TRIANGLE) {
        // Periods over the whole table, not just the rectangle: n1 comes from the bitmap and can
        // exceed d1 + 1. Then count / (4 cycles) is (d1 + 1) / (4 P) entries, a quarter period.
        MakeTriangleWave(double(n1) * P / (d1 + 1), av, n1, table1, false, true, points);
        MakeTriangleWave(double(n2) * P / (d2 + 1), ah, n2, table2, true, false, points);
    }
}

int32_t WaveImpl(BitmapDescriptor *bitmap, int64_t ringRows, uint32_t wavelength, int32_t angle,
                 uint32_t horizontalFactor, uint32_t verticalFactor, ColorValue fillColor, uint32_t shape,
                 uint32_t edge, bool absolute)
{
    // The angle is in hundredths of a degree: the factor is 1 / 18000, so 4500 gives pi / 4.
    const double theta = angle * kDistortPi * 5.555555555555556e-05;
    const double c = std::cos(theta), s = std::sin(theta);
    const double W = bitmap->width, H = bitmap->height;
    const auto n1 = static_cast<int64_t>(std::fabs(W * c) + std::fabs(H * s)) + 1;
    const auto n2 = static_cast<int64_t>(std::fabs(W * s) + std::fabs(H * c)) + 1;
    // Each allocation is tried only if the one before it succeeded, so testing dense2 covers all
    // four. The tables have one entry beyond n1 and n2 for the interpolation to end on.
    KernelBuffer<double> table1 = AllocKernelArray<double>(size_t(n1 + 1));
    KernelBuffer<double> table2 = table1 ? AllocKernelArray<double>(size_t(n2 + 1)) : nullptr;
    KernelBuffer<double> dense1 = table2 ? AllocKernelArray<double>(size_t(10 * n1)) : nullptr;
    KernelBuffer<double> dense2 = dense1 ? AllocKernelArray<double>(size_t(10 * n2)) : nullptr;
    KernelBuffer<Breakpoint> points;
    if (dense2 && shape == WAVE_SHAPE_TRIANGLE)
        points = AllocKernelArray<Breakpoint>(size_t(2 * std::max(n1, n2) + 2));
    // The dense counts are passed on as 32-bit integers, so larger ones are refused here.
    if (!dense2 || (shape == WAVE_SHAPE_TRIANGLE && !points) || 10 * std::max(n1, n2) > INT32_MAX)
        return RES_NO_MEMORY;
    const RECT rect = DistortionWorkRect(bitmap);
    // An empty rectangle has zero extents to divide by, so its tables stay unfilled; the worker
    // still runs and supplies the result.
    if (rect.right > rect.left && rect.bottom > rect.top) {
        BuildWaveTables(table1.get(), table2.get(), horizontalFactor, verticalFactor, ringRows, wavelength, theta, n1,
                        n2, rect, shape, absolute, points.get());
        InterpolateControlValues(dense1.get(), table1.get(), static_cast<int32_t>(10 * n1));
        InterpolateControlValues(dense2.get(), table2.get(), static_cast<int32_t>(10 * n2));
    }
    WaveJob job{dense1.get(), dense2.get(), 10 * n1, 10 * n2, c, s, edge};
    return RunWaveWorker(bitmap, WaveWorkerSetup{ringRows, fillColor}, WaveRowFunction, &job);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_WaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t wavelength,
                                      int32_t angle, uint32_t horizontalFactor, uint32_t verticalFactor,
                                      ColorValue fillColor, DistortionFlags flags)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    const auto half = static_cast<int64_t>(0.707 * amplitude);
    // This comes before the checks of factors, angle and flags, so a call with nothing to move
    // returns here even if those are invalid. Amplitude 1 gives 0.707, cut to 0.
    if (half == 0 || wavelength == 0)
        return ReportProgressDone(bitmap);
    if (horizontalFactor > 100 || verticalFactor > 100 || angle < -18000 || angle > 18000)
        return RES_INVALID_PARAMETER;
    const uint32_t shape = flags & WAVE_SHAPE_MASK;
    if (shape > WAVE_SHAPE_TRIANGLE)
        return RES_INVALID_PARAMETER;
    const int32_t checked = CheckDistortionFlags(flags);
    if (checked != RES_SUCCESS)
        return checked;
    const bool absolute = (flags & DISTORTION_FLAG_ABSOLUTE) != 0;
    // As a percentage the wavelength ends at 100, one period across the rectangle; as an absolute
    // count of periods it may be higher.
    if (wavelength > 100 && !absolute)
        return RES_INVALID_PARAMETER;
    // Half a turn keeps the same axes with their directions reversed: -4500 becomes 13500. The
    // sine of the angle is then not negative.
    if (angle < 0)
        angle += 18000;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        // The ring holds the current row and half rows on either side: amplitude 100 gives half 70
        // and 141 rows.
        return WaveImpl(b, 2 * half + 1, wavelength, angle, horizontalFactor, verticalFactor, fillColor, shape,
                        flags & DISTORTION_EDGE_MODE_MASK, absolute);
    });
}
