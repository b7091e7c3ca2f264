// The direct transform's sums over kLanes lines side by side, in quads of doubles. Vector
// paths must not fuse a multiply with an add (the build turns contraction off): every path
// gives the bytes of the plain sums of one line.
#include "frequency/fft_kernels.h"


namespace pxfreq {
namespace {

typedef double Quad __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
static_assert(kLanes == 8, "the sums hold two quads a line value");

#define PX_QUAD(v) (Quad{(v), (v), (v), (v)})
#define PX_AT(p) (*reinterpret_cast<const Quad *>(p))
#define PX_SET(p) (*reinterpret_cast<Quad *>(p))

// (k m) mod n for m = a: n and a are below 2^32, so the product fits in 64 bits.
PX_ALWAYS_INLINE size_t StartIndex(size_t k, size_t a, size_t n) {
    return static_cast<size_t>((static_cast<uint64_t>(k % n) * static_cast<uint64_t>(a)) % n);
}

PX_ALWAYS_INLINE void Advance(size_t &index, size_t stride, size_t n) {
    index += stride;
    index = index >= n ? index - n : index;  // no branch to mispredict
}

// Coefficients k and k + 1 at once, sharing the loads of the lines' values; each adds to
// its own sums.
PX_ALWAYS_INLINE void DftRealSumsBody(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,
                                      const double *sinT, double *re, double *im) {
    const size_t stride = k % n, stride2 = (k + 1) % n;
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k + 1, a, n);
    Quad r0 = PX_AT(re), r1 = PX_AT(re + 4), i0 = PX_AT(im), i1 = PX_AT(im + 4);
    Quad q0 = PX_AT(re + kLanes), q1 = PX_AT(re + kLanes + 4), j0 = PX_AT(im + kLanes), j1 = PX_AT(im + kLanes + 4);
    x += a * kLanes;
    for (size_t m = a; m < b; ++m, x += kLanes) {
        const Quad c = PX_QUAD(cosT[index]), s = PX_QUAD(sinT[index]);
        const Quad c2 = PX_QUAD(cosT[index2]), s2 = PX_QUAD(sinT[index2]);
        const Quad x0 = PX_AT(x), x1 = PX_AT(x + 4);
        r0 = r0 + c * x0;
        r1 = r1 + c * x1;
        i0 = i0 + s * x0;
        i1 = i1 + s * x1;
        q0 = q0 + c2 * x0;
        q1 = q1 + c2 * x1;
        j0 = j0 + s2 * x0;
        j1 = j1 + s2 * x1;
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    }
    PX_SET(re) = r0, PX_SET(re + 4) = r1, PX_SET(im) = i0, PX_SET(im + 4) = i1;
    PX_SET(re + kLanes) = q0, PX_SET(re + kLanes + 4) = q1, PX_SET(im + kLanes) = j0, PX_SET(im + kLanes + 4) = j1;
}

// The sign is applied to the table value once (sign * sin is -sin or sin itself).
template <bool kNegate>
PX_ALWAYS_INLINE void DftComplexSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t k2,
                                         size_t n, const double *cosT, const double *sinT, double *re, double *im,
                                         double *re2, double *im2) {
    const size_t stride = k % n, stride2 = k2 % n;
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k2, a, n);
    Quad r0 = PX_AT(re), r1 = PX_AT(re + 4), i0 = PX_AT(im), i1 = PX_AT(im + 4);
    Quad q0 = PX_AT(re2), q1 = PX_AT(re2 + 4), j0 = PX_AT(im2), j1 = PX_AT(im2 + 4);
    gr += a * kLanes, gi += a * kLanes;
    for (size_t m = a; m < b; ++m, gr += kLanes, gi += kLanes) {
        const Quad c = PX_QUAD(cosT[index]), s = PX_QUAD(kNegate ? -sinT[index] : sinT[index]);
        const Quad c2 = PX_QUAD(cosT[index2]), s2 = PX_QUAD(kNegate ? -sinT[index2] : sinT[index2]);
        const Quad xr0 = PX_AT(gr), xr1 = PX_AT(gr + 4), xi0 = PX_AT(gi), xi1 = PX_AT(gi + 4);
        r0 = r0 + (c * xr0 - s * xi0);
        r1 = r1 + (c * xr1 - s * xi1);
        i0 = i0 + (c * xi0 + s * xr0);
        i1 = i1 + (c * xi1 + s * xr1);
        q0 = q0 + (c2 * xr0 - s2 * xi0);
        q1 = q1 + (c2 * xr1 - s2 * xi1);
        j0 = j0 + (c2 * xi0 + s2 * xr0);
        j1 = j1 + (c2 * xi1 + s2 * xr1);
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    }
    PX_SET(re) = r0, PX_SET(re + 4) = r1, PX_SET(im) = i0, PX_SET(im + 4) = i1;
    PX_SET(re2) = q0, PX_SET(re2 + 4) = q1, PX_SET(im2) = j0, PX_SET(im2 + 4) = j1;
}

// Coefficients k and k + n / p for a factor p of n: at every m that p divides both take the
// twiddle of (k m) mod n, so the term is formed once and added to both sums.
template <bool kNegate, size_t kP>
PX_ALWAYS_INLINE void DftPartnerSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                         const double *cosT, const double *sinT, double *re, double *im,
                                         double *re2, double *im2) {
    const size_t k2 = k + n / kP, stride = k % n, stride2 = k2 % n;
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k2, a, n);
    Quad r0 = PX_AT(re), r1 = PX_AT(re + 4), i0 = PX_AT(im), i1 = PX_AT(im + 4);
    Quad q0 = PX_AT(re2), q1 = PX_AT(re2 + 4), j0 = PX_AT(im2), j1 = PX_AT(im2 + 4);
    const auto shared = [&](size_t m) {
        const double *xr = gr + m * kLanes, *xi = gi + m * kLanes;
        const Quad c = PX_QUAD(cosT[index]), s = PX_QUAD(kNegate ? -sinT[index] : sinT[index]);
        const Quad xr0 = PX_AT(xr), xr1 = PX_AT(xr + 4), xi0 = PX_AT(xi), xi1 = PX_AT(xi + 4);
        const Quad a0 = c * xr0 - s * xi0, a1 = c * xr1 - s * xi1, b0 = c * xi0 + s * xr0, b1 = c * xi1 + s * xr1;
        r0 = r0 + a0, r1 = r1 + a1, i0 = i0 + b0, i1 = i1 + b1;
        q0 = q0 + a0, q1 = q1 + a1, j0 = j0 + b0, j1 = j1 + b1;
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    };
    const auto apart = [&](size_t m) {
        const double *xr = gr + m * kLanes, *xi = gi + m * kLanes;
        const Quad c = PX_QUAD(cosT[index]), s = PX_QUAD(kNegate ? -sinT[index] : sinT[index]);
        const Quad c2 = PX_QUAD(cosT[index2]), s2 = PX_QUAD(kNegate ? -sinT[index2] : sinT[index2]);
        const Quad xr0 = PX_AT(xr), xr1 = PX_AT(xr + 4), xi0 = PX_AT(xi), xi1 = PX_AT(xi + 4);
        r0 = r0 + (c * xr0 - s * xi0);
        r1 = r1 + (c * xr1 - s * xi1);
        i0 = i0 + (c * xi0 + s * xr0);
        i1 = i1 + (c * xi1 + s * xr1);
        q0 = q0 + (c2 * xr0 - s2 * xi0);
        q1 = q1 + (c2 * xr1 - s2 * xi1);
        j0 = j0 + (c2 * xi0 + s2 * xr0);
        j1 = j1 + (c2 * xi1 + s2 * xr1);
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    };
    size_t m = a;
    for (; m < b && m % kP != 0; ++m) apart(m);
    for (; m + kP <= b; m += kP) {
        shared(m);
        for (size_t j = 1; j < kP; ++j) apart(m + j);
    }
    if (m < b) shared(m++);
    for (; m < b; ++m) apart(m);
    PX_SET(re) = r0, PX_SET(re + 4) = r1, PX_SET(im) = i0, PX_SET(im + 4) = i1;
    PX_SET(re2) = q0, PX_SET(re2 + 4) = q1, PX_SET(im2) = j0, PX_SET(im2 + 4) = j1;
}

// Coefficient k of the lines g and of their conjugates g* at once, forward (cos - i sin):
// with P = c gr, Q = s gi, R = c gi, T = s gr (s = -sin) a term of g is (P - Q, R + T),
// the same term of g* is (c gr - s (-gi), c (-gi) + s gr) = (P + Q, T - R) to the bit.
PX_ALWAYS_INLINE void DftConjugateSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                           const double *cosT, const double *sinT, double *re, double *im,
                                           double *conjRe, double *conjIm) {
    const size_t stride = k % n;
    size_t index = StartIndex(k, a, n);
    Quad r0 = PX_AT(re), r1 = PX_AT(re + 4), i0 = PX_AT(im), i1 = PX_AT(im + 4);
    Quad q0 = PX_AT(conjRe), q1 = PX_AT(conjRe + 4), j0 = PX_AT(conjIm), j1 = PX_AT(conjIm + 4);
    gr += a * kLanes, gi += a * kLanes;
    for (size_t m = a; m < b; ++m, gr += kLanes, gi += kLanes) {
        const Quad c = PX_QUAD(cosT[index]), s = PX_QUAD(-sinT[index]);
        const Quad xr0 = PX_AT(gr), xr1 = PX_AT(gr + 4), xi0 = PX_AT(gi), xi1 = PX_AT(gi + 4);
        const Quad p0 = c * xr0, p1 = c * xr1, s0 = s * xi0, s1 = s * xi1;
        const Quad c0 = c * xi0, c1 = c * xi1, t0 = s * xr0, t1 = s * xr1;
        r0 = r0 + (p0 - s0);
        r1 = r1 + (p1 - s1);
        i0 = i0 + (c0 + t0);
        i1 = i1 + (c1 + t1);
        q0 = q0 + (p0 + s0);
        q1 = q1 + (p1 + s1);
        j0 = j0 + (t0 - c0);
        j1 = j1 + (t1 - c1);
        Advance(index, stride, n);
    }
    PX_SET(re) = r0, PX_SET(re + 4) = r1, PX_SET(im) = i0, PX_SET(im + 4) = i1;
    PX_SET(conjRe) = q0, PX_SET(conjRe + 4) = q1, PX_SET(conjIm) = j0, PX_SET(conjIm + 4) = j1;
}

void DftRealSumsScalar(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,
                       const double *sinT, double *re, double *im) {
    DftRealSumsBody(x, a, b, k, n, cosT, sinT, re, im);
}

PX_TARGET_AVX2 void DftRealSumsAvx2(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,
                                    const double *sinT, double *re, double *im) {
    DftRealSumsBody(x, a, b, k, n, cosT, sinT, re, im);
}

#define PX_COMPLEX_SUMS(name, target)                                                                              \
    target void name(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t k2, size_t n,         \
                     const double *cosT, const double *sinT, double sign, double *re, double *im, double *re2,     \
                     double *im2) {                                                                                 \
        if (sign < 0)                                                                                                \
            DftComplexSumsBody<true>(gr, gi, a, b, k, k2, n, cosT, sinT, re, im, re2, im2);                          \
        else                                                                                                         \
            DftComplexSumsBody<false>(gr, gi, a, b, k, k2, n, cosT, sinT, re, im, re2, im2);                         \
    }
PX_COMPLEX_SUMS(DftComplexSumsScalar, )
PX_COMPLEX_SUMS(DftComplexSumsAvx2, PX_TARGET_AVX2)
#undef PX_COMPLEX_SUMS

void DftConjugateSumsScalar(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                            const double *cosT, const double *sinT, double *re, double *im, double *conjRe,
                            double *conjIm) {
    DftConjugateSumsBody(gr, gi, a, b, k, n, cosT, sinT, re, im, conjRe, conjIm);
}

PX_TARGET_AVX2 void DftConjugateSumsAvx2(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                         const double *cosT, const double *sinT, double *re, double *im,
                                         double *conjRe, double *conjIm) {
    DftConjugateSumsBody(gr, gi, a, b, k, n, cosT, sinT, re, im, conjRe, conjIm);
}

#define PX_PARTNER_SUMS(name, target)                                                                              \
    target void name(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n, size_t p,          \
                     const double *cosT, const double *sinT, double sign, double *re, double *im, double *re2,     \
                     double *im2) {                                                                                 \
        if (sign < 0 && p == 2)                                                                                      \
            DftPartnerSumsBody<true, 2>(gr, gi, a, b, k, n, cosT, sinT, re, im, re2, im2);                           \
        else if (sign < 0)                                                                                           \
            DftPartnerSumsBody<true, 3>(gr, gi, a, b, k, n, cosT, sinT, re, im, re2, im2);                           \
        else if (p == 2)                                                                                             \
            DftPartnerSumsBody<false, 2>(gr, gi, a, b, k, n, cosT, sinT, re, im, re2, im2);                          \
        else                                                                                                         \
            DftPartnerSumsBody<false, 3>(gr, gi, a, b, k, n, cosT, sinT, re, im, re2, im2);                          \
    }
PX_PARTNER_SUMS(DftPartnerSumsScalar, )
PX_PARTNER_SUMS(DftPartnerSumsAvx2, PX_TARGET_AVX2)
#undef PX_PARTNER_SUMS

}  // namespace

const KernelTable<DftPartnerSumsFn> kDftPartnerSums = {DftPartnerSumsScalar, nullptr, DftPartnerSumsAvx2, nullptr};
const KernelTable<DftConjugateSumsFn> kDftConjugateSums = {DftConjugateSumsScalar, nullptr, DftConjugateSumsAvx2,
                                                           nullptr};
const KernelTable<DftRealSumsFn> kDftRealSums = {DftRealSumsScalar, nullptr, DftRealSumsAvx2, nullptr};
const KernelTable<DftComplexSumsFn> kDftComplexSums = {DftComplexSumsScalar, nullptr, DftComplexSumsAvx2, nullptr};

}  // namespace pxfreq
