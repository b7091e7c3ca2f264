// Tap-sum row kernels: each plain loop is the reference; the target variants compile the
// same body for wider registers.
#include "filters/blur_kernels.h"

#include <algorithm>

namespace {

// Blocks of samples small enough that their sums stay in the first-level cache.
constexpr size_t kTapBlock = 512;

// A (16-bit, 32-bit) S sums exactly what the row holds when the largest sum fits it;
// W is the division's working width.
template <typename P, typename S, typename O>
PX_ALWAYS_INLINE void TapSumBlock(const P *const *sources, int32_t k, const uint16_t *taps, S *sums, size_t first,
                                  size_t count, uint32_t divisor, uint32_t limit, O *out) {
    const P *centre = sources[k] + first;
    const S middle = static_cast<S>(taps[k]);
#pragma GCC ivdep
    for (size_t j = 0; j < count; ++j) sums[j] = static_cast<S>(middle * centre[j]);
    for (int32_t i = 0; i < k; ++i) {
        const S tap = static_cast<S>(taps[i]);
        if (tap == 0) continue;
        const P *a = sources[i] + first, *b = sources[2 * k - i] + first;
#pragma GCC ivdep
        for (size_t j = 0; j < count; ++j) sums[j] = static_cast<S>(sums[j] + tap * static_cast<S>(static_cast<S>(a[j]) + b[j]));
    }
    O *to = out + first;
    if constexpr (sizeof(S) == 2) {
        const VectorDivider16 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
#pragma GCC ivdep
        for (size_t j = 0; j < count; ++j) {
            const uint16_t n = sums[j];
            const uint16_t t = static_cast<uint16_t>((m * n) >> 16);
            const uint16_t v = static_cast<uint16_t>(static_cast<uint16_t>(t + static_cast<uint16_t>((n - t) >> s1)) >> s2);
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    } else if constexpr (sizeof(S) == 4) {
        const VectorDivider32 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
#pragma GCC ivdep
        for (size_t j = 0; j < count; ++j) {
            const uint32_t n = sums[j];
            const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * n) >> 32);
            const uint32_t v = (t + ((n - t) >> s1)) >> s2;
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    } else {
        for (size_t j = 0; j < count; ++j) {
            const S v = sums[j] / divisor;
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    }
}

template <typename P, typename S, typename O>
PX_ALWAYS_INLINE void TapSumBody(const P *const *sources, int32_t k, const uint16_t *taps, S *sums, size_t count,
                                 uint32_t divisor, uint32_t limit, O *out) {
    // 8-bit samples under taps summing to at most 257: every sum fits 16 bits, which
    // doubles the samples a vector holds. The sums and the quotients are the same.
    if constexpr (sizeof(P) == 1 && sizeof(S) == 4) {
        if (static_cast<uint64_t>(divisor) * 255 <= 65535) {
            alignas(64) uint16_t narrow[kTapBlock];
            for (size_t first = 0; first < count; first += kTapBlock)
                TapSumBlock<P, uint16_t, O>(sources, k, taps, narrow, first, std::min(kTapBlock, count - first),
                                            divisor, limit, out);
            return;
        }
    }
    for (size_t first = 0; first < count; first += kTapBlock)
        TapSumBlock<P, S, O>(sources, k, taps, sums, first, std::min(kTapBlock, count - first), divisor, limit, out);
}

#define PX_TAP_KERNELS(NAME, P, S, O)                                                                    \
    void NAME##Scalar(const P *const *s, int32_t k, const uint16_t *t, S *u, size_t n, uint32_t d,      \
                      uint32_t l, O *o) {                                                                 \
        TapSumBody<P, S, O>(s, k, t, u, n, d, l, o);                                                     \
    }                                                                                                     \
    PX_TARGET_SSE41 void NAME##Sse41(const P *const *s, int32_t k, const uint16_t *t, S *u, size_t n,   \
                                     uint32_t d, uint32_t l, O *o) {                                      \
        TapSumBody<P, S, O>(s, k, t, u, n, d, l, o);                                                     \
    }                                                                                                     \
    PX_TARGET_AVX2 void NAME##Avx2(const P *const *s, int32_t k, const uint16_t *t, S *u, size_t n,     \
                                   uint32_t d, uint32_t l, O *o) {                                        \
        TapSumBody<P, S, O>(s, k, t, u, n, d, l, o);                                                     \
    }                                                                                                     \
    PX_TARGET_AVX512 void NAME##Avx512(const P *const *s, int32_t k, const uint16_t *t, S *u, size_t n, \
                                       uint32_t d, uint32_t l, O *o) {                                    \
        TapSumBody<P, S, O>(s, k, t, u, n, d, l, o);                                                     \
    }

PX_TAP_KERNELS(TapSum8, uint8_t, uint32_t, uint8_t)
PX_TAP_KERNELS(TapSum8To32, uint8_t, uint32_t, uint32_t)
PX_TAP_KERNELS(TapSum16, uint16_t, uint32_t, uint16_t)
PX_TAP_KERNELS(TapSumWide8, uint8_t, uint64_t, uint8_t)
PX_TAP_KERNELS(TapSumWide16, uint16_t, uint64_t, uint16_t)
#undef PX_TAP_KERNELS

template <bool Add>
PX_ALWAYS_INLINE void AccumulateBody(uint64_t *acc, const uint32_t *add, size_t n) {
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) acc[i] = Add ? acc[i] + add[i] : acc[i] - add[i];
}

template <typename T>
PX_ALWAYS_INLINE void StepMeansBody(uint64_t *acc, const uint32_t *add, const uint32_t *remove, T *out, size_t n,
                                    uint32_t divisor, uint32_t limit) {
    const VectorDivider32 divide(divisor);
    const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) {
        const uint64_t sum = acc[i] + add[i];
        const uint32_t v = static_cast<uint32_t>(sum);
        const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * v) >> 32);
        const uint32_t q = (t + ((v - t) >> s1)) >> s2;
        out[i] = static_cast<T>(q > limit ? limit : q);
        acc[i] = sum - remove[i];
    }
}

PX_ALWAYS_INLINE void WindowDifferenceBody(const uint32_t *prefix, uint32_t *out, size_t n, size_t reach) {
    const uint32_t *ahead = prefix + reach;
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) out[i] = ahead[i] - prefix[i];
}

#define PX_PLAIN_KERNELS(NAME, BODY, SIGNATURE, ARGS)          \
    void NAME##Scalar SIGNATURE { BODY ARGS; }                 \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { BODY ARGS; }  \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { BODY ARGS; }    \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { BODY ARGS; }

PX_PLAIN_KERNELS(AccumulateAdd, AccumulateBody<true>, (uint64_t * a, const uint32_t *b, size_t n), (a, b, n))
PX_PLAIN_KERNELS(AccumulateRemove, AccumulateBody<false>, (uint64_t * a, const uint32_t *b, size_t n), (a, b, n))
PX_PLAIN_KERNELS(WindowDifference, WindowDifferenceBody, (const uint32_t *p, uint32_t *o, size_t n, size_t r),
                 (p, o, n, r))
PX_PLAIN_KERNELS(StepMeans8, StepMeansBody<uint8_t>,
                 (uint64_t * a, const uint32_t *p, const uint32_t *r, uint8_t *o, size_t n, uint32_t d, uint32_t l),
                 (a, p, r, o, n, d, l))
PX_PLAIN_KERNELS(StepMeans16, StepMeansBody<uint16_t>,
                 (uint64_t * a, const uint32_t *p, const uint32_t *r, uint16_t *o, size_t n, uint32_t d, uint32_t l),
                 (a, p, r, o, n, d, l))
#undef PX_PLAIN_KERNELS

} // namespace

#define PX_TAP_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, NAME##Avx512}
const KernelTable<TapSum8Fn> kTapSum8 PX_TAP_TABLE(TapSum8);
const KernelTable<TapSum8To32Fn> kTapSum8To32 PX_TAP_TABLE(TapSum8To32);
const KernelTable<TapSum16Fn> kTapSum16 PX_TAP_TABLE(TapSum16);
const KernelTable<TapSumWide8Fn> kTapSumWide8 PX_TAP_TABLE(TapSumWide8);
const KernelTable<TapSumWide16Fn> kTapSumWide16 PX_TAP_TABLE(TapSumWide16);
const KernelTable<AccumulateFn> kAccumulateAdd PX_TAP_TABLE(AccumulateAdd);
const KernelTable<AccumulateFn> kAccumulateRemove PX_TAP_TABLE(AccumulateRemove);
const KernelTable<WindowDifferenceFn> kWindowDifference PX_TAP_TABLE(WindowDifference);
const KernelTable<StepMeans8Fn> kStepMeans8 PX_TAP_TABLE(StepMeans8);
const KernelTable<StepMeans16Fn> kStepMeans16 PX_TAP_TABLE(StepMeans16);
#undef PX_TAP_TABLE
