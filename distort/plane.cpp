// Plane: every target pixel casts a ray from the eye through the picture; the floor or
// ceiling it meets first, else a side wall, gives the texture position. Along a row the
// floor's texture column jumps by more than a pixel far away, so each pixel averages every
// source pixel since its left neighbour's position (on the walls, since the position of the
// pixel above, kept per column). Texture copies repeat along the depth; fog fades served
// pixels with their ray distance.
#include "distort/plane.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws a bitmap's own pixels onto a floor, ceiling and side walls receding from an eye. The entry
// point checks the arguments and packs them into one job, sizes two per-column arrays for the
// oriented work rectangle, and hands a row function to the shared worker, which picks the template
// for the pixel layout. Each row tries floor or ceiling first and falls through to the walls. The
// job is mutable state shared by the rows: wall averaging reads what the row above stored, so rows
// must run top to bottom, one at a time.
struct PlaneJob {
    int32_t centerX;
    int32_t centerY;
    double depthOffset;
    double D;
    double D2; // in 64-bit arithmetic: a 32-bit product wraps for |D| > 46340
    // One distance serves all four planes; the signs of the ray's components choose between floor
    // and ceiling, and between left and right.
    double P;
    double s;
    int32_t repeats;
    uint32_t edge;
    bool left, right, ceiling, floor;
    PlaneTilt tilt;
    PlaneFog fog;
    PlaneColors colors;
    double *wallPrevious; // per column of the rectangle: the wall position of the last row
    // Set once a column has had its first wall pixel served; until then wallPrevious holds no
    // usable start for a run.
    uint8_t *wallSeen;
};

template <typename T, int Channels>
void PlaneRow(const DistortionWork &w, const DistortionRows &rows, PlaneJob &job)
{
    const int32_t L = w.rect.left;
    const auto W = static_cast<double>(int64_t{w.rect.right} - L);
    const int64_t columns = int64_t{w.rect.right} - L;
    const int32_t H = rows.rowCount;
    const double Hd = H;
    const double xc = static_cast<double>(job.centerX) - L;
    const double yc = static_cast<double>(job.centerY) - w.rect.top;
    const double lastColumn = static_cast<double>(w.rect.right) - 1;
    const FillColorComponents &fill = job.colors.Fill(w.bits);
    const FillColorComponents &fog = job.colors.Fog(w.bits);
    const bool fillMode = job.edge == kPlaneEdgeFill;
    const FillColorComponents *fillFirst = fillMode ? &fill : nullptr;
    const bool walls = job.left || job.right;
    const bool limited = job.repeats != -1;
    const double repeats = job.repeats;
    const double A = (static_cast<double>(rows.y) - job.centerY) * job.tilt.ky;
    const double A2D2 = A * A + job.D2;
    // Wall copies repeat every W of depth and floor copies every H, so wall distances are rescaled
    // by W / H before they are fogged.
    const double wallFogScale = W / Hd;
    T *out = static_cast<T *>(rows.out);
    double U0 = 0;

    for (int64_t x = 0; x < columns; ++x) {
        T *o = out + (L + x) * Channels;
        const double B = (static_cast<double>(x) - xc) * job.tilt.kx;
        // The entry point refuses a zero view distance, so the root stays positive even where A
        // and B are both 0.
        const double m = 1 / std::sqrt(B * B + A2D2);
        const double rx = B * m, ry = A * m, rz = job.D * m;
        bool partial = false;
        double partialValue[Channels] = {};
        double rest = 0;
        bool served = false;

        // A row level with the eye runs parallel to floor and ceiling and can only meet a wall.
        if (ry != 0) {
            const double t = std::fabs(job.P / ry);
            // The factor m cancels in t * rz, so depth is constant along a row. With P = 100, D =
            // 200, A = 50, s = 1 and no offset, d is 400 + 200 = 600.
            const double d = std::fabs(t * rz + job.D) * job.s + job.depthOffset;
            const double u = t * rx + xc;
            const bool on = ry < 0 ? job.ceiling : job.floor;
            const double k = std::trunc(d / Hd);
            bool sample = false;
            bool toWalls = false;
            if (u >= 0 && u < W) {
                if (on)
                    sample = true;
                else
                    toWalls = walls;
            } else if (u < 0) {
                // Recording the miss lets the first pixel that lands inside start its run from
                // here, clamped to the left edge.
                U0 = u;
                toWalls = true;
            } else if (U0 >= W || !on || (limited && k >= repeats)) {
                // The first position past the right edge still samples the columns left over since
                // U0; once U0 is itself past the edge, the walls take over.
                U0 = u;
                toWalls = true;
            } else {
                sample = true;
            }
            if (sample) {
                // Inside the rectangle, a depth beyond the last copy ends the pixel without trying
                // the walls.
                if (limited && k >= repeats) {
                    if (fillMode)
                        WriteFillPixel<T, Channels>(fill, o);
                    continue;
                }
                // For d = 600 and H = 250, k is 2 and the texture row is 100, counted from the
                // rectangle's top. Columns below get L added because they are picture columns.
                const double ys = d - k * Hd;
                // Counts both ends of the run: from 10 to 14.5 gives 5, matching samples at 10,
                // 11, 12, 13 and 14.
                const double n = std::trunc(u - U0 + 1);
                double sums[Channels] = {};
                const double c = AccumulateRowRun<T, Channels>(w, rows, U0 < 0 ? L : L + U0,
                                                               u < W ? L + u : lastColumn, ys, sums);
                // With W = 100, a run from 97 to 102 expects 6 samples but finds 3. The floor's
                // share is then sums / 6, and the wall supplies the remaining 0.5.
                if (c < n && walls) {
                    // Too few floor samples at the floor's far edge: the wall completes the pixel.
                    for (int ch = 0; ch < Channels; ++ch)
                        partialValue[ch] = std::trunc(sums[ch] / n);
                    rest = 1 - c / n;
                    partial = true;
                    U0 = u;
                } else {
                    StoreSupersampled<T, Channels>(sums, c, n, fillFirst, o);
                    U0 = u;
                    ApplyPlaneFog<T, Channels>(fog, job.fog.Weight(t), o);
                    continue;
                }
            } else if (!toWalls) {
                if (fillMode)
                    WriteFillPixel<T, Channels>(fill, o);
                continue;
            }
        }

        // Walls.
        if (rx != 0) {
            const double t = std::fabs(job.P / rx);
            const double d = std::fabs(t * rz + job.D) * job.s + job.depthOffset;
            const double v = t * ry + yc;
            const bool on = rx < 0 ? job.left : job.right;
            // A reference, so assigning V0 stores the position that the next row reads for this
            // column.
            double &V0 = job.wallPrevious[x];
            // Mirrors the floor's right edge: the first position past the bottom still samples
            // what remains since V0.
            if (on && ((v >= 0 && v < Hd) || (v >= Hd && V0 < Hd))) {
                const double k = std::trunc(d / W);
                if (!limited || k < repeats) {
                    const double xs = d - k * W + L;
                    // The first served pixel of a column has no neighbour above, so its run
                    // shrinks to the single position v.
                    if (!job.wallSeen[x]) {
                        V0 = v;
                        job.wallSeen[x] = 1;
                    }
                    const double n = std::trunc(v - V0 + 1);
                    double sums[Channels] = {};
                    const double c = AccumulateColumnRun<T, Channels>(w, rows, xs, std::max(V0, 0.0),
                                                                      v < Hd ? v : Hd - 1, sums);
                    StoreSupersampled<T, Channels>(sums, c, n, fillFirst, o);
                    // The floor's share is blended in before the fog, so both parts fade with the
                    // wall's weight.
                    if (partial)
                        for (int ch = 0; ch < Channels; ++ch)
                            o[ch] = distort_detail::StoreClamped<T>(o[ch] * rest + partialValue[ch]);
                    ApplyPlaneFog<T, Channels>(fog, job.fog.Weight(t * wallFogScale), o);
                    V0 = v;
                    served = true;
                }
            } else {
                // Misses are recorded too, so that a position below the bottom counts as the
                // leftover run only once.
                V0 = v;
            }
        }
        // Catches rays that no wall served, including those with a partial floor value, which is
        // then dropped.
        if (!served && fillMode)
            WriteFillPixel<T, Channels>(fill, o);
    }
}

void PlaneRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    auto &job = *static_cast<PlaneJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { PlaneRow<T, Channels>(w, rows, job); });
}

// Runs on the reoriented bitmap, since the arrays need one entry per column of the rectangle
// actually rendered.
int32_t PlaneImpl(BitmapDescriptor *bitmap, PlaneJob &job)
{
    const RECT rect = DistortionWorkRect(bitmap);
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return RES_SUCCESS;
    const auto columns = static_cast<size_t>(int64_t{rect.right} - rect.left);
    KernelBuffer<double> previous(static_cast<double *>(AllocMemoryFlags(columns * sizeof(double), 1)));
    if (!previous)
        return RES_NO_MEMORY;
    KernelBuffer<uint8_t> seen(static_cast<uint8_t *>(AllocMemoryFlags(columns, 1)));
    if (!seen)
        return RES_NO_MEMORY;
    // The job only borrows these local buffers, so the pointers must not be used after this call.
    job.wallPrevious = previous.get();
    job.wallSeen = seen.get();
    return RunPlaneWorker(bitmap, PlaneRowFunction, &job);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PlaneBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                       int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                       int32_t repeats, int32_t angle, uint32_t depthScale, uint32_t fogNear,
                                       uint32_t fogFar, int32_t fogDistance, ColorValue fogColor,
                                       ColorValue fillColor, uint32_t flags)
{
    const int32_t result = CheckDistortionEntryNullFirst(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // -1 means unlimited copies; other negative counts have no meaning.
    if (repeats < -1)
        return RES_INVALID_PARAMETER;
    if (fogNear > 100 || fogFar > 100 || angle < -36000 || angle > 36000)
        return RES_INVALID_PARAMETER;
    const uint32_t edge = flags & kPlaneEdgeMask;
    if (edge != kPlaneEdgeFill && edge != kPlaneEdgeKeep)
        return RES_INVALID_PARAMETER;
    // The eye on the picture puts the vanishing point at 1 / sqrt(0).
    if (viewDistance == 0)
        return RES_INVALID_PARAMETER;

    // Initialised by position, so the order must follow the struct's fields. The wall arrays stay
    // null until PlaneImpl supplies them.
    PlaneJob job{centerX,
                 centerY,
                 static_cast<double>(depthOffset),
                 static_cast<double>(viewDistance),
                 static_cast<double>(viewDistance) * viewDistance,
                 static_cast<double>(planeDistance),
                 depthScale * 0.01,
                 repeats,
                 edge,
                 (flags & PLANE_FLAG_LEFT_WALL) != 0,
                 (flags & PLANE_FLAG_RIGHT_WALL) != 0,
                 (flags & PLANE_FLAG_CEILING) != 0,
                 (flags & PLANE_FLAG_FLOOR) != 0,
                 MakePlaneTilt(angle),
                 PlaneFog(fogNear, fogFar, int64_t{fogDistance} * 100),
                 MakePlaneColors(bitmap, fillColor, fogColor),
                 nullptr,
                 nullptr};
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT,
                             [&](BitmapDescriptor *b) { return PlaneImpl(b, job); });
}
