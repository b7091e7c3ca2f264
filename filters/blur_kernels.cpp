// Tap-sum row kernels: each plain loop is the reference; the target variants compile the
// same body for wider registers.
#include "filters/blur_kernels.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace {

// Blocks of samples small enough that their sums stay in the first-level cache.
constexpr size_t kTapBlock = 512;

// A (16-bit, 32-bit) S sums exactly what the row holds when the largest sum fits it;
// W is the division's working width.
template <typename P, typename S, typename O>
PX_ALWAYS_INLINE void TapSumBlock(const P *const *sources, int32_t k, const uint16_t *taps, S *sums, size_t first,
                                  size_t count, uint32_t divisor, uint32_t limit, O *out) {
    // The window is 2k + 1 sources with symmetric weights, so taps holds only k + 1 entries:
    // taps[k] weighs sources[k], and the sums start from that product instead of from a separate
    // clearing pass.
    const P *centre = sources[k] + first;
    const S middle = static_cast<S>(taps[k]);
PX_IVDEP
    for (size_t j = 0; j < count; ++j) sums[j] = static_cast<S>(middle * centre[j]);
    // Sources i and 2k - i share taps[i], so they are added first and multiplied once. With k = 2
    // the pairs are sources 0 and 4, then 1 and 3, around source 2.
    for (int32_t i = 0; i < k; ++i) {
        const S tap = static_cast<S>(taps[i]);
        // A tap of 0 adds nothing, so its two sources are not read for this block.
        if (tap == 0) continue;
        const P *a = sources[i] + first, *b = sources[2 * k - i] + first;
// The two samples are added in S and not in P, since two 8-bit samples can reach 510. The whole
// weighted total must fit S, because a wrapped sum would go into the division unnoticed.
PX_IVDEP
        for (size_t j = 0; j < count; ++j) sums[j] = static_cast<S>(sums[j] + tap * static_cast<S>(static_cast<S>(a[j]) + b[j]));
    }
    // Sources and output are offset by first, but sums is indexed from 0: it is scratch for one
    // block and is overwritten by the next.
    O *to = out + first;
    if constexpr (sizeof(S) == 2) {
        // The loop below takes a high product and two shifts per sample, because vector units have
        // no integer division. The divider is built once per block, outside the loop.
        const VectorDivider16 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
PX_IVDEP
        for (size_t j = 0; j < count; ++j) {
            const uint16_t n = sums[j];
            // t is the high half of the product. With multiplier 21846 and both shifts 1, n = 10
            // gives t = 3, then (3 + (7 >> 1)) >> 1 = 3, which is floor(10 / 3).
            const uint16_t t = static_cast<uint16_t>((m * n) >> 16);
            // Adding the shifted remainder n - t to t stays at or below n, so the intermediate
            // value cannot leave 16 bits. Adding a wider multiplier's product directly could.
            const uint16_t v = static_cast<uint16_t>(static_cast<uint16_t>(t + static_cast<uint16_t>((n - t) >> s1)) >> s2);
            // The limit is applied before the narrowing cast. It has to lie within O's range, or
            // the cast would drop high bits.
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    } else if constexpr (sizeof(S) == 4) {
        const VectorDivider32 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
PX_IVDEP
        for (size_t j = 0; j < count; ++j) {
            const uint32_t n = sums[j];
            // The product is formed in 64 bits because only its upper half is kept; a 32-bit
            // product would lose exactly that part.
            const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * n) >> 32);
            const uint32_t v = (t + ((n - t) >> s1)) >> s2;
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    } else {
        // 64-bit sums use the plain division operator. It is slower per sample but has no range
        // condition beyond the sum fitting 64 bits.
        for (size_t j = 0; j < count; ++j) {
            const S v = sums[j] / divisor;
            to[j] = static_cast<O>(v > limit ? limit : v);
        }
    }
}

// Runs a row through TapSumBlock in pieces of kTapBlock samples, so 1300 samples become blocks of
// 512, 512 and 276. The sums buffer therefore needs room for one block, not for the row. A count
// of 0 does nothing.
template <typename P, typename S, typename O>
PX_ALWAYS_INLINE void TapSumBody(const P *const *sources, int32_t k, const uint16_t *taps, S *sums, size_t count,
                                 uint32_t divisor, uint32_t limit, O *out) {
    // 8-bit samples under taps summing to at most 257: every sum fits 16 bits, which
    // doubles the samples a vector holds. The sums and the quotients are the same.
    if constexpr (sizeof(P) == 1 && sizeof(S) == 4) {
        // The divisor stands in for the total weight, counting each outer tap twice, so the taps
        // must not add up to more than it. 257 * 255 = 65535 still fits 16 bits, while 258 * 255 =
        // 65790 does not.
        if (static_cast<uint64_t>(divisor) * 255 <= 65535) {
            // This path keeps its sums on the stack and leaves the caller's sums buffer untouched,
            // so that buffer's contents must not be relied on after a call.
            alignas(64) uint16_t narrow[kTapBlock];
            for (size_t first = 0; first < count; first += kTapBlock)
                TapSumBlock<P, uint16_t, O>(sources, k, taps, narrow, first, std::min(kTapBlock, count - first),
                                            divisor, limit, out);
            return;
        }
    }
    // min shortens the last block, so neither the sources nor the output are touched past count.
    for (size_t first = 0; first < count; first += kTapBlock)
        TapSumBlock<P, S, O>(sources, k, taps, sums, first, std::min(kTapBlock, count - first), divisor, limit, out);
}

// Defines one kernel four times. The body is force-inlined into each function so that its loops
// are compiled with that function's target instructions; as an ordinary call it would keep the
// baseline ones. All four therefore share the same arithmetic, and a change to the body changes
// them together.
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

// 8-bit rows by hand for AVX2: 16 samples a step, the taps' pairs added in 16-bit lanes;
// 16-bit sums where every sum fits them, else tap pairs multiplied and added into 32
// bits (taps up to 32767), then the exact division and the limit by packing.
void TapSum8Scalar(const uint8_t *const *s, int32_t k, const uint16_t *t, uint32_t *u, size_t n, uint32_t d,
                   uint32_t l, uint8_t *o) {
    TapSumBody<uint8_t, uint32_t, uint8_t>(s, k, t, u, n, d, l, o);
}
PX_TARGET_SSE41 void TapSum8Sse41(const uint8_t *const *s, int32_t k, const uint16_t *t, uint32_t *u, size_t n,
                                  uint32_t d, uint32_t l, uint8_t *o) {
    TapSumBody<uint8_t, uint32_t, uint8_t>(s, k, t, u, n, d, l, o);
}

// Reads 16 bytes from any alignment. Callers must have 16 samples left at p, which the loops below
// ensure by testing j + 16 <= count.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Widen16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// floor(n / d) in eight 32-bit lanes by VectorDivider32's multiplier and shifts.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Divide32(__m256i n, __m256i m, __m128i s1, __m128i s2) {
    // The 32-bit multiply works on the even lanes only and yields 64-bit products, so the eight
    // lanes take two multiplies. Here the high halves are moved down into the even lanes.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, m), 32);
    // The odd lanes are shifted down to be multiplied. The high halves of their products already
    // sit in the odd lanes, so no second shift is needed.
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), m);
    // Mask 0xAA takes lanes 1, 3, 5 and 7 from odd and the others from even. This also discards
    // the low product halves left in odd's even lanes.
    const __m256i t = _mm256_blend_epi32(even, odd, 0xAA);
    return _mm256_srl_epi32(_mm256_add_epi32(t, _mm256_srl_epi32(_mm256_sub_epi32(n, t), s1)), s2);
}

// The outer taps that are not 0, each with the two sources it weighs.
constexpr int kUnrolledTaps = 8;
// Entry t pairs the sources first[t] and second[t] with their common weight[t]. Only entries below
// count are filled; the rest stay uninitialised and must not be read.
struct OuterTaps {
    const uint8_t *first[kUnrolledTaps], *second[kUnrolledTaps];
    uint32_t weight[kUnrolledTaps];
    int count = 0;
};

// 16-bit sums of N outer taps, the loop unrolled over them.
template <int N>
PX_TARGET_AVX2 PX_ALWAYS_INLINE size_t NarrowTapsAvx2(const OuterTaps &o, const uint8_t *centre, uint32_t middle,
                                                      size_t count, const VectorDivider16 &divide, uint8_t *out) {
    // The cast to a signed type only satisfies the intrinsic. The bits are unchanged, and the high
    // multiply below reads them as unsigned.
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(divide.multiplier));
    const __m128i s1 = _mm_cvtsi32_si128(divide.shift1), s2 = _mm_cvtsi32_si128(divide.shift2);
    const __m256i mid = _mm256_set1_epi16(static_cast<int16_t>(middle));
    // An array cannot have zero length, so N = 0 still declares one element, which no loop reads.
    __m256i w[N > 0 ? N : 1];
    for (int t = 0; t < N; ++t) w[t] = _mm256_set1_epi16(static_cast<int16_t>(o.weight[t]));
    size_t j = 0;
    // Only whole groups of 16 are done. The returned j tells the caller where the remaining
    // samples begin, and it is 0 when count is below 16.
    for (; j + 16 <= count; j += 16) {
        __m256i sum = _mm256_mullo_epi16(Widen16(centre + j), mid);
        // The multiplies keep the low 16 bits and the adds wrap. That is exact here because this
        // loop is entered only when the full weighted total is at most 65535.
        for (int t = 0; t < N; ++t)
            sum = _mm256_add_epi16(
                sum, _mm256_mullo_epi16(_mm256_add_epi16(Widen16(o.first[t] + j), Widen16(o.second[t] + j)), w[t]));
        // Same steps as the 16-bit branch of TapSumBlock, so both give identical quotients. The
        // limit is missing on purpose: TapSum8Avx2 comes here only when the limit is at least 255.
        const __m256i h = _mm256_mulhi_epu16(sum, m);
        // Quotients are at most 255: packing limits nothing.
        const __m256i q = _mm256_srl_epi16(_mm256_add_epi16(h, _mm256_srl_epi16(_mm256_sub_epi16(sum, h), s1)), s2);
        // The two 128-bit halves are packed as separate operands to keep the samples in order. A
        // 256-bit pack of q would work per lane and leave a gap between samples 7 and 8.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j),
                         _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    }
    return j;
}

// 32-bit sums of N outer taps (N even: pairs; N odd: the last one with the centre).
template <int N>
PX_TARGET_AVX2 PX_ALWAYS_INLINE size_t PairedTapsAvx2(const OuterTaps &o, const uint8_t *centre, uint32_t middle,
                                                      size_t count, const VectorDivider32 &divide, uint8_t *out) {
    const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(divide.multiplier));
    const __m128i s1 = _mm_cvtsi32_si128(static_cast<int32_t>(divide.shift1));
    const __m128i s2 = _mm_cvtsi32_si128(static_cast<int32_t>(divide.shift2));
    constexpr int kPairs = N / 2;
    __m256i w[kPairs > 0 ? kPairs : 1];
    // Two weights share one 32-bit lane, the first in the low half. Weights 3 and 5 become
    // 0x00050003, and the multiply-add of interleaved a and b then gives 3a + 5b.
    for (int p = 0; p < kPairs; ++p)
        w[p] = _mm256_set1_epi32(static_cast<int32_t>(o.weight[2 * p] | (o.weight[2 * p + 1] << 16)));
    // The centre takes the high half of one more pair. With N odd, the last outer tap fills the
    // low half; with N even, that half is weight 0 against zero samples.
    const __m256i last =
        _mm256_set1_epi32(static_cast<int32_t>((N % 2 ? o.weight[N - 1] : 0u) | (middle << 16)));
    size_t j = 0;
    for (; j + 16 <= count; j += 16) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int p = 0; p < kPairs; ++p) {
            const __m256i a = _mm256_add_epi16(Widen16(o.first[2 * p] + j), Widen16(o.second[2 * p] + j));
            const __m256i b = _mm256_add_epi16(Widen16(o.first[2 * p + 1] + j), Widen16(o.second[2 * p + 1] + j));
            // Multiply-add treats both inputs as signed 16-bit. The sample pairs reach only 510,
            // and TapSum8Avx2 admits weights up to 32767. Even eight such taps and the centre
            // total 142044945, well inside 32 bits.
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w[p]));
        }
        // The index N - 1 is evaluated only for odd N, so N = 0 does not read before the array.
        const __m256i a = N % 2 ? _mm256_add_epi16(Widen16(o.first[N - 1] + j), Widen16(o.second[N - 1] + j))
                                : _mm256_setzero_si256();
        const __m256i b = Widen16(centre + j);
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), last));
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), last));
        // The unpacking split each 128-bit lane's samples into halves; packing puts them
        // back, and limits the quotients (at most 255) to nothing.
        const __m256i q = _mm256_packus_epi32(Divide32(low, m, s1, s2), Divide32(high, m, s1, s2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j),
                         _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    }
    return j;
}

// Turns the run-time tap count into the compile-time N of the loop, so that the loop over taps can
// be unrolled. Returns the number of samples done, a multiple of 16.
template <template <int> class Loop, typename Divider>
PX_TARGET_AVX2 PX_ALWAYS_INLINE size_t UnrolledTaps(const OuterTaps &o, const uint8_t *centre, uint32_t middle,
                                                    size_t count, const Divider &divide, uint8_t *out) {
    switch (o.count) {
    case 0: return Loop<0>::Run(o, centre, middle, count, divide, out);
    case 1: return Loop<1>::Run(o, centre, middle, count, divide, out);
    case 2: return Loop<2>::Run(o, centre, middle, count, divide, out);
    case 3: return Loop<3>::Run(o, centre, middle, count, divide, out);
    case 4: return Loop<4>::Run(o, centre, middle, count, divide, out);
    case 5: return Loop<5>::Run(o, centre, middle, count, divide, out);
    case 6: return Loop<6>::Run(o, centre, middle, count, divide, out);
    case 7: return Loop<7>::Run(o, centre, middle, count, divide, out);
    // Handles a count of 8, the largest the caller can collect. Raising kUnrolledTaps needs
    // further cases here, or the extra taps would be left out of the sums.
    default: return Loop<8>::Run(o, centre, middle, count, divide, out);
    }
}
// NarrowLoop and PairedLoop wrap the two function templates in class templates, because a function
// template cannot be passed as a template argument to UnrolledTaps.
template <int N>
struct NarrowLoop {
    PX_TARGET_AVX2 static size_t Run(const OuterTaps &o, const uint8_t *c, uint32_t m, size_t n,
                                     const VectorDivider16 &d, uint8_t *out) {
        return NarrowTapsAvx2<N>(o, c, m, n, d, out);
    }
};
template <int N>
struct PairedLoop {
    PX_TARGET_AVX2 static size_t Run(const OuterTaps &o, const uint8_t *c, uint32_t m, size_t n,
                                     const VectorDivider32 &d, uint8_t *out) {
        return PairedTapsAvx2<N>(o, c, m, n, d, out);
    }
};

// Gathers the non-zero outer taps, then picks the 16-bit or the 32-bit loop for whole groups of 16
// samples and TapSumBlock for the rest. Input that the hand-written loops cannot represent goes
// through TapSumBody, compiled here for AVX2.
PX_TARGET_AVX2 void TapSum8Avx2(const uint8_t *const *sources, int32_t k, const uint16_t *taps, uint32_t *sums,
                                size_t count, uint32_t divisor, uint32_t limit, uint8_t *out) {
    // This has to be the same test as in TapSumBody: it decides whether every sum fits 16 bits.
    const bool narrow = static_cast<uint64_t>(divisor) * 255 <= 65535;
    OuterTaps outer;
    // The hand-written loops saturate at 255 and apply no other limit, so a smaller limit takes
    // the general path.
    bool fits = limit >= 255;
    for (int32_t i = 0; i < k && fits; ++i) {
        if (taps[i] == 0) continue;
        // A ninth non-zero tap does not fit the arrays, so the general path takes over. Taps of 0
        // were skipped above and do not count: a long kernel with many zeros can still qualify.
        if (outer.count == kUnrolledTaps) fits = false;
        else {
            outer.first[outer.count] = sources[i];
            outer.second[outer.count] = sources[2 * k - i];
            outer.weight[outer.count++] = taps[i];
        }
    }
    // The paired loop reads weights as signed 16-bit, so 32768 would act as -32768. The centre tap
    // is included through i <= k, since it is paired too. The narrow loop has no such restriction.
    for (int32_t i = 0; i <= k && !narrow; ++i) fits = fits && taps[i] <= 32767;
    if (!fits) {
        TapSumBody<uint8_t, uint32_t, uint8_t>(sources, k, taps, sums, count, divisor, limit, out);
        return;
    }
    size_t j;
    if (narrow) {
        j = UnrolledTaps<NarrowLoop>(outer, sources[k], taps[k], count, VectorDivider16(divisor), out);
        if (j < count) {
            // At most 15 samples are left after the vector loop. TapSumBlock indexes its sums from
            // 0 whatever first is, so 16 entries are enough.
            alignas(32) uint16_t rest[16];
            TapSumBlock<uint8_t, uint16_t, uint8_t>(sources, k, taps, rest, j, count - j, divisor, limit, out);
        }
    } else {
        j = UnrolledTaps<PairedLoop>(outer, sources[k], taps[k], count, VectorDivider32(divisor), out);
        // The caller's sums buffer is used only for this tail, and again from index 0. The vector
        // loop keeps its sums in registers.
        if (j < count) TapSumBlock<uint8_t, uint32_t, uint8_t>(sources, k, taps, sums, j, count - j, divisor, limit, out);
    }
}

// The caller must choose the sum width. 32 bits hold 16-bit samples up to a total weight of 65537,
// as 65535 * 65537 = 2^32 - 1; the Wide kernels sum in 64 bits. TapSum8To32 stores its quotients
// in 32 bits but still takes the 16-bit sums when the divisor allows.
PX_TAP_KERNELS(TapSum8To32, uint8_t, uint32_t, uint32_t)
PX_TAP_KERNELS(TapSum16, uint16_t, uint32_t, uint16_t)
PX_TAP_KERNELS(TapSumWide8, uint8_t, uint64_t, uint8_t)
PX_TAP_KERNELS(TapSumWide16, uint16_t, uint64_t, uint16_t)
#undef PX_TAP_KERNELS

template <bool Add, typename A, typename S>
PX_ALWAYS_INLINE void AccumulateBody(A *acc, const S *add, size_t n) {
// The arithmetic is unsigned and wraps, so removing a row that was added earlier restores the
// accumulator exactly. acc and add must not overlap, since the loop is declared free of
// dependences between elements.
PX_IVDEP
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<A>(Add ? acc[i] + add[i] : acc[i] - add[i]);
}

// One step of a sliding mean: add the incoming row, write the mean, then take out the outgoing
// row. On entry acc holds the window without its newest row. With divisor 3 and rows 10, 20, 30,
// acc enters as 30, becomes 60, gives 20, and leaves as 50 for the next step.
template <typename S, typename T>
PX_ALWAYS_INLINE void StepMeansBody(S *acc, const S *add, const S *remove, T *out, size_t n, uint32_t divisor,
                                    uint32_t limit) {
    if constexpr (sizeof(S) == 2) {
        const VectorDivider16 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
PX_IVDEP
        for (size_t i = 0; i < n; ++i) {
            // The full window total exists only here, between the addition and the removal, so
            // this is the value that must fit 16 bits.
            const uint16_t v = static_cast<uint16_t>(acc[i] + add[i]);
            const uint16_t t = static_cast<uint16_t>((m * v) >> 16);
            const uint16_t q = static_cast<uint16_t>(static_cast<uint16_t>(t + static_cast<uint16_t>((v - t) >> s1)) >> s2);
            out[i] = static_cast<T>(q > limit ? limit : q);
            // The removal starts from v and not from the quotient or the old acc, so the
            // accumulator stays exact and no rounding error builds up from step to step.
            acc[i] = static_cast<uint16_t>(v - remove[i]);
        }
    } else {
        const VectorDivider32 divide(divisor);
        const uint32_t m = divide.multiplier, s1 = divide.shift1, s2 = divide.shift2;
PX_IVDEP
        for (size_t i = 0; i < n; ++i) {
            // Same order as the 16-bit branch, with the full window total required to fit 32 bits.
            const uint32_t v = acc[i] + add[i];
            const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(m) * v) >> 32);
            const uint32_t q = (t + ((v - t) >> s1)) >> s2;
            out[i] = static_cast<T>(q > limit ? limit : q);
            acc[i] = v - remove[i];
        }
    }
}

template <typename S>
PX_ALWAYS_INLINE void WindowDifferenceBody(const S *prefix, S *out, size_t n, size_t reach) {
    // prefix must hold n + reach entries. Totals that have wrapped still give the right
    // difference: in 16 bits, 20 - 65530 comes out as 26, provided the true window sum itself fits
    // S.
    const S *ahead = prefix + reach;
PX_IVDEP
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<S>(ahead[i] - prefix[i]);
}

// The running totals are a chain from one sample to the next of its channel: the plain
// loop is the definition.
template <typename T, typename S>
PX_ALWAYS_INLINE void RunningTotalsBody(const T *in, S *totals, size_t n, uint32_t channels) {
    // The channels entries just before totals must be readable and hold the starting totals, such
    // as zeros at the start of a row. With three channels, totals[3] is totals[0] + in[3].
    const S *before = totals - channels;
    for (size_t i = 0; i < n; ++i) totals[i] = static_cast<S>(before[i] + in[i]);
}

// Vectors of one and three interleaved channels: totals within a vector by shifted
// adds (each lane gains the lanes 1, 2, 4 or 3, 6 channels back), then the last totals of
// the vector before, each spread to the lanes of its channel.
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i Totals16Within(__m128i v, uint32_t channels) {
    // After the shift by three lanes, lane 6 holds samples 6 and 3; the shift by six lanes then
    // brings in sample 0. No lane has more than two predecessors of its channel, so two adds are
    // enough.
    if (channels == 3) {
        v = _mm_add_epi16(v, _mm_slli_si128(v, 6));
        return _mm_add_epi16(v, _mm_slli_si128(v, 12));
    }
    // Each add doubles the reach. Eight lanes of 1 become 1 2 2 2 2 2 2 2, then 1 2 3 4 4 4 4 4,
    // then 1 to 8.
    v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
    return _mm_add_epi16(v, _mm_slli_si128(v, 8));
}

PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i Totals32Within(__m128i v, uint32_t channels) {
    // With three channels, only lane 3 has an earlier sample of its own channel in the vector,
    // lane 0, so one shifted add completes it.
    if (channels == 3) return _mm_add_epi32(v, _mm_slli_si128(v, 12));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

// Eight lanes of 16 bits: lane j of the next vector takes lane 5 + j mod 3 (three
// channels; 8 = 2 mod 3) or lane 7 (one channel) of the last.
PX_TARGET_SSE41 PX_ALWAYS_INLINE __m128i Spread16(uint32_t channels) {
    // The shuffle works on bytes, so lanes 5, 6 and 7 are named by the byte pairs from 10 to 15,
    // and 0x0F0E repeats bytes 14 and 15, which form lane 7.
    return channels == 3 ? _mm_setr_epi8(10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13)
                         : _mm_set1_epi16(0x0F0E);
}

PX_TARGET_SSE41 PX_ALWAYS_INLINE void RunningTotals8To16Sse(const uint8_t *in, uint16_t *totals, size_t n,
                                                            uint32_t channels) {
    size_t i = 0;
    // Other channel counts have no shuffle pattern here and go straight to the plain chain below,
    // with i still 0.
    if (channels == 3 || channels == 1) {
        const uint16_t *before = totals - channels;
        // The totals before the row are placed where a preceding vector would have left them, so
        // the first round needs no special case. Lanes 0 to 4 are never picked by the shuffle and
        // may hold anything.
        __m128i last = channels == 3 ? _mm_setr_epi16(0, 0, 0, 0, 0, static_cast<int16_t>(before[0]),
                                                      static_cast<int16_t>(before[1]), static_cast<int16_t>(before[2]))
                                     : _mm_set1_epi16(static_cast<int16_t>(before[0]));
        const __m128i spread = Spread16(channels);
        for (; i + 8 <= n; i += 8) {
            const __m128i v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + i)));
            // last must be the finished totals, carry included, because the next round takes its
            // own carry from it.
            last = _mm_add_epi16(Totals16Within(v, channels), _mm_shuffle_epi8(last, spread));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(totals + i), last);
        }
    }
    // The tail continues from the totals just stored, since the body looks back channels entries
    // from totals + i. If no vector round ran, it looks back to the caller's starting totals.
    RunningTotalsBody(in + i, totals + i, n - i, channels);
}

// Four lanes of 32 bits: lane j takes lane 1 + j mod 3 (three channels) or lane 3 of the last.
template <typename T>
PX_TARGET_SSE41 PX_ALWAYS_INLINE void RunningTotals32Sse(const T *in, uint32_t *totals, size_t n, uint32_t channels) {
    size_t i = 0;
    if (channels == 3 || channels == 1) {
        const uint32_t *before = totals - channels;
        // Seeds the last three lanes, or all four for one channel, in the same way as the 16-bit
        // version.
        __m128i last = channels == 3 ? _mm_setr_epi32(0, static_cast<int32_t>(before[0]), static_cast<int32_t>(before[1]),
                                                      static_cast<int32_t>(before[2]))
                                     : _mm_set1_epi32(static_cast<int32_t>(before[0]));
        for (; i + 4 <= n; i += 4) {
            __m128i v;
            if constexpr (sizeof(T) == 1) {
                int32_t four;
                // Copies exactly four bytes, so nothing past the group is read and the input needs
                // no alignment. The 16-bit case loads eight bytes, which are also four samples.
                __builtin_memcpy(&four, in + i, 4);
                v = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
            } else {
                v = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + i)));
            }
            // The shuffle macro lists lanes from the highest down, so (1, 3, 2, 1) fills lanes 0
            // to 3 from lanes 1, 2, 3 and 1.
            const __m128i carry = channels == 3 ? _mm_shuffle_epi32(last, _MM_SHUFFLE(1, 3, 2, 1))
                                                : _mm_shuffle_epi32(last, _MM_SHUFFLE(3, 3, 3, 3));
            last = _mm_add_epi32(Totals32Within(v, channels), carry);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(totals + i), last);
        }
    }
    RunningTotalsBody(in + i, totals + i, n - i, channels);
}

// BODY arrives in parentheses when its template arguments contain commas, which the preprocessor
// would otherwise split. SIGNATURE and ARGS bring their own parentheses and must name the same
// parameters.
#define PX_PLAIN_KERNELS(NAME, BODY, SIGNATURE, ARGS)          \
    void NAME##Scalar SIGNATURE { BODY ARGS; }                 \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { BODY ARGS; }  \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { BODY ARGS; }    \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { BODY ARGS; }

// The 64-bit accumulators take 32-bit rows and come as an add and remove pair. The 16-bit and
// 32-bit ones only add, and their totals must fit the row's own type.
PX_PLAIN_KERNELS(AccumulateAdd, (AccumulateBody<true, uint64_t, uint32_t>), (uint64_t * a, const uint32_t *b, size_t n),
                 (a, b, n))
PX_PLAIN_KERNELS(AccumulateRemove, (AccumulateBody<false, uint64_t, uint32_t>),
                 (uint64_t * a, const uint32_t *b, size_t n), (a, b, n))
PX_PLAIN_KERNELS(AccumulateAdd16, (AccumulateBody<true, uint16_t, uint16_t>), (uint16_t * a, const uint16_t *b, size_t n),
                 (a, b, n))
PX_PLAIN_KERNELS(AccumulateAdd32, (AccumulateBody<true, uint32_t, uint32_t>), (uint32_t * a, const uint32_t *b, size_t n),
                 (a, b, n))
PX_PLAIN_KERNELS(WindowDifference, WindowDifferenceBody<uint32_t>,
                 (const uint32_t *p, uint32_t *o, size_t n, size_t r), (p, o, n, r))
PX_PLAIN_KERNELS(WindowDifference16, WindowDifferenceBody<uint16_t>,
                 (const uint16_t *p, uint16_t *o, size_t n, size_t r), (p, o, n, r))
PX_PLAIN_KERNELS(StepMeans8, (StepMeansBody<uint32_t, uint8_t>),
                 (uint32_t * a, const uint32_t *p, const uint32_t *r, uint8_t *o, size_t n, uint32_t d, uint32_t l),
                 (a, p, r, o, n, d, l))
PX_PLAIN_KERNELS(StepMeans16, (StepMeansBody<uint32_t, uint16_t>),
                 (uint32_t * a, const uint32_t *p, const uint32_t *r, uint16_t *o, size_t n, uint32_t d, uint32_t l),
                 (a, p, r, o, n, d, l))
#undef PX_PLAIN_KERNELS

// 16-bit sums to 8-bit means: the auto-vectoriser widens the high multiplication to 32
// bits; these keep 16 lanes (8 for SSE4.1) and pack the means down.
void StepMeansNarrow8Scalar(uint16_t *acc, const uint16_t *add, const uint16_t *remove, uint8_t *out, size_t n,
                            uint32_t divisor, uint32_t limit) {
    StepMeansBody(acc, add, remove, out, n, divisor, limit);
}

PX_TARGET_SSE41 void StepMeansNarrow8Sse41(uint16_t *acc, const uint16_t *add, const uint16_t *remove, uint8_t *out,
                                           size_t n, uint32_t divisor, uint32_t limit) {
    const VectorDivider16 divide(divisor);
    const __m128i m = _mm_set1_epi16(static_cast<int16_t>(divide.multiplier));
    const __m128i s1 = _mm_cvtsi32_si128(divide.shift1), s2 = _mm_cvtsi32_si128(divide.shift2);
    // The cap comes before packing because the pack reads its input as signed: a quotient of 40000
    // would count as negative and become 0. The unsigned minimum first brings every lane down to
    // at most 255.
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(limit, 255)));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(add + i)));
        const __m128i t = _mm_mulhi_epu16(v, m);
        const __m128i q = _mm_min_epu16(_mm_srl_epi16(_mm_add_epi16(t, _mm_srl_epi16(_mm_sub_epi16(v, t), s1)), s2), top);
        // Packing q with itself gives the eight means twice. Only the low eight bytes are stored,
        // so out is not written past this group.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(q, q));
        // acc is written back from v, the total with the new row included, in the same order as
        // StepMeansBody.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(acc + i),
                         _mm_sub_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(remove + i))));
    }
    // Finishes up to seven samples with the plain body, which updates acc as well as out, so every
    // element leaves in the same state.
    StepMeansBody(acc + i, add + i, remove + i, out + i, n - i, divisor, limit);
}

PX_TARGET_AVX2 void StepMeansNarrow8Avx2(uint16_t *acc, const uint16_t *add, const uint16_t *remove, uint8_t *out,
                                         size_t n, uint32_t divisor, uint32_t limit) {
    const VectorDivider16 divide(divisor);
    const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(divide.multiplier));
    const __m128i s1 = _mm_cvtsi32_si128(divide.shift1), s2 = _mm_cvtsi32_si128(divide.shift2);
    // As in the SSE4.1 version, the cap has to precede the signed pack.
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(limit, 255)));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + i)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(add + i)));
        const __m256i t = _mm256_mulhi_epu16(v, m);
        const __m256i q =
            _mm256_min_epu16(_mm256_srl_epi16(_mm256_add_epi16(t, _mm256_srl_epi16(_mm256_sub_epi16(v, t), s1)), s2), top);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(acc + i),
                            _mm256_sub_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(remove + i))));
    }
    // The remaining samples, at most 15, take the same plain steps and leave acc ready for the
    // next call.
    StepMeansBody(acc + i, add + i, remove + i, out + i, n - i, divisor, limit);
}

// The running totals: the plain chain, and the vector scan where the target has it.
#define PX_TOTALS_KERNELS(NAME, T, S, VECTOR)                                                                    \
    void NAME##Scalar(const T *in, S *t, size_t n, uint32_t c) { RunningTotalsBody(in, t, n, c); }              \
    PX_TARGET_SSE41 void NAME##Sse41(const T *in, S *t, size_t n, uint32_t c) { VECTOR(in, t, n, c); }          \
    PX_TARGET_AVX2 void NAME##Avx2(const T *in, S *t, size_t n, uint32_t c) { VECTOR(in, t, n, c); }

// The AVX2 functions run the same 128-bit scan as the SSE4.1 ones, compiled for the newer target,
// so four or eight totals are made per round in both.
PX_TOTALS_KERNELS(RunningTotals8To16, uint8_t, uint16_t, RunningTotals8To16Sse)
PX_TOTALS_KERNELS(RunningTotals8To32, uint8_t, uint32_t, RunningTotals32Sse<uint8_t>)
PX_TOTALS_KERNELS(RunningTotals16To32, uint16_t, uint32_t, RunningTotals32Sse<uint16_t>)
#undef PX_TOTALS_KERNELS

} // namespace

// The cells of a block of steps (and of the step before it) first, then each compared
// with the one before: plain loops over independent steps, in vector lanes.
PX_ALWAYS_INLINE uint64_t CountLineMovesBody(double x, double y, uint64_t first, uint64_t last) {
    // Counts the steps i from first to last, both included, whose truncated position differs in x
    // or y from that of step i - 1. With x = 0.5, y = 0 and steps 1 to 4, the x cells from step 0
    // on are 0, 1, 1, 2, 2, so the count is 2.
    uint64_t moves = 0;
    constexpr uint64_t kBlock = 512;
    // The extra entry holds the step before the block, so every block is self-contained and its
    // first step is compared like the others.
    alignas(64) double a[kBlock + 1], b[kBlock + 1];
    for (uint64_t begin = first; begin <= last; begin += kBlock) {
        // 32-bit counters convert to double in vector lanes.
        const int32_t n = static_cast<int32_t>(std::min<uint64_t>(kBlock, last - begin + 1));
        // The 1 is subtracted in double, so begin = 0 gives -1 instead of wrapping around to a
        // huge unsigned number.
        const double base = static_cast<double>(begin) - 1.0;
        for (int32_t j = 0; j <= n; ++j) {
            const double i = base + static_cast<double>(j);
            a[j] = std::trunc(x * i + 0.50001);
            b[j] = std::trunc(y * i + 0.50001);
        }
        int64_t count = 0;
        // The bitwise or counts a step that changes both coordinates once, and avoids a branch
        // inside the loop.
        for (int32_t j = 0; j < n; ++j) count += (a[j + 1] != a[j]) | (b[j + 1] != b[j]);
        moves += static_cast<uint64_t>(count);
    }
    return moves;
}
uint64_t CountLineMovesScalar(double x, double y, uint64_t first, uint64_t last) {
    return CountLineMovesBody(x, y, first, last);
}
// Lanes hold steps i and i - 1 side by side: the same products, sums and truncations as
// the plain body (no fused multiply-add), compared lane by lane. Steps stay below 2^53, so
// the step counters in doubles are exact.
PX_TARGET_SSE41 uint64_t CountLineMovesSse41(double x, double y, uint64_t first, uint64_t last) {
    // An empty range must leave before the length is computed: last - first + 1 is unsigned and
    // could wrap to an enormous number of pairs.
    if (last < first) return 0;
    const __m128d vx = _mm_set1_pd(x), vy = _mm_set1_pd(y), h = _mm_set1_pd(0.50001), two = _mm_set1_pd(2.0);
    const __m128d one = _mm_set1_pd(1.0);
    const uint64_t pairs = (last - first + 1) / 2;
    // The intrinsic takes the high lane first, so lane 0 holds first and lane 1 the step after it.
    // Adding 2 then moves both lanes on to the next pair.
    __m128d cur = _mm_set_pd(static_cast<double>(first + 1), static_cast<double>(first));
    uint64_t moves = 0;
    for (uint64_t k = 0; k < pairs; ++k, cur = _mm_add_pd(cur, two)) {
        const __m128d prev = _mm_sub_pd(cur, one);
        const __m128d ca = _mm_round_pd(_mm_add_pd(_mm_mul_pd(vx, cur), h), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128d pa = _mm_round_pd(_mm_add_pd(_mm_mul_pd(vx, prev), h), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128d cb = _mm_round_pd(_mm_add_pd(_mm_mul_pd(vy, cur), h), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128d pb = _mm_round_pd(_mm_add_pd(_mm_mul_pd(vy, prev), h), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // The mask has one bit per lane, set when either coordinate moved. Its two bits are added,
        // so m = 3 counts two steps.
        const int m = _mm_movemask_pd(_mm_or_pd(_mm_cmpneq_pd(ca, pa), _mm_cmpneq_pd(cb, pb)));
        moves += static_cast<uint64_t>((m & 1) + (m >> 1));
    }
    // An odd number of steps leaves one over. Steps 1 to 7 make three pairs up to step 6, and the
    // plain body counts step 7.
    const uint64_t done = first + 2 * pairs;
    return moves + (done <= last ? CountLineMovesBody(x, y, done, last) : 0);
}
// Eight steps a round in two blocks of four lanes: the block's cells against the same
// cells moved up one lane, with the step before the block in lane 0.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256d LineMoved(__m256d i, __m256d vx, __m256d vy, __m256d h, __m256d &lastA,
                                                  __m256d &lastB) {
    // lastA and lastB carry the cells of the latest step from call to call, so calls must follow
    // the order of the steps. Each position is thus computed once and not again as a predecessor.
    constexpr int kZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256d ca = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(vx, i), h), kZero);
    const __m256d cb = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(vy, i), h), kZero);
    // 0x90 moves lanes 0, 1 and 2 up by one, and the blend puts the carried cell into lane 0. This
    // has to happen before lastA is replaced below.
    const __m256d pa = _mm256_blend_pd(_mm256_permute4x64_pd(ca, 0x90), lastA, 1);
    const __m256d pb = _mm256_blend_pd(_mm256_permute4x64_pd(cb, 0x90), lastB, 1);
    // 0xFF copies lane 3, the block's last step, to every lane; the next call uses lane 0 of it.
    lastA = _mm256_permute4x64_pd(ca, 0xFF);
    lastB = _mm256_permute4x64_pd(cb, 0xFF);
    return _mm256_or_pd(_mm256_cmp_pd(ca, pa, _CMP_NEQ_UQ), _mm256_cmp_pd(cb, pb, _CMP_NEQ_UQ));
}
PX_TARGET_AVX2 uint64_t CountLineMovesAvx2(double x, double y, uint64_t first, uint64_t last) {
    if (last < first) return 0;
    constexpr int kZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    const __m256d vx = _mm256_set1_pd(x), vy = _mm256_set1_pd(y), h = _mm256_set1_pd(0.50001);
    const __m256d eight = _mm256_set1_pd(8.0);
    // As in the SSE4.1 version, the check above keeps this unsigned length from wrapping.
    const uint64_t rounds = (last - first + 1) / 8;
    const auto f = static_cast<double>(first);
    __m256d low = _mm256_set_pd(f + 3, f + 2, f + 1, f), high = _mm256_set_pd(f + 7, f + 6, f + 5, f + 4);
    // The carried cells start at step first - 1, computed in double, so that the very first
    // comparison has a predecessor even when first is 0.
    __m256d lastA = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(vx, _mm256_set1_pd(f - 1)), h), kZero);
    __m256d lastB = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(vy, _mm256_set1_pd(f - 1)), h), kZero);
    __m256i counts = _mm256_setzero_si256();
    for (uint64_t k = 0; k < rounds; ++k) {
        // low goes before high because the call on high takes its predecessor, the last lane of
        // low, from lastA and lastB.
        const __m256d lowMoved = LineMoved(low, vx, vy, h, lastA, lastB);
        const __m256d highMoved = LineMoved(high, vx, vy, h, lastA, lastB);
        // A lane that moved is all ones, which is -1 as a 64-bit integer, so subtracting the mask
        // adds 1 to that lane's count.
        counts = _mm256_sub_epi64(counts, _mm256_castpd_si256(lowMoved));
        counts = _mm256_sub_epi64(counts, _mm256_castpd_si256(highMoved));
        low = _mm256_add_pd(low, eight);
        high = _mm256_add_pd(high, eight);
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), counts);
    // Up to seven steps are left for the plain body. For steps 1 to 20, two rounds cover 1 to 16
    // and done is 17.
    const uint64_t done = first + 8 * rounds;
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + (done <= last ? CountLineMovesBody(x, y, done, last) : 0);
}

// The order is scalar, SSE4.1, AVX2, AVX-512 and must match the fields of KernelTable. The four
// functions share one signature, so a swapped pair would still compile.
#define PX_TAP_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, NAME##Avx512}
// AVX-512 processors take the hand-written AVX2 loop, not the compiled body.
const KernelTable<TapSum8Fn> kTapSum8{TapSum8Scalar, TapSum8Sse41, TapSum8Avx2, nullptr};
const KernelTable<TapSum8To32Fn> kTapSum8To32 PX_TAP_TABLE(TapSum8To32);
const KernelTable<TapSum16Fn> kTapSum16 PX_TAP_TABLE(TapSum16);
// The two Wide tables take a 64-bit sums buffer, so their function types differ from those of the
// 32-bit kernels and the buffers cannot be mixed up.
const KernelTable<TapSumWide8Fn> kTapSumWide8 PX_TAP_TABLE(TapSumWide8);
const KernelTable<TapSumWide16Fn> kTapSumWide16 PX_TAP_TABLE(TapSumWide16);
const KernelTable<AccumulateFn> kAccumulateAdd PX_TAP_TABLE(AccumulateAdd);
const KernelTable<AccumulateFn> kAccumulateRemove PX_TAP_TABLE(AccumulateRemove);
const KernelTable<AccumulateAdd16Fn> kAccumulateAdd16 PX_TAP_TABLE(AccumulateAdd16);
const KernelTable<AccumulateAdd32Fn> kAccumulateAdd32 PX_TAP_TABLE(AccumulateAdd32);
// AVX-512 processors take the AVX2 lanes.
const KernelTable<CountLineMovesFn> kCountLineMoves{CountLineMovesScalar, CountLineMovesSse41, CountLineMovesAvx2, nullptr};
const KernelTable<WindowDifferenceFn> kWindowDifference PX_TAP_TABLE(WindowDifference);
const KernelTable<WindowDifference16Fn> kWindowDifference16 PX_TAP_TABLE(WindowDifference16);
const KernelTable<StepMeans8Fn> kStepMeans8 PX_TAP_TABLE(StepMeans8);
const KernelTable<StepMeans16Fn> kStepMeans16 PX_TAP_TABLE(StepMeans16);
// The AVX-512 slot is null because this kernel is written by hand only up to AVX2.
const KernelTable<StepMeansNarrow8Fn> kStepMeansNarrow8{StepMeansNarrow8Scalar, StepMeansNarrow8Sse41,
                                                        StepMeansNarrow8Avx2, nullptr};
// The running totals have no AVX-512 function either, so they need this separate initialiser with
// a null last entry; PX_TAP_TABLE would name a function that does not exist.
#define PX_TOTALS_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, nullptr}
const KernelTable<RunningTotals8To16Fn> kRunningTotals8To16 PX_TOTALS_TABLE(RunningTotals8To16);
const KernelTable<RunningTotals8To32Fn> kRunningTotals8To32 PX_TOTALS_TABLE(RunningTotals8To32);
const KernelTable<RunningTotals16To32Fn> kRunningTotals16To32 PX_TOTALS_TABLE(RunningTotals16To32);
#undef PX_TOTALS_TABLE
#undef PX_TAP_TABLE
