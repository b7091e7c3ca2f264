// Fast Fourier transform of one channel of a bitmap with power-of-two sides, and back.
//
// Rows and columns are transformed kLanes at a time: the lines are gathered, in
// bit-reversed order, into lanes of a split real/imaginary buffer so that every butterfly
// works on kLanes adjacent doubles. The forward transform's samples are real, so it puts
// two real lines into each lane and transforms only the columns up to the middle; the
// others are the conjugates of their mirrors.
#include "frequency/frequency.h"
#include "frequency/fft_kernels.h"

#include <algorithm>
#include <cmath>

namespace pxfreq {
namespace {


bool IsPowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

// rev[a] reverses the log2(n) bits of a.
void BuildBitReversal(uint32_t *rev, size_t n) {
    uint32_t bits = 0;
    while ((size_t{1} << bits) < n) ++bits;
    for (size_t a = 0; a < n; ++a) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < bits; ++b) r |= ((static_cast<uint32_t>(a) >> b) & 1u) << (bits - 1 - b);
        rev[a] = r;
    }
}

constexpr size_t kImaginaryGap = 64;

struct Work {
    TwiddleTables twiddles;
    KernelBuffer<uint32_t> revW, revH;
    // The lanes' real and imaginary parts, max(W, H) x kLanes each, in one block: the
    // imaginary parts start kImaginaryGap doubles past the real ones' end, so that the values
    // of one index do not share their offset within a page (and their cache set).
    KernelBuffer<double> lanes;
    double *re = nullptr, *im = nullptr;
    KernelBuffer<FTComplex> middle; // forward: column W / 2, H values
    size_t w = 0, h = 0;

    int32_t Allocate(size_t width, size_t height, bool forward) {
        w = width, h = height;
        const size_t longest = std::max(w, h);
        if (BuildTwiddleTables(&twiddles, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) != RES_SUCCESS)
            return RES_NO_MEMORY;
        revW = AllocKernelArray<uint32_t>(w);
        revH = AllocKernelArray<uint32_t>(h);
        lanes = AllocKernelArray<double>(2 * longest * kLanes + kImaginaryGap);
        if (lanes) re = lanes.get(), im = re + longest * kLanes + kImaginaryGap;
        if (forward) middle = AllocKernelArray<FTComplex>(height);
        if (!revW || !revH || !lanes || (forward && !middle)) return RES_NO_MEMORY;
        BuildBitReversal(revW.get(), w);
        BuildBitReversal(revH.get(), h);
        return RES_SUCCESS;
    }
};

// The columns of the array, kLanes at a time, transformed along their length H and stored
// back, with the column progress (50 + span * x / (W - 1)). Keeps the smallest and
// largest real part stored when asked, and writes the clipped samples of the real parts
// into `clipped` (W x H) when given one.
int32_t TransformColumns(Work &work, const FTRows &rows, bool inverse, int32_t span, FTProgress::Band &band,
                         double *minimum, double *maximum, uint8_t *clipped) {
    const size_t w = work.w, h = work.h;
    double *re = work.re, *im = work.im;
    const uint32_t *rev = work.revH.get();
    const LaneButterfliesFn butterflies = PickKernel(kLaneButterflies);
    for (size_t x0 = 0; x0 < w; x0 += kLanes) {
        const size_t count = std::min(kLanes, w - x0);
        // Lanes past the last column hold 0; the others are all written below.
        if (count < kLanes) {
            std::fill(re, re + h * kLanes, 0.0);
            std::fill(im, im + h * kLanes, 0.0);
        }
        for (size_t y = 0; y < h; ++y) {
            const FTComplex *source = rows.Row(y) + x0;
            double *r = re + rev[y] * kLanes, *i = im + rev[y] * kLanes;
            for (size_t l = 0; l < count; ++l) {
                r[l] = source[l].re;
                i[l] = source[l].im;
            }
        }
        butterflies(re, im, h, work.twiddles.cosH, work.twiddles.sinH, inverse);
        for (size_t y = 0; y < h; ++y) {
            FTComplex *target = rows.Row(y) + x0;
            const double *r = re + y * kLanes, *i = im + y * kLanes;
            for (size_t l = 0; l < count; ++l) {
                target[l].re = r[l];
                target[l].im = i[l];
            }
        }
        if (clipped)
            for (size_t y = 0; y < h; ++y)
                for (size_t l = 0; l < count; ++l) clipped[y * w + x0 + l] = ClampToSample(re[y * kLanes + l]);
        if (minimum) {
            double lo = *minimum, hi = *maximum;
            for (size_t y = 0; y < h; ++y)
                for (size_t l = 0; l < count; ++l) {
                    lo = std::min(lo, re[y * kLanes + l]);
                    hi = std::max(hi, re[y * kLanes + l]);
                }
            *minimum = lo, *maximum = hi;
        }
        for (size_t x = x0; x < x0 + count; ++x) {
            const int32_t p = static_cast<int32_t>((int64_t{span} * static_cast<int64_t>(x)) / static_cast<int64_t>(w - 1));
            const int32_t result = band.Step(static_cast<int64_t>(x), p);
            if (result != RES_SUCCESS) return result;
        }
    }
    return RES_SUCCESS;
}

// The rows of the array, kLanes at a time: gathered by `load(y0, count, re, im, rev)`
// (the values of rows y0 .. y0 + count - 1 into lanes 0 .. count - 1 in bit-reversed order,
// the other lanes 0), transformed and stored, with the row progress. Without a callback
// nothing can stop the call, and a block's rows are stored together, a value of each row
// at a time; otherwise each row is stored before its progress step, so a stop leaves the
// rows after it as they were.
template <typename Load>
int32_t TransformRows(Work &work, const FTRows &rows, bool inverse, FTProgress &progress, FTProgress::Band &band,
                      Load load) {
    const size_t w = work.w, h = work.h;
    double *re = work.re, *im = work.im;
    const uint32_t *rev = work.revW.get();
    const LaneButterfliesFn butterflies = PickKernel(kLaneButterflies);
    FTComplex *targets[kLanes];
    for (size_t y0 = 0; y0 < h; y0 += kLanes) {
        const size_t count = std::min(kLanes, h - y0);
        load(y0, count, re, im, rev);
        butterflies(re, im, w, work.twiddles.cosW, work.twiddles.sinW, inverse);
        const bool together = !progress.CanStop();
        if (together) {
            for (size_t l = 0; l < count; ++l) targets[l] = rows.Row(y0 + l);
            for (size_t x = 0; x < w; ++x)
                for (size_t l = 0; l < count; ++l) {
                    targets[l][x].re = re[x * kLanes + l];
                    targets[l][x].im = im[x * kLanes + l];
                }
        }
        for (size_t l = 0; l < count; ++l) {
            if (!together) {
                FTComplex *target = rows.Row(y0 + l);
                for (size_t x = 0; x < w; ++x) {
                    target[x].re = re[x * kLanes + l];
                    target[x].im = im[x * kLanes + l];
                }
            }
            const int32_t p = static_cast<int32_t>((45 * static_cast<int64_t>(y0 + l)) / static_cast<int64_t>(h));
            const int32_t result = band.Step(static_cast<int64_t>(y0 + l), p);
            if (result != RES_SUCCESS) return result;
        }
    }
    return RES_SUCCESS;
}

// ---- forward: real samples ---------------------------------------------------------------
// Two real lines a and b go through one complex transform as z = a + i b. With Z its
// transform and Z' = conj(Z[(n - k) mod n]), A[k] = (Z[k] + Z') / 2 and B[k] = (Z[k] - Z') / 2i;
// each is conjugate-symmetric, A[(n - k) mod n] = conj(A[k]), to the bit.
PX_ALWAYS_INLINE void SplitPair(double zr, double zi, double cr, double ci, FTComplex &a, FTComplex &b) {
    a.re = 0.5 * (zr + cr);
    a.im = 0.5 * (zi - ci);
    b.re = 0.5 * (zi + ci);
    b.im = 0.5 * (cr - zr);
}

// Value k = 0 .. count - 1 of line `line` of a block of pairs (lane line / 2, the real part of
// the lane for an even line, the imaginary part for an odd one), from the transformed lanes.
void StoreSplitLine(const double *re, const double *im, size_t n, size_t line, FTComplex *target, size_t count) {
    const size_t lane = line / 2;
    FTComplex a, b;
    for (size_t k = 0; k < count; ++k) {
        const size_t j = (n - k) & (n - 1);
        SplitPair(re[k * kLanes + lane], im[k * kLanes + lane], re[j * kLanes + lane], im[j * kLanes + lane], a, b);
        target[k] = line & 1 ? b : a;
    }
}

// The rows of samples, 2 kLanes at a time: rows y0 + 2l and y0 + 2l + 1 as the real and
// imaginary parts of lane l, transformed once and split, with the row progress. When no
// callback can stop the call only values 0 .. W / 2 of each row are stored: the columns past
// the middle are written from their mirrors later. Otherwise each row is stored whole
// before its progress step, so a stop leaves the rows after it as they were.
int32_t ForwardRows(Work &work, const FTRows &rows, const uint8_t *plane, FTProgress &progress,
                    FTProgress::Band &band) {
    const size_t w = work.w, h = work.h;
    double *re = work.re, *im = work.im;
    const uint32_t *rev = work.revW.get();
    const LaneButterfliesFn butterflies = PickKernel(kLaneButterflies);
    const bool together = !progress.CanStop();
    const size_t stored = together ? w / 2 + 1 : w;
    constexpr size_t kBlockRows = 2 * kLanes;
    FTComplex *targets[kBlockRows];
    for (size_t y0 = 0; y0 < h; y0 += kBlockRows) {
        const size_t count = std::min(kBlockRows, h - y0), pairs = count / 2;  // h is even
        const uint8_t *source = plane + y0 * w;
        for (size_t x = 0; x < w; ++x) {
            double *r = re + rev[x] * kLanes, *i = im + rev[x] * kLanes;
            for (size_t l = 0; l < kLanes; ++l) {
                r[l] = l < pairs ? source[2 * l * w + x] : 0.0;
                i[l] = l < pairs ? source[(2 * l + 1) * w + x] : 0.0;
            }
        }
        butterflies(re, im, w, work.twiddles.cosW, work.twiddles.sinW, false);
        if (together) {
            for (size_t l = 0; l < count; ++l) targets[l] = rows.Row(y0 + l);
            for (size_t k = 0; k < stored; ++k) {
                const size_t j = (w - k) & (w - 1);
                const double *zr = re + k * kLanes, *zi = im + k * kLanes, *cr = re + j * kLanes, *ci = im + j * kLanes;
                for (size_t l = 0; l < pairs; ++l)
                    SplitPair(zr[l], zi[l], cr[l], ci[l], targets[2 * l][k], targets[2 * l + 1][k]);
            }
        }
        for (size_t l = 0; l < count; ++l) {
            if (!together) StoreSplitLine(re, im, w, l, rows.Row(y0 + l), stored);
            const int32_t p = static_cast<int32_t>((45 * static_cast<int64_t>(y0 + l)) / static_cast<int64_t>(h));
            const int32_t result = band.Step(static_cast<int64_t>(y0 + l), p);
            if (result != RES_SUCCESS) return result;
        }
    }
    return RES_SUCCESS;
}

// The columns of the transformed real rows. Coefficient (W - u, H - v) is the conjugate of
// (u, v), so only columns 0 .. W / 2 are transformed: columns 0 and W / 2 hold real values
// and go together as one complex column (split like two real rows), the others kLanes at a
// time. Without a callback that can stop the call a block's columns are stored together and
// the columns past the middle are written at the end, row by row; otherwise each column is
// stored before its progress step, those past the middle from their stored mirrors, so a
// stop leaves the columns after it as the rows left them. Column W / 2 waits aside until
// its turn. Progress 50 + 50 x / (W - 1).
int32_t ForwardColumns(Work &work, const FTRows &rows, FTProgress &progress, FTProgress::Band &band) {
    const size_t w = work.w, h = work.h, half = w / 2;
    double *re = work.re, *im = work.im;
    FTComplex *middle = work.middle.get();
    const uint32_t *rev = work.revH.get();
    const LaneButterfliesFn butterflies = PickKernel(kLaneButterflies);
    const bool together = !progress.CanStop();
    const auto step = [&](size_t x) {
        const int32_t p = static_cast<int32_t>((int64_t{50} * static_cast<int64_t>(x)) / static_cast<int64_t>(w - 1));
        return band.Step(static_cast<int64_t>(x), p);
    };
    // Slot s of the lanes holds column s; slot 0 holds columns 0 and W / 2.
    for (size_t s0 = 0; s0 < half; s0 += kLanes) {
        const size_t count = std::min(kLanes, half - s0);
        if (count < kLanes) {
            std::fill(re, re + h * kLanes, 0.0);
            std::fill(im, im + h * kLanes, 0.0);
        }
        const size_t first = s0 == 0 ? 1 : 0;
        for (size_t y = 0; y < h; ++y) {
            const FTComplex *source = rows.Row(y) + s0;
            double *r = re + rev[y] * kLanes, *i = im + rev[y] * kLanes;
            if (first) r[0] = source[0].re, i[0] = source[half].re;
            for (size_t l = first; l < count; ++l) {
                r[l] = source[l].re;
                i[l] = source[l].im;
            }
        }
        butterflies(re, im, h, work.twiddles.cosH, work.twiddles.sinH, false);
        if (first)
            for (size_t y = 0; y < h; ++y) {
                const size_t mirrorY = (h - y) & (h - 1);
                SplitPair(re[y * kLanes], im[y * kLanes], re[mirrorY * kLanes], im[mirrorY * kLanes], rows.Row(y)[0],
                          middle[y]);
            }
        if (together) {
            for (size_t y = 0; y < h; ++y) {
                FTComplex *target = rows.Row(y) + s0;
                const double *r = re + y * kLanes, *i = im + y * kLanes;
                for (size_t l = first; l < count; ++l) target[l] = FTComplex{r[l], i[l]};
            }
        }
        for (size_t l = 0; l < count; ++l) {
            const size_t x = s0 + l;
            if (!together && l >= first)
                for (size_t y = 0; y < h; ++y) rows.Row(y)[x] = FTComplex{re[y * kLanes + l], im[y * kLanes + l]};
            if (const int32_t result = step(x); result != RES_SUCCESS) return result;
        }
    }
    // The columns past the middle: row by row from the mirrored rows when nothing can stop
    // the call, which reads and writes the array in order; otherwise column by column.
    if (together)
        for (size_t y = 0; y < h; ++y) {
            const FTComplex *source = rows.Row((h - y) & (h - 1));
            FTComplex *target = rows.Row(y);
            for (size_t x = half + 1; x < w; ++x) target[x] = FTComplex{source[w - x].re, -source[w - x].im};
        }
    for (size_t x = half; x < w; ++x) {
        if (x == half) {
            for (size_t y = 0; y < h; ++y) rows.Row(y)[half] = middle[y];
        } else if (!together) {
            for (size_t y = 0; y < h; ++y) {
                const FTComplex &m = rows.Row((h - y) & (h - 1))[w - x];
                rows.Row(y)[x] = FTComplex{m.re, -m.im};
            }
        }
        if (const int32_t result = step(x); result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t FFTForwardImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(bitmap, flags);
    if (result != RES_SUCCESS) return result;
    Work work;
    if ((result = work.Allocate(rows.width, rows.height, true)) != RES_SUCCESS) return result;
    if ((result = access.ReadPlane()) != RES_SUCCESS) return result;

    FTProgress progress;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    if ((result = progress.Report(2)) != RES_SUCCESS) return result;
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;
    FTProgress::Band rowBand = progress.MakeBand(5);
    if ((result = ForwardRows(work, rows, access.plane.get(), progress, rowBand)) != RES_SUCCESS) return result;
    FTProgress::Band columnBand = progress.MakeBand(50);
    return ForwardColumns(work, rows, progress, columnBand);
}

int32_t FFTInverseImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(bitmap, flags);
    if (result != RES_SUCCESS) return result;
    Work work;
    if ((result = work.Allocate(rows.width, rows.height, false)) != RES_SUCCESS) return result;

    FTProgress progress;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    if ((result = progress.Report(2)) != RES_SUCCESS) return result;
    if ((result = progress.Report(3)) != RES_SUCCESS) return result;
    // Without a callback that can stop the call nothing sees the selected spectrum before
    // the rows are transformed, and the rows take each coefficient selected as they gather it.
    const uint32_t part = flags & 0xF00u;
    const bool selectInRows = !progress.CanStop();
    if (!selectInRows) SelectSpectrumPart(rows, part);
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;
    const size_t w = rows.width;
    const double n = static_cast<double>(rows.width) * static_cast<double>(rows.height), inverseN = 1.0 / n;
    FTProgress::Band rowBand = progress.MakeBand(5);
    result = TransformRows(work, rows, true, progress, rowBand,
                           [&](size_t y0, size_t count, double *re, double *im, const uint32_t *rev) {
        const FTComplex *sources[kLanes];
        for (size_t l = 0; l < count; ++l) sources[l] = rows.Row(y0 + l);
        for (size_t x = 0; x < w; ++x) {
            double *r = re + rev[x] * kLanes, *i = im + rev[x] * kLanes;
            for (size_t l = 0; l < kLanes; ++l) {
                const FTComplex c = l >= count     ? FTComplex{0.0, 0.0}
                                    : selectInRows ? SelectedCoefficient(sources[l][x], part, n, inverseN)
                                                   : sources[l][x];
                r[l] = c.re;
                i[l] = c.im;
            }
        }
    });
    if (result != RES_SUCCESS) return result;
    FTProgress::Band columnBand = progress.MakeBand(50);
    // Clipped samples need no extremes: they are taken from the columns as they are stored.
    const uint32_t output = flags & 0xF000u;
    const bool clip = output == FT_OUTPUT_CLIP;
    double minimum = HUGE_VAL, maximum = -HUGE_VAL;
    if ((result = TransformColumns(work, rows, true, 40, columnBand, clip ? nullptr : &minimum,
                                   clip ? nullptr : &maximum, clip ? access.plane.get() : nullptr)) != RES_SUCCESS)
        return result;
    return clip ? StoreInverseRows(access, &progress)
                : WriteInverseOutput(access, rows, output, minimum, maximum, &progress);
}

}  // namespace
}  // namespace pxfreq

using namespace pxfreq;

PX_EXPORT int32_t PXAPI PX_FFTBitmap(BitmapDescriptor *bitmap, FTArray *array, uint32_t flags) {
    FTRows rows;
    int32_t result = BindBitmapFTArray(bitmap, array, &rows);
    if (result != RES_SUCCESS) return result;
    if (!IsPowerOfTwo(bitmap->width) || !IsPowerOfTwo(bitmap->height)) return RES_INVALID_PARAMETER;
    if ((result = CheckFTFlags(flags)) != RES_SUCCESS) return result;
    return (flags & 0xFu) == FT_FORWARD ? FFTForwardImpl(bitmap, rows, flags) : FFTInverseImpl(bitmap, rows, flags);
}
