// The direct transform's sums over kLanes lines side by side, in vectors of doubles: the
// AVX2 path takes all lanes in two quads a value, the scalar one four lanes at a time in two
// pairs. Vector paths must not fuse a multiply with an add (the build turns contraction
// off): every path gives the bytes of the plain sums of one line.
#include "frequency/fft_kernels.h"

#include <cstdint>


namespace pxfreq {
namespace {

typedef double Quad __attribute__((vector_size(4 * sizeof(double))));
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
static_assert(kLanes == 8, "a pass holds two quads or two pairs a line value");

// v in every element of a V: v - 0 is v itself, -0 included, and the subtraction folds away.
#define PX_SPLAT(v) ((v) - V{})
// The lanes are read and written through the matching vector type aligned to a double.
template <typename V>
struct Unaligned;
template <>
struct Unaligned<Quad> {
    typedef double Type __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double))));
};
template <>
struct Unaligned<Pair> {
    typedef double Type __attribute__((vector_size(2 * sizeof(double)), aligned(sizeof(double))));
};
#define PX_AT(p) (*reinterpret_cast<const typename Unaligned<V>::Type *>(p))
#define PX_SET(p) (*reinterpret_cast<typename Unaligned<V>::Type *>(p))

// k mod n: the callers' coefficients are mostly below n already.
PX_ALWAYS_INLINE size_t Reduce(size_t k, size_t n) {
    return k < n ? k : k % n;
}

// (k m) mod n for m = a: n and a are below 2^32, so the product fits in 64 bits, and most
// often in 32, whose division is the quicker.
PX_ALWAYS_INLINE size_t StartIndex(size_t k, size_t a, size_t n) {
    if (a == 0) return 0;
    const uint64_t product = static_cast<uint64_t>(Reduce(k, n)) * static_cast<uint64_t>(a);
    if (product <= UINT32_MAX) return static_cast<uint32_t>(product) % static_cast<uint32_t>(n);
    return static_cast<size_t>(product % n);
}

PX_ALWAYS_INLINE void Advance(size_t &index, size_t stride, size_t n) {
    index += stride;
    index = index >= n ? index - n : index;  // no branch to mispredict
}

// Coefficients k and k + 1 at once, sharing the loads of the lines' values; each adds to
// its own sums.
template <typename V>
PX_ALWAYS_INLINE void DftRealSumsBody(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,
                                      const double *sinT, double *re, double *im) {
    constexpr size_t kW = sizeof(V) / sizeof(double);
    const size_t stride = Reduce(k, n), stride2 = Reduce(k + 1, n);
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k + 1, a, n);
    V r0 = PX_AT(re), r1 = PX_AT(re + kW), i0 = PX_AT(im), i1 = PX_AT(im + kW);
    V q0 = PX_AT(re + kLanes), q1 = PX_AT(re + kLanes + kW), j0 = PX_AT(im + kLanes), j1 = PX_AT(im + kLanes + kW);
    x += a * kLanes;
    for (size_t m = a; m < b; ++m, x += kLanes) {
        const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(sinT[index]);
        const V c2 = PX_SPLAT(cosT[index2]), s2 = PX_SPLAT(sinT[index2]);
        const V x0 = PX_AT(x), x1 = PX_AT(x + kW);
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
    PX_SET(re) = r0, PX_SET(re + kW) = r1, PX_SET(im) = i0, PX_SET(im + kW) = i1;
    PX_SET(re + kLanes) = q0, PX_SET(re + kLanes + kW) = q1, PX_SET(im + kLanes) = j0, PX_SET(im + kLanes + kW) = j1;
}

// The terms of line value m for two coefficients with their own twiddles (table entries
// index and index2), added to the sums of each: (c x - s y, c y + s x) a lane.
template <typename V, bool kNegate>
PX_ALWAYS_INLINE void AddTwoComplexTerms(const double *xr, const double *xi, const double *cosT, const double *sinT,
                                         size_t index, size_t index2, V &r0, V &r1, V &i0, V &i1, V &q0, V &q1,
                                         V &j0, V &j1) {
    constexpr size_t kW = sizeof(V) / sizeof(double);
    const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(kNegate ? -sinT[index] : sinT[index]);
    const V c2 = PX_SPLAT(cosT[index2]), s2 = PX_SPLAT(kNegate ? -sinT[index2] : sinT[index2]);
    const V xr0 = PX_AT(xr), xr1 = PX_AT(xr + kW), xi0 = PX_AT(xi), xi1 = PX_AT(xi + kW);
    r0 = r0 + (c * xr0 - s * xi0);
    r1 = r1 + (c * xr1 - s * xi1);
    i0 = i0 + (c * xi0 + s * xr0);
    i1 = i1 + (c * xi1 + s * xr1);
    q0 = q0 + (c2 * xr0 - s2 * xi0);
    q1 = q1 + (c2 * xr1 - s2 * xi1);
    j0 = j0 + (c2 * xi0 + s2 * xr0);
    j1 = j1 + (c2 * xi1 + s2 * xr1);
}

// The sign is applied to the table value once (sign * sin is -sin or sin itself).
template <typename V, bool kNegate>
PX_ALWAYS_INLINE void DftComplexSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t k2,
                                         size_t n, const double *cosT, const double *sinT, double *re, double *im,
                                         double *re2, double *im2) {
    constexpr size_t kW = sizeof(V) / sizeof(double);
    const size_t stride = Reduce(k, n), stride2 = Reduce(k2, n);
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k2, a, n);
    V r0 = PX_AT(re), r1 = PX_AT(re + kW), i0 = PX_AT(im), i1 = PX_AT(im + kW);
    V q0 = PX_AT(re2), q1 = PX_AT(re2 + kW), j0 = PX_AT(im2), j1 = PX_AT(im2 + kW);
    for (size_t m = a; m < b; ++m) {
        AddTwoComplexTerms<V, kNegate>(gr + m * kLanes, gi + m * kLanes, cosT, sinT, index, index2, r0, r1, i0, i1,
                                       q0, q1, j0, j1);
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    }
    PX_SET(re) = r0, PX_SET(re + kW) = r1, PX_SET(im) = i0, PX_SET(im + kW) = i1;
    PX_SET(re2) = q0, PX_SET(re2 + kW) = q1, PX_SET(im2) = j0, PX_SET(im2 + kW) = j1;
}

// Coefficients k and k + n / p for a factor p of n: at every m that p divides both take the
// twiddle of (k m) mod n, so the term is formed once and added to both sums.
template <typename V, bool kNegate, size_t kP>
PX_ALWAYS_INLINE void DftPartnerSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                         const double *cosT, const double *sinT, double *re, double *im,
                                         double *re2, double *im2) {
    constexpr size_t kW = sizeof(V) / sizeof(double);
    const size_t k2 = k + n / kP, stride = Reduce(k, n), stride2 = Reduce(k2, n);
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k2, a, n);
    V r0 = PX_AT(re), r1 = PX_AT(re + kW), i0 = PX_AT(im), i1 = PX_AT(im + kW);
    V q0 = PX_AT(re2), q1 = PX_AT(re2 + kW), j0 = PX_AT(im2), j1 = PX_AT(im2 + kW);
    const auto shared = [&](size_t m) {
        const double *xr = gr + m * kLanes, *xi = gi + m * kLanes;
        const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(kNegate ? -sinT[index] : sinT[index]);
        const V xr0 = PX_AT(xr), xr1 = PX_AT(xr + kW), xi0 = PX_AT(xi), xi1 = PX_AT(xi + kW);
        const V a0 = c * xr0 - s * xi0, a1 = c * xr1 - s * xi1, b0 = c * xi0 + s * xr0, b1 = c * xi1 + s * xr1;
        r0 = r0 + a0, r1 = r1 + a1, i0 = i0 + b0, i1 = i1 + b1;
        q0 = q0 + a0, q1 = q1 + a1, j0 = j0 + b0, j1 = j1 + b1;
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    };
    const auto apart = [&](size_t m) {
        AddTwoComplexTerms<V, kNegate>(gr + m * kLanes, gi + m * kLanes, cosT, sinT, index, index2, r0, r1, i0, i1,
                                       q0, q1, j0, j1);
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
    PX_SET(re) = r0, PX_SET(re + kW) = r1, PX_SET(im) = i0, PX_SET(im + kW) = i1;
    PX_SET(re2) = q0, PX_SET(re2 + kW) = q1, PX_SET(im2) = j0, PX_SET(im2 + kW) = j1;
}

// Coefficient k of the lines g and of their conjugates g* at once, forward (cos - i sin):
// with P = c gr, Q = s gi, R = c gi, T = s gr (s = -sin) a term of g is (P - Q, R + T),
// the same term of g* is (c gr - s (-gi), c (-gi) + s gr) = (P + Q, T - R) to the bit.
template <typename V>
PX_ALWAYS_INLINE void DftConjugateSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                           const double *cosT, const double *sinT, double *re, double *im,
                                           double *conjRe, double *conjIm) {
    constexpr size_t kW = sizeof(V) / sizeof(double);
    const size_t stride = Reduce(k, n);
    size_t index = StartIndex(k, a, n);
    V r0 = PX_AT(re), r1 = PX_AT(re + kW), i0 = PX_AT(im), i1 = PX_AT(im + kW);
    V q0 = PX_AT(conjRe), q1 = PX_AT(conjRe + kW), j0 = PX_AT(conjIm), j1 = PX_AT(conjIm + kW);
    gr += a * kLanes, gi += a * kLanes;
    for (size_t m = a; m < b; ++m, gr += kLanes, gi += kLanes) {
        const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(-sinT[index]);
        const V xr0 = PX_AT(gr), xr1 = PX_AT(gr + kW), xi0 = PX_AT(gi), xi1 = PX_AT(gi + kW);
        const V p0 = c * xr0, p1 = c * xr1, s0 = s * xi0, s1 = s * xi1;
        const V c0 = c * xi0, c1 = c * xi1, t0 = s * xr0, t1 = s * xr1;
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
    PX_SET(re) = r0, PX_SET(re + kW) = r1, PX_SET(im) = i0, PX_SET(im + kW) = i1;
    PX_SET(conjRe) = q0, PX_SET(conjRe + kW) = q1, PX_SET(conjIm) = j0, PX_SET(conjIm + kW) = j1;
}

// Coefficients k and k + n / p of the lines g and of their conjugates, one vector of lanes
// a pass: at an m that p divides the two coefficients' terms are the same (as above), and
// those of g* come from the same products (as for the conjugate sums).
template <typename V, size_t kP>
PX_ALWAYS_INLINE void DftConjugatePartnerSumsBody(const double *gr, const double *gi, size_t a, size_t b, size_t k,
                                                  size_t n, const double *cosT, const double *sinT, double *const *out) {
    const size_t k2 = k + n / kP, stride = Reduce(k, n), stride2 = Reduce(k2, n);
    size_t index = StartIndex(k, a, n), index2 = StartIndex(k2, a, n);
    // re, im, conjugate re, conjugate im of k, then of k2.
    V r = PX_AT(out[0]), i = PX_AT(out[1]), cr = PX_AT(out[2]), ci = PX_AT(out[3]);
    V r2 = PX_AT(out[4]), i2 = PX_AT(out[5]), cr2 = PX_AT(out[6]), ci2 = PX_AT(out[7]);
    const auto shared = [&](size_t m) {
        const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(-sinT[index]);
        const V xr = PX_AT(gr + m * kLanes), xi = PX_AT(gi + m * kLanes);
        const V pr = c * xr, q = s * xi, ri = c * xi, t = s * xr;
        const V tr = pr - q, ti = ri + t, ur = pr + q, ui = t - ri;
        r = r + tr, i = i + ti, cr = cr + ur, ci = ci + ui;
        r2 = r2 + tr, i2 = i2 + ti, cr2 = cr2 + ur, ci2 = ci2 + ui;
        Advance(index, stride, n);
        Advance(index2, stride2, n);
    };
    const auto apart = [&](size_t m) {
        const V c = PX_SPLAT(cosT[index]), s = PX_SPLAT(-sinT[index]);
        const V c2 = PX_SPLAT(cosT[index2]), s2 = PX_SPLAT(-sinT[index2]);
        const V xr = PX_AT(gr + m * kLanes), xi = PX_AT(gi + m * kLanes);
        {
            const V pr = c * xr, q = s * xi, ri = c * xi, t = s * xr;
            r = r + (pr - q), i = i + (ri + t), cr = cr + (pr + q), ci = ci + (t - ri);
        }
        {
            const V pr = c2 * xr, q = s2 * xi, ri = c2 * xi, t = s2 * xr;
            r2 = r2 + (pr - q), i2 = i2 + (ri + t), cr2 = cr2 + (pr + q), ci2 = ci2 + (t - ri);
        }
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
    PX_SET(out[0]) = r, PX_SET(out[1]) = i, PX_SET(out[2]) = cr, PX_SET(out[3]) = ci;
    PX_SET(out[4]) = r2, PX_SET(out[5]) = i2, PX_SET(out[6]) = cr2, PX_SET(out[7]) = ci2;
}

// One path's kernels: V the vector of a pass, which covers two of them of lanes (all lanes
// in quads, four at a time in pairs).
#define PX_DFT_PATH(target, V, suffix)                                                                             \
    constexpr size_t kPass##suffix = 2 * sizeof(V) / sizeof(double);                                               \
    target void DftRealSums##suffix(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,     \
                                    const double *sinT, double *re, double *im) {                                  \
        for (size_t o = 0; o < kLanes; o += kPass##suffix)                                                         \
            DftRealSumsBody<V>(x + o, a, b, k, n, cosT, sinT, re + o, im + o);                                     \
    }                                                                                                              \
    target void DftComplexSums##suffix(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t k2, \
                                       size_t n, const double *cosT, const double *sinT, double sign, double *re,  \
                                       double *im, double *re2, double *im2) {                                     \
        for (size_t o = 0; o < kLanes; o += kPass##suffix)                                                         \
            if (sign < 0)                                                                                          \
                DftComplexSumsBody<V, true>(gr + o, gi + o, a, b, k, k2, n, cosT, sinT, re + o, im + o, re2 + o,   \
                                            im2 + o);                                                              \
            else                                                                                                   \
                DftComplexSumsBody<V, false>(gr + o, gi + o, a, b, k, k2, n, cosT, sinT, re + o, im + o, re2 + o,  \
                                             im2 + o);                                                             \
    }                                                                                                              \
    target void DftConjugateSums##suffix(const double *gr, const double *gi, size_t a, size_t b, size_t k,          \
                                         size_t n, const double *cosT, const double *sinT, double *re, double *im, \
                                         double *conjRe, double *conjIm) {                                         \
        for (size_t o = 0; o < kLanes; o += kPass##suffix)                                                         \
            DftConjugateSumsBody<V>(gr + o, gi + o, a, b, k, n, cosT, sinT, re + o, im + o, conjRe + o,            \
                                    conjIm + o);                                                                   \
    }                                                                                                              \
    target void DftPartnerSums##suffix(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,  \
                                       size_t p, const double *cosT, const double *sinT, double sign, double *re,  \
                                       double *im, double *re2, double *im2) {                                     \
        for (size_t o = 0; o < kLanes; o += kPass##suffix)                                                         \
            if (sign < 0 && p == 2)                                                                                \
                DftPartnerSumsBody<V, true, 2>(gr + o, gi + o, a, b, k, n, cosT, sinT, re + o, im + o, re2 + o,    \
                                               im2 + o);                                                           \
            else if (sign < 0)                                                                                     \
                DftPartnerSumsBody<V, true, 3>(gr + o, gi + o, a, b, k, n, cosT, sinT, re + o, im + o, re2 + o,    \
                                               im2 + o);                                                           \
            else if (p == 2)                                                                                       \
                DftPartnerSumsBody<V, false, 2>(gr + o, gi + o, a, b, k, n, cosT, sinT, re + o, im + o, re2 + o,   \
                                                im2 + o);                                                          \
            else                                                                                                   \
                DftPartnerSumsBody<V, false, 3>(gr + o, gi + o, a, b, k, n, cosT, sinT, re + o, im + o, re2 + o,   \
                                                im2 + o);                                                          \
    }                                                                                                              \
    target void DftConjugatePartnerSums##suffix(const double *gr, const double *gi, size_t a, size_t b, size_t k,   \
                                                size_t n, size_t p, const double *cosT, const double *sinT,        \
                                                double *const *out) {                                              \
        for (size_t o = 0; o < kLanes; o += kPass##suffix / 2) {                                                   \
            double *const lanes[8] = {out[0] + o, out[1] + o, out[2] + o, out[3] + o,                              \
                                      out[4] + o, out[5] + o, out[6] + o, out[7] + o};                             \
            if (p == 2)                                                                                            \
                DftConjugatePartnerSumsBody<V, 2>(gr + o, gi + o, a, b, k, n, cosT, sinT, lanes);                  \
            else                                                                                                   \
                DftConjugatePartnerSumsBody<V, 3>(gr + o, gi + o, a, b, k, n, cosT, sinT, lanes);                  \
        }                                                                                                          \
    }
PX_DFT_PATH(, Pair, Scalar)
PX_DFT_PATH(PX_TARGET_AVX2, Quad, Avx2)
#undef PX_DFT_PATH

}  // namespace

const KernelTable<DftConjugatePartnerSumsFn> kDftConjugatePartnerSums = {DftConjugatePartnerSumsScalar, nullptr,
                                                                         DftConjugatePartnerSumsAvx2, nullptr};
const KernelTable<DftPartnerSumsFn> kDftPartnerSums = {DftPartnerSumsScalar, nullptr, DftPartnerSumsAvx2, nullptr};
const KernelTable<DftConjugateSumsFn> kDftConjugateSums = {DftConjugateSumsScalar, nullptr, DftConjugateSumsAvx2,
                                                           nullptr};
const KernelTable<DftRealSumsFn> kDftRealSums = {DftRealSumsScalar, nullptr, DftRealSumsAvx2, nullptr};
const KernelTable<DftComplexSumsFn> kDftComplexSums = {DftComplexSumsScalar, nullptr, DftComplexSumsAvx2, nullptr};

}  // namespace pxfreq
