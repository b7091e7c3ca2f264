// Direct Fourier transform of one channel of a bitmap of any size, and back, limited on
// request to the coefficients a range selects. Every coefficient is a plain sum over one
// line; the forward transform runs its real first pass along the longer side and
// computes each pair of conjugate coefficients from one sum.
#include "frequency/frequency.h"

#include <algorithm>
#include <cmath>

namespace pxfreq {
namespace {

// The selection along one axis: first..last inclusive, inside or outside.
struct AxisRange {
    int64_t first = 0, last = 0;
    bool inside = true;
    bool Pass(int64_t i) const { return inside ? i >= first && i <= last : i < first || i > last; }
};

struct Selection {
    AxisRange columns, rows;
};

// Adds sum over m = a .. b - 1 of (cos + i sign sin)[(k m) mod n] x (gr[m], gi[m]).
inline void AccumulateLine(const double *gr, const double *gi, int64_t a, int64_t b, int64_t k, int64_t n,
                           const double *cosT, const double *sinT, double sign, double &sumRe, double &sumIm) {
    if (a >= b) return;
    const int64_t stride = k % n;
    int64_t index = static_cast<int64_t>((static_cast<unsigned __int128>(stride) * static_cast<uint64_t>(a)) %
                                         static_cast<uint64_t>(n));
    double re = sumRe, im = sumIm;
    for (int64_t m = a; m < b; ++m) {
        const double c = cosT[index], s = sign * sinT[index];
        re += c * gr[m] - s * gi[m];
        im += c * gi[m] + s * gr[m];
        index += stride;
        if (index >= n) index -= n;
    }
    sumRe = re, sumIm = im;
}

// The sum over the indices of a line that a selection passes, in increasing order.
inline void AccumulateSelected(const double *gr, const double *gi, const AxisRange &sel, int64_t n, int64_t k,
                               const double *cosT, const double *sinT, double sign, double &re, double &im) {
    if (sel.inside) {
        AccumulateLine(gr, gi, sel.first, sel.last + 1, k, n, cosT, sinT, sign, re, im);
    } else {
        AccumulateLine(gr, gi, 0, std::min(sel.first, n), k, n, cosT, sinT, sign, re, im);
        AccumulateLine(gr, gi, std::max<int64_t>(sel.last + 1, 0), n, k, n, cosT, sinT, sign, re, im);
    }
}

// First pass on one line of n real samples s[m * sampleStride]: X[k] for the k that pass,
// stored at out[k * outStride]; the others are set to 0.
void ForwardRealLine(const uint8_t *s, int64_t sampleStride, int64_t n, const double *cosT, const double *sinT,
                     const AxisRange &sel, FTComplex *out, int64_t outStride) {
    if (sel.Pass(0)) {
        double sum = 0.0;
        for (int64_t m = 0; m < n; ++m) sum += s[m * sampleStride];
        out[0].re = sum;
        out[0].im = 0.0;
    } else {
        out[0].re = out[0].im = 0.0;
    }
    for (int64_t k = 1; k <= n / 2; ++k) {
        FTComplex &low = out[k * outStride], &high = out[(n - k) * outStride];
        const bool keepLow = sel.Pass(k), keepHigh = sel.Pass(n - k);
        if (!keepLow && !keepHigh) {
            low.re = low.im = high.re = high.im = 0.0;
            continue;
        }
        double re = 0.0, im = 0.0;
        int64_t index = 0;
        for (int64_t m = 0; m < n; ++m) {
            const double sample = s[m * sampleStride];
            re += cosT[index] * sample;
            im += sinT[index] * sample;
            index += k;
            if (index >= n) index -= n;
        }
        im = -im;
        if (keepLow) low.re = re, low.im = im;
        if (keepHigh) high.re = re, high.im = -im;
    }
}

// The lines of an axis that a selection passes, in increasing order, with the second
// pass's progress: inside 50 .. 100; outside 50 .. 75 below the first index and 75 ..
// 100 above the last.
template <typename Visit>
int32_t ForEachForwardLine(const AxisRange &sel, int64_t lines, FTProgress &progress, Visit visit) {
    auto band = [&](int64_t from, int64_t to, int32_t base, int32_t span, int64_t divisor) -> int32_t {
        FTProgress::Band b = progress.MakeBand(base);
        for (int64_t line = std::max<int64_t>(from, 0), j = 0; line <= to && line < lines; ++line, ++j) {
            visit(line);
            const int32_t p = divisor <= 0 ? span : static_cast<int32_t>((span * j) / divisor);
            const int32_t result = b.Step(j, p);
            if (result != RES_SUCCESS) return result;
        }
        return RES_SUCCESS;
    };
    if (sel.inside) return band(sel.first, sel.last, 50, 50, sel.last - sel.first);
    const int32_t result = band(0, sel.first - 1, 50, 25, sel.first - 1);
    if (result != RES_SUCCESS) return result;
    return band(sel.last + 1, lines - 1, 75, 25, lines - sel.last - 2);
}

// The bitmap's side, the twiddle tables and four lines of max(W, H) doubles.
struct Work {
    FTBitmapAccess access;
    TwiddleTables twiddles;
    KernelBuffer<double> line;
    double *gr = nullptr, *gi = nullptr, *fr = nullptr, *fi = nullptr;

    int32_t Open(BitmapDescriptor *bitmap, uint32_t flags, size_t w, size_t h) {
        const int32_t result = access.Open(bitmap, flags);
        if (result != RES_SUCCESS) return result;
        const size_t longest = std::max(w, h);
        if (BuildTwiddleTables(&twiddles, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) != RES_SUCCESS)
            return RES_NO_MEMORY;
        line = AllocKernelArray<double>(4 * longest);
        if (!line) return RES_NO_MEMORY;
        gr = line.get(), gi = gr + longest, fr = gi + longest, fi = fr + longest;
        return RES_SUCCESS;
    }
};

// Second pass: a complex direct transform of line g (n values) into the coefficients the
// selection passes; the others become 0.
void ForwardComplexLine(Work &work, int64_t n, const double *cosT, const double *sinT, const AxisRange &sel) {
    for (int64_t v = 0; v < n; ++v) {
        double re = 0.0, im = 0.0;
        if (sel.Pass(v)) AccumulateLine(work.gr, work.gi, 0, n, v, n, cosT, sinT, -1.0, re, im);
        work.fr[v] = re, work.fi[v] = im;
    }
}

// Opens the bitmap and takes the work memory, then starts the progress record with 0, 2.
int32_t StartDFT(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, Work &work, FTProgress &progress,
                 bool readPlane) {
    int32_t result = work.Open(bitmap, flags, rows.width, rows.height);
    if (result != RES_SUCCESS) return result;
    if (readPlane && (result = work.access.ReadPlane()) != RES_SUCCESS) return result;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    return progress.Report(2);
}

int32_t DFTForwardImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, const Selection &sel) {
    const int64_t w = rows.width, h = rows.height;
    Work work;
    FTProgress progress;
    int32_t result = StartDFT(bitmap, rows, flags, work, progress, true);
    if (result != RES_SUCCESS) return result;
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;

    const TwiddleTables &t = work.twiddles;
    const uint8_t *plane = work.access.plane.get();
    FTComplex *const elements = rows.Row(0);
    // The longer side goes through the cheap real pass: a tall picture is transformed
    // along its columns first.
    const bool transposed = h > w;
    const int64_t firstLines = transposed ? w : h;
    FTProgress::Band firstBand = progress.MakeBand(5);
    for (int64_t r = 0; r < firstLines; ++r) {
        if (transposed)
            ForwardRealLine(plane + r, w, h, t.cosH, t.sinH, sel.rows, elements + r, w);
        else
            ForwardRealLine(plane + r * w, 1, w, t.cosW, t.sinW, sel.columns, elements + r * w, 1);
        const int32_t p = static_cast<int32_t>((45 * r) / firstLines);
        if ((result = firstBand.Step(r, p)) != RES_SUCCESS) return result;
    }

    if (!transposed)
        return ForEachForwardLine(sel.columns, w, progress, [&](int64_t u) {
            for (int64_t m = 0; m < h; ++m) work.gr[m] = elements[m * w + u].re, work.gi[m] = elements[m * w + u].im;
            ForwardComplexLine(work, h, t.cosH, t.sinH, sel.rows);
            for (int64_t v = 0; v < h; ++v) elements[v * w + u].re = work.fr[v], elements[v * w + u].im = work.fi[v];
        });
    return ForEachForwardLine(sel.rows, h, progress, [&](int64_t v) {
        FTComplex *row = elements + v * w;
        for (int64_t m = 0; m < w; ++m) work.gr[m] = row[m].re, work.gi[m] = row[m].im;
        ForwardComplexLine(work, w, t.cosW, t.sinW, sel.columns);
        for (int64_t u = 0; u < w; ++u) row[u].re = work.fr[u], row[u].im = work.fi[u];
    });
}

int32_t DFTInverseImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, const Selection &sel) {
    const int64_t w = rows.width, h = rows.height;
    Work work;
    FTProgress progress;
    int32_t result = StartDFT(bitmap, rows, flags, work, progress, false);
    if (result != RES_SUCCESS) return result;
    SelectSpectrumPart(rows, flags & 0xF00u);
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;

    const TwiddleTables &t = work.twiddles;
    FTComplex *const elements = rows.Row(0);
    // Rows: each selected row becomes the sum over its selected coefficients.
    auto inverseRow = [&](int64_t v) {
        FTComplex *row = elements + v * w;
        for (int64_t u = 0; u < w; ++u) work.gr[u] = row[u].re, work.gi[u] = row[u].im;
        for (int64_t x = 0; x < w; ++x) {
            double re = 0.0, im = 0.0;
            AccumulateSelected(work.gr, work.gi, sel.columns, w, x, t.cosW, t.sinW, 1.0, re, im);
            row[x].re = re, row[x].im = im;
        }
    };
    auto rowBand = [&](int64_t from, int64_t to, int32_t base, int32_t span, int64_t divisor) -> int32_t {
        FTProgress::Band b = progress.MakeBand(base);
        for (int64_t v = std::max<int64_t>(from, 0), j = 0; v <= to && v < h; ++v, ++j) {
            inverseRow(v);
            const int32_t r = b.Step(j, static_cast<int32_t>((span * j) / divisor));
            if (r != RES_SUCCESS) return r;
        }
        return RES_SUCCESS;
    };
    if (sel.rows.inside) {
        result = rowBand(sel.rows.first, sel.rows.last, 5, 45, sel.rows.last - sel.rows.first + 1);
    } else {
        result = rowBand(0, sel.rows.first - 1, 5, 25, sel.rows.first);
        if (result == RES_SUCCESS) result = rowBand(sel.rows.last + 1, h - 1, 30, 20, h - sel.rows.last - 1);
    }
    if (result != RES_SUCCESS) return result;

    // Columns: every column from its selected rows, keeping the real parts' extremes.
    double minimum = HUGE_VAL, maximum = -HUGE_VAL;
    FTProgress::Band columnBand = progress.MakeBand(50);
    for (int64_t x = 0; x < w; ++x) {
        for (int64_t v = 0; v < h; ++v) work.gr[v] = elements[v * w + x].re, work.gi[v] = elements[v * w + x].im;
        for (int64_t y = 0; y < h; ++y) {
            double re = 0.0, im = 0.0;
            AccumulateSelected(work.gr, work.gi, sel.rows, h, y, t.cosH, t.sinH, 1.0, re, im);
            elements[y * w + x].re = re, elements[y * w + x].im = im;
            minimum = std::min(minimum, re);
            maximum = std::max(maximum, re);
        }
        const int32_t p = w == 1 ? 40 : static_cast<int32_t>((40 * x) / (w - 1));
        if ((result = columnBand.Step(x, p)) != RES_SUCCESS) return result;
    }
    return WriteInverseOutput(work.access, rows, flags & 0xF000u, minimum, maximum, &progress);
}

// Area bits and, with a range, its fields and rectangle; RES_INVALID_PARAMETER.
int32_t CheckRange(const FTRows &rows, const RECT *range, uint32_t flags, Selection *sel) {
    const uint32_t area = flags & 0xF0000u;
    if (area != DFT_AREA_WHOLE && area != DFT_AREA_RANGE) return RES_INVALID_PARAMETER;
    if (area == DFT_AREA_WHOLE) {
        sel->columns = AxisRange{0, int64_t{rows.width} - 1, true};
        sel->rows = AxisRange{0, int64_t{rows.height} - 1, true};
        return RES_SUCCESS;
    }
    const uint32_t columnField = flags & 0xF00000u, rowField = flags & 0xF000000u;
    const bool columnsSet = columnField == DFT_COLUMNS_INSIDE || columnField == DFT_COLUMNS_OUTSIDE;
    const bool rowsSet = rowField == DFT_ROWS_INSIDE || rowField == DFT_ROWS_OUTSIDE;
    if (!columnsSet && !rowsSet) return RES_INVALID_PARAMETER;
    if (!range) return RES_INVALID_PARAMETER;
    if (range->top > range->bottom || range->left > range->right) return RES_INVALID_PARAMETER;
    if (range->right >= static_cast<int64_t>(rows.width) || range->bottom >= static_cast<int64_t>(rows.height))
        return RES_INVALID_PARAMETER;
    if (range->left < 0 || range->top < 0) return RES_INVALID_PARAMETER;
    sel->columns = AxisRange{range->left, range->right, columnField == DFT_COLUMNS_INSIDE};
    sel->rows = AxisRange{range->top, range->bottom, rowField == DFT_ROWS_INSIDE};
    return RES_SUCCESS;
}

}  // namespace
}  // namespace pxfreq

using namespace pxfreq;

PX_EXPORT int32_t PXAPI PX_DFTBitmap(BitmapDescriptor *bitmap, FTArray *array, RECT *range, uint32_t flags) {
    FTRows rows;
    int32_t result = BindBitmapFTArray(bitmap, array, &rows);
    if (result != RES_SUCCESS) return result;
    if ((result = CheckFTFlags(flags)) != RES_SUCCESS) return result;
    Selection sel;
    if ((result = CheckRange(rows, range, flags, &sel)) != RES_SUCCESS) return result;
    const bool forward = (flags & 0xFu) == FT_FORWARD;
    if (forward && (flags & 0xF0000u) == DFT_AREA_RANGE)
        for (size_t y = 0; y < rows.height; ++y) std::fill_n(rows.Row(y), rows.width, FTComplex{0.0, 0.0});
    return forward ? DFTForwardImpl(bitmap, rows, flags, sel) : DFTInverseImpl(bitmap, rows, flags, sel);
}
