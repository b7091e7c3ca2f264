// Fast Fourier transform of one channel of a bitmap with power-of-two sides, and back.
//
// Rows and columns are transformed kLanes at a time: the lines are gathered, in
// bit-reversed order, into lanes of a split real/imaginary buffer so that every butterfly
// works on kLanes adjacent doubles.
#include "frequency/frequency.h"

#include <algorithm>
#include <cmath>

namespace pxfreq {
namespace {

constexpr size_t kLanes = 8;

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

// Four doubles of four signals, read and written wherever a double may be.
typedef double Quad __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
static_assert(kLanes % 4 == 0, "lanes come in quads");

// One radix-2 butterfly on a quad of each of the two rows: p + w q and p - w q.
__attribute__((always_inline)) inline void Butterfly(Quad &pr, Quad &pi, Quad &qr, Quad &qi, const Quad &wr,
                                                     const Quad &wi) {
    const Quad tr = wr * qr - wi * qi;
    const Quad ti = wr * qi + wi * qr;
    qr = pr - tr;
    qi = pi - ti;
    pr = pr + tr;
    pi = pi + ti;
}

#define PX_QUAD(v) (Quad{(v), (v), (v), (v)})
#define PX_AT(p) (*reinterpret_cast<Quad *>(p))

// Radix-2 butterflies over kLanes signals of length n held in bit-reversed order:
// re[i * kLanes + l] is value i of signal l. Forward w = cos - i sin, inverse cos + i sin;
// no scaling. Stages m and 2m go through memory together, each value taking exactly the
// operations of the two stages in turn; the wider vector path gives the same bytes too
// (no fused multiply-add).
__attribute__((target_clones("avx2", "default")))
void LaneButterflies(double *re, double *im, size_t n, const double *cosT, const double *sinT, bool inverse) {
    const double sign = inverse ? 1.0 : -1.0;
    size_t m = 2;
    for (; 2 * m <= n; m *= 4) {
        // Stage m (pairs a quarter block apart), then stage 2m (pairs half a block apart).
        const size_t q = m / 2, block = 2 * m, step1 = n / m, step2 = n / block;
        for (size_t j = 0; j < q; ++j) {
            const Quad w1r = PX_QUAD(cosT[j * step1]), w1i = PX_QUAD(sign * sinT[j * step1]);
            const Quad w2r = PX_QUAD(cosT[j * step2]), w2i = PX_QUAD(sign * sinT[j * step2]);
            const Quad w3r = PX_QUAD(cosT[(j + q) * step2]), w3i = PX_QUAD(sign * sinT[(j + q) * step2]);
            for (size_t b = j; b < n; b += block) {
                double *r0 = re + b * kLanes, *i0 = im + b * kLanes;
                double *r1 = r0 + q * kLanes, *i1 = i0 + q * kLanes;
                double *r2 = r1 + q * kLanes, *i2 = i1 + q * kLanes;
                double *r3 = r2 + q * kLanes, *i3 = i2 + q * kLanes;
                for (size_t l = 0; l < kLanes; l += 4) {
                    Quad a0 = PX_AT(r0 + l), b0 = PX_AT(i0 + l), a1 = PX_AT(r1 + l), b1 = PX_AT(i1 + l);
                    Quad a2 = PX_AT(r2 + l), b2 = PX_AT(i2 + l), a3 = PX_AT(r3 + l), b3 = PX_AT(i3 + l);
                    Butterfly(a0, b0, a1, b1, w1r, w1i);
                    Butterfly(a2, b2, a3, b3, w1r, w1i);
                    Butterfly(a0, b0, a2, b2, w2r, w2i);
                    Butterfly(a1, b1, a3, b3, w3r, w3i);
                    PX_AT(r0 + l) = a0, PX_AT(i0 + l) = b0, PX_AT(r1 + l) = a1, PX_AT(i1 + l) = b1;
                    PX_AT(r2 + l) = a2, PX_AT(i2 + l) = b2, PX_AT(r3 + l) = a3, PX_AT(i3 + l) = b3;
                }
            }
        }
    }
    if (m == n) {
        // An odd number of stages: the last one alone.
        const size_t half = m / 2;
        for (size_t j = 0; j < half; ++j) {
            const Quad wr = PX_QUAD(cosT[j]), wi = PX_QUAD(sign * sinT[j]);
            double *pr = re + j * kLanes, *pi = im + j * kLanes;
            double *qr = pr + half * kLanes, *qi = pi + half * kLanes;
            for (size_t l = 0; l < kLanes; l += 4) {
                Quad a0 = PX_AT(pr + l), b0 = PX_AT(pi + l), a1 = PX_AT(qr + l), b1 = PX_AT(qi + l);
                Butterfly(a0, b0, a1, b1, wr, wi);
                PX_AT(pr + l) = a0, PX_AT(pi + l) = b0, PX_AT(qr + l) = a1, PX_AT(qi + l) = b1;
            }
        }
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
    for (size_t x0 = 0; x0 < w; x0 += kLanes) {
        const size_t count = std::min(kLanes, w - x0);
        std::fill(re, re + h * kLanes, 0.0);
        std::fill(im, im + h * kLanes, 0.0);
        for (size_t y = 0; y < h; ++y) {
            const FTComplex *source = rows.Row(y) + x0;
            double *r = re + rev[y] * kLanes, *i = im + rev[y] * kLanes;
            for (size_t l = 0; l < count; ++l) {
                r[l] = source[l].re;
                i[l] = source[l].im;
            }
        }
        LaneButterflies(re, im, h, work.twiddles.cosH, work.twiddles.sinH, inverse);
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

// The rows of the array, kLanes at a time: gathered by `load(y, re, im, rev)` (values of
// row y into one lane, bit-reversed), transformed and stored, with the row progress.
template <typename Load>
int32_t TransformRows(Work &work, const FTRows &rows, bool inverse, FTProgress::Band &band, Load load) {
    const size_t w = work.w, h = work.h;
    double *re = work.re.get(), *im = work.im.get();
    const uint32_t *rev = work.revW.get();
    for (size_t y0 = 0; y0 < h; y0 += kLanes) {
        const size_t count = std::min(kLanes, h - y0);
        std::fill(re, re + w * kLanes, 0.0);
        std::fill(im, im + w * kLanes, 0.0);
        for (size_t l = 0; l < count; ++l) load(y0 + l, re + l, im + l, rev);
        LaneButterflies(re, im, w, work.twiddles.cosW, work.twiddles.sinW, inverse);
        for (size_t l = 0; l < count; ++l) {
            FTComplex *target = rows.Row(y0 + l);
            for (size_t x = 0; x < w; ++x) {
                target[x].re = re[x * kLanes + l];
                target[x].im = im[x * kLanes + l];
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
    // Each row of samples becomes (sample, 0) and is transformed.
    const uint8_t *plane = access.plane.get();
    const size_t w = rows.width;
    FTProgress::Band rowBand = progress.MakeBand(5);
    result = TransformRows(work, rows, false, rowBand, [&](size_t y, double *re, double *, const uint32_t *rev) {
        const uint8_t *source = plane + y * w;
        for (size_t x = 0; x < w; ++x) re[rev[x] * kLanes] = source[x];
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
    result = TransformRows(work, rows, true, rowBand, [&](size_t y, double *re, double *im, const uint32_t *rev) {
        const FTComplex *source = rows.Row(y);
        for (size_t x = 0; x < w; ++x) {
            re[rev[x] * kLanes] = source[x].re;
            im[rev[x] * kLanes] = source[x].im;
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
