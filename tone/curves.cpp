// Curve and lookup-table builders: Catmull-Rom and straight curves through control points,
// user tables by the same spline, and functional tables (exponential, logarithmic,
// linear, sigmoid). None of them touches a bitmap or reports progress.
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

struct HeapFree {
    void operator()(void *block) const { std::free(block); }
};

bool IsTableSize(uint32_t size) { return size == 256 || size == 65536 || size == 4096; }

// Truncation toward zero, saturated to the 32-bit range.
int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Limited to 0 .. size - 1, then truncated.
uint32_t LimitToTable(double v, uint32_t size) {
    const double top = static_cast<double>(size - 1);
    if (!(v > 0.0)) return 0;
    if (v > top) return size - 1;
    return static_cast<uint32_t>(v);
}

// Quicksort by ascending x over [low, high): the middle element is the pivot, smaller
// ones gather behind it; the lower part recurses, the upper one loops.
void SortPointsByX(CurvePoint *points, int64_t low, int64_t high) {
    while (high - low > 1) {
        std::swap(points[low], points[(low + high) / 2]);
        const int32_t pivot = points[low].x;
        int64_t last = low;
        for (int64_t i = low + 1; i < high; ++i)
            if (points[i].x < pivot) std::swap(points[++last], points[i]);
        std::swap(points[low], points[last]);
        SortPointsByX(points, low, last);
        low = last + 1;
    }
}

// Copies the caller's points to positions 1 .. count of a work copy of count + 2 points,
// sorts them and duplicates the end points into positions 0 and count + 1.
void CopyCurvePoints(CurvePoint *work, const CurvePoint *points, int64_t count) {
    std::copy(points, points + count, work + 1);
}
void PadCurveEnds(CurvePoint *work, int64_t count) {
    work[0] = work[1];
    work[count + 1] = work[count];
}

// Spline of segment Pk .. Pk+1 of a padded copy; put(x, value) stores one value.
template <typename Put>
void CatmullRomSegments(const CurvePoint *p, int64_t count, bool singleD, Put put) {
    for (int64_t k = 1; k < count; ++k) {
        const double p0 = static_cast<float>(p[k - 1].y), p1 = static_cast<float>(p[k].y);
        const double p2 = static_cast<float>(p[k + 1].y), p3 = static_cast<float>(p[k + 2].y);
        const int64_t dx = int64_t{p[k + 1].x} - p[k].x;
        // Two points on one x have no width to span; the next segment starts there.
        if (dx <= 0) continue;
        const double a = 3 * p1 - p0 - 3 * p2 + p3;
        const double b = 2 * p0 - 5 * p1 + 4 * p2 - p3;
        const double c = p2 - p0;
        const double d = singleD ? static_cast<double>(static_cast<float>(2 * p1)) : 2 * p1;
        for (int64_t j = 0; j <= dx; ++j) {
            const double t = static_cast<double>(j) / static_cast<double>(dx);
            put(p[k].x + j, (((a * t + b) * t + c) * t + d) * 0.5);
        }
    }
}

void BuildCurveCatmullRom(int32_t *curve, const CurvePoint *padded, int64_t count) {
    CatmullRomSegments(padded, count, false,
                       [curve](int64_t x, double v) { curve[x] = TruncToInt32(v * 1000.0); });
}

void BuildCurveLinear(int32_t *curve, const CurvePoint *sorted, int64_t count) {
    for (int64_t k = 0; k + 1 < count; ++k) {
        const CurvePoint a = sorted[k], b = sorted[k + 1];
        const int64_t dx = int64_t{b.x} - a.x;
        if (dx <= 0) continue;
        const double slope = (static_cast<double>(b.y) - a.y) / static_cast<double>(dx);
        for (int64_t x = a.x; x <= b.x; ++x)
            curve[x] = TruncToInt32((slope * static_cast<double>(x - a.x) + a.y) * 1000.0);
    }
}

void FillExponentialLUT(uint32_t *lut, uint32_t size, uint32_t start, uint32_t n, double k) {
    const double e = std::exp(k);
    for (uint32_t i = 0; i <= n; ++i) {
        const double q = n * (std::exp(k * i / n) - 1.0) / (e - 1.0);
        lut[start + i] = LimitToTable(start + std::trunc(q), size);
    }
}

void FillLogarithmicLUT(uint32_t *lut, uint32_t size, uint32_t start, uint32_t n, double k) {
    const double l = std::log(1.0 + k);
    for (uint32_t i = 0; i <= n; ++i) {
        const double q = n * std::log(1.0 + k * i / n) / l;
        lut[start + i] = LimitToTable(start + std::trunc(q), size);
    }
}

void FillLinearLUT(uint32_t *lut, uint32_t size, uint32_t start, uint32_t end) {
    const uint32_t n = end - start;
    const double y0 = lut[start];
    const double slope = static_cast<double>(static_cast<int32_t>(lut[end] - lut[start])) / n;
    for (uint32_t i = 0; i <= n; ++i) lut[start + i] = LimitToTable(std::trunc(i * slope + y0), size);
}

void FillSigmoidLUT(uint32_t *lut, uint32_t size, uint32_t start, uint32_t end, double k) {
    const uint32_t n = end - start;
    const double m = (static_cast<double>(start) + end) * 0.5;
    auto s = [k, m, n](double x) { return 1.0 / (1.0 + std::exp(2.0 * k * (x - m) / n)); };
    const double s0 = s(start), s1 = s(end);
    for (uint64_t x = start; x <= end; ++x) {
        const double q = n * (s(static_cast<double>(x)) - s0) / (s1 - s0);
        lut[x] = LimitToTable(start + std::trunc(q), size);
    }
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_GetCurvePoints(int32_t *curve, const CurvePoint *points, uint32_t count,
                                          uint32_t *countOut, int32_t linear) {
    if (!curve || !points || count < 2) return RES_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count; ++i)
        if (points[i].x < 0) return RES_INVALID_PARAMETER;

    const int64_t n = count;
    KernelBuffer<CurvePoint> work(
        static_cast<CurvePoint *>(AllocMemory(sizeof(CurvePoint) * static_cast<size_t>(n + 2))));
    if (!work) return RES_NO_MEMORY;
    CurvePoint *w = work.get();
    CopyCurvePoints(w, points, n);
    SortPointsByX(w + 1, 0, n);
    if (countOut) *countOut = static_cast<uint32_t>(int64_t{w[n].x} - w[1].x + 1);
    if (linear) {
        BuildCurveLinear(curve, w + 1, n);
    } else {
        PadCurveEnds(w, n);
        BuildCurveCatmullRom(curve, w, n);
    }
    return 1;
}

PX_EXPORT int32_t PXAPI PX_GetUserLookUpTable(uint32_t *lut, uint32_t lutSize,
                                              const CurvePoint *points, int32_t count,
                                              uint32_t *countOut) {
    if (!lut) return RES_INVALID_PARAMETER;
    if (!points) return RES_INVALID_PARAMETER;
    if (!IsTableSize(lutSize)) return RES_INVALID_PARAMETER;
    if (count < 2) {
        if (countOut) *countOut = 1;
        return 1;
    }
    // Every x names a table entry that is written.
    for (int32_t i = 0; i < count; ++i)
        if (points[i].x < 0 || static_cast<uint32_t>(points[i].x) >= lutSize) return RES_INVALID_PARAMETER;

    const int64_t n = count;
    std::unique_ptr<CurvePoint, HeapFree> work(
        static_cast<CurvePoint *>(std::malloc(sizeof(CurvePoint) * static_cast<size_t>(n + 2))));
    if (!work) return RES_NO_MEMORY;
    CurvePoint *w = work.get();
    CopyCurvePoints(w, points, n);
    SortPointsByX(w + 1, 0, n);
    PadCurveEnds(w, n);
    if (countOut) *countOut = static_cast<uint32_t>(int64_t{w[n].x} - w[1].x + 1);
    CatmullRomSegments(w, n, true, [lut, lutSize](int64_t x, double v) {
        lut[x] = LimitToTable(v, lutSize);
    });
    return 1;
}

PX_EXPORT int32_t PXAPI PX_GetFunctionalLookupTable(uint32_t *lut, uint32_t lutSize, uint32_t start,
                                                    uint32_t end, int32_t factor, uint32_t type) {
    if (start > end) return RES_INVALID_PARAMETER;
    if (!lut) return RES_INVALID_PARAMETER;
    if (!IsTableSize(lutSize)) return RES_INVALID_PARAMETER;
    if (factor != 0 && type > FUNCTIONAL_LUT_SIGMOID) return RES_INVALID_PARAMETER;
    if (type == FUNCTIONAL_LUT_LOGARITHMIC && factor < 0) return RES_INVALID_PARAMETER;
    // The range is written entry by entry.
    if (end >= lutSize) return RES_INVALID_PARAMETER;

    if (factor == 0 && type != FUNCTIONAL_LUT_LINEAR) {
        lut[start] = start;
        lut[end] = end;
        type = FUNCTIONAL_LUT_LINEAR;
    }
    // A single entry has no slope or scale: the curves all start at `start`.
    if (start == end) {
        lut[start] = type == FUNCTIONAL_LUT_LINEAR ? std::min(lut[start], lutSize - 1) : start;
        return 1;
    }
    const double k = factor * 0.1;
    switch (type) {
    case FUNCTIONAL_LUT_EXPONENTIAL: FillExponentialLUT(lut, lutSize, start, end - start, k); break;
    case FUNCTIONAL_LUT_LOGARITHMIC: FillLogarithmicLUT(lut, lutSize, start, end - start, k); break;
    case FUNCTIONAL_LUT_LINEAR: FillLinearLUT(lut, lutSize, start, end); break;
    default: FillSigmoidLUT(lut, lutSize, start, end, k); break;
    }
    return 1;
}
