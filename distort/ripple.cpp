// Ripple: concentric sine waves about a centre. Each pixel takes its source shifted along
// its ray by amplitude sin(w r + phase) / (r q + 1), with waveCount whole waves between
// the centre and the farthest corner of the work rectangle and an attenuation q that
// flattens them outward.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>

namespace {

struct RippleJob {
    int32_t amplitude;
    int32_t waveCount;
    int32_t attenuation;
    int32_t cx;
    int32_t cy;
    uint32_t edge;
    double phi;
    BilinearPointsBgr8Fn sampler;
    // Per pixel of an upper row: its source column and vertical shift d sin(theta), which
    // the lower row takes negated.
    const MirrorRowStore *mirror;
};

template <typename T, int Channels>
void RippleRow(const DistortionWork &w, const DistortionRows &rows, const RippleJob &job)
{
    const int64_t a = std::max(int64_t{job.cx} - w.rect.left, int64_t{w.rect.right} - job.cx);
    const int64_t b = std::max(int64_t{job.cy} - w.rect.top, int64_t{w.rect.bottom} - job.cy);
    const double D = std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b);
    const double wave = 2 * kDistortPi * job.waveCount * (1 / D);
    const double q = job.attenuation * (1 / D) * 0.1;
    T *out = static_cast<T *>(rows.out);
    const auto dy = static_cast<double>(int64_t{rows.y} - job.cy);
    const auto fy = static_cast<double>(rows.y);
    double *const mirror = job.mirror->Row(rows.y);
    // The source points of a block of columns, then their samples together.
    double xs[kPointBlock], ys[kPointBlock];
    int32_t target[kPointBlock];
    for (int64_t x0 = w.rect.left; x0 < w.rect.right; x0 += kPointBlock) {
        const int64_t x1 = std::min<int64_t>(w.rect.right, x0 + kPointBlock);
        if (mirror && !job.mirror->Upper(rows.y)) {
            // y + d sin(-theta) is y - d sin(theta); the column is the upper row's.
            const double *kept = mirror + 2 * (x0 - w.rect.left);
            for (int64_t x = x0; x < x1; ++x, kept += 2) {
                xs[x - x0] = kept[0];
                ys[x - x0] = fy - kept[1];
                target[x - x0] = static_cast<int32_t>(x);
            }
        } else {
            for (int64_t x = x0; x < x1; ++x) {
                const auto dx = static_cast<double>(x - job.cx);
                const double r = std::sqrt(dx * dx + dy * dy);
                const double theta = std::atan2(dy, dx);
                const double d = job.amplitude * std::sin(wave * r + job.phi) / (r * q + 1);
                const double shift = d * std::sin(theta);
                xs[x - x0] = static_cast<double>(x) + d * std::cos(theta);
                ys[x - x0] = fy + shift;
                target[x - x0] = static_cast<int32_t>(x);
                if (mirror) {
                    mirror[2 * (x - w.rect.left)] = xs[x - x0];
                    mirror[2 * (x - w.rect.left) + 1] = shift;
                }
            }
        }
        TakeSourcePoints<T, Channels>(w, rows, job.edge, xs, ys, target, x1 - x0, out, job.sampler);
    }
}

void RippleRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const RippleJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { RippleRow<T, Channels>(w, rows, job); });
}

int32_t RippleImpl(BitmapDescriptor *bitmap, const RippleJob &job, ColorValue fill)
{
    RippleJob copy = job;
    const MirrorRowStore mirror(DistortionWorkRect(bitmap), job.cy, 2);
    copy.mirror = &mirror;
    // In 64 bits: 2 x amplitude + 1 overflows 32 bits from amplitude 2^30 on.
    DistortionWorkerSetup setup{2 * int64_t{job.amplitude} + 1, fill};
    return RunDistortionWorker(bitmap, setup, RippleRowFunction, &copy);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_RippleBitmap(BitmapDescriptor *bitmap, int32_t amplitude, int32_t waveCount, int32_t phase,
                                        int32_t attenuation, int32_t cx, int32_t cy, ColorValue fillColor,
                                        uint32_t flags)
{
    const int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // The whole word is the edge mode.
    if (flags > EDGE_MODE_KEEP)
        return RES_INVALID_PARAMETER;
    if (amplitude == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    if (amplitude < 0 || waveCount <= 0 || phase < -36000 || phase > 36000 || attenuation < 0 || attenuation > 1000)
        return RES_PARAMETER_OUT_OF_RANGE;
    const double phi = phase * kDistortPi * (1.0 / 18000);
    const RippleJob job{amplitude, waveCount, attenuation, cx, cy, flags, phi, PickKernel(kBilinearPointsBgr8), nullptr};
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        const int32_t checked = CheckWorkRectAndCentre(b, cx, cy);
        return checked != RES_SUCCESS ? checked : RippleImpl(b, job, fillColor);
    });
}
