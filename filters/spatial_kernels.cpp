// Spatial filter row kernels: each plain loop is the reference; the target variants
// compile the same body for wider registers.
#include "filters/spatial_kernels.h"
#include "filters/blur_kernels.h"

#include <algorithm>
#include <cstdlib>

#include <immintrin.h>

namespace {

// value = sum / divisor (truncating; 1 means none) + bias, limited to 0..maxValue.
template <typename T>
PX_ALWAYS_INLINE void NormalizeSamples(const int32_t *__restrict sums, T *__restrict out, size_t count, int32_t divisor, int64_t bias,
                      int64_t maxValue) {
    // Four ways by divisor, each giving what truncating division, bias and limit in 64 bits would
    // give. This one stays in 32 bits: 2^30 plus a bias of at most 2^20 does not overflow, and
    // 2^30 - 2^20 is still far above 65535, so a limited sum ends at the same bound.
    if (divisor == 1 && bias >= -(1 << 20) && bias <= (1 << 20)) {
        // Limiting the sums to +-2^30 first keeps the addition in 32 bits without
        // changing any clamped result.
        const int32_t b = static_cast<int32_t>(bias);
        const int32_t top = static_cast<int32_t>(maxValue);
        auto one = [&](size_t i) {
            const int32_t s = std::clamp(sums[i], -(1 << 30), 1 << 30);
            out[i] = static_cast<T>(std::clamp(s + b, 0, top));
        };
        PX_IVDEP
        for (size_t i = 0; i < count; ++i)
            one(i);
    } else if (divisor == 1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(sums[i] + bias, 0, maxValue));
    } else if (divisor == -1) {
        // Widened before the minus sign, as -2147483648 has no positive counterpart in 32 bits.
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(-int64_t{sums[i]} + bias, 0, maxValue));
    } else {
        // Truncating division as magnitudes through one multiplication, the sign put back
        // after: the same quotients, in vectors.
        const uint32_t magnitude = divisor < 0 ? 0u - static_cast<uint32_t>(divisor) : static_cast<uint32_t>(divisor);
        // The magnitude is taken by unsigned subtraction from 0, so a divisor of -2147483648
        // becomes 2147483648 without signed overflow. The divider is built once for the whole run
        // of samples, and its fields are copied to locals for the loop.
        const VectorDivider32 divide(magnitude);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
        const bool negativeDivisor = divisor < 0;
PX_IVDEP
        for (size_t i = 0; i < count; ++i) {
            const int32_t v = sums[i];
            const uint32_t n = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            // t is the high half of the 64-bit product and so is at most n. The next line adds at
            // most n - t to it, so the 32-bit sum stays at or below n and cannot wrap, whatever n
            // is.
            const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * n) >> 32);
            const int64_t q = (t + ((n - t) >> s1)) >> s2;
            // The quotient is negative when exactly one of sum and divisor is. For -7 / 2 the
            // magnitudes give 7 / 2 = 3, then the sign gives -3, as C++ division truncates; an
            // arithmetic shift would give -4.
            const int64_t signedQ = (v < 0) != negativeDivisor ? -q : q;
            // The bias comes after the division: a sum of 300 with divisor 3 and bias 10 gives
            // 110, not 103.
            out[i] = static_cast<T>(std::clamp<int64_t>(signedQ + bias, 0, maxValue));
        }
    }
}

template <typename T>
constexpr int64_t SampleMax() {
    return sizeof(T) == 2 ? 65535 : 255;
}

template <typename T>
int64_t ScaledBias(int32_t bias) {
    // 255 x 257 = 65535, so a bias means the same share of the range at both depths. The product
    // is 64-bit because a large bias times 257 does not fit 32 bits.
    return sizeof(T) == 2 ? int64_t{bias} * 257 : int64_t{bias};
}

// `count` samples of an output row of the 3 x 3 path. The three rows are padded (pixel
// x + 1 holds image column x); sums wrap in 32 bits, as the weights are not bounded.
template <typename T>
PX_ALWAYS_INLINE void Convolve3x3Samples(size_t count, const SpatialFilterKernel *kernel, T *out,
                    const T *__restrict above, const T *__restrict current,
                    const T *__restrict below, uint32_t channels, uint32_t twiceChannels,
                    int32_t *__restrict sums) {
    const int32_t *m = kernel->matrix;
    // Unsigned weights make overflow wrap, where signed arithmetic would be undefined. A weight of
    // -1 is held as 4294967295; times 5 it wraps to the bits of -5, and the cast back to int32_t
    // below restores the sign.
    const uint32_t w0 = static_cast<uint32_t>(m[0]), w1 = static_cast<uint32_t>(m[1]),
                   w2 = static_cast<uint32_t>(m[2]), w3 = static_cast<uint32_t>(m[3]),
                   w4 = static_cast<uint32_t>(m[4]), w5 = static_cast<uint32_t>(m[5]),
                   w6 = static_cast<uint32_t>(m[6]), w7 = static_cast<uint32_t>(m[7]),
                   w8 = static_cast<uint32_t>(m[8]);
    const size_t c1 = channels, c2 = twiceChannels;
    auto cell = [&](size_t i) {
        // Because of the one-pixel padding, index i is the left neighbour of output sample i, i +
        // c1 the sample itself and i + c2 the right neighbour. With three channels, output sample
        // 4 combines indices 4, 7 and 10 of each row, the same channel in three adjacent pixels.
        const uint32_t s = w0 * above[i] + w1 * above[i + c1] + w2 * above[i + c2] +
                           w3 * current[i] + w4 * current[i + c1] + w5 * current[i + c2] +
                           w6 * below[i] + w7 * below[i + c1] + w8 * below[i + c2];
        sums[i] = static_cast<int32_t>(s);
    };
    PX_IVDEP
    for (size_t i = 0; i < count; ++i)
        cell(i);
    NormalizeSamples(sums, out, count, kernel->divisor, ScaledBias<T>(kernel->bias),
                     SampleMax<T>());
}

template <typename T>
PX_ALWAYS_INLINE void Convolve3x3Row(uint32_t width, const SpatialFilterKernel *kernel, T *out, const T *above,
                                     const T *current, const T *below, uint32_t channels, uint32_t twiceChannels,
                                     int32_t *sums) {
    Convolve3x3Samples(static_cast<size_t>(width) * channels, kernel, out, above, current, below, channels,
                       twiceChannels, sums);
}

// The taps of a 3 x 3 kernel that are not 0: where each reads and its weight.
struct Taps3x3 {
    // Only the first count entries of both arrays are set; the rest stay uninitialised. The
    // pointers lead into the caller's rows, so a list serves for one output row.
    const uint8_t *source[9];
    int32_t weight[9];
    uint32_t count = 0;
    Taps3x3(const SpatialFilterKernel *kernel, const uint8_t *above, const uint8_t *current, const uint8_t *below,
            uint32_t channels) {
        const uint8_t *rows[3] = {above, current, below};
        for (int i = 0; i < 9; ++i)
            if (kernel->matrix[i] != 0) {
                // Weight 5, for example, has i / 3 = 1 and i % 3 = 2: the current row, two pixels
                // in, which is the right neighbour. The channel offset is built in, so one sample
                // index fits all taps alike.
                source[count] = rows[i / 3] + static_cast<size_t>(i % 3) * channels;
                weight[count++] = kernel->matrix[i];
            }
    }
};

// The definition of a tap-list row: 32-bit sums (wrapping) in blocks, then the division,
// bias and limit.
PX_ALWAYS_INLINE void TapListBody(const uint8_t *const *sources, const int32_t *weights, uint32_t taps, size_t first,
                                  size_t count, int32_t divisor, int32_t bias, uint8_t *out) {
    // Working in blocks keeps the sums in a fixed array of 1024 bytes on the stack, so a tap list
    // needs no buffer from the caller.
    constexpr size_t kBlock = 256;
    alignas(64) int32_t sums[kBlock];
    // Starts at first, so a vector variant can hand over the samples it left; when first equals
    // count the loop does nothing.
    for (size_t begin = first; begin < count; begin += kBlock) {
        const size_t length = std::min(kBlock, count - begin);
        for (size_t i = 0; i < length; ++i) sums[i] = 0;
        for (uint32_t t = 0; t < taps; ++t) {
            const uint32_t w = static_cast<uint32_t>(weights[t]);
            const uint8_t *__restrict from = sources[t] + begin;
PX_IVDEP
            for (size_t i = 0; i < length; ++i)
                sums[i] = static_cast<int32_t>(static_cast<uint32_t>(sums[i]) + w * from[i]);
        }
        NormalizeSamples(sums, out + begin, length, divisor, bias, 255);
    }
}

// 16 (8) samples a step in 16-bit lanes, then the truncating division as magnitudes by
// the 16-bit reciprocal with the sign put back, the bias, and the limit by packing. Only
// for taps that TapSumsFitSixteenBits accepts. Answers the samples done. One body for
// both widths: P is the intrinsics' prefix, WIDEN loads STEP samples into 16-bit lanes
// and STORE packs them back; each width also gets its 3 x 3 row over the tap list.
#define PX_TAP_LIST_LANES(SUFFIX, TARGET, P, ZERO, STEP, WIDEN, STORE)                                            \
    TARGET PX_ALWAYS_INLINE size_t TapList##SUFFIX(const uint8_t *const *sources, const int32_t *weights,          \
                                                   uint32_t taps, size_t count, int32_t divisor, int32_t bias,       \
                                                   uint8_t *out) {                                                   \
        const VectorDivider16 divide(static_cast<uint32_t>(divisor < 0 ? -static_cast<int64_t>(divisor) : divisor)); \
        const bool divides = divisor != 1 && divisor != -1, negate = divisor < 0;                                    \
        const auto m = P##_set1_epi16(static_cast<int16_t>(divide.multiplier));                                      \
        const __m128i s1 = _mm_cvtsi32_si128(divide.shift1), s2 = _mm_cvtsi32_si128(divide.shift2);                \
        const auto b = P##_set1_epi16(static_cast<int16_t>(bias));                                                   \
        size_t i = 0;                                                                                               \
        for (; i + STEP <= count; i += STEP) {                                                                      \
            auto sum = ZERO();                                                                                      \
            for (uint32_t t = 0; t < taps; ++t)                                                                     \
                sum = P##_add_epi16(sum, P##_mullo_epi16(WIDEN(sources[t] + i),                                     \
                                                         P##_set1_epi16(static_cast<int16_t>(weights[t]))));        \
            if (divides) {                                                                                          \
                const auto a = P##_abs_epi16(sum);                                                                  \
                const auto h = P##_mulhi_epu16(a, m);                                                               \
                sum = P##_sign_epi16(P##_srl_epi16(P##_add_epi16(h, P##_srl_epi16(P##_sub_epi16(a, h), s1)), s2),   \
                                     sum);                                                                          \
            }                                                                                                       \
            if (negate) sum = P##_sub_epi16(ZERO(), sum);                                                           \
            sum = P##_add_epi16(sum, b);                                                                            \
            STORE(out + i, sum);                                                                                    \
        }                                                                                                           \
        return i;                                                                                                   \
    }                                                                                                               \
    TARGET void Convolve3x3Row8##SUFFIX(uint32_t width, const SpatialFilterKernel *kernel, uint8_t *out,            \
                                        const uint8_t *above, const uint8_t *current, const uint8_t *below,         \
                                        uint32_t channels, uint32_t twiceChannels, int32_t *sums) {                 \
        const Taps3x3 taps(kernel, above, current, below, channels);                                                \
        const size_t count = static_cast<size_t>(width) * channels;                                                 \
        size_t i = 0;                                                                                               \
        if (TapSumsFitSixteenBits(taps.weight, taps.count, kernel->divisor, kernel->bias))                          \
            i = TapList##SUFFIX(taps.source, taps.weight, taps.count, count, kernel->divisor, kernel->bias, out);   \
        Convolve3x3Samples(count - i, kernel, out + i, above + i, current + i, below + i, channels, twiceChannels,   \
                           sums + i);                                                                               \
    }

PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i Widen8Sse41(const uint8_t *p) {
    // Reads exactly 8 bytes, so a step with i + 8 <= count stays within the row; a full 16-byte
    // load could run past its end.
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
PX_TARGET_SSE41 PX_ALWAYS_INLINE void StorePackedSse41(uint8_t *out, __m128i v) {
    // The pack saturates, which is the limit to 0..255: a lane of -5 becomes 0 and one of 300
    // becomes 255. The upper half repeats the lower and is not stored.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
}
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Widen8Avx2(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
PX_TARGET_AVX2 PX_ALWAYS_INLINE void StorePackedAvx2(uint8_t *out, __m256i v) {
    // The two halves are packed as 128-bit registers, since the 256-bit pack works within each
    // half and would leave the samples out of order.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Each use makes a lane loop and a 3 x 3 row function around it. The row function tests its taps;
// if they pass, the lanes do the whole steps and Convolve3x3Samples finishes the row with all
// pointers moved on by i. If they fail, i stays 0 and the whole row is done in 32 bits. Of 30
// samples the SSE4.1 form does 24 in lanes and the AVX2 form 16.
PX_TAP_LIST_LANES(Sse41, PX_TARGET_SSE41, _mm, _mm_setzero_si128, 8, Widen8Sse41, StorePackedSse41)
PX_TAP_LIST_LANES(Avx2, PX_TARGET_AVX2, _mm256, _mm256_setzero_si256, 16, Widen8Avx2, StorePackedAvx2)
#undef PX_TAP_LIST_LANES

void TapList8Scalar(const uint8_t *const *sources, const int32_t *weights, uint32_t taps, size_t count,
                    int32_t divisor, int32_t bias, uint8_t *out) {
    TapListBody(sources, weights, taps, 0, count, divisor, bias, out);
}

PX_TARGET_SSE41 void TapList8Sse41(const uint8_t *const *sources, const int32_t *weights, uint32_t taps,
                                   size_t count, int32_t divisor, int32_t bias, uint8_t *out) {
    // The lanes stop at the last whole step of 8, so up to 7 samples are left for the 32-bit body,
    // which starts at i. The taps must already have passed TapSumsFitSixteenBits: nothing here
    // tests them again.
    const size_t i = TapListSse41(sources, weights, taps, count, divisor, bias, out);
    TapListBody(sources, weights, taps, i, count, divisor, bias, out);
}

PX_TARGET_AVX2 void TapList8Avx2(const uint8_t *const *sources, const int32_t *weights, uint32_t taps, size_t count,
                                 int32_t divisor, int32_t bias, uint8_t *out) {
    const size_t i = TapListAvx2(sources, weights, taps, count, divisor, bias, out);
    TapListBody(sources, weights, taps, i, count, divisor, bias, out);
}

PX_ALWAYS_INLINE void Convolve3x3Row8Body(uint32_t width, const SpatialFilterKernel *kernel, uint8_t *out,
                     const uint8_t *above, const uint8_t *current, const uint8_t *below,
                     uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    Convolve3x3Row(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

PX_ALWAYS_INLINE void Convolve3x3Row16Body(uint32_t width, const SpatialFilterKernel *kernel, uint16_t *out,
                      const uint16_t *above, const uint16_t *current, const uint16_t *below,
                      uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    Convolve3x3Row(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

// Adds one kernel row into the sums. The input row is padded so that sample i + k x
// channels is column x - h + k of the sample i (x = i / channels), edges repeated.
template <typename T>
PX_ALWAYS_INLINE void ConvolveRows(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *__restrict sums,
                  const T *padded, uint32_t channels) {
    const size_t count = static_cast<size_t>(width) * channels;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t w = static_cast<uint32_t>(matrixRow[k]);
        if (w == 0)
            continue;
        // Weight k reads k pixels further right. With n = 5 and h = 2, k = 2 starts at the pixel
        // itself and k = 0 two pixels to its left.
        const T *__restrict src = padded + static_cast<size_t>(k) * channels;
        PX_IVDEP
        for (size_t i = 0; i < count; ++i)
            sums[i] = static_cast<int32_t>(static_cast<uint32_t>(sums[i]) + w * src[i]);
    }
}

PX_ALWAYS_INLINE void ConvolveRows8Body(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                   const uint8_t *padded, uint32_t channels) {
    ConvolveRows(width, matrixRow, n, sums, padded, channels);
}

PX_ALWAYS_INLINE void ConvolveRows16Body(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                    const uint16_t *padded, uint32_t channels) {
    ConvolveRows(width, matrixRow, n, sums, padded, channels);
}

PX_ALWAYS_INLINE void NormalizeSums8Body(uint32_t width, const int32_t *sums, uint8_t *out, int32_t divisor,
                    int32_t bias, uint32_t channels) {
    NormalizeSamples(sums, out, static_cast<size_t>(width) * channels, divisor,
                     ScaledBias<uint8_t>(bias), 255);
}

PX_ALWAYS_INLINE void NormalizeSums16Body(uint32_t width, const int32_t *sums, uint16_t *out, int32_t divisor,
                     int32_t bias, uint32_t channels) {
    // A bias of 10 is applied here as 2570. The divisor is not scaled, since the sums already
    // carry the 16-bit range.
    NormalizeSamples(sums, out, static_cast<size_t>(width) * channels, divisor,
                     ScaledBias<uint16_t>(bias), 65535);
}

// NAME##Body has to be defined before the macro is used; the four wrappers differ only in name and
// target. As the body is inlined into each, the compiler can vectorise the one loop with that
// target's registers. A new kernel needs a body, a use of this macro and a table under the same
// name.
#define PX_SPATIAL_KERNELS(NAME, SIGNATURE, ARGS)                          \
    void NAME##Scalar SIGNATURE { NAME##Body ARGS; }                       \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { NAME##Body ARGS; }        \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { NAME##Body ARGS; }          \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { NAME##Body ARGS; }

// Written by hand: PX_TAP_LIST_LANES already defines the SSE4.1 and AVX2 functions of this name,
// and PX_SPATIAL_KERNELS would define them again.
void Convolve3x3Row8Scalar(uint32_t w, const SpatialFilterKernel *k, uint8_t *o, const uint8_t *a, const uint8_t *c,
                           const uint8_t *b, uint32_t ch, uint32_t ch2, int32_t *s) {
    Convolve3x3Row8Body(w, k, o, a, c, b, ch, ch2, s);
}
PX_SPATIAL_KERNELS(Convolve3x3Row16,
                   (uint32_t w, const SpatialFilterKernel *k, uint16_t *o, const uint16_t *a, const uint16_t *c,
                    const uint16_t *b, uint32_t ch, uint32_t ch2, int32_t *s),
                   (w, k, o, a, c, b, ch, ch2, s))
PX_SPATIAL_KERNELS(ConvolveRows8,
                   (uint32_t w, const int32_t *m, uint32_t n, int32_t *s, const uint8_t *p, uint32_t ch),
                   (w, m, n, s, p, ch))
PX_SPATIAL_KERNELS(ConvolveRows16,
                   (uint32_t w, const int32_t *m, uint32_t n, int32_t *s, const uint16_t *p, uint32_t ch),
                   (w, m, n, s, p, ch))
PX_SPATIAL_KERNELS(NormalizeSums8,
                   (uint32_t w, const int32_t *s, uint8_t *o, int32_t d, int32_t b, uint32_t ch),
                   (w, s, o, d, b, ch))
PX_SPATIAL_KERNELS(NormalizeSums16,
                   (uint32_t w, const int32_t *s, uint16_t *o, int32_t d, int32_t b, uint32_t ch),
                   (w, s, o, d, b, ch))
// out[i] = original[i] below the level, else filtered[i].
template <typename T>
PX_ALWAYS_INLINE void KeepBelowLevelBody(const T *__restrict original, const T *__restrict filtered, T *__restrict out,
                                         size_t n, uint32_t level) {
    // For 8-bit samples the cast turns a level of 300 into 44, so below counts only while the
    // level fits the type. Beyond that, all takes over and the whole row keeps its originals.
    // Level 0 lets every filtered sample through; level 255 on 8-bit samples keeps every original
    // except 255 itself.
    const T below = static_cast<T>(level > 0xFFFF ? 0xFFFF : level);
    const bool all = level > (sizeof(T) == 2 ? 65535u : 255u);
PX_IVDEP
    for (size_t i = 0; i < n; ++i) out[i] = all || original[i] < below ? original[i] : filtered[i];
}
PX_ALWAYS_INLINE void KeepBelowLevel8Body(const uint8_t *a, const uint8_t *f, uint8_t *o, size_t n, uint32_t l) {
    KeepBelowLevelBody(a, f, o, n, l);
}
PX_ALWAYS_INLINE void KeepBelowLevel16Body(const uint16_t *a, const uint16_t *f, uint16_t *o, size_t n, uint32_t l) {
    KeepBelowLevelBody(a, f, o, n, l);
}
PX_SPATIAL_KERNELS(KeepBelowLevel8, (const uint8_t *a, const uint8_t *f, uint8_t *o, size_t n, uint32_t l),
                   (a, f, o, n, l))
PX_SPATIAL_KERNELS(KeepBelowLevel16, (const uint16_t *a, const uint16_t *f, uint16_t *o, size_t n, uint32_t l),
                   (a, f, o, n, l))
#undef PX_SPATIAL_KERNELS

} // namespace

bool TapSumsFitSixteenBits(const int32_t *weights, uint32_t taps, int32_t divisor, int32_t bias) {
    int64_t bound = 0;
    // The magnitudes are added, not the signed weights, so the bound holds for partial sums in any
    // order of the taps. Widening comes first, as the magnitude of -2147483648 does not fit 32
    // bits.
    for (uint32_t t = 0; t < taps; ++t) bound += std::abs(static_cast<int64_t>(weights[t]));
    // The Sobel weights have magnitudes adding up to 8, so 8 x 255 = 2040 passes with bias 0;
    // magnitudes adding up to 129 give 32895 and fail. The limit also keeps each weight and the
    // bias within int16_t, so the casts in the lanes lose nothing, and it keeps out a sum of
    // -32768, whose magnitude a signed 16-bit lane cannot hold.
    return bound * 255 + std::abs(static_cast<int64_t>(bias)) <= 32767 && divisor != 0 && divisor >= -65535 &&
           divisor <= 65535;
}

// Slots go by position: plain, SSE4.1, AVX2, AVX-512. The four functions of a kernel have the same
// type, so the compiler would not notice two swapped names.
#define PX_SPATIAL_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, NAME##Avx512}
// The AVX-512 slot is null, as there are no lanes of that width for the tap list or for the 8-bit
// 3 x 3 row below.
const KernelTable<TapList8Fn> kTapList8{TapList8Scalar, TapList8Sse41, TapList8Avx2, nullptr};
const KernelTable<Convolve3x3Row8Fn> kConvolve3x3Row8{Convolve3x3Row8Scalar, Convolve3x3Row8Sse41, Convolve3x3Row8Avx2,
                                                      nullptr};
const KernelTable<Convolve3x3Row16Fn> kConvolve3x3Row16 PX_SPATIAL_TABLE(Convolve3x3Row16);
const KernelTable<ConvolveRows8Fn> kConvolveRows8 PX_SPATIAL_TABLE(ConvolveRows8);
const KernelTable<ConvolveRows16Fn> kConvolveRows16 PX_SPATIAL_TABLE(ConvolveRows16);
const KernelTable<NormalizeSums8Fn> kNormalizeSums8 PX_SPATIAL_TABLE(NormalizeSums8);
const KernelTable<NormalizeSums16Fn> kNormalizeSums16 PX_SPATIAL_TABLE(NormalizeSums16);
const KernelTable<KeepBelowLevel8Fn> kKeepBelowLevel8 PX_SPATIAL_TABLE(KeepBelowLevel8);
const KernelTable<KeepBelowLevel16Fn> kKeepBelowLevel16 PX_SPATIAL_TABLE(KeepBelowLevel16);
#undef PX_SPATIAL_TABLE
