// Zig-zag: ripples about a centre as on a pond. In percent mode every pixel turns about the
// centre by an angle swinging with its distance; in pixel mode pixels inside the ellipse of
// the work rectangle move along the diagonal by an amount swinging with the elliptical
// radius. Both fade outward by the attenuation and start at the phase.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

struct ZigZagJob {
    int32_t cx;
    int32_t cy;
    double amplitudeAngle;  // percent mode: the largest turn, radians
    uint32_t attenuation;
    double K;               // percent mode: radians per pixel of distance
    double Kc;              // pixel mode: radians per thousandth of elliptical radius
    double psi;
    uint32_t edge;
};

// The 16-bit rows divide by 9990 as well; their sums are limited to 65535.
constexpr uint32_t kZigZagDivisor = 9990;

template <typename T, int Channels>
void TurnRow(const WaveWork &w, const WaveRows &rows, const ZigZagJob &job)
{
    T *out = static_cast<T *>(rows.out);
    const double hw = 0.5 * (double(w.rect.right) - w.rect.left), hh = 0.5 * (double(w.rect.bottom) - w.rect.top);
    const auto h = static_cast<double>(w.half);
    const double dy = double(int64_t{rows.y} - job.cy);
    WavePixelQueue<T, Channels, kZigZagDivisor> queue(w, rows, out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = double(x - job.cx);
        const double rn = std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh));
        const double att = std::clamp(1 - rn * job.attenuation * 0.001, 0.0, 1.0);
        double phi = job.amplitudeAngle * att * std::sin(std::sqrt(dx * dx + dy * dy) * job.K + job.psi);
        if (phi < 0)
            phi += 2 * kDistortPi;
        const double c = std::cos(phi), s = std::sin(phi);
        const double X = job.cx + dx * c - dy * s;
        const double Ys = job.cy + dx * s + dy * c;
        const bool outside = WaveColumnOutside(w, X) || WaveRowOutside(w, distort_detail::TruncCoordinate(Ys));
        queue.TakeRing(job.edge, x, outside, X, Ys - rows.y + h);
    }
}

template <typename T, int Channels>
void ShiftRow(const WaveWork &w, const WaveRows &rows, const ZigZagJob &job)
{
    T *out = static_cast<T *>(rows.out);
    const double hw = 0.5 * (double(w.rect.right) - w.rect.left), hh = 0.5 * (double(w.rect.bottom) - w.rect.top);
    const auto h = static_cast<double>(w.half);
    const double dy = double(int64_t{rows.y} - job.cy);
    WavePixelQueue<T, Channels, kZigZagDivisor> queue(w, rows, out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = double(x - job.cx);
        const double rn = std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh));
        const int64_t d = distort_detail::TruncCoordinate(1000 * rn);
        if (d > 1000) {
            CopyOwnPixel<T, Channels>(rows, x, out + x * Channels);
            continue;
        }
        const double s = std::sin(double(d) * job.Kc + job.psi);
        const auto fade = static_cast<uint32_t>(1000 - uint32_t(d) * job.attenuation / 1000);
        const double D = 0.5 * h * s * fade * 0.001;
        const double X = double(x) + D, Yr = h + D;
        queue.TakeRingTested(job.edge, x, X, Yr);
    }
}

int32_t TurnRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const ZigZagJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { TurnRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

int32_t ShiftRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const ZigZagJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { ShiftRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_ZigZagBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t attenuation,
                                        uint32_t frequency, int32_t phase, int32_t centerX, int32_t centerY,
                                        ColorValue fillColor, DistortionFlags flags)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    if (frequency == 0)
        return RES_INVALID_PARAMETER;
    if (amplitude == 0)
        return ReportProgressDone(bitmap);
    if (attenuation > 1000 || phase < -36000 || phase > 36000)
        return RES_INVALID_PARAMETER;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        const RECT rect = DistortionWorkRect(b);
        if (CheckDistortionCentre(rect, centerX, centerY) != RES_SUCCESS)
            return RES_INVALID_PARAMETER;
        if (CheckDistortionFlags(flags) != RES_SUCCESS)
            return RES_INVALID_PARAMETER;
        const bool pixelMode = (flags & DISTORTION_FLAG_ABSOLUTE) != 0;
        if (!pixelMode && amplitude > 100)
            return RES_INVALID_PARAMETER;
        ZigZagJob job{};
        job.cx = centerX;
        job.cy = centerY;
        job.attenuation = attenuation;
        job.psi = phase * kDistortPi / 18000;
        job.edge = flags & DISTORTION_EDGE_MODE_MASK;
        int64_t ring;
        if (pixelMode) {
            const auto half = static_cast<int64_t>(0.707 * amplitude);
            if (half == 0)
                return ReportProgressDone(b);
            // In 64 bits: 2h + 1 overflows 32 bits for the largest amplitudes.
            ring = 2 * half + 1;
            const double hw = 0.5 * (double(rect.right) - rect.left), hh = 0.5 * (double(rect.bottom) - rect.top);
            job.Kc = std::sqrt(hw * hw + hh * hh) * frequency * 1e-5 * (kDistortPi * 0.5);
        } else {
            const RECT whole{0, 0, b->width, b->height};
            const double reach = std::sin(amplitude * kDistortPi * 90 / 18000) * double(FarthestCornerDistance(whole, centerX, centerY));
            ring = std::min<int64_t>(2 * static_cast<int64_t>(reach) + 9, b->height);
            if (ring < 2)
                return ReportProgressDone(b);
            job.amplitudeAngle = double(amplitude * 90 / 100) * kDistortPi * 0.005555555555555556;
            // A centre on a corner of the rectangle or one pixel from it would make the
            // wave infinitely short (or turn it around): one pixel is the least.
            const int64_t nearest = NearestCornerDistance(rect, centerX, centerY);
            job.K = 2 * kDistortPi * frequency / double(std::max<int64_t>(nearest - 1, 1));
        }
        return RunWaveWorker(b, WaveWorkerSetup{ring, fillColor}, pixelMode ? ShiftRowFunction : TurnRowFunction,
                             &job);
    });
}
