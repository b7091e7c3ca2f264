// Swirl: each pixel inside the ellipse of the work rectangle keeps its distance from the
// centre and takes the source turned by (angle / 180) ln(E / r) radians, a twist that
// grows without bound toward the centre; so every row of the rectangle is held. Sources
// leaving the rectangle are clamped into it.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct SwirlJob {
    int32_t angle;
    int32_t cx;
    int32_t cy;
    BilinearPointsBgr8Fn sampler;
    // Per pixel of an upper row: its angle and turn for the lower row (angle NaN: kept).
    const MirrorRowStore *mirror;
};

template <typename T, int Channels>
void SwirlRow(const DistortionWork &w, const DistortionRows &rows, const SwirlJob &job)
{
    // Half sizes of its own: the whole extents halved, not the - 1 forms.
    const auto hw = static_cast<double>((int64_t{w.rect.right} - w.rect.left) / 2);
    const auto hh = static_cast<double>((int64_t{w.rect.bottom} - w.rect.top) / 2);
    const double factor = job.angle * (1.0 / 180);
    T *out = static_cast<T *>(rows.out);
    const auto dy = static_cast<double>(int64_t{rows.y} - job.cy);
    // The lower row of a pair takes the negated angle and the turn of its upper row.
    double *const mirror = job.mirror->Row(rows.y);
    const bool upper = mirror && job.mirror->Upper(rows.y);
    // The source points of a block of columns, then their samples together.
    double xs[kPointBlock], yr[kPointBlock];
    int32_t target[kPointBlock];
    for (int64_t x0 = w.rect.left; x0 < w.rect.right; x0 += kPointBlock) {
        const int64_t x1 = std::min<int64_t>(w.rect.right, x0 + kPointBlock);
        int64_t n = 0;
        for (int64_t x = x0; x < x1; ++x) {
            const auto dx = static_cast<double>(x - job.cx);
            double *const kept = mirror ? mirror + 2 * (x - w.rect.left) : nullptr;
            double theta, t, r;
            if (kept && !upper) {
                if (std::isnan(kept[0]))
                    continue;
                theta = -kept[0];
                t = kept[1];
                r = std::sqrt(dx * dx + dy * dy);
            } else {
                if (dx == 0 && dy == 0)
                    continue;
                r = std::sqrt(dx * dx + dy * dy);
                theta = std::atan2(dy, dx);
                const double c = std::cos(theta), s = std::sin(theta);
                const double E = std::sqrt(hw * hw * (c * c) + hh * hh * (s * s));
                t = std::log(E / r) * factor;
                const bool keep = t == 0 || r > E;
                if (kept) {
                    kept[0] = keep ? std::numeric_limits<double>::quiet_NaN() : theta;
                    kept[1] = t;
                }
                if (keep)
                    continue;
            }
            const double turned = theta + t;
            xs[n] = std::cos(turned) * r + job.cx;
            yr[n] = std::sin(turned) * r + job.cy - w.rect.top;
            target[n++] = static_cast<int32_t>(x);
        }
        // The turned sources scatter over the held rows: their lines are asked for before the
        // block is sampled (a hint only, at points clamped into the rows).
        for (int64_t k = 0; k < n; ++k) {
            const auto row = static_cast<int64_t>(std::clamp(yr[k], 0.0, static_cast<double>(rows.rowCount - 1)));
            const auto column = static_cast<int64_t>(
                std::clamp(xs[k], static_cast<double>(w.rect.left), static_cast<double>(w.rect.right - 1)));
            const T *at = static_cast<const T *>(rows.rows[row]) + column * Channels;
            __builtin_prefetch(at);
            __builtin_prefetch(static_cast<const T *>(rows.rows[row + 1 < rows.rowCount ? row + 1 : row]) +
                               column * Channels);
        }
        TakeArrayPoints<T, Channels>(w, rows, EDGE_MODE_CLAMP, xs, yr, target, n, out, job.sampler);
    }
}

void SwirlRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const SwirlJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { SwirlRow<T, Channels>(w, rows, job); });
}

} // namespace

int32_t SwirlImpl(BitmapDescriptor *bitmap, int32_t angle, int32_t cx, int32_t cy)
{
    const MirrorRowStore mirror(DistortionWorkRect(bitmap), cy, 2);
    SwirlJob job{angle, cx, cy, PickKernel(kBilinearPointsBgr8), &mirror};
    DistortionWorkerSetup setup{INT64_MAX};
    setup.readBeforeProgress = true;
    return RunDistortionWorker(bitmap, setup, SwirlRowFunction, &job);
}

PX_EXPORT int32_t PXAPI PX_SwirlBitmap(BitmapDescriptor *bitmap, int32_t angle, int32_t cx, int32_t cy)
{
    const int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (angle == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        const RECT rect = DistortionWorkRect(b);
        const int32_t checked = CheckDistortionCentre(rect, cx, cy);
        if (checked != RES_SUCCESS)
            return checked;
        // An empty rectangle (a region outside the bitmap) has nothing to turn.
        if (rect.left == rect.right || rect.top == rect.bottom)
            return static_cast<int32_t>(RES_SUCCESS);
        return SwirlImpl(b, angle, cx, cy);
    });
}
