// Object information: the centre of mass, the principal axis's angle and the ratio of the
// two principal second moments of the pixels inside the bitmap's region (the whole bitmap
// without one), each pixel weighted 1 or by its grey level.
#include "analysis/analysis.h"
#include "analysis/moment_kernels.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

// Two passes over the region's rows turn pixels into moments. The first gathers whole-number
// totals of weight, column and row, whose quotients are the centre; the second, run when the angle
// or ratio is wanted, reads the same rows again and sums squared distances about that centre. Both
// take a row as pairs of first and after-last columns, and use closed formulas when each pixel
// counts 1 or a picked kernel when grey levels weigh. The second cannot start earlier, since its
// sums depend on the finished centre.
constexpr double kPi = 3.1415926535;

// One row's pixels added to the second moments about (cx, cy), one pixel at a time in
// double precision: the plain definition, taken where the integer sums below could
// overflow.
template <typename T>
void AccumulateCentralMomentsPlain(const T *row, double *m20, double *m11, double *m02, bool weighted,
                                   int64_t first, int64_t end, double dy, double cx) {
    const double dyy = dy * dy;
    double a = *m20, b = *m11, c = *m02;
    for (int64_t x = first; x < end; ++x) {
        const double dx = static_cast<double>(x) - cx;
        if (weighted) {
            const double w = row[x];
            a += w * dx * dx;
            b += w * dx * dy;
            c += w * dyy;
        } else {
            a += dx * dx;
            b += dx * dy;
            c += dyy;
        }
    }
    *m20 = a;
    *m11 = b;
    *m02 = c;
}

// The same sums with every weight 1: sums of consecutive integers and of their squares.
void UnitSpanSums(int64_t first, int64_t end, int64_t x0, MomentSums *sums) {
    // Also right for negative k: it gives 0 at -1 and -(1 + 4) = -5 at -3. A span from u = -2 to v
    // = 1 therefore yields 1 - (-5) = 6 = 4 + 1 + 0 + 1, with no special case for spans that
    // straddle x0.
    const auto squares = [](__int128 k) { return k * (k + 1) * (2 * k + 1) / 6; };  // 0^2 + ... + k^2
    const __int128 u = first - x0, v = end - 1 - x0;
    sums->w += v - u + 1;
    // The halving is exact, because u + v and v - u + 1 always differ in parity and one of them is
    // even.
    sums->wd += (u + v) * (v - u + 1) / 2;
    sums->wdd += squares(v) - squares(u - 1);
}

// First-pass sums in 64 bits: a page-sized region overflows 32 (sum of x alone passes
// 2^32 near 2000 x 2000 pixels).
struct FirstSums {
    // n is the total weight, which equals the pixel count only in the unweighted case; sx and sy
    // are the columns and rows times that weight.
    uint64_t n = 0, sx = 0, sy = 0;
};

// `row` must point at column 0, because the spans hold absolute columns, and `count` is the number
// of values in `spans`, two for each span.
template <typename T>
void AccumulateFirstSums(const T *row, FirstSums *sums, bool weighted, const int32_t *spans, uint32_t count,
                         int32_t y, void (*spanSums)(const T *, int64_t, int64_t, MomentSums *)) {
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        const int64_t a = spans[k], b = spans[k + 1];
        // Must come before the unsigned cast below, where a negative length would turn into a huge
        // one.
        if (b <= a)
            continue;
        if (!weighted) {
            const uint64_t n = static_cast<uint64_t>(b - a);
            sums->n += n;
            // Sum of the columns a to b - 1: for a = 3, b = 7 it is 9 * 4 / 2 = 18 = 3 + 4 + 5 +
            // 6.
            sums->sx += static_cast<uint64_t>(a + b - 1) * n / 2;
            sums->sy += static_cast<uint64_t>(y) * n;
            continue;
        }
        MomentSums span;
        // Passing `a` as the first distance puts the origin at column 0, so wd comes back as the
        // sum of weight times absolute column.
        spanSums(row + a, b - a, a, &span);
        const auto n = static_cast<uint64_t>(span.w);
        sums->n += n;
        sums->sx += static_cast<uint64_t>(span.wd);
        sums->sy += n * static_cast<uint64_t>(y);
    }
}

// One row's pixels added to the second moments about (cx, cy) = (x0 + f, cy): the row's
// exact sums about x0, then sum w (d - f)^2 = wdd - 2 f wd + f^2 w and likewise.
template <typename T>
void AccumulateCentralMoments(const T *row, double *m20, double *m11, double *m02, bool weighted,
                              const int32_t *spans, uint32_t count, int32_t y, double cx, double cy,
                              void (*spanSums)(const T *, int64_t, int64_t, MomentSums *)) {
    const double dy = y - cy;
    // Written as a negated test so that a NaN centre also takes the plain path. The limit lies
    // below 2^63, which keeps the cast of the floor to int64_t defined.
    if (!(std::fabs(cx) < 4e18)) {  // no whole part to sum about
        for (uint32_t k = 0; k + 1 < count; k += 2)
            AccumulateCentralMomentsPlain(row, m20, m11, m02, weighted, spans[k], spans[k + 1], dy, cx);
        return;
    }
    const auto x0 = static_cast<int64_t>(std::floor(cx));
    // f is in [0, 1). With cx = 10.25 and columns 10 and 11 at weight 1, w = 2, wd = 1, wdd = 1,
    // giving 1 - 0.5 + 0.125 = 0.625, the same as 0.0625 + 0.5625.
    const double f = cx - static_cast<double>(x0);
    // One set of sums serves all spans of the row, since they share dy; rounding begins only when
    // the totals become doubles.
    MomentSums sums;
    for (uint32_t k = 0; k + 1 < count; k += 2) {
        if (spans[k + 1] <= spans[k]) continue;
        if (weighted) spanSums(row + spans[k], spans[k + 1] - spans[k], spans[k] - x0, &sums);
        else UnitSpanSums(spans[k], spans[k + 1], x0, &sums);
    }
    const double w = static_cast<double>(sums.w), wd = static_cast<double>(sums.wd);
    *m20 += static_cast<double>(sums.wdd) - 2 * f * wd + f * f * w;
    *m11 += dy * (wd - f * w);
    *m02 += dy * dy * w;
}

} // namespace

// Adds to the three moments instead of setting them, so the caller zeroes them before the first
// row and keeps cx and cy the same for all rows.
void AccumulateCentralMoments8(const uint8_t *row, double *m20, double *m11, double *m02, uint32_t weighted,
                               const int32_t *spans, uint32_t count, int32_t y, double cx, double cy) {
    AccumulateCentralMoments(row, m20, m11, m02, weighted != 0, spans, count, y, cx, cy,
                             PickKernel(kSecondMomentSums8));
}

void AccumulateCentralMoments16(const uint16_t *row, double *m20, double *m11, double *m02, uint32_t weighted,
                                const int32_t *spans, uint32_t count, int32_t y, double cx, double cy) {
    AccumulateCentralMoments(row, m20, m11, m02, weighted != 0, spans, count, y, cx, cy,
                             PickKernel(kSecondMomentSums16));
}

namespace {

int32_t GetObjectInfoImpl(BitmapDescriptor *bitmap, int32_t *centerX, int32_t *centerY, int32_t *angle,
                          int32_t *ratio, uint32_t weighted) {
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (!centerX && !centerY && !angle && !ratio)
        return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY, &context);
    if (result != RES_SUCCESS)
        return result;
    // Every exit puts the caller's callback back (the start silences the kernel's).
    ScopedProgress progress;
    result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    const bool deep = GetRowWorkBitsPerChannel(context.get()) == 16;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!row || !spans)
        return RES_NO_MEMORY;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const int64_t rows = std::max<int64_t>(int64_t{rect.bottom} - rect.top, 0);
    const bool second = angle || ratio;
    // The first pass reports up to 50 when a second follows, otherwise up to 99, leaving 100 for
    // the final step.
    const int64_t share = second ? 50 : 99;
    const bool w = weighted != 0;

    const MomentSums8Fn first8 = PickKernel(kFirstMomentSums8), second8 = PickKernel(kSecondMomentSums8);
    const MomentSums16Fn first16 = PickKernel(kFirstMomentSums16), second16 = PickKernel(kSecondMomentSums16);
    FirstSums sums;
    int64_t last = 0;
    for (int64_t i = 0; i < rows; ++i) {
        const int32_t y = static_cast<int32_t>(rect.top + i);
        uint32_t count = 0;
        result = ReadRow(context.get(), row.get(), y, spans.get(), &count);
        if (result != RES_SUCCESS)
            return result;
        if (deep)
            AccumulateFirstSums(reinterpret_cast<const uint16_t *>(row.get()), &sums, w, spans.get(), count, y,
                                first16);
        else
            AccumulateFirstSums(row.get(), &sums, w, spans.get(), count, y, first8);
        // Also keeps a single-row region from dividing by rows - 1 = 0 below.
        if (i == 0)
            continue;
        const int64_t position = i * share / (rows - 1);
        // Steps only when the whole percentage changes, so a tall bitmap doesn't invoke the
        // progress step on every row.
        if (position != last) {
            result = StepProgress(progress.get(), static_cast<int32_t>(position));
            if (result != RES_SUCCESS)
                return result;
            last = position;
        }
    }
    // An empty region, or a weighted one that is black throughout, has no weight and gets the
    // centre (0, 0).
    const double cx = sums.n ? static_cast<double>(sums.sx) / static_cast<double>(sums.n) : 0.0;
    const double cy = sums.n ? static_cast<double>(sums.sy) / static_cast<double>(sums.n) : 0.0;
    // Stored in hundredths of a pixel, 12.345 becoming 1234. The centre is written before the
    // second pass, so it stays set even if that pass fails or is stopped.
    if (centerX)
        *centerX = TruncateToInt32(100 * cx);
    if (centerY)
        *centerY = TruncateToInt32(100 * cy);
    if (!second)
        return StepProgress(progress.get(), 100);

    double m20 = 0, m11 = 0, m02 = 0;
    last = 0;
    for (int64_t i = 0; i < rows; ++i) {
        const int32_t y = static_cast<int32_t>(rect.top + i);
        uint32_t count = 0;
        result = ReadRow(context.get(), row.get(), y, spans.get(), &count);
        if (result != RES_SUCCESS)
            return result;
        if (deep)
            AccumulateCentralMoments(reinterpret_cast<const uint16_t *>(row.get()), &m20, &m11, &m02, w, spans.get(),
                                     count, y, cx, cy, second16);
        else
            AccumulateCentralMoments(row.get(), &m20, &m11, &m02, w, spans.get(), count, y, cx, cy, second8);
        if (i == 0)
            continue;
        // Runs from 0 to 49 and is reported as 51 + q: with three rows the steps are 75 and 100.
        const int64_t q = i * 49 / (rows - 1);
        if (q != last) {
            result = StepProgress(progress.get(), static_cast<int32_t>(51 + q));
            if (result != RES_SUCCESS)
                return result;
            last = q;
        }
    }
    // Half of atan2's range keeps the axis within -90 to 90 degrees; equal moments with m11 = 0
    // give 0.
    const double theta = 0.5 * std::atan2(2 * m11, m20 - m02);
    // Hundredths of a degree. kPi is slightly below pi, so an exact 45 degrees comes out just
    // above 4500 and truncates to 4500, not 4499.
    if (angle)
        *angle = TruncateToInt32(theta * 18000 / kPi);
    if (ratio) {
        // a + b equals the square root of (m20 - m02)^2 + 4 m11^2, so s - a - b and s + a + b are
        // twice the smaller and larger principal moments. For m20 = 8, m02 = 2, m11 = 0 the ratio
        // is 100 * 4 / 16 = 25; a straight line gives about 0, an evenly spread shape about 100.
        const double s = m20 + m02, a = std::fabs((m20 - m02) * std::cos(2 * theta)),
                     b = std::fabs(2 * m11 * std::sin(2 * theta));
        // Nothing to compare (no weight, a single pixel): 0 rather than 0 / 0.
        *ratio = s + a + b == 0 ? 0 : TruncateToInt32(100 * (s - a - b) / (s + a + b));
    }
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_GetObjectInfo(BitmapDescriptor *bitmap, int32_t *centerX, int32_t *centerY,
                                         int32_t *angle, int32_t *ratio, uint32_t weighted) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    // Tested after the bitmap, so a bad bitmap is reported first when both are wrong.
    if (!centerX && !centerY && !angle && !ratio)
        return RES_INVALID_PARAMETER;
    return GetObjectInfoImpl(bitmap, centerX, centerY, angle, ratio, weighted);
}
