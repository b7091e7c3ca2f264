// Zoom wave: pixels pushed along their ray from a centre by a sine of their direction, so
// that the picture bulges out and in waveCount times around the centre. The swing grows
// from zoom percent of the amplitude at the centre to the whole amplitude at the farthest
// corner of the work rectangle.
#include "distort/distort.h"

#include <cmath>

namespace {

struct ZoomWaveJob {
    uint32_t amplitude;
    int32_t waveCount;
    int32_t cx;
    int32_t cy;
    double psi;
    uint32_t edge;
    double R;  // farthest corner
    double z;  // swing at the centre
};

template <typename T, int Channels>
void ZoomWaveRow(const WaveWork &w, const WaveRows &rows, const ZoomWaveJob &job)
{
    constexpr uint32_t kDivisor = sizeof(T) == 1 ? 9990 : 10000;
    T *out = static_cast<T *>(rows.out);
    const auto h = static_cast<double>(w.half);
    const double dy = double(int64_t{rows.y} - job.cy);
    const double scale = job.amplitude / job.R;
    WavePixelQueue<T, Channels, kDivisor> queue(w, rows, out);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const double dx = double(x - job.cx);
        const double r = std::sqrt(dx * dx + dy * dy);
        double theta = std::atan2(dy, dx);
        if (theta < 0)
            theta += 2 * kDistortPi;
        const double D = std::sin(job.waveCount * theta + job.psi) * (r * (job.R - job.z) / job.R + job.z) * scale;
        const double X = double(x) + D * std::cos(theta);
        const double Yr = h + D * std::sin(theta);
        queue.TakeRingTested(job.edge, x, X, Yr);
    }
}

int32_t ZoomWaveRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const ZoomWaveJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { ZoomWaveRow<T, Channels>(w, rows, job); });
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_ZoomWaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, int32_t waveCount,
                                          int32_t phase, uint32_t zoom, int32_t centerX, int32_t centerY,
                                          ColorValue fillColor, uint32_t edgeMode)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    // The whole word is the edge mode.
    if (amplitude == 0 || waveCount == 0 || phase < -36000 || phase > 36000 || zoom > 100 || edgeMode > EDGE_MODE_KEEP)
        return RES_INVALID_PARAMETER;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        const RECT rect = DistortionWorkRect(b);
        if (CheckDistortionCentre(rect, centerX, centerY) != RES_SUCCESS)
            return int32_t{RES_INVALID_PARAMETER};
        if (amplitude == 1 && waveCount == 1)
            return ReportProgressDone(b);
        const int64_t R = FarthestCornerDistance(rect, centerX, centerY);
        ZoomWaveJob job{amplitude,  waveCount, centerX, centerY, phase * kDistortPi / 18000, edgeMode, double(R),
                              double(R * zoom / 100)};
        // In 64 bits: 2 x amplitude + 3 overflows 32 bits from amplitude 2^31 - 1 on.
        return RunWaveWorker(b, WaveWorkerSetup{2 * int64_t{amplitude} + 3, fillColor}, ZoomWaveRowFunction,
                             &job);
    });
}
