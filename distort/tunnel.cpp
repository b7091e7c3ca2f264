// Tunnel: each ray from the eye meets a cylinder about the viewing axis; the angle around
// the axis gives one texture coordinate, the distance along it the other. One bilinear
// sample per pixel; the texture repeats along the tunnel and fades into the fog.
#include "distort/plane.h"

#include <cmath>

namespace {

// Read-only while rows are made. PX_TunnelBitmap fills it by position, so the order of the fields
// must match the initializer there.
struct TunnelJob {
    int32_t centerX;
    int32_t centerY;
    double depthOffset;
    double D;
    double D2; // squares in 64-bit arithmetic: 32-bit products wrap
    double P2;
    double s;
    // Tiles shown along the depth before the fill or keep rule takes over; -1 repeats without end.
    int32_t repeats;
    int32_t rotation;
    bool vertical; // texture rows run around the tunnel
    uint32_t edge;
    PlaneFog fog;
    PlaneColors colors;
};

template <typename T, int Channels>
void TunnelRow(const DistortionWork &w, const DistortionRows &rows, const TunnelJob &job)
{
    const int32_t L = w.rect.left;
    const auto W = static_cast<double>(int64_t{w.rect.right} - L);
    const int32_t H = rows.rowCount;
    const double Hd = H;
    // Distance between the first and last sample around the tunnel, one less than the rows or
    // columns there. It is also the divisor of the rotation below, so 0 has to leave first.
    const int64_t aroundSpan = job.vertical ? int64_t{H} - 1 : int64_t{w.rect.right} - L - 1;
    // A tunnel one pixel around has no span to turn through: the picture stays.
    if (aroundSpan == 0)
        return;
    const auto span = static_cast<double>(aroundSpan);
    // Rotation is in pixels and not negative, so the remainder lies in 0 .. span - 1: rotation 250
    // on a span of 100 gives 50.
    const auto offset = static_cast<double>(job.rotation % aroundSpan);
    const FillColorComponents &fill = job.colors.Fill(w.bits);
    const FillColorComponents &fog = job.colors.Fog(w.bits);
    const bool fillMode = job.edge == kPlaneEdgeFill;
    const bool limited = job.repeats != -1;
    const double repeats = job.repeats;
    const double depthTile = job.vertical ? W : Hd;
    T *out = static_cast<T *>(rows.out);
    const auto dy = static_cast<double>(int64_t{rows.y} - job.centerY);

    for (int64_t c = L; c < w.rect.right; ++c) {
        T *o = out + c * Channels;
        const auto dx = static_cast<double>(c - job.centerX);
        // Scales the ray (dx, dy, D) to length 1, so that t below is a true distance along it.
        const double m = 1 / std::sqrt(dx * dx + dy * dy + job.D2);
        const double rx = dx * m, ry = dy * m, rz = job.D * m;
        const double q = rx * rx + ry * ry;
        // Discriminant of q t^2 - P2 = 0, where the ray meets the cylinder; there is no linear
        // term because the ray starts on the axis. The centre pixel runs along the axis, where q
        // is 0 and t would be 0 / 0, so it is filled or left alone.
        const double disc = -job.P2 * q * -4;
        if (disc < 0 || (dx == 0 && dy == 0)) {
            if (fillMode)
                WriteFillPixel<T, Channels>(fill, o);
            continue;
        }
        const double t = std::sqrt(disc) / (2 * q);
        // Depth of the hit. With dx 3, dy 4, D 12 and a radius of 10, q is 25/169 and t is 26, so
        // t rz is 24 and the depth is 36 s + depthOffset.
        const double d = std::fabs(t * rz + job.D) * job.s + job.depthOffset;
        const double phi = std::atan2(t * ry, t * rx);
        // The angle maps -pi .. pi onto 0 .. span. Adding an offset below span keeps the sum under
        // 2 span, so one subtraction brings it back: 75 + 50 on a span of 100 becomes 25.
        double around = std::fabs((phi + kDistortPi) * span / (kDistortPi + kDistortPi)) + offset;
        if (around > span)
            around -= span;
        // Whole tiles passed before this depth: 450 over tiles of 200 gives k = 2 and leaves along
        // = 50. With repeats = 2 that pixel is already past the end.
        const double k = std::trunc(d / depthTile);
        if (limited && k >= repeats) {
            if (fillMode)
                WriteFillPixel<T, Channels>(fill, o);
            continue;
        }
        const double along = d - k * depthTile;
        // Columns are counted from the bitmap's left edge, hence L, while row coordinates count
        // from the first held row.
        if (job.vertical)
            SampleBilinearPixel<T, Channels>(rows.rows, along + L, around, H, w.width, o);
        else
            SampleBilinearPixel<T, Channels>(rows.rows, L + around, along, H, w.width, o);
        // Fog goes by the distance t along the ray, not by the scaled depth d, so depthScale and
        // depthOffset do not alter it.
        ApplyPlaneFog<T, Channels>(fog, job.fog.Weight(std::fabs(t)), o);
    }
}

void TunnelRowFunction(const DistortionWork &w, const DistortionRows &rows, void *user)
{
    const auto &job = *static_cast<const TunnelJob *>(user);
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { TunnelRow<T, Channels>(w, rows, job); });
}

} // namespace

PX_EXPORT int32_t PXAPI PX_TunnelBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                        int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                        int32_t repeats, int32_t rotation, uint32_t depthScale, uint32_t fogNear,
                                        uint32_t fogFar, int32_t fogDistance, ColorValue fogColor,
                                        ColorValue fillColor, uint32_t flags)
{
    const int32_t result = CheckDistortionEntryNullFirst(bitmap);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t layout = flags & 0xFFF0u;
    const uint32_t edge = flags & kPlaneEdgeMask;
    // A negative rotation would give a negative offset in TunnelRow, so it is refused. The masked
    // layout bits must equal one of the two constants exactly.
    if (repeats < -1 || fogNear > 100 || fogFar > 100 || rotation < 0 ||
        (layout != TUNNEL_FLAG_VERTICAL_AROUND && layout != TUNNEL_FLAG_HORIZONTAL_AROUND) ||
        (edge != kPlaneEdgeFill && edge != kPlaneEdgeKeep))
        return RES_INVALID_PARAMETER;

    // depthScale is in percent: 150 becomes 1.5. The fog distance is widened before the
    // multiplication by 100, which could overflow 32 bits.
    const TunnelJob job{centerX,
                        centerY,
                        static_cast<double>(depthOffset),
                        static_cast<double>(viewDistance),
                        static_cast<double>(viewDistance) * viewDistance,
                        static_cast<double>(planeDistance) * planeDistance,
                        depthScale * 0.01,
                        repeats,
                        rotation,
                        layout == TUNNEL_FLAG_VERTICAL_AROUND,
                        edge,
                        PlaneFog(fogNear, fogFar, int64_t{fogDistance} * 100),
                        MakePlaneColors(bitmap, fillColor, fogColor)};
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        // The cast only fits the job through the untyped user pointer; TunnelRowFunction takes it
        // back as const.
        return RunPlaneWorker(b, TunnelRowFunction, const_cast<TunnelJob *>(&job));
    });
}
