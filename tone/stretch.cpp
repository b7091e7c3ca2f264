// Intensity stretch and histogram contrast (tables from the bitmap's own histogram), and
// the colour counts.
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

// The used range of a histogram: lo the first index below max with a count, hi the last
// index above 0 with one.
struct UsedRange {
    int32_t lo, hi;
};

// Histogram of the bitmap (moved to signed order for signed samples), its used range, a
// table built by build(table, n, range), then the table applied over 51 to 100 percent.
// build answers 1, or 0 to leave the bitmap as it is (answer 1, no further progress).
template <typename Build>
int32_t StretchFromHistogram(BitmapDescriptor *bitmap, Build build) {
    const uint32_t n = GetBitmapLUTLength(bitmap);
    const int32_t max = static_cast<int32_t>(n) - 1;
    auto table = AllocKernelArray<uint32_t>(n);
    auto histogram = AllocKernelArray<uint32_t>(n);
    if (!table || !histogram) return RES_NO_MEMORY;

    int32_t answer = GetBitmapHistogramImpl(bitmap, histogram.get(), n, 0, 0, 50);
    if (answer != 1) return answer;
    const bool isSigned = (bitmap->flags & BITMAP_FLAG_SIGNED) != 0;
    uint32_t *h = histogram.get();
    // new[(i + n/2) mod n] = old[i]: index 0 becomes the most negative value.
    if (isSigned) std::rotate(h, h + (n - n / 2), h + n);

    UsedRange range{max, 0};
    for (int32_t i = 0; i < max; ++i)
        if (h[i]) { range.lo = i; break; }
    for (int32_t i = max; i > 0; --i)
        if (h[i]) { range.hi = i; break; }
    if (!build(table.get(), n, range)) return 1;
    if (isSigned) RotateLUTForSignedData(table.get(), n);
    if (n > 256) return ApplyLUT16(bitmap, table.get(), n, 0, 51, 100);
    return ApplyLUT8(bitmap, table.get(), 0, 51, 100);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_StretchBitmapIntensity(BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return StretchFromHistogram(bitmap, [](uint32_t *table, uint32_t n, UsedRange r) {
        const int32_t lo = r.lo, hi = r.hi, mid = (lo + hi) / 2;
        if (mid == hi) return false;  // one used value
        const int32_t ni = static_cast<int32_t>(n), max = ni - 1, half = ni / 2;
        for (int32_t i = 0; i < ni; ++i) {
            int32_t v;
            if (i < lo) v = 0;
            else if (i <= mid) v = Clamp(MulDiv(i - lo, half, mid + 1 - lo), 0, half);
            else if (i < hi) v = Clamp(MulDiv(i - mid - 1, max - half, hi - mid), 0, max) + half;
            else v = max;
            table[i] = static_cast<uint32_t>(v);
        }
        return true;
    });
}

PX_EXPORT int32_t PXAPI PX_HistoContrastBitmap(BitmapDescriptor *bitmap, int32_t change) {
    if (change < -1000 || change > 1000) return RES_INVALID_PARAMETER;
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (change == 0) return ReportProgressDone(bitmap);
    return StretchFromHistogram(bitmap, [change](uint32_t *table, uint32_t n, UsedRange r) {
        // Nothing counted (a region without pixels): no range to scale the curve by.
        if (r.lo > r.hi) return false;
        const int32_t a = std::abs(change);
        const int32_t ni = static_cast<int32_t>(n), max = ni - 1;
        // Positions on a scale of 256.
        int32_t L = 256 * r.lo / max;
        int32_t H = (256 * r.hi + max - 1) / max;
        const int32_t M = (L + H) / 2;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0 ? L >= H - 1 : L == H - 1) {
                if (L > 0) --L;
                else ++H;
            }
        }
        const int32_t P = MulDiv(a, H - L, 8000) + L;
        const int32_t t = static_cast<int32_t>(
            5.34 * std::pow(1.5, std::log2(static_cast<double>(H - L) * a * 0.0005)));
        int32_t Q = H - t;
        if (Q <= M) Q = M + 1;
        const int32_t A = (ni / 256) * (M - MulDiv(M, M - P, M - L));
        const uint32_t B = (static_cast<uint32_t>(MulDiv(256 - M, Q - M, H - M) + M) * n + 255u) / 256u;
        const int32_t Bi = static_cast<int32_t>(B);
        for (int32_t i = 0; i < ni; ++i) {
            int32_t v;
            if (change > 0)
                v = i < A ? 0 : (i < Bi ? Clamp(MulDiv(i - A, max, Bi - A), 0, max) : max);
            else
                v = Clamp(MulDiv(i, Bi - A, ni), 0, Bi) + A;
            table[i] = static_cast<uint32_t>(v);
        }
        return true;
    });
}

PX_EXPORT int32_t PXAPI PX_GetBitmapColorCount(BitmapDescriptor *bitmap, uint32_t *count) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return CountBitmapColors(bitmap, count, 0);
}

PX_EXPORT int32_t PXAPI PX_CountLUTColors(const PaletteEntry *table, uint32_t entries,
                                          int32_t *colorCount, int32_t *first, int32_t type) {
    if (!table || !colorCount || !first || entries == 0) return RES_INVALID_PARAMETER;
    auto same = [table](uint32_t i, uint32_t j) {
        return table[i].blue == table[j].blue && table[i].green == table[j].green &&
               table[i].red == table[j].red;
    };
    if (entries == 1) {
        *colorCount = 1;
        *first = 0;
        return 1;
    }
    const int64_t e = entries;
    if (type != COUNT_LUT_SIGNED) {
        int64_t f = -1, l = -1;
        for (int64_t i = 0; i + 1 < e; ++i) {
            if (!same(static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1))) {
                if (f < 0) f = i;
                l = i + 1;
            }
        }
        if (f < 0) {
            *colorCount = 1;
            *first = static_cast<int32_t>(e - 1);
        } else {
            *first = static_cast<int32_t>(f);
            *colorCount = static_cast<int32_t>(l - f + 1);
        }
        return 1;
    }
    // Signed order: value v is at index v for 0 .. h - 1 and at v + entries for h - entries
    // .. -1, so the pair (-1, 0) spans the end and the start of the table.
    const int64_t h = e / 2;
    auto index = [e](int64_t v) { return static_cast<uint32_t>(v < 0 ? v + e : v); };
    int64_t f = 0, l = 0;
    bool found = false;
    for (int64_t v = h - e; v + 1 < h; ++v) {
        if (!same(index(v), index(v + 1))) {
            if (!found) f = v;
            found = true;
            l = v + 1;
        }
    }
    if (!found) {
        *colorCount = 1;
        *first = static_cast<int32_t>(h - 1);
    } else {
        *first = static_cast<int32_t>(f);
        *colorCount = static_cast<int32_t>(l - f + 1);
    }
    return 1;
}
