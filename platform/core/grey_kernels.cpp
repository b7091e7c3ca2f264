// Grey rows from 24- and 32-bit colour: the plain loop is the definition; the SSSE3 and
// AVX2 loops gather byte pairs and sum them with multiply-add, exact in 16 bits.
#include "platform/core/grey_kernels.h"
#include "platform/core/pixel_access.h"

#include <immintrin.h>

namespace pxcore {
namespace {

// Each pixel becomes grey by weighting its bytes, adding 4 and shifting right by 3. GreyRowBody
// does this one pixel at a time and also finishes the rows of the SSE loops, so both must agree
// bit for bit or the end of a row would differ from its start. The AVX2 loops take 32 pixels a
// step and hand what is left to the SSE loops, which take 16: a row of 50 splits into 32, 16 and
// 2. GreyWeights prepares the weights for a colour order, and the two tables offer the three
// variants for each pixel size.
template <int kStep>
PX_ALWAYS_INLINE void GreyRowBody(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) {
    for (size_t i = 0; i < n; ++i, s += kStep) {
        // The 4 rounds to nearest: weights 2, 5, 1 on bytes 200, 100, 50 give 954 and the level
        // 119. Three bytes of 255 give 2044, which shifts to 255, so the cast loses nothing while
        // the weights sum to 8.
        uint32_t sum = 4u + w[0] * s[0] + w[1] * s[1] + w[2] * s[2];
        // kStep is fixed at compile time, so 24-bit rows never read s[3], which at the last pixel
        // would lie past the row.
        if (kStep == 4) sum += w[3] * s[3];
        g[i] = static_cast<uint8_t>(sum >> 3);
    }
}

void Grey24Scalar(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) { GreyRowBody<3>(s, g, n, w); }
void Grey32Scalar(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) { GreyRowBody<4>(s, g, n, w); }

// 24-bit: eight pixels (24 bytes) a step. Pixels 0-4 lie in the 16 bytes at 0, pixels 5-7
// in the 16 bytes at 8. One shuffle pair gathers (byte 0, byte 1) of each pixel, another
// (byte 2, nothing); multiply-add with the weights gives two 16-bit partial sums.
struct Shuffles24 {
    // An entry of -1 makes the shuffle write a zero byte. No output byte is taken from both loads,
    // so a plain OR joins the two results.
    __m128i pairLow, pairHigh, thirdLow, thirdHigh;
};
PX_TARGET_SSE41 Shuffles24 MakeShuffles24() {
    alignas(16) int8_t pl[16], ph[16], tl[16], th[16];
    for (int i = 0; i < 8; ++i) {
        const int at = 3 * i;
        // Pixel 4 ends at byte 14, but pixel 5 spans bytes 15 to 17 and so crosses the end of the
        // first load.
        const bool low = i <= 4;
        pl[2 * i] = low ? static_cast<int8_t>(at) : -1;
        pl[2 * i + 1] = low ? static_cast<int8_t>(at + 1) : -1;
        // Offsets count from the second load, 8 bytes in: pixel 5 starts at byte 15 of the group,
        // which is byte 7 there.
        ph[2 * i] = low ? -1 : static_cast<int8_t>(at - 8);
        ph[2 * i + 1] = low ? -1 : static_cast<int8_t>(at - 7);
        tl[2 * i] = low ? static_cast<int8_t>(at + 2) : -1;
        th[2 * i] = low ? -1 : static_cast<int8_t>(at - 6);
        // The zero partner leaves byte 2 times its weight alone in the 16-bit sum.
        tl[2 * i + 1] = th[2 * i + 1] = -1;
    }
    // These loads fault on unaligned addresses, hence the alignas(16) on the arrays.
    return Shuffles24{_mm_load_si128(reinterpret_cast<const __m128i *>(pl)),
                      _mm_load_si128(reinterpret_cast<const __m128i *>(ph)),
                      _mm_load_si128(reinterpret_cast<const __m128i *>(tl)),
                      _mm_load_si128(reinterpret_cast<const __m128i *>(th))};
}

PX_TARGET_SSE41 void Grey24Sse41(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) {
    const Shuffles24 k = MakeShuffles24();
    // The low byte of each word multiplies the first byte of a pair, so w[0] goes below w[1].
    // Multiply-add reads the weights as signed bytes, so they must stay at or below 127.
    const __m128i pairWeights = _mm_set1_epi16(static_cast<int16_t>(w[0] | (w[1] << 8)));
    const __m128i thirdWeights = _mm_set1_epi16(static_cast<int16_t>(w[2]));
    const __m128i four = _mm_set1_epi16(4);
    size_t i = 0;
    // 16 pixels a step; the loads of the step read bytes up to 48, inside the row.
    for (; i + 16 <= n; i += 16, s += 48) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 24 * half));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 24 * half + 8));
            const __m128i pair = _mm_or_si128(_mm_shuffle_epi8(a, k.pairLow), _mm_shuffle_epi8(b, k.pairHigh));
            const __m128i third = _mm_or_si128(_mm_shuffle_epi8(a, k.thirdLow), _mm_shuffle_epi8(b, k.thirdHigh));
            // With weights summing to 8 this stays within 2044, far below 32767, where
            // multiply-add would saturate.
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(pair, pairWeights),
                                                            _mm_maddubs_epi16(third, thirdWeights)),
                                              four);
            sums[half] = _mm_srli_epi16(sum, 3);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g + i), _mm_packus_epi16(sums[0], sums[1]));
    }
    // The loop advances s but not g, hence g + i beside a plain s. Rows under 16 pixels are done
    // entirely here.
    GreyRowBody<3>(s, g + i, n - i, w);
}

// Two 16-byte loads into the halves of one register.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i load2(const uint8_t *first, const uint8_t *second) {
    // The cast leaves the upper half undefined; the insert then fills it.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
}

PX_TARGET_AVX2 void Grey24Avx2(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) {
    const Shuffles24 k = MakeShuffles24();
    // AVX2 shuffles work within each 128-bit lane, so both lanes need the same masks and a group
    // of eight pixels of their own.
    const __m256i pairLow = _mm256_broadcastsi128_si256(k.pairLow);
    const __m256i pairHigh = _mm256_broadcastsi128_si256(k.pairHigh);
    const __m256i thirdLow = _mm256_broadcastsi128_si256(k.thirdLow);
    const __m256i thirdHigh = _mm256_broadcastsi128_si256(k.thirdHigh);
    const __m256i pairWeights = _mm256_set1_epi16(static_cast<int16_t>(w[0] | (w[1] << 8)));
    const __m256i thirdWeights = _mm256_set1_epi16(static_cast<int16_t>(w[2]));
    const __m256i four = _mm256_set1_epi16(4);
    size_t i = 0;
    // 32 pixels (96 bytes) a step: each 256-bit half-step holds two groups of eight.
    for (; i + 32 <= n; i += 32, s += 96) {
        __m256i sums[2];
        for (int half = 0; half < 2; ++half) {
            const uint8_t *p = s + 48 * half;
            const __m256i a = load2(p, p + 24);
            // The second load of each group again starts 8 bytes in. In the last half-step it ends
            // at byte 96, exactly the end of the step.
            const __m256i b = load2(p + 8, p + 32);
            const __m256i pair = _mm256_or_si256(_mm256_shuffle_epi8(a, pairLow), _mm256_shuffle_epi8(b, pairHigh));
            const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(a, thirdLow), _mm256_shuffle_epi8(b, thirdHigh));
            const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pair, pairWeights),
                                                                  _mm256_maddubs_epi16(third, thirdWeights)),
                                                 four);
            sums[half] = _mm256_srli_epi16(sum, 3);  // pixels 0-7 | 8-15 of the half-step
        }
        // Lanes: [0-7, 16-23 | 8-15, 24-31] -> pixel order.
        const __m256i packed = _mm256_packus_epi16(sums[0], sums[1]);
        // 0xD8 picks quadwords 0, 2, 1, 3, which swaps the middle two.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(g + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    Grey24Sse41(s, g + i, n - i, w);
}

PX_TARGET_SSE41 void Grey32Sse41(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) {
    // Four-byte pixels already line up with the weights, so no shuffle is needed. The unsigned
    // cast keeps w[3] from being shifted into the sign bit of an int.
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(w[0] | (w[1] << 8) | (w[2] << 16) |
                                                                (static_cast<uint32_t>(w[3]) << 24)));
    const __m128i four = _mm_set1_epi16(4);
    size_t i = 0;
    for (; i + 16 <= n; i += 16, s += 64) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32 * half));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32 * half + 16));
            // Multiply-add leaves two partial sums a pixel; the horizontal add joins them, with
            // the four pixels of a before the four of b.
            const __m128i sum = _mm_hadd_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights));
            sums[half] = _mm_srli_epi16(_mm_add_epi16(sum, four), 3);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g + i), _mm_packus_epi16(sums[0], sums[1]));
    }
    GreyRowBody<4>(s, g + i, n - i, w);
}

PX_TARGET_AVX2 void Grey32Avx2(const uint8_t *s, uint8_t *g, size_t n, const uint8_t *w) {
    const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(w[0] | (w[1] << 8) | (w[2] << 16) |
                                                                   (static_cast<uint32_t>(w[3]) << 24)));
    const __m256i four = _mm256_set1_epi16(4);
    size_t i = 0;
    for (; i + 32 <= n; i += 32, s += 128) {
        __m256i sums[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 64 * half));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 64 * half + 32));
            // Lanes: [a 0-3, b 8-11 | a 4-7, b 12-15] of the half-step's 16 pixels.
            const __m256i sum = _mm256_hadd_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
            sums[half] = _mm256_srli_epi16(_mm256_add_epi16(sum, four), 3);
        }
        // Words: [0-3 8-11 | 4-7 12-15] and [16-19 24-27 | 20-23 28-31]; packing puts
        // bytes [0-3 8-11 16-19 24-27 | 4-7 12-15 20-23 28-31]; a dword permutation fixes it.
        const __m256i packed = _mm256_packus_epi16(sums[0], sums[1]);
        // Dword 4 holds levels 4-7, so it moves to second place, and the others interleave
        // likewise.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(g + i), _mm256_permutevar8x32_epi32(packed, order));
    }
    Grey32Sse41(s, g + i, n - i, w);
}

}  // namespace

const KernelTable<GreyRowFn> kGreyFromColour24{Grey24Scalar, Grey24Sse41, Grey24Avx2};
const KernelTable<GreyRowFn> kGreyFromColour32{Grey32Scalar, Grey32Sse41, Grey32Avx2};

void GreyWeights(int32_t colorOrder, bool four, uint8_t weights[4]) {
    const ChannelPositions at = ChannelPositionsOf(colorOrder, four);
    // Clearing first gives the unused byte weight 0, whatever it holds: positions 1, 2, 3 for red,
    // green, blue yield 0, 2, 5, 1. For three samples, weights[3] stays 0.
    weights[0] = weights[1] = weights[2] = weights[3] = 0;
    weights[at.red] = 2;
    weights[at.green] = 5;
    weights[at.blue] = 1;
}

}  // namespace pxcore
