// Fragment row kernels: each plain loop is the reference; the target variants compile the
// same body for wider registers.
#include "effects/texture/fragment_kernels.h"

namespace {

// The caller starts up and down at least reach samples inside their rows, because index i - reach
// falls before the pointer while i < reach.
PX_ALWAYS_INLINE void FragmentRun8Body(const uint8_t *up, const uint8_t *down, uint8_t *__restrict out, size_t n,
                                       size_t reach, uint32_t multiplier) {
    // Narrowing loses nothing, since PairMultiplier<uint8_t> rejects candidates of 65536 or more.
    const uint16_t m = static_cast<uint16_t>(multiplier);
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) {
        const uint16_t p = static_cast<uint16_t>(up[i - reach] + down[i + reach]);
        const uint16_t q = static_cast<uint16_t>(down[i - reach] + up[i + reach]);
        // Each pair sum is truncated before the two are averaged, as FragmentPixel does. At weight
        // 0.5 m is 32768, so p = 3 and q = 1 give 1 and 0, and the pixel is 0, where halving the
        // joint sum would give 1.
        const uint16_t a = static_cast<uint16_t>((static_cast<uint32_t>(p) * m) >> 16);
        const uint16_t b = static_cast<uint16_t>((static_cast<uint32_t>(q) * m) >> 16);
        out[i] = static_cast<uint8_t>((a + b) >> 1);
    }
}

PX_ALWAYS_INLINE void FragmentRun16Body(const uint16_t *up, const uint16_t *down, uint16_t *__restrict out, size_t n,
                                        size_t reach, uint32_t multiplier) {
#pragma GCC ivdep
    for (size_t i = 0; i < n; ++i) {
        // One operand is widened first, since a pair can reach 131070.
        const uint32_t p = static_cast<uint32_t>(up[i - reach]) + down[i + reach];
        const uint32_t q = static_cast<uint32_t>(down[i - reach]) + up[i + reach];
        // The product needs 64 bits, and its upper half is the weighted sum.
        const uint32_t a = static_cast<uint32_t>((static_cast<uint64_t>(p) * multiplier) >> 32);
        const uint32_t b = static_cast<uint32_t>((static_cast<uint64_t>(q) * multiplier) >> 32);
        out[i] = static_cast<uint16_t>((a + b) >> 1);
    }
}

// Each variant inlines NAME##Body under its own target attribute, so a new kernel needs a body of
// that name.
#define PX_FRAGMENT_KERNELS(NAME, SIGNATURE, ARGS)                                   \
    void NAME##Scalar SIGNATURE { NAME##Body ARGS; }                                 \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { NAME##Body ARGS; }                  \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { NAME##Body ARGS; }                    \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { NAME##Body ARGS; }

PX_FRAGMENT_KERNELS(FragmentRun8, (const uint8_t *u, const uint8_t *d, uint8_t *o, size_t n, size_t r, uint32_t m),
                    (u, d, o, n, r, m))
PX_FRAGMENT_KERNELS(FragmentRun16, (const uint16_t *u, const uint16_t *d, uint16_t *o, size_t n, size_t r, uint32_t m),
                    (u, d, o, n, r, m))
#undef PX_FRAGMENT_KERNELS

} // namespace

// The entries are positional and share one signature, so swapping two would still compile but
// could run instructions the processor lacks.
const KernelTable<FragmentRun8Fn> kFragmentRun8{FragmentRun8Scalar, FragmentRun8Sse41, FragmentRun8Avx2,
                                                FragmentRun8Avx512};
const KernelTable<FragmentRun16Fn> kFragmentRun16{FragmentRun16Scalar, FragmentRun16Sse41, FragmentRun16Avx2,
                                                  FragmentRun16Avx512};
