// Magnitudes of a row of coefficients. The square root is exact in every path (vector
// square roots round as the scalar one does), and each sum of squares is the same two
// products added once, so every path gives the bytes of the plain expression.
#include "frequency/fft_kernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace pxfreq {
namespace {

void MagnitudesRowScalar(const FTComplex *row, double *magnitudes, size_t n) {
    for (size_t x = 0; x < n; ++x) magnitudes[x] = std::sqrt(row[x].re * row[x].re + row[x].im * row[x].im);
}

PX_TARGET_AVX2 void MagnitudesRowAvx2(const FTComplex *row, double *magnitudes, size_t n) {
    const double *p = reinterpret_cast<const double *>(row);  // re, im pairs; row may be null when n is 0
    size_t x = 0;
    for (; x + 4 <= n; x += 4, p += 8) {
        const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);  // re0 im0 re1 im1 | re2 im2 re3 im3
        // (re0^2 + im0^2, re2^2 + im2^2, re1^2 + im1^2, re3^2 + im3^2), put in order.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b));
        _mm256_storeu_pd(magnitudes + x, _mm256_sqrt_pd(_mm256_permute4x64_pd(sums, 0xD8)));
    }
    MagnitudesRowScalar(row + x, magnitudes + x, n - x);
}

double LargestSquareScalar(const FTComplex *row, size_t n, double largest) {
    for (size_t x = 0; x < n; ++x) largest = std::max(largest, row[x].re * row[x].re + row[x].im * row[x].im);
    return largest;
}

// The largest value does not depend on the order it is sought in; a vector maximum answers
// its second operand where the first is not a number, as the scalar one keeps its first.
PX_TARGET_AVX2 double LargestSquareAvx2(const FTComplex *row, size_t n, double largest) {
    const double *p = reinterpret_cast<const double *>(row);  // re, im pairs; row may be null when n is 0
    __m256d top = _mm256_set1_pd(largest);
    size_t x = 0;
    for (; x + 4 <= n; x += 4, p += 8) {
        const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
        top = _mm256_max_pd(_mm256_hadd_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)), top);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, top);
    for (double v : lanes) largest = std::max(largest, v);
    return LargestSquareScalar(row + x, n - x, largest);
}

}  // namespace

const KernelTable<LargestSquareFn> kLargestSquare = {LargestSquareScalar, nullptr, LargestSquareAvx2, nullptr};
const KernelTable<MagnitudesRowFn> kMagnitudesRow = {MagnitudesRowScalar, nullptr, MagnitudesRowAvx2, nullptr};

}  // namespace pxfreq
