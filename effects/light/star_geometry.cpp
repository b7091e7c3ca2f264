// Star drawing, geometry: the point records of the solid and the cut-out star and the
// per-row lists of edge and ridge samples that the rendering passes splat.
#include "effects/light/light.h"

#include <cmath>

namespace {

constexpr double kDegree = kLightPi * 0.005555555555555556;  // degrees to radians
constexpr double kToDegrees = 180.0 / kLightPi;

StarPoint At(const StarShape &s, double degrees, double r1, double r2) {
    const double a = degrees * kDegree;
    return {s.cx + r1 * std::cos(a), s.cy - r2 * std::sin(a)};
}

// Direction from a to b in degrees, the row difference taken upwards (or downwards).
double Direction(StarPoint a, StarPoint b) { return std::atan2(a.y - b.y, b.x - a.x) * kToDegrees; }
double DirectionDown(StarPoint a, StarPoint b) { return std::atan2(b.y - a.y, b.x - a.x) * kToDegrees; }
double Distance(StarPoint a, StarPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Turns the point clockwise by `angle` radians on an ellipse of radii (s1, s2) about the
// centre: its offset normalised by the radii, its polar angle less the angle, scaled back.
StarPoint RotateStarPoint(StarPoint point, double s1, double s2, double cx, double cy, double angle) {
    const double u = (point.x - cx) / s1, v = (cy - point.y) / s2;
    double phi = std::atan2(v, u) - angle;
    if (phi > 2 * kLightPi) phi -= 2 * kLightPi;
    const double r = std::hypot(u, v);
    return {cx + s1 * r * std::cos(phi), cy - s2 * r * std::sin(phi)};
}

// Counter-clockwise by `angle` radians.
StarPoint Turn(const StarShape &s, StarPoint point, double angle, double s1, double s2) {
    return RotateStarPoint(point, s1, s2, s.cx, s.cy, -angle);
}

// Where a vertex of the unrotated, untilted star ends up.
StarPoint Final(const StarShape &s, StarPoint point, double radiusX, double radiusY) {
    return Turn(s, Turn(s, point, s.rotation, radiusX, radiusY), s.tilt, 1, 1);
}

}  // namespace

bool BuildStarPointRecords(const StarShape &s, double rx, double ry, StarPointRecord *records) {
    const double h = 180.0 / s.n, p = s.p;
    const StarPoint centre{s.cx, s.cy};
    const StarPoint tip0{s.cx + rx, s.cy}, after0 = At(s, h, p * rx, p * ry), before0 = At(s, -h, p * rx, p * ry);
    for (uint32_t i = 0; i < s.n; ++i) {
        StarPointRecord &r = records[i];
        const double a = i * 360.0 / s.n;
        r.axis = Final(s, At(s, a, rx, ry), rx, ry);
        r.after = Final(s, At(s, a + h, p * rx, p * ry), rx, ry);
        r.before = Final(s, At(s, a - h, p * rx, p * ry), rx, ry);
        r.directionAfter = Direction(r.axis, r.after);
        r.directionBefore = Direction(r.axis, r.before);
        r.axisUnturned = tip0;
        r.edgeAngle1 = 180 - Direction(tip0, after0);
        r.edgeAngle2 = 180 - DirectionDown(tip0, before0);
        r.length = s.centreFill ? Distance(tip0, centre) : Distance(tip0, after0);

        // The ridge point on the ray from the centre through the inner vertex after the tip,
        // where the line from the tip at beta from the axis meets it (all normalised by the
        // radii): the centre for ridge 0, that inner vertex for |ridge| 100.
        StarPoint b = centre;
        if (p != 0) {
            const double e = std::atan2((tip0.y - after0.y) / ry, (after0.x - tip0.x) / rx) * kToDegrees;
            const double beta = (180 - e) * std::abs(s.ridge) / 100.0;
            const double gamma = std::abs(std::atan2((s.cy - after0.y) / ry, (after0.x - s.cx) / rx)) * kToDegrees;
            const double rho = std::hypot((after0.x - s.cx) / rx, (s.cy - after0.y) / ry);
            const double across = std::sin((180 - gamma - beta) * kDegree);
            // Lines that do not meet (a single point, beta along the ray) end at the vertex.
            const double along = beta == 0 ? 0 : std::abs(across) < 1e-12 ? rho : std::sin(beta * kDegree) * rho / across;
            b = {s.cx + rx * (along / p) * std::cos(gamma * kDegree), s.cy - ry * (along / p) * std::sin(gamma * kDegree)};
        }
        r.ridgeStart = Final(s, Turn(s, b, a * kDegree, rx, ry), rx, ry);
        r.ridgeEnd1 = r.after;
        const double tipAngle = s.ridge <= 0 ? a : ((i + 1) % s.n) * 360.0 / s.n;
        r.ridgeEnd2 = Final(s, At(s, tipAngle, rx, ry), rx, ry);
        r.ridgeDirection1 = Direction(r.ridgeStart, r.ridgeEnd1);
        r.ridgeDirection2 = Direction(r.ridgeStart, r.ridgeEnd2);
    }
    return true;
}

bool BuildStarCutoutRecords(const StarShape &s, double rx, double ry, StarPointRecord *records) {
    const double h = 180.0 / s.n, p = s.p;
    const StarPoint inner0{s.cx + p * rx, s.cy}, after0 = At(s, h, rx, ry), before0 = At(s, -h, rx, ry);
    const StarPoint rim0{s.cx + rx, s.cy};
    bool concave = true;
    for (uint32_t i = 0; i < s.n; ++i) {
        StarPointRecord &r = records[i];
        const double a = i * 360.0 / s.n;
        r.axis = Final(s, At(s, a, p * rx, p * ry), rx, ry);
        r.after = Final(s, At(s, a + h, rx, ry), rx, ry);
        r.before = Final(s, At(s, a - h, rx, ry), rx, ry);
        r.directionAfter = Direction(r.axis, r.after);
        r.directionBefore = Direction(r.axis, r.before);
        r.axisUnturned = inner0;
        r.edgeAngle1 = Direction(inner0, after0);
        r.edgeAngle2 = DirectionDown(inner0, before0);
        if (r.edgeAngle2 >= 90) concave = false;
        const double edge = std::max(Distance(inner0, after0), Distance(inner0, before0));
        r.length = std::max(edge, Distance(inner0, rim0));

        // The ridge end: the rim point of the axis turned about the inner vertex towards the
        // tip before (ridge <= 0) or after (ridge > 0), by the ridge's share of that edge's
        // direction, all normalised by the radii.
        const double towards = s.ridge <= 0
                                   ? std::atan2((before0.y - inner0.y) / ry, (before0.x - inner0.x) / rx)
                                   : std::atan2((inner0.y - after0.y) / ry, (after0.x - inner0.x) / rx);
        const double turn = s.ridge / 100.0 * towards;
        const double reach = (rim0.x - inner0.x) / rx;
        const StarPoint end{inner0.x + rx * reach * std::cos(turn), inner0.y - ry * reach * std::sin(turn)};
        r.ridgeStart = r.axis;
        r.ridgeEnd1 = r.ridgeEnd2 = Final(s, Turn(s, end, a * kDegree, rx, ry), rx, ry);
        r.ridgeDirection1 = r.ridgeDirection2 = Direction(r.ridgeStart, r.ridgeEnd1);
    }
    return concave;
}

namespace {

// Walks from a towards b in direction phi (degrees): samples k = 0 .. trunc(|ab|) - 1,
// those inside columns 0..width and rows 0..height - 1 handed to take(column, row). The
// range of k is first cut to the rectangle (with a margin) so that long edges of a star
// far larger than its rectangle cost only their visible part.
template <typename Take>
void Walk(StarPoint a, StarPoint b, double phi, int32_t width, int32_t height, Take take) {
    const double length = std::trunc(Distance(a, b));
    if (!(length > 0)) return;
    const double dx = std::cos(phi * kDegree), dy = -std::sin(phi * kDegree);
    double lo = 0, hi = length;
    auto clip = [&](double start, double d, double low, double high) {
        if (std::abs(d) < 1e-12) {
            if (start < low - 1 || start > high + 1) hi = -1;
            return;
        }
        double t0 = (low - 1 - start) / d, t1 = (high + 1 - start) / d;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, std::floor(t0));
        hi = std::min(hi, std::ceil(t1) + 1);
    };
    clip(a.x, dx, 0, width);
    clip(a.y, dy, 0, height - 1);
    for (double k = lo; k < hi; ++k) {
        const double column = a.x + k * dx, row = a.y + k * dy;
        if (column >= 0 && column <= width && row >= 0 && row <= height - 1) take(column, row);
    }
}

// Visits every sample of the star in list order: per point its edge after, its edge before,
// then its ridge lines.
template <typename Take>
void TraceStar(const StarShape &s, const StarPointRecord *records, int32_t width, int32_t height, Take take) {
    const double ct = std::cos(s.tilt), st = std::sin(s.tilt);
    const double nx = s.solid ? s.p * s.rx : s.rx, ny = s.solid ? s.p * s.ry : s.ry;
    // The squared radius of a sample on the inner ellipse (solid) or the ellipse (cut out).
    auto radius2 = [&](double column, double row) {
        const double dx = column - s.cx, dy = row - s.cy;
        double u = ct * dx - st * dy, w = -(st * dx + ct * dy);
        if (nx != 0) u /= nx;
        if (ny != 0) w /= ny;
        return u * u + w * w;
    };
    for (uint32_t i = 0; i < s.n; ++i) {
        const StarPointRecord &r = records[i];
        const int32_t point = static_cast<int32_t>(i);
        Walk(r.axis, r.after, r.directionAfter, width, height, [&](double c, double y) { take(c, y, point, 0); });
        Walk(r.axis, r.before, r.directionBefore, width, height, [&](double c, double y) { take(c, y, point, 1); });
    }
    if (!s.solid && s.p >= 1) return;
    auto ridge = [&](int32_t point) {
        return [&, point](double c, double y) {
            const double s2 = radius2(c, y);
            if (s.solid ? (!s.centreFill && s2 < 1) : s2 > 1) return;
            take(c, y, point, 2);
        };
    };
    for (uint32_t i = 0; i < s.n; ++i) {
        const StarPointRecord &r = records[i];
        const int32_t point = static_cast<int32_t>(i);
        Walk(r.ridgeStart, r.ridgeEnd1, r.ridgeDirection1, width, height, ridge(point));
        if (s.solid) Walk(r.ridgeStart, r.ridgeEnd2, r.ridgeDirection2, width, height, ridge(point));
    }
}

}  // namespace

int32_t BuildStarEdgeLists(const StarShape &s, const StarPointRecord *records, int32_t width, int32_t height,
                           StarEdgeLists *lists) {
    lists->rows = std::max(height, 0);
    lists->first = AllocKernelArray<size_t>(static_cast<size_t>(lists->rows) + 1);
    if (!lists->first) return RES_NO_MEMORY;
    size_t *first = lists->first.get();
    std::fill(first, first + lists->rows + 1, size_t{0});
    // Count per row, turn the counts into offsets, then place each sample.
    TraceStar(s, records, width, height, [&](double, double row, int32_t, int32_t) { ++first[static_cast<int32_t>(row) + 1]; });
    for (int32_t r = 0; r < lists->rows; ++r) first[r + 1] += first[r];
    lists->nodes = AllocKernelArray<StarEdgeNode>(first[lists->rows]);
    if (!lists->nodes) return RES_NO_MEMORY;
    KernelBuffer<size_t> next = AllocKernelArray<size_t>(static_cast<size_t>(lists->rows) + 1);
    if (!next) return RES_NO_MEMORY;
    std::copy(first, first + lists->rows + 1, next.get());
    StarEdgeNode *nodes = lists->nodes.get();
    TraceStar(s, records, width, height, [&](double column, double row, int32_t point, int32_t type) {
        nodes[next.get()[static_cast<int32_t>(row)]++] = StarEdgeNode{column, row, point, type};
    });
    return RES_SUCCESS;
}
