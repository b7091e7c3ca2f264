// The list sampler: the plain loop of interior samples is the reference; the AVX2 variant
// takes four points at a time, a channel of the four in one register of doubles, with the
// same operations in the same order on each.
#include "distort/sampling_kernels.h"

#include "distort/distort.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

void BilinearPointsBgr8Scalar(const void *const *rows, const double *x, const double *y, const int32_t *at, size_t n,
                              uint8_t *out)
{
    for (size_t k = 0; k < n; ++k)
        SampleInteriorPixel<uint8_t, 3>(rows, x[k], y[k], out + 3 * static_cast<int64_t>(at[k]));
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE __m128i LoadPair(const uint8_t *p0, const uint8_t *p1)
{
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p0));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double *>(p1)));
}

// Four points together, each channel in one register of the four points' doubles. The
// eight bytes at a point's top-left neighbour hold it and its right neighbour (six
// bytes); the sample differences are formed exactly in 32-bit lanes and converted.
// Where four points read and their fractions: the first stage, done for a whole list
// before any sample, so that the loads of the second find their addresses ready.
struct FourTaps {
    const uint8_t *pa[4];
    const uint8_t *pc[4];
    __m256d fx;
    __m256d fy;
};

PX_TARGET_AVX2 PX_ALWAYS_INLINE void FindFourTaps(const void *const *rows, const double *x, const double *y,
                                                  FourTaps *taps)
{
    const __m256d X = _mm256_loadu_pd(x), Y = _mm256_loadu_pd(y);
    const __m128i xi = _mm256_cvttpd_epi32(X), yi = _mm256_cvttpd_epi32(Y);
    taps->fx = _mm256_sub_pd(X, _mm256_cvtepi32_pd(xi));
    taps->fy = _mm256_sub_pd(Y, _mm256_cvtepi32_pd(yi));
    alignas(16) int32_t xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(xs), xi);
    _mm_store_si128(reinterpret_cast<__m128i *>(ys), yi);
    for (int j = 0; j < 4; ++j) {
        const int64_t offset = 3 * static_cast<int64_t>(xs[j]);
        taps->pa[j] = static_cast<const uint8_t *>(rows[ys[j]]) + offset;
        taps->pc[j] = static_cast<const uint8_t *>(rows[ys[j] + 1]) + offset;
    }
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE void SampleFourBgr8(const FourTaps &taps, const int32_t *at, uint8_t *out)
{
    const uint8_t *const *pa = taps.pa, *const *pc = taps.pc;
    const __m256d fx = taps.fx, fy = taps.fy;
    // Lane 0 points 0 and 1, lane 1 points 2 and 3.
    const __m256i ab = _mm256_set_m128i(LoadPair(pa[2], pa[3]), LoadPair(pa[0], pa[1]));
    const __m256i cd = _mm256_set_m128i(LoadPair(pc[2], pc[3]), LoadPair(pc[0], pc[1]));
    // A sample v in the low byte of a 64-bit lane under the exponent of 2^52 reads as the
    // double 2^52 + v; differences of such doubles are the sample differences, exactly.
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d offset = _mm256_set1_pd(4503599627370496.0);
    __m128i q[3];
    for (int c = 0; c < 3; ++c) {
        // In each lane the sample of channel c of its two points, one per 64-bit half.
        const char z = -1, l = static_cast<char>(c), r = static_cast<char>(c + 3);
        const __m256i left = _mm256_setr_epi8(l, z, z, z, z, z, z, z, char(l + 8), z, z, z, z, z, z, z, l, z, z, z, z,
                                              z, z, z, char(l + 8), z, z, z, z, z, z, z);
        const __m256i right = _mm256_setr_epi8(r, z, z, z, z, z, z, z, char(r + 8), z, z, z, z, z, z, z, r, z, z, z,
                                               z, z, z, z, char(r + 8), z, z, z, z, z, z, z);
        const __m256d a = _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(ab, left), magic));
        const __m256d b = _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(ab, right), magic));
        const __m256d cc = _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(cd, left), magic));
        const __m256d d = _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(cd, right), magic));
        const __m256d dcba = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(d, cc), b), a);
        const __m256d v = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(dcba, fx),
                                                      _mm256_sub_pd(cc, a)),
                                        fy),
                          _mm256_mul_pd(_mm256_sub_pd(b, a), fx)),
            _mm256_sub_pd(a, offset));
        q[c] = _mm256_cvttpd_epi32(v);
    }
    // Channel-major bytes to pixel order.
    const __m128i bytes = _mm_shuffle_epi8(
        _mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[2])),
        _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
    if (at[1] == at[0] + 1 && at[2] == at[0] + 2 && at[3] == at[0] + 3) {
        uint8_t *o = out + 3 * static_cast<int64_t>(at[0]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), bytes);
        const auto last = static_cast<uint32_t>(_mm_extract_epi32(bytes, 2));
        std::memcpy(o + 8, &last, sizeof last);
        return;
    }
    alignas(16) uint8_t pixels[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(pixels), bytes);
    for (int j = 0; j < 4; ++j)
        std::memcpy(out + 3 * static_cast<int64_t>(at[j]), pixels + 3 * j, 3);
}

PX_TARGET_AVX2 void BilinearPointsBgr8Avx2(const void *const *rows, const double *x, const double *y,
                                           const int32_t *at, size_t n, uint8_t *out)
{
    constexpr size_t kStage = 16;  // groups of four whose taps are found together
    FourTaps taps[kStage];
    size_t k = 0;
    while (k + 4 <= n) {
        const size_t groups = std::min(kStage, (n - k) / 4);
        for (size_t g = 0; g < groups; ++g)
            FindFourTaps(rows, x + k + 4 * g, y + k + 4 * g, &taps[g]);
        for (size_t g = 0; g < groups; ++g)
            SampleFourBgr8(taps[g], at + k + 4 * g, out);
        k += 4 * groups;
    }
    for (; k < n; ++k)
        SampleInteriorPixel<uint8_t, 3>(rows, x[k], y[k], out + 3 * static_cast<int64_t>(at[k]));
}


void WeightedPointsBgr8Scalar(const uint8_t *const *top, const uint8_t *const *bottom, const uint32_t *const *weights,
                              const int32_t *at, size_t n, uint32_t divisor, uint8_t *out)
{
    for (size_t k = 0; k < n; ++k) {
        const uint8_t *a = top[k], *c = bottom[k];
        const uint32_t *w = weights[k];
        uint8_t *o = out + 3 * static_cast<int64_t>(at[k]);
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t v = (a[ch] * w[0] + a[ch + 3] * w[1] + c[ch] * w[2] + c[ch + 3] * w[3]) / divisor;
            o[ch] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i LoadPairSse(const uint8_t *p0, const uint8_t *p1)
{
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p0));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double *>(p1)));
}

// The three channel sums of one point in 32-bit lanes 0 .. 2 (lane 3 is 0): the samples
// paired with their weights in 16-bit lanes (samples up to 255, weights up to 10000).
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i WeightedSumBgr8(const uint8_t *top, const uint8_t *bottom,
                                                         const uint32_t *weights)
{
    const char z = -1;
    const __m128i pixels = LoadPairSse(top, bottom);
    const __m128i upper = _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, z, 3, z, 1, z, 4, z, 2, z, 5, z, z, z, z, z));
    const __m128i lower = _mm_shuffle_epi8(pixels, _mm_setr_epi8(8, z, 11, z, 9, z, 12, z, 10, z, 13, z, z, z, z, z));
    const __m128i w32 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights));
    const __m128i w16 = _mm_packus_epi32(w32, w32);
    return _mm_add_epi32(_mm_madd_epi16(upper, _mm_shuffle_epi32(w16, 0x00)),
                         _mm_madd_epi16(lower, _mm_shuffle_epi32(w16, 0x55)));
}

// floor(v / divisor) of sums v <= 255 x 10000: (v + 1/2) / divisor lies at least
// 1/(2 divisor) from a whole number, and the two float roundings move it by at most
// 2^-23 (v / divisor) <= 0.31 / divisor, so the truncated float quotient is exact.
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i QuotientOfSums(__m128i v, __m128 inverse)
{
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(0.5f)), inverse));
}

PX_TARGET_SSE41 PX_ALWAYS_INLINE void WeightedPointsBgr8Vector(const uint8_t *const *top, const uint8_t *const *bottom,
                                                               const uint32_t *const *weights, const int32_t *at,
                                                               size_t n, uint32_t divisor, uint8_t *out)
{
    const __m128 inverse = _mm_set1_ps(1.0f / static_cast<float>(divisor));
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = QuotientOfSums(WeightedSumBgr8(top[k + j], bottom[k + j], weights[k + j]), inverse);
        // Saturation to bytes is the limit at 255.
        const __m128i bytes =
            _mm_shuffle_epi8(_mm_packus_epi16(_mm_packus_epi32(q[0], q[1]), _mm_packus_epi32(q[2], q[3])), order);
        const int32_t *t = at + k;
        if (t[1] == t[0] + 1 && t[2] == t[0] + 2 && t[3] == t[0] + 3) {
            uint8_t *o = out + 3 * static_cast<int64_t>(t[0]);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), bytes);
            const auto last = static_cast<uint32_t>(_mm_extract_epi32(bytes, 2));
            std::memcpy(o + 8, &last, sizeof last);
        } else {
            alignas(16) uint8_t pixels[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(pixels), bytes);
            for (int j = 0; j < 4; ++j)
                std::memcpy(out + 3 * static_cast<int64_t>(t[j]), pixels + 3 * j, 3);
        }
    }
    for (; k < n; ++k) {
        const __m128i q = _mm_packus_epi16(_mm_packus_epi32(
            QuotientOfSums(WeightedSumBgr8(top[k], bottom[k], weights[k]), inverse), _mm_setzero_si128()),
                                           _mm_setzero_si128());
        const auto bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(q));
        uint8_t *o = out + 3 * static_cast<int64_t>(at[k]);
        o[0] = static_cast<uint8_t>(bytes);
        o[1] = static_cast<uint8_t>(bytes >> 8);
        o[2] = static_cast<uint8_t>(bytes >> 16);
    }
}

PX_TARGET_SSE41 void WeightedPointsBgr8Sse41(const uint8_t *const *top, const uint8_t *const *bottom,
                                             const uint32_t *const *weights, const int32_t *at, size_t n,
                                             uint32_t divisor, uint8_t *out)
{
    WeightedPointsBgr8Vector(top, bottom, weights, at, n, divisor, out);
}

PX_TARGET_AVX2 void WeightedPointsBgr8Avx2(const uint8_t *const *top, const uint8_t *const *bottom,
                                           const uint32_t *const *weights, const int32_t *at, size_t n,
                                           uint32_t divisor, uint8_t *out)
{
    WeightedPointsBgr8Vector(top, bottom, weights, at, n, divisor, out);
}

} // namespace

const KernelTable<BilinearPointsBgr8Fn> kBilinearPointsBgr8{BilinearPointsBgr8Scalar, nullptr,
                                                            BilinearPointsBgr8Avx2};

const KernelTable<WeightedPointsBgr8Fn> kWeightedPointsBgr8{WeightedPointsBgr8Scalar, WeightedPointsBgr8Sse41,
                                                            WeightedPointsBgr8Avx2};
