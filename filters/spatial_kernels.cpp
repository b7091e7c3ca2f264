// Spatial filter row kernels: each plain loop is the reference; the target variants
// compile the same body for wider registers.
#include "filters/spatial_kernels.h"
#include "filters/blur_kernels.h"

#include <algorithm>

namespace {

// value = sum / divisor (truncating; 1 means none) + bias, limited to 0..maxValue.
template <typename T>
PX_ALWAYS_INLINE void NormalizeSamples(const int32_t *__restrict sums, T *__restrict out, size_t count, int32_t divisor, int64_t bias,
                      int64_t maxValue) {
    if (divisor == 1 && bias >= -(1 << 20) && bias <= (1 << 20)) {
        // Limiting the sums to +-2^30 first keeps the addition in 32 bits without
        // changing any clamped result.
        const int32_t b = static_cast<int32_t>(bias);
        const int32_t top = static_cast<int32_t>(maxValue);
        auto one = [&](size_t i) {
            const int32_t s = std::clamp(sums[i], -(1 << 30), 1 << 30);
            out[i] = static_cast<T>(std::clamp(s + b, 0, top));
        };
        #pragma GCC ivdep
        for (size_t i = 0; i < count; ++i)
            one(i);
    } else if (divisor == 1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(sums[i] + bias, 0, maxValue));
    } else if (divisor == -1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(-int64_t{sums[i]} + bias, 0, maxValue));
    } else {
        // Truncating division as magnitudes through one multiplication, the sign put back
        // after: the same quotients, in vectors.
        const uint32_t magnitude = divisor < 0 ? 0u - static_cast<uint32_t>(divisor) : static_cast<uint32_t>(divisor);
        const VectorDivider32 divide(magnitude);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
        const bool negativeDivisor = divisor < 0;
#pragma GCC ivdep
        for (size_t i = 0; i < count; ++i) {
            const int32_t v = sums[i];
            const uint32_t n = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * n) >> 32);
            const int64_t q = (t + ((n - t) >> s1)) >> s2;
            const int64_t signedQ = (v < 0) != negativeDivisor ? -q : q;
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
    return sizeof(T) == 2 ? int64_t{bias} * 257 : int64_t{bias};
}

// One output row of the 3 x 3 path. The three rows are padded (pixel x + 1 holds image
// column x); sums wrap in 32 bits, as the weights are not bounded.
template <typename T>
PX_ALWAYS_INLINE void Convolve3x3Row(uint32_t width, const SpatialFilterKernel *kernel, T *out,
                    const T *__restrict above, const T *__restrict current,
                    const T *__restrict below, uint32_t channels, uint32_t twiceChannels,
                    int32_t *__restrict sums) {
    const int32_t *m = kernel->matrix;
    const uint32_t w0 = static_cast<uint32_t>(m[0]), w1 = static_cast<uint32_t>(m[1]),
                   w2 = static_cast<uint32_t>(m[2]), w3 = static_cast<uint32_t>(m[3]),
                   w4 = static_cast<uint32_t>(m[4]), w5 = static_cast<uint32_t>(m[5]),
                   w6 = static_cast<uint32_t>(m[6]), w7 = static_cast<uint32_t>(m[7]),
                   w8 = static_cast<uint32_t>(m[8]);
    const size_t count = static_cast<size_t>(width) * channels;
    const size_t c1 = channels, c2 = twiceChannels;
    auto cell = [&](size_t i) {
        const uint32_t s = w0 * above[i] + w1 * above[i + c1] + w2 * above[i + c2] +
                           w3 * current[i] + w4 * current[i + c1] + w5 * current[i + c2] +
                           w6 * below[i] + w7 * below[i + c1] + w8 * below[i + c2];
        sums[i] = static_cast<int32_t>(s);
    };
    #pragma GCC ivdep
    for (size_t i = 0; i < count; ++i)
        cell(i);
    NormalizeSamples(sums, out, count, kernel->divisor, ScaledBias<T>(kernel->bias),
                     SampleMax<T>());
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
        const T *__restrict src = padded + static_cast<size_t>(k) * channels;
        #pragma GCC ivdep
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
    NormalizeSamples(sums, out, static_cast<size_t>(width) * channels, divisor,
                     ScaledBias<uint16_t>(bias), 65535);
}

#define PX_SPATIAL_KERNELS(NAME, SIGNATURE, ARGS)                          \
    void NAME##Scalar SIGNATURE { NAME##Body ARGS; }                       \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { NAME##Body ARGS; }        \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { NAME##Body ARGS; }          \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { NAME##Body ARGS; }

PX_SPATIAL_KERNELS(Convolve3x3Row8,
                   (uint32_t w, const SpatialFilterKernel *k, uint8_t *o, const uint8_t *a, const uint8_t *c,
                    const uint8_t *b, uint32_t ch, uint32_t ch2, int32_t *s),
                   (w, k, o, a, c, b, ch, ch2, s))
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
#undef PX_SPATIAL_KERNELS

} // namespace

#define PX_SPATIAL_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, NAME##Avx512}
const KernelTable<Convolve3x3Row8Fn> kConvolve3x3Row8 PX_SPATIAL_TABLE(Convolve3x3Row8);
const KernelTable<Convolve3x3Row16Fn> kConvolve3x3Row16 PX_SPATIAL_TABLE(Convolve3x3Row16);
const KernelTable<ConvolveRows8Fn> kConvolveRows8 PX_SPATIAL_TABLE(ConvolveRows8);
const KernelTable<ConvolveRows16Fn> kConvolveRows16 PX_SPATIAL_TABLE(ConvolveRows16);
const KernelTable<NormalizeSums8Fn> kNormalizeSums8 PX_SPATIAL_TABLE(NormalizeSums8);
const KernelTable<NormalizeSums16Fn> kNormalizeSums16 PX_SPATIAL_TABLE(NormalizeSums16);
#undef PX_SPATIAL_TABLE
