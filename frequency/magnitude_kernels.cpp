// Squared magnitudes of a row of coefficients: their largest, and their display levels; and
// the samples of an inverse's real parts.
// Each sum of squares is the same two products added once, so every path gives the bytes
// of the plain expression.
#include "frequency/fft_kernels.h"
#include "frequency/frequency.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace pxfreq {
namespace {

PX_ALWAYS_INLINE uint64_t BitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The level by its definition: the expression every sample's level must equal.
uint32_t DefinedLevel(uint64_t bits, bool logarithm, double scale) {
    double s;
    std::memcpy(&s, &bits, sizeof s);
    const double magnitude = std::sqrt(s);
    return ClampToSample((logarithm ? std::log(magnitude) : magnitude) * scale);
}

void MagnitudeLevelsRowScalar(const FTComplex *row, size_t n, const MagnitudeLevels &levels, uint8_t *out) {
    for (size_t x = 0; x < n; ++x) out[x] = levels.LevelOfBits(BitsOf(row[x].re * row[x].re + row[x].im * row[x].im));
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

void InverseSamplesRowScalar(const FTComplex *row, size_t n, bool scaled, double minimum, double factor,
                             uint8_t *out) {
    if (scaled)
        for (size_t x = 0; x < n; ++x) out[x] = ClampToSample((row[x].re - minimum) * factor);
    else
        for (size_t x = 0; x < n; ++x) out[x] = ClampToSample(row[x].re);
}

// ClampToSample of four values: not above 0 (or not a number) 0, else the smaller of the
// value and 255, truncated.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m128i ClampToSamples(__m256d v) {
    const __m256d positive = _mm256_and_pd(v, _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ));
    return _mm256_cvttpd_epi32(_mm256_min_pd(positive, _mm256_set1_pd(255.0)));
}

PX_TARGET_AVX2 void InverseSamplesRowAvx2(const FTComplex *row, size_t n, bool scaled, double minimum, double factor,
                                          uint8_t *out) {
    const double *p = reinterpret_cast<const double *>(row);  // re, im pairs; row may be null when n is 0
    const __m256d low = _mm256_set1_pd(minimum), times = _mm256_set1_pd(factor);
    const __m128i bytes = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t x = 0;
    for (; x + 4 <= n; x += 4, p += 8) {
        // re0 im0 re1 im1 | re2 im2 re3 im3: the real parts, put in order.
        const __m256d reals = _mm256_permute4x64_pd(_mm256_unpacklo_pd(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)), 0xD8);
        const __m256d v = scaled ? _mm256_mul_pd(_mm256_sub_pd(reals, low), times) : reals;
        const int32_t four = _mm_cvtsi128_si32(_mm_shuffle_epi8(ClampToSamples(v), bytes));
        std::memcpy(out + x, &four, sizeof four);
    }
    InverseSamplesRowScalar(row + x, n - x, scaled, minimum, factor, out + x);
}

const KernelTable<InverseSamplesRowFn> kInverseSamplesRow = {InverseSamplesRowScalar, nullptr, InverseSamplesRowAvx2,
                                                             nullptr};
const KernelTable<LargestSquareFn> kLargestSquare = {LargestSquareScalar, nullptr, LargestSquareAvx2, nullptr};
const KernelTable<MagnitudeLevelsRowFn> kMagnitudeLevelsRow = {MagnitudeLevelsRowScalar, nullptr, nullptr, nullptr};

void MagnitudeLevels::Build(bool logarithm, double scale) {
    const auto level = [&](uint64_t bits) { return DefinedLevel(bits, logarithm, scale); };
    threshold[0] = 0;
    for (uint32_t k = 1; k < 256; ++k) {
        // Near where the expression's inverse puts the start of level k; the exact start is
        // bracketed from there, with level(0) = 0 below and level(infinity) = 255 above.
        const double root = static_cast<double>(k) / scale;
        const double guess = logarithm ? std::exp(root + root) : root * root;
        const uint64_t from = !(guess < HUGE_VAL) ? kInfinityBits : std::max<uint64_t>(BitsOf(guess), 1);
        uint64_t below = 0, above = kInfinityBits;
        if (level(from) >= k) {
            above = from;
            for (uint64_t step = 1; step < from; step *= 2) {
                if (level(from - step) < k) {
                    below = from - step;
                    break;
                }
                above = from - step;
            }
        } else {
            below = from;
            for (uint64_t step = 1; step < kInfinityBits - from; step *= 2) {
                if (level(from + step) >= k) {
                    above = from + step;
                    break;
                }
                below = from + step;
            }
        }
        while (above - below > 1) {
            const uint64_t middle = below + (above - below) / 2;
            (level(middle) >= k ? above : below) = middle;
        }
        threshold[k] = std::max(above, threshold[k - 1]);
    }
    base = threshold[1];
    top = threshold[255];
    shift = 0;
    while (((top - base) >> shift) >= kBuckets) ++shift;
    threshold[256] = ~uint64_t{0};
    uint32_t at = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
        const uint64_t first = base + (uint64_t{i} << shift);
        while (at < 255 && threshold[at + 1] <= first) ++at;
        start[i] = static_cast<uint8_t>(at);
    }
}

}  // namespace pxfreq
