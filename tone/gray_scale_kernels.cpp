// Weighted grey rows: the plain loop is the definition. The SSE4.1 and AVX2 loops gather
// (blue, green) and (red, 0) word pairs by byte shuffles and weigh them with multiply-add
// into 32-bit sums; the sum (at most 255 x 1000) over 8, in 16 bits, is divided by 125
// with a multiply-high, which equals the division by 1000 rounded down for every sum.
#include "tone/gray_scale_kernels.h"

#include <immintrin.h>

namespace {

PX_ALWAYS_INLINE void WeightedGreyBody(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t *p = row + 3 * i;
        const uint8_t g = static_cast<uint8_t>((p[2] * red + p[1] * green + p[0] * blue) / 1000u);
        p[0] = p[1] = p[2] = g;
    }
}

void WeightedGreyScalar(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    WeightedGreyBody(row, pixels, red, green, blue);
}

// y / 125 = (y x 33555) >> 22 for every y below 32768.
constexpr int16_t kBy125 = static_cast<int16_t>(33555);
constexpr int kBy125Shift = 6;

// Shuffles of one step of 16 pixels (48 bytes). Eight pixels are read as the 16 bytes at
// 0 (pixels 0-3) and the 16 bytes at 8 (pixels 4-7 from byte 4 on); each pixel becomes a
// (blue, green) word pair in one register and a (red, 0) pair in another. The levels of
// the 16 pixels then spread back to three bytes each.
struct WeightedShuffles {
    __m128i pairLow, redLow, pairHigh, redHigh, spread[3];
};
PX_TARGET_SSE41 WeightedShuffles MakeWeightedShuffles() {
    alignas(16) int8_t bytes[7][16];
    for (int i = 0; i < 4; ++i) {
        const int low = 3 * i, high = 4 + 3 * i;
        const int8_t pl[4] = {static_cast<int8_t>(low), -1, static_cast<int8_t>(low + 1), -1};
        const int8_t rl[4] = {static_cast<int8_t>(low + 2), -1, -1, -1};
        const int8_t ph[4] = {static_cast<int8_t>(high), -1, static_cast<int8_t>(high + 1), -1};
        const int8_t rh[4] = {static_cast<int8_t>(high + 2), -1, -1, -1};
        for (int b = 0; b < 4; ++b) {
            bytes[0][4 * i + b] = pl[b];
            bytes[1][4 * i + b] = rl[b];
            bytes[2][4 * i + b] = ph[b];
            bytes[3][4 * i + b] = rh[b];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 16; ++b) bytes[4 + k][b] = static_cast<int8_t>((16 * k + b) / 3);
    auto load = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes[k])); };
    return WeightedShuffles{load(0), load(1), load(2), load(3), {load(4), load(5), load(6)}};
}

// The same shuffles in both halves of a 256-bit register (each half one step of 16).
struct WeightedShuffles256 {
    __m256i pairLow, redLow, pairHigh, redHigh, spread[3];
};
PX_TARGET_AVX2 WeightedShuffles256 Broadcast(const WeightedShuffles &k) {
    return WeightedShuffles256{_mm256_broadcastsi128_si256(k.pairLow),
                               _mm256_broadcastsi128_si256(k.redLow),
                               _mm256_broadcastsi128_si256(k.pairHigh),
                               _mm256_broadcastsi128_si256(k.redHigh),
                               {_mm256_broadcastsi128_si256(k.spread[0]), _mm256_broadcastsi128_si256(k.spread[1]),
                                _mm256_broadcastsi128_si256(k.spread[2])}};
}

// Levels of eight pixels, over 8, as 16-bit words: a holds bytes 0-15 of the pixels,
// b bytes 8-23.
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i EightSums(__m128i a, __m128i b, const WeightedShuffles &k,
                                                    __m128i pairWeights, __m128i redWeight) {
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(a, k.pairLow), pairWeights),
                                      _mm_madd_epi16(_mm_shuffle_epi8(a, k.redLow), redWeight));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(b, k.pairHigh), pairWeights),
                                       _mm_madd_epi16(_mm_shuffle_epi8(b, k.redHigh), redWeight));
    return _mm_packus_epi32(_mm_srli_epi32(low, 3), _mm_srli_epi32(high, 3));
}
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i EightSums(__m256i a, __m256i b, const WeightedShuffles256 &k,
                                                   __m256i pairWeights, __m256i redWeight) {
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(a, k.pairLow), pairWeights),
                                         _mm256_madd_epi16(_mm256_shuffle_epi8(a, k.redLow), redWeight));
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(b, k.pairHigh), pairWeights),
                                          _mm256_madd_epi16(_mm256_shuffle_epi8(b, k.redHigh), redWeight));
    return _mm256_packus_epi32(_mm256_srli_epi32(low, 3), _mm256_srli_epi32(high, 3));
}

PX_TARGET_SSE41 void WeightedGreySse41(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    const WeightedShuffles k = MakeWeightedShuffles();
    const __m128i pairWeights = _mm_set1_epi32(static_cast<int32_t>(blue | (green << 16)));
    const __m128i redWeight = _mm_set1_epi32(static_cast<int32_t>(red));
    const __m128i by125 = _mm_set1_epi16(kBy125);
    size_t i = 0;
    uint8_t *p = row;
    // 16 pixels a step: every load of the step (bytes 0-47) comes before its stores.
    for (; i + 16 <= pixels; i += 16, p += 48) {
        const __m128i first = EightSums(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), k, pairWeights,
                                        redWeight);
        const __m128i second = EightSums(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 24)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)), k, pairWeights,
                                         redWeight);
        const __m128i levels =
            _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(first, by125), kBy125Shift),
                             _mm_srli_epi16(_mm_mulhi_epu16(second, by125), kBy125Shift));
        for (int s = 0; s < 3; ++s)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * s), _mm_shuffle_epi8(levels, k.spread[s]));
    }
    WeightedGreyBody(p, pixels - i, red, green, blue);
}

// Two 16-byte loads into the halves of one register.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Load2(const uint8_t *first, const uint8_t *second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
}

PX_TARGET_AVX2 void WeightedGreyAvx2(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    const WeightedShuffles256 k = Broadcast(MakeWeightedShuffles());
    const __m256i pairWeights = _mm256_set1_epi32(static_cast<int32_t>(blue | (green << 16)));
    const __m256i redWeight = _mm256_set1_epi32(static_cast<int32_t>(red));
    const __m256i by125 = _mm256_set1_epi16(kBy125);
    size_t i = 0;
    uint8_t *p = row;
    // 32 pixels (96 bytes) a step, pixels 0-15 in the low halves and 16-31 in the high.
    for (; i + 32 <= pixels; i += 32, p += 96) {
        const __m256i first = EightSums(Load2(p, p + 48), Load2(p + 8, p + 56), k, pairWeights, redWeight);
        const __m256i second = EightSums(Load2(p + 24, p + 72), Load2(p + 32, p + 80), k, pairWeights, redWeight);
        const __m256i levels =
            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(first, by125), kBy125Shift),
                                _mm256_srli_epi16(_mm256_mulhi_epu16(second, by125), kBy125Shift));
        const __m256i s0 = _mm256_shuffle_epi8(levels, k.spread[0]);
        const __m256i s1 = _mm256_shuffle_epi8(levels, k.spread[1]);
        const __m256i s2 = _mm256_shuffle_epi8(levels, k.spread[2]);
        // Bytes 0-47 are the low halves of s0, s1, s2; bytes 48-95 their high halves.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_permute2x128_si256(s0, s1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_permute2x128_si256(s2, s0, 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), _mm256_permute2x128_si256(s1, s2, 0x31));
    }
    WeightedGreySse41(p, pixels - i, red, green, blue);
}

}  // namespace

const KernelTable<WeightedGreyRow8Fn> kWeightedGreyRow8{WeightedGreyScalar, WeightedGreySse41, WeightedGreyAvx2};
