// Butterfly kernel of the fast transform, with vector variants chosen at run time
// (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"
#include "pxproc.h"

#include <cstddef>
#include <cstdint>

namespace pxfreq {

// Signals transformed side by side: value i of signal l is at [i * kLanes + l].
constexpr size_t kLanes = 8;

// Radix-2 transform of kLanes signals of length n (a power of two, at least 2) held in
// bit-reversed order in re and im, with the tables cosT, sinT of n entries: forward
// w = cos - i sin, inverse cos + i sin, no scaling. Every path gives the same bytes.
using LaneButterfliesFn = void (*)(double *re, double *im, size_t n, const double *cosT, const double *sinT,
                                   bool inverse);
extern const KernelTable<LaneButterfliesFn> kLaneButterflies;

}  // namespace pxfreq

namespace pxfreq {

// Sums of the direct transform over kLanes lines side by side (value m of line l at
// [m * kLanes + l]), for two coefficients at once: each line's sums take the operations of
// one line alone, in the same order, so every path and every lane give the bytes of a line at
// a time. Each sum is added to what its output holds. The tables hold cos and sin of
// 2 pi j / n; the terms are those of m = a .. b - 1 (a < b <= n), m from a up.
//
// Real lines, coefficients k (to re[l], im[l]) and k + 1 (to re[kLanes + l], im[kLanes + l]):
// cosT[(k m) mod n] x[m] and sinT[(k m) mod n] x[m].
using DftRealSumsFn = void (*)(const double *x, size_t a, size_t b, size_t k, size_t n, const double *cosT,
                               const double *sinT, double *re, double *im);
extern const KernelTable<DftRealSumsFn> kDftRealSums;
// Complex lines, coefficients k (to re, im) and k2 (to re2, im2; k2 = k with the same outputs
// sums k alone): (cosT + i sign sinT)[(k m) mod n] (gr[m] + i gi[m]), sign 1 or -1.
using DftComplexSumsFn = void (*)(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t k2,
                                  size_t n, const double *cosT, const double *sinT, double sign, double *re,
                                  double *im, double *re2, double *im2);
extern const KernelTable<DftComplexSumsFn> kDftComplexSums;
// The complex sums of the coefficients k (to re, im) and k + n / p (to re2, im2) for a
// factor p of n, 2 or 3, as the complex sums above give them.
using DftPartnerSumsFn = void (*)(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                  size_t p, const double *cosT, const double *sinT, double sign, double *re,
                                  double *im, double *re2, double *im2);
extern const KernelTable<DftPartnerSumsFn> kDftPartnerSums;
// Forward sums of one coefficient k over the lines g and over their conjugates g* at once
// (forward: cosT - i sinT), those of g to re, im and those of g* to conjRe, conjIm; each
// is what the complex sums with sign -1 give for that line.
using DftConjugateSumsFn = void (*)(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                    const double *cosT, const double *sinT, double *re, double *im, double *conjRe,
                                    double *conjIm);
extern const KernelTable<DftConjugateSumsFn> kDftConjugateSums;
// The conjugate sums of k and of k + n / p for a factor p of n, 2 or 3: out holds the re,
// im, conjugate re and conjugate im outputs of k, then those of k + n / p.
using DftConjugatePartnerSumsFn = void (*)(const double *gr, const double *gi, size_t a, size_t b, size_t k, size_t n,
                                           size_t p, const double *cosT, const double *sinT, double *const *out);
extern const KernelTable<DftConjugatePartnerSumsFn> kDftConjugatePartnerSums;

}  // namespace pxfreq

namespace pxfreq {

// The 8-bit level ClampToSample(f(sqrt(s)) x scale) of a squared magnitude s = re^2 + im^2,
// f the natural logarithm or the identity, scale > 0. Every part of that expression never
// falls as s grows, so the level of s is the number of thresholds at or below it: T[k], the
// smallest s of level k or above (k = 1 .. 255), found once with the expression itself.
// Each sample's level is then looked up without a square root or a logarithm: buckets of s
// (as the bits of a double, which order like their values) give the level at their start,
// and the thresholds inside a bucket are compared. Not a number has level 0.
struct MagnitudeLevels {
    static constexpr size_t kBuckets = 4096;
    static constexpr uint64_t kInfinityBits = 0x7FF0000000000000u;
    uint64_t threshold[257];     // the bits of T[k], k = 1 .. 255; [256] above every value
    uint64_t base = 0, top = 0;  // threshold[1], threshold[255]
    uint32_t shift = 0;          // bucket of bits: (bits - base) >> shift
    uint8_t start[kBuckets];     // the level of each bucket's first value

    void Build(bool logarithm, double scale);
    PX_ALWAYS_INLINE uint8_t LevelOfBits(uint64_t bits) const {
        if (bits < base || bits > kInfinityBits) return 0;
        if (bits >= top) return 255;
        uint32_t level = start[(bits - base) >> shift];
        level += bits >= threshold[level + 1];
        while (bits >= threshold[level + 1]) ++level;  // rare: a bucket with several thresholds
        return static_cast<uint8_t>(level);
    }
};
// The levels of n coefficients, to out[0 .. n - 1].
using MagnitudeLevelsRowFn = void (*)(const FTComplex *row, size_t n, const MagnitudeLevels &levels, uint8_t *out);
extern const KernelTable<MagnitudeLevelsRowFn> kMagnitudeLevelsRow;
// The output stage's 8-bit samples of an inverse's real parts v: ClampToSample(v), or
// ClampToSample((v - minimum) x factor) when scaled.
using InverseSamplesRowFn = void (*)(const FTComplex *row, size_t n, bool scaled, double minimum, double factor,
                                     uint8_t *out);
extern const KernelTable<InverseSamplesRowFn> kInverseSamplesRow;
// The largest of `largest` and the squared magnitudes re^2 + im^2 of n coefficients (a
// squared magnitude that is not a number is passed over).
using LargestSquareFn = double (*)(const FTComplex *row, size_t n, double largest);
extern const KernelTable<LargestSquareFn> kLargestSquare;

}  // namespace pxfreq
