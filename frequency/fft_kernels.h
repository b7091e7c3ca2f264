// Butterfly kernel of the fast transform, with vector variants chosen at run time
// (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"
#include "pxproc.h"

#include <cstddef>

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

// The magnitudes sqrt(re^2 + im^2) of n coefficients, each as the plain expression gives it.
using MagnitudesRowFn = void (*)(const FTComplex *row, double *magnitudes, size_t n);
extern const KernelTable<MagnitudesRowFn> kMagnitudesRow;
// The largest of `largest` and the squared magnitudes re^2 + im^2 of n coefficients (a
// squared magnitude that is not a number is passed over).
using LargestSquareFn = double (*)(const FTComplex *row, size_t n, double largest);
extern const KernelTable<LargestSquareFn> kLargestSquare;

}  // namespace pxfreq
