// Fast Fourier transform of one channel of a bitmap with power-of-two sides, and back.
//
// Rows and columns are transformed kLanes at a time: the lines are gathered, in
// bit-reversed order, into lanes of a split real/imaginary buffer so that every butterfly
// works on kLanes adjacent doubles.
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

struct Work {
    TwiddleTables twiddles;
    KernelBuffer<uint32_t> revW, revH;
    KernelBuffer<double> re, im; // max(W, H) x kLanes each
    size_t w = 0, h = 0;

    int32_t Allocate(size_t width, size_t height) {
        w = width, h = height;
        const size_t longest = std::max(w, h);
        if (BuildTwiddleTables(&twiddles, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) != RES_SUCCESS)
            return RES_NO_MEMORY;
        revW = AllocKernelArray<uint32_t>(w);
        revH = AllocKernelArray<uint32_t>(h);
        re = AllocKernelArray<double>(longest * kLanes);
        im = AllocKernelArray<double>(longest * kLanes);
        if (!revW || !revH || !re || !im) return RES_NO_MEMORY;
        BuildBitReversal(revW.get(), w);
        BuildBitReversal(revH.get(), h);
        return RES_SUCCESS;
    }
};

// The columns of the array, kLanes at a time, transformed along their length H and stored
// back, with the column progress (50 + span * x / (W - 1)). Keeps the smallest and
// largest real part stored when asked.
int32_t TransformColumns(Work &work, const FTRows &rows, bool inverse, int32_t span, FTProgress::Band &band,
                         double *minimum, double *maximum) {
    const size_t w = work.w, h = work.h;
    double *re = work.re.get(), *im = work.im.get();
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
    double *re = work.re.get(), *im = work.im.get();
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

int32_t FFTForwardImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(bitmap, flags);
    if (result != RES_SUCCESS) return result;
    Work work;
    if ((result = work.Allocate(rows.width, rows.height)) != RES_SUCCESS) return result;
    if ((result = access.ReadPlane()) != RES_SUCCESS) return result;

    FTProgress progress;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    if ((result = progress.Report(2)) != RES_SUCCESS) return result;
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;
    const uint8_t *plane = access.plane.get();
    const size_t w = rows.width;
    FTProgress::Band rowBand = progress.MakeBand(5);
    result = TransformRows(work, rows, false, progress, rowBand,
                           [&](size_t y0, size_t count, double *re, double *im, const uint32_t *rev) {
        // Each row of samples becomes (sample, 0): a value of every lane at a time.
        std::fill(im, im + w * kLanes, 0.0);
        const uint8_t *source = plane + y0 * w;
        for (size_t x = 0; x < w; ++x) {
            double *lanes = re + rev[x] * kLanes;
            for (size_t l = 0; l < kLanes; ++l) lanes[l] = l < count ? source[l * w + x] : 0.0;
        }
    });
    if (result != RES_SUCCESS) return result;
    FTProgress::Band columnBand = progress.MakeBand(50);
    return TransformColumns(work, rows, false, 50, columnBand, nullptr, nullptr);
}

int32_t FFTInverseImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(bitmap, flags);
    if (result != RES_SUCCESS) return result;
    Work work;
    if ((result = work.Allocate(rows.width, rows.height)) != RES_SUCCESS) return result;

    FTProgress progress;
    if ((result = progress.Start(bitmap)) != RES_SUCCESS) return result;
    if ((result = progress.Report(2)) != RES_SUCCESS) return result;
    if ((result = progress.Report(3)) != RES_SUCCESS) return result;
    SelectSpectrumPart(rows, flags & 0xF00u);
    if ((result = progress.Report(5)) != RES_SUCCESS) return result;
    const size_t w = rows.width;
    FTProgress::Band rowBand = progress.MakeBand(5);
    result = TransformRows(work, rows, true, progress, rowBand,
                           [&](size_t y0, size_t count, double *re, double *im, const uint32_t *rev) {
        const FTComplex *sources[kLanes];
        for (size_t l = 0; l < count; ++l) sources[l] = rows.Row(y0 + l);
        for (size_t x = 0; x < w; ++x) {
            double *r = re + rev[x] * kLanes, *i = im + rev[x] * kLanes;
            for (size_t l = 0; l < kLanes; ++l) {
                r[l] = l < count ? sources[l][x].re : 0.0;
                i[l] = l < count ? sources[l][x].im : 0.0;
            }
        }
    });
    if (result != RES_SUCCESS) return result;
    FTProgress::Band columnBand = progress.MakeBand(50);
    double minimum = HUGE_VAL, maximum = -HUGE_VAL;
    if ((result = TransformColumns(work, rows, true, 40, columnBand, &minimum, &maximum)) != RES_SUCCESS)
        return result;
    return WriteInverseOutput(access, rows, flags & 0xF000u, minimum, maximum, &progress);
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
