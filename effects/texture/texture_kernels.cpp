// Texture effect row kernels: each plain loop is the reference; the target variants
// compile the same body for wider registers.
#include "effects/texture/texture_kernels.h"

#include <cmath>

namespace {

// Computes rows for two texture effects, keeping no state between calls: one family averages two
// weighted pair sums per sample, the other derives an edge image from three rows. For edges, the
// row-sum kernels must have run on the rows above, at and below before the magnitude kernel
// combines their sums. The loop bodies are written once, a macro wraps them into four functions
// per kernel, and the constant tables at the end are the only names other code can reach.
PX_ALWAYS_INLINE void FragmentRun8Body(const uint8_t *up, const uint8_t *down, uint8_t *__restrict out, size_t n,
                                       size_t reach, uint32_t multiplier) {
    const uint16_t m = static_cast<uint16_t>(multiplier);
PX_IVDEP
    for (size_t i = 0; i < n; ++i) {
        // Indices run from -reach to n - 1 + reach, so both rows need that many readable samples
        // on either side. A pair sum is at most 510 and fits 16 bits.
        const uint16_t p = static_cast<uint16_t>(up[i - reach] + down[i + reach]);
        const uint16_t q = static_cast<uint16_t>(down[i - reach] + up[i + reach]);
        // The two products are truncated separately, which can change the result: with multiplier
        // 32768, p = 1 and q = 3 give 0 and 1, so out is 0, while truncating the total of 4 once
        // would give 1.
        const uint16_t a = static_cast<uint16_t>((static_cast<uint32_t>(p) * m) >> 16);
        const uint16_t b = static_cast<uint16_t>((static_cast<uint32_t>(q) * m) >> 16);
        out[i] = static_cast<uint8_t>((a + b) >> 1);
    }
}

PX_ALWAYS_INLINE void FragmentRun16Body(const uint16_t *up, const uint16_t *down, uint16_t *__restrict out, size_t n,
                                        size_t reach, uint32_t multiplier) {
PX_IVDEP
    for (size_t i = 0; i < n; ++i) {
        // A pair of 16-bit samples reaches 131070, one bit too many for uint16_t, and its product
        // with a 32-bit multiplier needs 64 bits.
        const uint32_t p = static_cast<uint32_t>(up[i - reach]) + down[i + reach];
        const uint32_t q = static_cast<uint32_t>(down[i - reach]) + up[i + reach];
        const uint32_t a = static_cast<uint32_t>((static_cast<uint64_t>(p) * multiplier) >> 32);
        const uint32_t b = static_cast<uint32_t>((static_cast<uint64_t>(q) * multiplier) >> 32);
        out[i] = static_cast<uint16_t>((a + b) >> 1);
    }
}


// Neither output may overlap the row or the other output, as __restrict promises. Samples 10, 20,
// 40 give smooth 90 and diff -30; 16-bit input stays within 262140, well inside int32_t.
template <typename T>
PX_ALWAYS_INLINE void EdgeRowSumsBody(const T *row, int32_t *__restrict smooth, int32_t *__restrict diff, size_t n,
                                      size_t channels) {
PX_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const int32_t a = row[i - channels], b = row[i], d = row[i + channels];
        smooth[i] = a + 2 * b + d;
        diff[i] = a - d;
    }
}
// Gives the template a plain name for one sample type, because the macro below forms the body's
// name by pasting Body onto the kernel's.
PX_ALWAYS_INLINE void EdgeRowSums8Body(const uint8_t *r, int32_t *s, int32_t *d, size_t n, size_t c) {
    EdgeRowSumsBody(r, s, d, n, c);
}
PX_ALWAYS_INLINE void EdgeRowSums16Body(const uint16_t *r, int32_t *s, int32_t *d, size_t n, size_t c) {
    EdgeRowSumsBody(r, s, d, n, c);
}

// floor(sqrt(v)) for v <= 65025 is exact in single precision: below a square k^2 the root
// falls short of k by more than 1 / (2k), far above the rounding. The division by 50 by
// ceil(2^32 / 50), 4 / 2^32 too large, is exact below 2^30 (g x level stays below 2^28).
// out may be original: each sample reads only its own.
PX_ALWAYS_INLINE void EdgeMagnitude8Body(const int32_t *smooth0, const int32_t *smooth2, const int32_t *diff0,
                                         const int32_t *diff1, const int32_t *diff2, const uint8_t *original,
                                         uint8_t *out, size_t n, uint32_t level, uint32_t compare,
                                         uint32_t type) {
    constexpr uint64_t kFifty = 85899346;
    // Level must not exceed 101, or this unsigned subtraction wraps.
    const uint32_t limit = 101 - level;
    if (type == 0) {
PX_IVDEP
        for (size_t i = 0; i < n; ++i) {
            // With sums of 8-bit rows, gx and gy stay within 1020 either way, so g is at most
            // 2080800.
            const int32_t gx = diff0[i] + 2 * diff1[i] + diff2[i], gy = smooth0[i] - smooth2[i];
            const uint32_t g = static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy);
            // Multiplying before dividing keeps small gradients: g = 30 at level 20 gives 600 / 50
            // = 12 and root 3, where dividing first would give 0.
            const uint32_t scaled = g * level;
            uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(scaled) * kFifty) >> 32);
            // 65025 is 255 squared, so the root fits a byte.
            v = v > 65025 ? 65025 : v;
            const uint32_t root = static_cast<uint32_t>(std::sqrt(static_cast<float>(v)));
            out[i] = original[i] < compare ? 0 : static_cast<uint8_t>(root);
        }
    } else {
PX_IVDEP
        for (size_t i = 0; i < n; ++i) {
            const int32_t gx = diff0[i] + 2 * diff1[i] + diff2[i], gy = smooth0[i] - smooth2[i];
            uint32_t g = static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy);
            g = g > 65025 ? 65025 : g;
            const uint32_t root = static_cast<uint32_t>(std::sqrt(static_cast<float>(g)));
            // The comparison is strict: at level 1 the limit is 100, so a root of 100 gives 0 and
            // 101 gives 255.
            out[i] = original[i] < compare ? 0 : (root > limit ? 255 : 0);
        }
    }
}

// SIGNATURE and ARGS carry their own parentheses, which keeps their commas from splitting the
// macro's arguments. The body has to be inlined into each wrapper to be compiled for that
// wrapper's target.
#define PX_TEXTURE_KERNELS(NAME, SIGNATURE, ARGS)                                   \
    void NAME##Scalar SIGNATURE { NAME##Body ARGS; }                                \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { NAME##Body ARGS; }                 \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { NAME##Body ARGS; }                   \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { NAME##Body ARGS; }

PX_TEXTURE_KERNELS(FragmentRun8, (const uint8_t *u, const uint8_t *d, uint8_t *o, size_t n, size_t r, uint32_t m),
                    (u, d, o, n, r, m))
PX_TEXTURE_KERNELS(FragmentRun16, (const uint16_t *u, const uint16_t *d, uint16_t *o, size_t n, size_t r, uint32_t m),
                    (u, d, o, n, r, m))
PX_TEXTURE_KERNELS(EdgeRowSums8, (const uint8_t *r, int32_t *s, int32_t *d, size_t n, size_t c), (r, s, d, n, c))
PX_TEXTURE_KERNELS(EdgeRowSums16, (const uint16_t *r, int32_t *s, int32_t *d, size_t n, size_t c), (r, s, d, n, c))
PX_TEXTURE_KERNELS(EdgeMagnitude8,
                (const int32_t *s0, const int32_t *s2, const int32_t *d0, const int32_t *d1, const int32_t *d2,
                 const uint8_t *o, uint8_t *out, size_t n, uint32_t l, uint32_t c, uint32_t t),
                (s0, s2, d0, d1, d2, o, out, n, l, c, t))
#undef PX_TEXTURE_KERNELS

} // namespace

// Keep the entries in this order, scalar to widest. The extern declarations in the header give
// these constants external linkage, which const objects at namespace scope otherwise lack.
const KernelTable<FragmentRun8Fn> kFragmentRun8{FragmentRun8Scalar, FragmentRun8Sse41, FragmentRun8Avx2,
                                                FragmentRun8Avx512};
const KernelTable<FragmentRun16Fn> kFragmentRun16{FragmentRun16Scalar, FragmentRun16Sse41, FragmentRun16Avx2,
                                                  FragmentRun16Avx512};
const KernelTable<EdgeRowSums8Fn> kEdgeRowSums8{EdgeRowSums8Scalar, EdgeRowSums8Sse41, EdgeRowSums8Avx2,
                                                EdgeRowSums8Avx512};
const KernelTable<EdgeRowSums16Fn> kEdgeRowSums16{EdgeRowSums16Scalar, EdgeRowSums16Sse41, EdgeRowSums16Avx2,
                                                  EdgeRowSums16Avx512};
const KernelTable<EdgeMagnitude8Fn> kEdgeMagnitude8{EdgeMagnitude8Scalar, EdgeMagnitude8Sse41, EdgeMagnitude8Avx2,
                                                    EdgeMagnitude8Avx512};
