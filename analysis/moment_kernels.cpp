// Row kernels of the object moments: exact sums of w, w d and w d^2 over a run of samples.
// The run is taken in blocks of 16 pixels, lane j holding column j of every block. Each
// lane sums w, and counts the blocks by repeated sums (v1 += v0 gives the sum of w times
// the blocks from there to the chunk's end, v2 += v1 half that times one more), so that
// nothing is multiplied or summed across lanes per block; the lane's column j enters once
// per chunk. Chunks keep every lane within 32 bits: v2 reaches the largest sample times
// B (B + 1) (B + 2) / 6 for B blocks, so 256 blocks of 8-bit samples, 64 of 16-bit. The
// plain loop is the definition; the vector variants hold the lanes as vectors and give the
// same integers.
#include "analysis/moment_kernels.h"

#include <algorithm>
#include <immintrin.h>

namespace {

constexpr int kLanes = 16;
template <typename T>
constexpr int64_t kChunk = sizeof(T) == 1 ? 256 : 64;

// A chunk's lane sums moved to the run: with m = blocks - b the blocks still to come and c
// the d just past the chunk, a pixel's d is c - 16 m + j, so the sum of w d is
// c V0 - 16 V1 + U0 and of w d^2 c^2 V0 + Q + 256 (2 V2 - V1) + 2 c U0 - 32 c V1 - 32 U1,
// where U0, U1 and Q weigh the lanes' V0 and V1 by j and V0 by j^2.
template <bool Squares>
PX_ALWAYS_INLINE void AddChunk(const uint32_t *v0, const uint32_t *v1, const uint32_t *v2, __int128 c,
                               MomentSums *sums) {
    __int128 V0 = 0, V1 = 0, V2 = 0, U0 = 0, U1 = 0, Q = 0;
    for (int j = 0; j < kLanes; ++j) {
        V0 += v0[j], V1 += v1[j], U0 += __int128{j} * v0[j];
        if (Squares) V2 += v2[j], U1 += __int128{j} * v1[j], Q += __int128{j * j} * v0[j];
    }
    sums->w += V0;
    sums->wd += c * V0 - 16 * V1 + U0;
    if (Squares) sums->wdd += c * c * V0 + Q + 256 * (2 * V2 - V1) + 2 * c * U0 - 32 * c * V1 - 32 * U1;
}

template <bool Squares, typename T>
PX_ALWAYS_INLINE void AddTail(const T *samples, int64_t count, int64_t first, MomentSums *sums) {
    for (int64_t x = 0; x < count; ++x) {
        const __int128 w = samples[x], d = first + x;
        sums->w += w;
        sums->wd += w * d;
        if (Squares) sums->wdd += w * d * d;
    }
}

template <bool Squares, typename T>
PX_ALWAYS_INLINE void MomentSumsBody(const T *samples, int64_t count, int64_t first, MomentSums *sums) {
    int64_t x = 0;
    while (count - x >= kLanes) {
        const int64_t blocks = std::min<int64_t>((count - x) / kLanes, kChunk<T>);
        uint32_t v0[kLanes] = {}, v1[kLanes] = {}, v2[kLanes] = {};
        for (int64_t b = 0; b < blocks; ++b) {
            const T *p = samples + x + b * kLanes;
            for (int j = 0; j < kLanes; ++j) {
                v0[j] += p[j];
                v1[j] += v0[j];
                if (Squares) v2[j] += v1[j];
            }
        }
        x += blocks * kLanes;
        AddChunk<Squares>(v0, v1, v2, first + x, sums);
    }
    AddTail<Squares>(samples + x, count - x, first + x, sums);
}

// The lanes as four vectors of 4, widened from the samples by SSE4.1 (also inside the AVX2
// variant).
typedef uint32_t Lanes4 __attribute__((vector_size(16)));

template <typename T>
PX_TARGET_SSE41 PX_ALWAYS_INLINE Lanes4 LoadLanes(const T *p) {
    if constexpr (sizeof(T) == 1) {
        int32_t four;
        __builtin_memcpy(&four, p, sizeof four);
        return reinterpret_cast<Lanes4>(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
    } else {
        return reinterpret_cast<Lanes4>(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
}

template <bool Squares, typename T>
PX_TARGET_SSE41 PX_ALWAYS_INLINE void MomentSumsVectorBody(const T *samples, int64_t count, int64_t first, MomentSums *sums) {
    constexpr int kParts = kLanes / 4;
    int64_t x = 0;
    while (count - x >= kLanes) {
        const int64_t blocks = std::min<int64_t>((count - x) / kLanes, kChunk<T>);
        Lanes4 v0[kParts] = {}, v1[kParts] = {}, v2[kParts] = {};
        for (int64_t b = 0; b < blocks; ++b) {
            const T *p = samples + x + b * kLanes;
            for (int h = 0; h < kParts; ++h) {
                v0[h] += LoadLanes(p + 4 * h);
                v1[h] += v0[h];
                if (Squares) v2[h] += v1[h];
            }
        }
        uint32_t l0[kLanes], l1[kLanes], l2[kLanes];
        __builtin_memcpy(l0, v0, sizeof l0);
        __builtin_memcpy(l1, v1, sizeof l1);
        __builtin_memcpy(l2, v2, sizeof l2);
        x += blocks * kLanes;
        AddChunk<Squares>(l0, l1, l2, first + x, sums);
    }
    AddTail<Squares>(samples + x, count - x, first + x, sums);
}

#define PX_MOMENT_KERNELS(name, squares, T)                                                    \
    void name##Scalar(const T *s, int64_t n, int64_t first, MomentSums *sums) {                \
        MomentSumsBody<squares>(s, n, first, sums);                                            \
    }                                                                                          \
    PX_TARGET_SSE41 void name##Sse41(const T *s, int64_t n, int64_t first, MomentSums *sums) { \
        MomentSumsVectorBody<squares>(s, n, first, sums);                                      \
    }                                                                                          \
    PX_TARGET_AVX2 void name##Avx2(const T *s, int64_t n, int64_t first, MomentSums *sums) {   \
        MomentSumsVectorBody<squares>(s, n, first, sums);                                      \
    }

PX_MOMENT_KERNELS(First8, false, uint8_t)
PX_MOMENT_KERNELS(First16, false, uint16_t)
PX_MOMENT_KERNELS(Second8, true, uint8_t)
PX_MOMENT_KERNELS(Second16, true, uint16_t)

}  // namespace

const KernelTable<MomentSums8Fn> kFirstMomentSums8 = {First8Scalar, First8Sse41, First8Avx2, nullptr};
const KernelTable<MomentSums16Fn> kFirstMomentSums16 = {First16Scalar, First16Sse41, First16Avx2, nullptr};
const KernelTable<MomentSums8Fn> kSecondMomentSums8 = {Second8Scalar, Second8Sse41, Second8Avx2, nullptr};
const KernelTable<MomentSums16Fn> kSecondMomentSums16 = {Second16Scalar, Second16Sse41, Second16Avx2, nullptr};
