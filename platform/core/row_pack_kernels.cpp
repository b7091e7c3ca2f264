// 32-bit to 24-bit colour rows: the byte loop is the definition; the SSSE3 and AVX2 loops
// pick the same bytes with one shuffle per register.
#include "platform/core/row_pack_kernels.h"

#include <immintrin.h>

#include <cstring>

namespace pxcore {
namespace {

PX_ALWAYS_INLINE void PackBody(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) {
    for (size_t i = 0; i < n; ++i, s += 4, t += 3) {
        const uint8_t a = s[at[0]], b = s[at[1]], c = s[at[2]];
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
}

void PackScalar(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) { PackBody(s, t, n, at); }

// Four pixels of 16 bytes to their 12 bytes at the front, the last four bytes zero.
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i PackShuffle(const uint8_t *at) {
    alignas(16) int8_t m[16];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) m[3 * i + k] = static_cast<int8_t>(4 * i + at[k]);
    for (int j = 12; j < 16; ++j) m[j] = -1;
    return _mm_load_si128(reinterpret_cast<const __m128i *>(m));
}

PX_TARGET_SSE41 void PackSse41(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) {
    const __m128i shuffle = PackShuffle(at);
    size_t i = 0;
    // Four pixels a step, stored as 8 + 4 bytes so that nothing past the 12 is written.
    for (; i + 4 <= n; i += 4, s += 16, t += 12) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(t), v);
        const int32_t last = _mm_extract_epi32(v, 2);
        std::memcpy(t + 8, &last, 4);
    }
    PackBody(s, t, n - i, at);
}

PX_TARGET_AVX2 void PackAvx2(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) {
    const __m256i shuffle = _mm256_broadcastsi128_si256(PackShuffle(at));
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t i = 0;
    // Eight pixels a step: 24 bytes, stored as 16 + 8.
    for (; i + 8 <= n; i += 8, s += 32, t += 24) {
        __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)), shuffle);
        v = _mm256_permutevar8x32_epi32(v, gather);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(t + 16), _mm256_extracti128_si256(v, 1));
    }
    PackSse41(s, t, n - i, at);
}

PX_ALWAYS_INLINE void UnpackBody(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) {
    for (size_t i = n; i-- > 0;) {
        const uint8_t a = s[3 * i], b = s[3 * i + 1], c = s[3 * i + 2];
        uint8_t *p = t + 4 * i;
        p[0] = p[1] = p[2] = p[3] = 0;
        p[at[0]] = a;
        p[at[1]] = b;
        p[at[2]] = c;
    }
}

void UnpackScalar(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) { UnpackBody(s, t, n, at); }

// 24 bytes of eight pixels, loaded as 16 + 8 so that nothing past them is read, spread
// over the two lanes (pixels 0-3 in the low lane, 4-7 in the high one).
PX_TARGET_AVX2 void UnpackAvx2(const uint8_t *s, uint8_t *t, size_t n, const uint8_t *at) {
    alignas(16) int8_t m[16];
    for (int j = 0; j < 16; ++j) m[j] = -1;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) m[4 * i + at[k]] = static_cast<int8_t>(3 * i + k);
    const __m256i shuffle = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(m)));
    // Bytes 0-11 to the low lane, bytes 12-23 to the front of the high lane.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    size_t i = n;
    while (i >= 8) {
        i -= 8;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 3 * i));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + 3 * i + 16));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        v = _mm256_permutevar8x32_epi32(v, spread);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(t + 4 * i), _mm256_shuffle_epi8(v, shuffle));
    }
    UnpackBody(s, t, i, at);
}

}  // namespace

const KernelTable<UnpackRow24To32Fn> kUnpackRow24To32{UnpackScalar, nullptr, UnpackAvx2};

const KernelTable<PackRow32To24Fn> kPackRow32To24{PackScalar, PackSse41, PackAvx2};

}  // namespace pxcore
