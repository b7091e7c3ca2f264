// Radial wave: every pixel turns about a centre by an angle swinging as a sine of its
// distance, so that concentric rings twist back and forth. When the rows held would reach
// the bitmap's height, every row is read once and held.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

struct RadWaveJob {
    int32_t cx;
    int32_t cy;
    double amplitudeAngle;  // radians
    double K;               // radians per pixel of distance
    double psi;
    uint32_t edge;
    bool allRows;
};

template <typename T, int Channels>
void RadWaveRow(const WaveWork &w, const WaveRows &rows, const RadWaveJob &job)
{
    constexpr uint32_t kDivisor = sizeof(T) == 1 ? 9990 : 10000;
    T *out = static_cast<T *>(rows.out);
    const auto h = static_cast<double>(w.half);
    const double dy = double(int64_t{rows.y} - job.cy);
    // All rows: the row coordinate is the bitmap row; the ring: entry h is row y.
    const int64_t firstRow = job.allRows ? 0 : rows.first;
    const int64_t count = job.allRows ? w.height : w.ringRows;
    const double shift = job.allRows ? 0.0 : h - rows.y;
    WavePixelQueue<T, Channels, kDivisor> queue(w, rows, out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = double(x - job.cx);
        const double r = std::sqrt(dx * dx + dy * dy);
        double phi = job.amplitudeAngle * std::sin(r * job.K + job.psi);
        if (phi < 0)
            phi += 2 * kDistortPi;
        const double c = std::cos(phi), s = std::sin(phi);
        const double X = job.cx + dx * c - dy * s;
        const double Ys = job.cy + dx * s + dy * c;
        const bool outside = WaveColumnOutside(w, X) || WaveRowOutside(w, distort_detail::TruncCoordinate(Ys));
        queue.Take(job.edge, x, outside, X, Ys + shift, firstRow, count);
    }
}

int32_t RadWaveRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const RadWaveJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { RadWaveRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_RadWaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t wavelength,
                                         int32_t phase, int32_t centerX, int32_t centerY, ColorValue fillColor,
                                         DistortionFlags flags)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    if (amplitude > 100 || wavelength == 0)
        return RES_INVALID_PARAMETER;
    if (amplitude <= 1)
        return ReportProgressDone(bitmap);
    if (phase < -36000 || phase > 36000)
        return RES_INVALID_PARAMETER;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        const RECT rect = DistortionWorkRect(b);
        if (CheckDistortionCentre(rect, centerX, centerY) != RES_SUCCESS)
            return RES_INVALID_PARAMETER;
        // Bits 4-7 other than 0 and 0x10 are refused as the rest of the family does.
        if (CheckDistortionFlags(flags) != RES_SUCCESS)
            return RES_INVALID_PARAMETER;
        const RECT whole{0, 0, b->width, b->height};
        const double reach =
            std::sin(amplitude * kDistortPi * 90 / 18000) * double(FarthestCornerDistance(whole, centerX, centerY));
        const int64_t ring = std::min<int64_t>(2 * static_cast<int64_t>(reach) + 9, b->height);
        if (ring < 2)
            return ReportProgressDone(b);
        // A centre on a corner of a one-pixel rectangle leaves no distance to wave over:
        // one pixel is the least.
        const auto span = double(std::max<int64_t>(FarthestCornerDistance(rect, centerX, centerY) - 1, 1));
        const double P = (flags & DISTORTION_FLAG_ABSOLUTE) ? double(wavelength) : span / (span * wavelength * 0.01);
        RadWaveJob job{};
        job.cx = centerX;
        job.cy = centerY;
        job.amplitudeAngle = double(amplitude * 90 / 100) * kDistortPi * 0.005555555555555556;
        job.K = P * 2 * kDistortPi / span;
        job.psi = phase * kDistortPi / 18000;
        job.edge = flags & DISTORTION_EDGE_MODE_MASK;
        job.allRows = ring == b->height;
        return RunWaveWorker(b, WaveWorkerSetup{ring, fillColor, true}, RadWaveRowFunction, &job);
    });
}
