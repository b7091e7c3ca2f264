// Direct Fourier transform of one channel of a bitmap of any size, and back, limited on
// request to the coefficients a range selects. Every coefficient is a plain sum over one
// line; the forward transform runs its real first pass along the longer side and
// computes each pair of conjugate coefficients from one sum.
#include "frequency/frequency.h"
#include "frequency/fft_kernels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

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

// Lines are transformed kLanes at a time, side by side (value m of line l at
// [m * kLanes + l]): each line's sums take the operations of that line alone, in the same
// order (frequency/fft_kernels.h). Results go back line by line, each with its progress
// step, so a stop leaves the lines after it as they were.

// The kernels of the sums, picked once per call.
struct Sums {
    DftRealSumsFn real = PickKernel(kDftRealSums);
    DftComplexSumsFn complex = PickKernel(kDftComplexSums);
    DftConjugateSumsFn conjugate = PickKernel(kDftConjugateSums);
    DftPartnerSumsFn partner = PickKernel(kDftPartnerSums);
    DftConjugatePartnerSumsFn conjugatePartner = PickKernel(kDftConjugatePartnerSums);
};

// Terms are taken kTile line values at a time for every coefficient, so that the values of
// a long line stay in the second-level cache; each sum still adds its terms in increasing order.
constexpr int64_t kTile = 512;

// The runs of indices t0 .. t1 - 1 that a selection passes, in increasing order.
template <typename Run>
inline void ForEachRun(const AxisRange &sel, int64_t t0, int64_t t1, Run run) {
    const auto add = [&](int64_t a, int64_t b) {
        a = std::max(a, t0), b = std::min(b, t1);
        if (a < b) run(a, b);
    };
    if (sel.inside) {
        add(sel.first, sel.last + 1);
    } else {
        add(t0, sel.first);
        add(sel.last + 1, t1);
    }
}

// The bitmap's side, the twiddle tables and six lane blocks of max(W, H) x kLanes doubles:
// the lines' values (gr, gi), their coefficients (fr, fi) and those of their conjugates
// (cr, ci); for a forward transform also the coefficients of the mirrored lines that wait
// for their turn (`mirrored`, below).
struct Work {
    FTBitmapAccess access;
    TwiddleTables twiddles;
    KernelBuffer<double> line, mirrored;
    double *gr = nullptr, *gi = nullptr, *fr = nullptr, *fi = nullptr, *cr = nullptr, *ci = nullptr;
    Sums sums;

    int32_t Open(BitmapDescriptor *bitmap, uint32_t flags, size_t w, size_t h, size_t mirroredDoubles) {
        const int32_t result = access.Open(bitmap, flags);
        if (result != RES_SUCCESS) return result;
        // One coefficient more: the partner of the last one in a pair.
        const size_t longest = (std::max(w, h) + 1) * kLanes;
        if (BuildTwiddleTables(&twiddles, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) != RES_SUCCESS)
            return RES_NO_MEMORY;
        line = AllocKernelArray<double>(6 * longest);
        if (!line) return RES_NO_MEMORY;
        gr = line.get(), gi = gr + longest, fr = gi + longest, fi = fr + longest, cr = fi + longest, ci = cr + longest;
        if (mirroredDoubles != 0 && !(mirrored = AllocKernelArray<double>(mirroredDoubles))) return RES_NO_MEMORY;
        return RES_SUCCESS;
    }
};

// First pass on `count` lines of n real samples, line l's sample m at s[l * lineStride +
// m * sampleStride]: the sums of the coefficients k = 0 .. n / 2 that the selection needs
// (X[k] or X[n - k]) into fr, fi ([k * kLanes + l]).
void ForwardRealLines(Work &work, const uint8_t *s, int64_t lineStride, int64_t sampleStride, int64_t count,
                      int64_t n, const double *cosT, const double *sinT, const AxisRange &sel) {
    double *x = work.gr;
    for (int64_t m = 0; m < n; ++m, x += kLanes)
        for (int64_t l = 0; l < static_cast<int64_t>(kLanes); ++l)
            x[l] = l < count ? s[l * lineStride + m * sampleStride] : 0.0;
    const int64_t half = n / 2;
    std::fill_n(work.fr, (half + 2) * kLanes, 0.0);
    std::fill_n(work.fi, (half + 2) * kLanes, 0.0);
    if (sel.Pass(0)) {
        x = work.gr;
        for (int64_t m = 0; m < n; ++m, x += kLanes)
            for (size_t l = 0; l < kLanes; ++l) work.fr[l] += x[l];
    }
    const auto needed = [&](int64_t k) { return k <= half && (sel.Pass(k) || sel.Pass(n - k)); };
    for (int64_t t0 = 0; t0 < n; t0 += kTile) {
        const int64_t t1 = std::min(n, t0 + kTile);
        for (int64_t k = 1; k <= half; k += 2)
            if (needed(k) || needed(k + 1))
                work.sums.real(work.gr, static_cast<size_t>(t0), static_cast<size_t>(t1), static_cast<size_t>(k),
                               static_cast<size_t>(n), cosT, sinT, work.fr + k * kLanes, work.fi + k * kLanes);
    }
}

// Line l of the first pass into out[k * outStride]: X[k] for the k that pass, the others 0.
void StoreRealLine(const Work &work, int64_t l, int64_t n, const AxisRange &sel, FTComplex *out, int64_t outStride) {
    if (sel.Pass(0)) {
        out[0].re = work.fr[l];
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
        const double re = work.fr[k * kLanes + l], im = -work.fi[k * kLanes + l];
        if (keepLow) low.re = re, low.im = im;
        if (keepHigh) high.re = re, high.im = -im;
    }
}

// The coefficients `keep` passes on a line of n, grouped for the sums: with p = 2 or 3
// dividing n, v and v + n / p go to together(v, v + n / p, p) when both are kept (at an index
// m that p divides their twiddles are one and the same, and so are their terms); every other
// kept coefficient goes to alone(v).
template <typename Together, typename Alone>
void ForEachCoefficient(int64_t n, const AxisRange &keep, Together together, Alone alone) {
    const int64_t p = n % 2 == 0 ? 2 : n % 3 == 0 ? 3 : 0, step = p ? n / p : 1;
    for (int64_t base = 0; base < n; base += 2 * step)
        for (int64_t v = base; v < std::min(n, base + step); ++v) {
            const int64_t v2 = v + step;
            const bool low = keep.Pass(v), high = v2 < n && keep.Pass(v2);
            if (low && high && p) {
                together(v, v2, p);
            } else {
                if (low) alone(v);
                if (high) alone(v2);
            }
        }
}

// The lines gathered into gr, gi (n values each): the coefficients v = 0 .. n - 1 that
// `keep` passes (the others 0) into fr, fi, summed with the given sign over the indices
// `over` passes.
void ComplexLines(Work &work, int64_t n, const double *cosT, const double *sinT, const AxisRange &keep,
                  const AxisRange &over, double sign) {
    std::fill_n(work.fr, (n + 1) * kLanes, 0.0);
    std::fill_n(work.fi, (n + 1) * kLanes, 0.0);
    // Coefficients summed alone are paired with the next such one.
    for (int64_t t0 = 0; t0 < n; t0 += kTile) {
        const int64_t t1 = std::min(n, t0 + kTile);
        int64_t pending = -1;
        const auto sum = [&](int64_t k, int64_t k2, int64_t p) {
            double *re = work.fr + k * kLanes, *im = work.fi + k * kLanes;
            double *re2 = work.fr + k2 * kLanes, *im2 = work.fi + k2 * kLanes;
            ForEachRun(over, t0, t1, [&](int64_t a, int64_t b) {
                const size_t sa = static_cast<size_t>(a), sb = static_cast<size_t>(b), sk = static_cast<size_t>(k);
                if (p)
                    work.sums.partner(work.gr, work.gi, sa, sb, sk, static_cast<size_t>(n), static_cast<size_t>(p),
                                      cosT, sinT, sign, re, im, re2, im2);
                else
                    work.sums.complex(work.gr, work.gi, sa, sb, sk, static_cast<size_t>(k2), static_cast<size_t>(n),
                                      cosT, sinT, sign, re, im, re2, im2);
            });
        };
        ForEachCoefficient(n, keep, sum, [&](int64_t k) {
            if (pending < 0) {
                pending = k;
            } else {
                sum(pending, k, 0);
                pending = -1;
            }
        });
        if (pending >= 0) sum(pending, pending, 0);
    }
}

// Gathers `count` lines into gr, gi: value m of line l is at[l * lineStride + m * step].
void GatherLines(Work &work, const FTComplex *at, int64_t lineStride, int64_t step, int64_t count, int64_t n) {
    for (int64_t m = 0; m < n; ++m)
        for (int64_t l = 0; l < static_cast<int64_t>(kLanes); ++l) {
            const bool real = l < count;
            work.gr[m * kLanes + l] = real ? at[l * lineStride + m * step].re : 0.0;
            work.gi[m * kLanes + l] = real ? at[l * lineStride + m * step].im : 0.0;
        }
}

// Line l of fr, fi back into at[v * step], v = 0 .. n - 1.
void ScatterLine(const Work &work, int64_t l, FTComplex *at, int64_t step, int64_t n) {
    for (int64_t v = 0; v < n; ++v) at[v * step].re = work.fr[v * kLanes + l], at[v * step].im = work.fi[v * kLanes + l];
}

// The lines gathered into gr, gi and their conjugates: the forward coefficients v that
// `keep` passes (the others 0) into fr, fi and cr, ci.
void ConjugateLines(Work &work, int64_t n, const double *cosT, const double *sinT, const AxisRange &keep) {
    for (double *block : {work.fr, work.fi, work.cr, work.ci}) std::fill_n(block, n * kLanes, 0.0);
    for (int64_t t0 = 0; t0 < n; t0 += kTile) {
        const size_t a = static_cast<size_t>(t0), b = static_cast<size_t>(std::min(n, t0 + kTile));
        ForEachCoefficient(
            n, keep,
            [&](int64_t v, int64_t v2, int64_t p) {
                double *const out[8] = {work.fr + v * kLanes,  work.fi + v * kLanes,  work.cr + v * kLanes,
                                        work.ci + v * kLanes,  work.fr + v2 * kLanes, work.fi + v2 * kLanes,
                                        work.cr + v2 * kLanes, work.ci + v2 * kLanes};
                work.sums.conjugatePartner(work.gr, work.gi, a, b, static_cast<size_t>(v), static_cast<size_t>(n),
                                           static_cast<size_t>(p), cosT, sinT, out);
            },
            [&](int64_t v) {
                work.sums.conjugate(work.gr, work.gi, a, b, static_cast<size_t>(v), static_cast<size_t>(n), cosT, sinT,
                                    work.fr + v * kLanes, work.fi + v * kLanes, work.cr + v * kLanes,
                                    work.ci + v * kLanes);
            });
    }
}

// The lines i (0 < i < L - i) of the second forward pass whose mirrored line L - i is
// selected too, as the run first .. last of them (none: last < first); each keeps a line of
// coefficients for its mirrored line.
struct MirrorSources {
    int64_t first = 1, last = 0;

    MirrorSources(const AxisRange &sel, int64_t lines) {
        for (int64_t i = 1; 2 * i < lines; ++i)
            if (sel.Pass(i) && sel.Pass(lines - i)) {
                if (last < first) first = i;
                last = i;
            }
    }
    size_t Doubles(int64_t n) const {
        return last < first ? 0 : static_cast<size_t>(last - first + 1) * static_cast<size_t>(n) * 2;
    }
};

// The second forward pass: a complex direct transform of the `lines` lines that `sel`
// passes, n values each (value m of line i at elements[i * lineStep + m * valueStep]), into
// the coefficients `keep` passes. The first pass stored X[k] and X[N - k] as conjugates, so
// line L - i holds the conjugates of line i (0 < i < L - i): when both are selected, the sums
// of line i give those of line L - i from the same products, and those wait in `mirrored`
// until its turn. Lines go back one by one in increasing order, each with its progress step
// (inside 50 .. 100; outside 50 .. 75 below the first index and 75 .. 100 above the last), so
// a stop leaves the lines after it as they were.
int32_t ForwardComplexLines(Work &work, FTComplex *elements, int64_t lines, int64_t lineStep, int64_t valueStep,
                            int64_t n, const double *cosT, const double *sinT, const AxisRange &sel,
                            const AxisRange &keep, const MirrorSources &sources, FTProgress &progress) {
    const auto source = [&](int64_t i) { return i > 0 && 2 * i < lines && sel.Pass(lines - i); };
    const auto waiting = [&](int64_t i) { return 2 * i > lines && sel.Pass(lines - i); };
    const auto mirroredOf = [&](int64_t i) { return work.mirrored.get() + (i - sources.first) * n * 2; };
    const AxisRange every{0, n - 1, true};
    auto band = [&](int64_t from, int64_t to, int32_t base, int32_t span, int64_t divisor) -> int32_t {
        FTProgress::Band b = progress.MakeBand(base);
        const int64_t start = std::max<int64_t>(from, 0), end = std::min<int64_t>(to, lines - 1);
        const auto step = [&](int64_t line) {
            const int64_t j = line - start;
            return b.Step(j, divisor <= 0 ? span : static_cast<int32_t>((span * j) / divisor));
        };
        for (int64_t line = start; line <= end;) {
            if (waiting(line)) {
                const double *kept = mirroredOf(lines - line);
                FTComplex *at = elements + line * lineStep;
                for (int64_t v = 0; v < n; ++v) at[v * valueStep].re = kept[2 * v], at[v * valueStep].im = kept[2 * v + 1];
                const int32_t result = step(line++);
                if (result != RES_SUCCESS) return result;
                continue;
            }
            int64_t count = 1;
            bool mirrors = source(line);
            while (count < static_cast<int64_t>(kLanes) && line + count <= end && !waiting(line + count))
                mirrors |= source(line + count++);
            GatherLines(work, elements + line * lineStep, lineStep, valueStep, count, n);
            if (mirrors) {
                ConjugateLines(work, n, cosT, sinT, keep);
                for (int64_t l = 0; l < count; ++l)
                    if (source(line + l)) {
                        double *to = mirroredOf(line + l);
                        for (int64_t v = 0; v < n; ++v)
                            to[2 * v] = work.cr[v * kLanes + l], to[2 * v + 1] = work.ci[v * kLanes + l];
                    }
            } else {
                ComplexLines(work, n, cosT, sinT, keep, every, -1.0);
            }
            for (int64_t l = 0; l < count; ++l, ++line) {
                ScatterLine(work, l, elements + line * lineStep, valueStep, n);
                const int32_t result = step(line);
                if (result != RES_SUCCESS) return result;
            }
        }
        return RES_SUCCESS;
    };
    if (sel.inside) return band(sel.first, sel.last, 50, 50, sel.last - sel.first);
    const int32_t result = band(0, sel.first - 1, 50, 25, sel.first - 1);
    if (result != RES_SUCCESS) return result;
    return band(sel.last + 1, lines - 1, 75, 25, lines - sel.last - 2);
}

// Opens the bitmap and takes the work memory, then starts the progress record with 0, 2.
int32_t StartDFT(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, Work &work, FTProgress &progress,
                 bool readPlane, size_t mirroredDoubles) {
    int32_t result = work.Open(bitmap, flags, rows.width, rows.height, mirroredDoubles);
    if (result != RES_SUCCESS) return result;
    if (readPlane && (result = work.access.ReadPlane()) != RES_SUCCESS) return result;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    return progress.Report(2);
}

int32_t DFTForwardImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, const Selection &sel) {
    const int64_t w = rows.width, h = rows.height;
    // The longer side goes through the cheap real pass: a tall picture is transformed
    // along its columns first. The second pass runs along the shorter side, over the lines
    // of the longer one, and keeps coefficients for the mirrored lines it can.
    const bool transposed = h > w;
    const MirrorSources sources(transposed ? sel.rows : sel.columns, std::max(w, h));
    Work work;
    FTProgress progress;
    int32_t result = StartDFT(bitmap, rows, flags, work, progress, true, sources.Doubles(std::min(w, h)));
    if (result != RES_SUCCESS) return result;
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;

    const TwiddleTables &t = work.twiddles;
    const uint8_t *plane = work.access.plane.get();
    FTComplex *const elements = rows.Row(0);
    const int64_t firstLines = transposed ? w : h;
    FTProgress::Band firstBand = progress.MakeBand(5);
    for (int64_t r = 0; r < firstLines;) {
        const int64_t count = std::min<int64_t>(kLanes, firstLines - r);
        if (transposed)
            ForwardRealLines(work, plane + r, 1, w, count, h, t.cosH, t.sinH, sel.rows);
        else
            ForwardRealLines(work, plane + r * w, w, 1, count, w, t.cosW, t.sinW, sel.columns);
        for (int64_t l = 0; l < count; ++l, ++r) {
            if (transposed)
                StoreRealLine(work, l, h, sel.rows, elements + r, w);
            else
                StoreRealLine(work, l, w, sel.columns, elements + r * w, 1);
            const int32_t p = static_cast<int32_t>((45 * r) / firstLines);
            if ((result = firstBand.Step(r, p)) != RES_SUCCESS) return result;
        }
    }

    if (!transposed)
        return ForwardComplexLines(work, elements, w, 1, w, h, t.cosH, t.sinH, sel.columns, sel.rows, sources,
                                   progress);
    return ForwardComplexLines(work, elements, h, w, 1, w, t.cosW, t.sinW, sel.rows, sel.columns, sources, progress);
}

int32_t DFTInverseImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags, const Selection &sel) {
    const int64_t w = rows.width, h = rows.height;
    Work work;
    FTProgress progress;
    int32_t result = StartDFT(bitmap, rows, flags, work, progress, false, 0);
    if (result != RES_SUCCESS) return result;
    SelectSpectrumPart(rows, flags & 0xF00u);
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;

    const TwiddleTables &t = work.twiddles;
    FTComplex *const elements = rows.Row(0);
    // Every coefficient of a line is computed; the sums run over the selected ones.
    const AxisRange every{0, std::max(w, h) - 1, true};
    // Rows: each selected row becomes the sum over its selected coefficients.
    auto rowBand = [&](int64_t from, int64_t to, int32_t base, int32_t span, int64_t divisor) -> int32_t {
        FTProgress::Band b = progress.MakeBand(base);
        const int64_t start = std::max<int64_t>(from, 0), end = std::min<int64_t>(to, h - 1);
        for (int64_t v = start; v <= end;) {
            const int64_t count = std::min<int64_t>(kLanes, end - v + 1);
            GatherLines(work, elements + v * w, w, 1, count, w);
            ComplexLines(work, w, t.cosW, t.sinW, every, sel.columns, 1.0);
            for (int64_t l = 0; l < count; ++l, ++v) {
                ScatterLine(work, l, elements + v * w, 1, w);
                const int64_t j = v - start;
                const int32_t r = b.Step(j, static_cast<int32_t>((span * j) / divisor));
                if (r != RES_SUCCESS) return r;
            }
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
    for (int64_t x = 0; x < w;) {
        const int64_t count = std::min<int64_t>(kLanes, w - x);
        GatherLines(work, elements + x, 1, w, count, h);
        ComplexLines(work, h, t.cosH, t.sinH, every, sel.rows, 1.0);
        for (int64_t l = 0; l < count; ++l, ++x) {
            for (int64_t y = 0; y < h; ++y) {
                const double re = work.fr[y * kLanes + l];
                elements[y * w + x].re = re, elements[y * w + x].im = work.fi[y * kLanes + l];
                minimum = std::min(minimum, re);
                maximum = std::max(maximum, re);
            }
            const int32_t p = w == 1 ? 40 : static_cast<int32_t>((40 * x) / (w - 1));
            if ((result = columnBand.Step(x, p)) != RES_SUCCESS) return result;
        }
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
