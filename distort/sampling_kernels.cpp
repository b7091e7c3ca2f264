// The list sampler: the plain loop of interior samples is the reference; the AVX2 variant
// takes the three channels of a point in one register of four doubles, with the same
// operations in the same order on each.
#include "distort/sampling_kernels.h"

#include "distort/distort.h"

#include <immintrin.h>

#include <cstring>

namespace {

void BilinearPointsBgr8Scalar(const void *const *rows, const double *x, const double *y, const int32_t *at, size_t n,
                              uint8_t *out)
{
    for (size_t k = 0; k < n; ++k)
        SampleInteriorPixel<uint8_t, 3>(rows, x[k], y[k], out + 3 * static_cast<int64_t>(at[k]));
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256d LoadPixel(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

PX_TARGET_AVX2 void BilinearPointsBgr8Avx2(const void *const *rows, const double *x, const double *y,
                                           const int32_t *at, size_t n, uint8_t *out)
{
    for (size_t k = 0; k < n; ++k) {
        const auto x0 = static_cast<int32_t>(x[k]);
        const auto y0 = static_cast<int32_t>(y[k]);
        const __m256d fx = _mm256_set1_pd(x[k] - x0);
        const __m256d fy = _mm256_set1_pd(y[k] - y0);
        const uint8_t *pa = static_cast<const uint8_t *>(rows[y0]) + 3 * static_cast<int64_t>(x0);
        const uint8_t *pc = static_cast<const uint8_t *>(rows[y0 + 1]) + 3 * static_cast<int64_t>(x0);
        // The sample differences are exact in doubles, so they are formed there.
        const __m256d a = LoadPixel(pa), b = LoadPixel(pa + 3), c = LoadPixel(pc), d = LoadPixel(pc + 3);
        const __m256d dcba = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(d, c), b), a);
        const __m256d v = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(dcba, fx), _mm256_sub_pd(c, a)), fy),
                          _mm256_mul_pd(_mm256_sub_pd(b, a), fx)),
            a);
        const __m128i i32 = _mm256_cvttpd_epi32(v);
        const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(i32, i32), i32)));
        uint8_t *o = out + 3 * static_cast<int64_t>(at[k]);
        o[0] = static_cast<uint8_t>(bytes);
        o[1] = static_cast<uint8_t>(bytes >> 8);
        o[2] = static_cast<uint8_t>(bytes >> 16);
    }
}

} // namespace

const KernelTable<BilinearPointsBgr8Fn> kBilinearPointsBgr8{BilinearPointsBgr8Scalar, nullptr,
                                                            BilinearPointsBgr8Avx2};
