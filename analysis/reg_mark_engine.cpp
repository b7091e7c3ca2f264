// Registration marks of type 0, a T on its side: a bar of height H along the columns and a
// stem of width W leaving its middle toward increasing columns. Objects are bright on dark;
// each candidate is judged by its bounding box and then by the skeleton of the object alone.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

constexpr ColorValue kObjectTolerance = 0x323232;  // per channel, either side of the start colour
constexpr uint32_t kSkeletonThreshold = 200;
constexpr int32_t kForkDistance = 50;  // tenths of a pixel

double Distance(const POINT &a, const POINT &b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// The object at (x, y) as the bitmap's only region, and its bounds.
int32_t SelectObject(BitmapDescriptor *bitmap, POINT at, RECT *bounds) {
    const int32_t result = SetBitmapRegionPointColor(bitmap, at.x, at.y, kObjectTolerance, kObjectTolerance, 1);
    if (result != RES_SUCCESS)
        return result;
    return GetBitmapRegionBounds(bitmap, nullptr, bounds);
}

// The thinned bitmap's end points and junctions, forks at line ends merged into end points.
int32_t MergedSkeletonPoints(BitmapDescriptor *thinned, PointList *ends, PointList *junctions) {
    PointList foundEnds, foundJunctions;
    const int32_t result = FindSkeletonPoints(thinned, &foundEnds, &foundJunctions);
    if (result != RES_SUCCESS)
        return result;
    return MergeForkPoints(foundEnds, foundJunctions, ends, junctions, kForkDistance);
}

} // namespace

uint32_t RegMarkLowerLimit(uint32_t width, uint32_t height, uint32_t minimumScale) {
    return std::min(width, height) * minimumScale / 100;
}

uint32_t RegMarkUpperLimit(uint32_t width, uint32_t height, uint32_t maximumScale) {
    return std::max(width, height) * maximumScale / 100;
}

bool TestMarkCandidateBox(const BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H,
                          const RECT &bounds) {
    const int64_t w = int64_t{bounds.right} - bounds.left, h = int64_t{bounds.bottom} - bounds.top;
    if (w <= 0 || h <= 0 || W == 0 || H == 0)
        return false;
    if (std::max(w, h) < int64_t{lo} || std::min(w, h) > int64_t{hi})
        return false;
    const double q = (static_cast<double>(w) / static_cast<double>(h)) / (static_cast<double>(W) / H);
    if (!(q >= 0.8 && q <= 1.5))
        return false;
    if (lo == 0)
        return true;
    uint32_t area = 0;
    GetBitmapRegionArea(bitmap, &area);
    const double fill = static_cast<double>(area) / (static_cast<double>(w) * static_cast<double>(h));
    return fill <= 9 * std::sqrt(2.0) * hi / (static_cast<double>(lo) * lo);
}

int32_t MatchRegMarkShape(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H) {
    (void)lo;
    (void)hi;
    if (W == 0 || H == 0)
        return 0;
    // An object with a hole is never a mark.
    uint32_t before = 0, after = 0;
    GetBitmapRegionArea(bitmap, &before);
    int32_t result = PX_HolesRemovalBitmapRgn(bitmap);
    if (result != RES_SUCCESS)
        return result;
    GetBitmapRegionArea(bitmap, &after);
    if (after != before)
        return 0;
    const int32_t d10 = (bitmap->height - 2) * 10 / 4;
    result = SkeletonizeAs24Bit(bitmap, kSkeletonThreshold);
    if (result != RES_SUCCESS)
        return result;
    PointList foundEnds, foundJunctions, mergedEnds, mergedJunctions, ends, junctions;
    result = FindSkeletonPoints(bitmap, &foundEnds, &foundJunctions);
    if (result == RES_SUCCESS)
        result = MergeForkPoints(foundEnds, foundJunctions, &mergedEnds, &mergedJunctions, d10);
    if (result == RES_SUCCESS)
        result = DropSpurPoints(mergedEnds, mergedJunctions, &ends, &junctions, d10);
    if (result != RES_SUCCESS)
        return result;
    if (junctions.count != 1 || ends.count != 3)
        return 0;
    // R: the stem's end, the end point furthest toward increasing columns; P and Q the bar's.
    uint32_t r = 0;
    for (uint32_t i = 1; i < 3; ++i)
        if (ends[i].x > ends[r].x) r = i;
    const POINT &J = junctions[0], &R = ends[r], &P = ends[r == 0 ? 1 : 0], &Q = ends[r == 2 ? 1 : 2];
    const double pj = Distance(P, J), qj = Distance(Q, J), rj = Distance(R, J);
    // The bar's halves within a factor of two of each other (a NaN fails every test).
    const double r1 = pj / qj;
    if (!(r1 - 0.005 <= 2.0 && r1 + 0.005 >= 0.5))
        return 0;
    // The stem at right angles to both halves.
    for (const double ratio : {std::hypot(rj, pj) / Distance(P, R), std::hypot(rj, qj) / Distance(Q, R)})
        if (!(ratio >= 0.8 && ratio <= 1.25))
            return 0;
    // The proportions of the mark: each half against the stem.
    const double a0 = std::atan(static_cast<double>(H) / (2.0 * W));
    const double tol = std::fabs(a0 - std::atan(static_cast<double>(H) / (4.0 * W))) / a0;
    for (const double xj : {pj, qj}) {
        const double k = std::trunc(100 * std::fabs(a0 - std::atan(xj / rj)) / a0);
        if (!(k * 0.01 <= tol))
            return 0;
    }
    return 1;
}

int32_t IsRegMarkImpl(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    BitmapCopy copy(NewWorkDescriptor());
    if (!copy)
        return RES_NO_MEMORY;
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    PointList ends, junctions;
    if (result == RES_SUCCESS)
        result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result == RES_SUCCESS)
        result = StepProgress(progress.get(), 10);
    if (result == RES_SUCCESS)
        result = SkeletonizeAs24Bit(copy.get(), kSkeletonThreshold);
    if (result == RES_SUCCESS)
        result = StepProgress(progress.get(), 35);
    if (result == RES_SUCCESS)
        result = MergedSkeletonPoints(copy.get(), &ends, &junctions);
    if (result == RES_SUCCESS)
        result = StepProgress(progress.get(), 50);
    int32_t answer = result;
    if (result == RES_SUCCESS && ends.count == 0) {
        answer = 0;
    } else if (result == RES_SUCCESS) {
        answer = StepProgress(progress.get(), 70);
        RECT bounds{};
        if (answer == RES_SUCCESS)
            answer = SelectObject(bitmap, ends[0], &bounds);
        if (answer == RES_SUCCESS)
            answer = TestMarkCandidateBox(bitmap, lo, hi, W, H, bounds) ? MatchRegMarkShape(bitmap, lo, hi, W, H) : 0;
    }
    // 100 on every way out; a stop keeps its answer.
    const int32_t done = StepProgress(progress.get(), 100);
    return answer == RES_SUCCESS || answer == 0 ? (done == RES_SUCCESS ? answer : done) : answer;
}

int32_t SearchRegMarksImpl(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H,
                           uint32_t maximum, uint32_t *found, POINT *points, ProgressRange *progress, int32_t share,
                           int32_t base) {
    *found = 0;
    points[0] = POINT{-1, -1};
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    // The candidates: end points of the eroded, thinned picture (the whole bitmap, its region
    // aside). The bitmap itself is only read: the objects already examined are erased in a
    // copy of it, so a failure anywhere leaves it as it was.
    BitmapCopy work(NewWorkDescriptor()), part(NewWorkDescriptor());
    if (!work || !part)
        return RES_NO_MEMORY;
    PointList candidates, junctions;
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = CopyBitmap(work.get(), bitmap, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS)
            return result;
        FreeBitmapRegion(work.get());
        result = PX_MinFilterBitmap(work.get(), 3);
        if (result == RES_SUCCESS)
            result = SkeletonizeAs24Bit(work.get(), kSkeletonThreshold);
        if (result == RES_SUCCESS)
            result = MergedSkeletonPoints(work.get(), &candidates, &junctions);
        if (result != RES_SUCCESS || (candidates.count == 0 && junctions.count == 0))
            return result;
        FreeBitmap(work.get());
        *work = BitmapDescriptor{};
        result = CopyBitmap(work.get(), bitmap, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS)
            return result;
        FreeBitmapRegion(work.get());
    }
    uint32_t count = 0;
    for (uint32_t k = 1; k <= candidates.count; ++k) {
        result = StepProgress(progress, static_cast<int32_t>(base + (int64_t{k} * share) / candidates.count));
        if (result != RES_SUCCESS)
            break;
        const POINT at = candidates[k - 1];
        SilentStatusCallback quiet;
        // Black there, or erased with an object examined before.
        if ((GetPixelColor(work.get(), at.y, at.x) & 0xFFu) == 0)
            continue;
        RECT bounds{};
        result = SelectObject(work.get(), at, &bounds);
        if (result != RES_SUCCESS)
            break;
        if (TestMarkCandidateBox(work.get(), lo, hi, W, H, bounds)) {
            // The object alone on black, with a black margin of one pixel.
            *part = BitmapDescriptor{};
            result = CopyBitmapRect(part.get(), work.get(), PX_DESCRIPTOR_SIZE, bounds.left - 1, bounds.top - 1,
                                    bounds.right - bounds.left + 2, bounds.bottom - bounds.top + 2);
            int32_t match = result;
            if (result == RES_SUCCESS) {
                HRGN object = nullptr;
                result = GetBitmapRegionHandle(part.get(), nullptr, &object);
                if (result == RES_SUCCESS)
                    result = SetBitmapRegionHandle(part.get(), nullptr, object, 6);
                if (result == RES_SUCCESS)
                    result = FillBitmap(part.get(), 0);
                if (result == RES_SUCCESS)
                    result = SetBitmapRegionHandle(part.get(), nullptr, object, 1);
                if (object)
                    DeleteObject(object);
                if (result == RES_SUCCESS)
                    match = MatchRegMarkShape(part.get(), lo, hi, W, H);
                FreeBitmap(part.get());
                *part = BitmapDescriptor{};
            }
            if (result != RES_SUCCESS || (match != 0 && match != 1)) {
                result = result != RES_SUCCESS ? result : match;
                break;
            }
            if (match == 1)
                points[count++] = at;
        }
        // Erased, so that the object's other end points are skipped.
        result = FillBitmap(work.get(), 0);
        FreeBitmapRegion(work.get());
        if (result != RES_SUCCESS)
            break;
        if (count == maximum) {
            result = StepProgress(progress, base + share);
            break;
        }
    }
    *found = count;
    if (count == 0)
        points[0] = POINT{-1, -1};
    return result;
}
