// Row kernels of the skew search: the products of two rows of light levels and the pixels
// light in two 1-bit rows. The plain loops are the definition; the vector variants are the
// same bodies compiled for higher targets.
#include "document/skew_kernels.h"

#include <algorithm>
#include <cstring>

namespace {

PX_ALWAYS_INLINE uint64_t ProductSumBody(const uint8_t *a, const uint8_t *b, size_t n) {
    uint64_t sum = 0;
    // 65536 products of at most 65025 stay within 32 bits: the vector lanes add in 32 bits.
    for (size_t start = 0; start < n; start += 65536) {
        const size_t m = std::min<size_t>(n - start, 65536);
        const uint8_t *pa = a + start, *pb = b + start;
        uint32_t part = 0;
        for (size_t j = 0; j < m; ++j) part += static_cast<uint32_t>(pa[j]) * pb[j];
        sum += part;
    }
    return sum;
}

PX_ALWAYS_INLINE uint32_t CountBits64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

template <bool HardwareCount>
PX_ALWAYS_INLINE uint64_t CommonBitsBody(const uint8_t *a, const uint8_t *b, size_t n, uint8_t flip) {
    const uint64_t wide = flip ? ~uint64_t{0} : 0;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const uint64_t both = (x ^ wide) & (y ^ wide);
        count += HardwareCount ? static_cast<uint64_t>(__builtin_popcountll(both)) : CountBits64(both);
    }
    for (; i < n; ++i) count += CountBits64(static_cast<uint8_t>((a[i] ^ flip) & (b[i] ^ flip)));
    return count;
}

uint64_t ProductSumScalar(const uint8_t *a, const uint8_t *b, size_t n) { return ProductSumBody(a, b, n); }
PX_TARGET_SSE41 uint64_t ProductSumSse41(const uint8_t *a, const uint8_t *b, size_t n) {
    return ProductSumBody(a, b, n);
}
PX_TARGET_AVX2 uint64_t ProductSumAvx2(const uint8_t *a, const uint8_t *b, size_t n) {
    return ProductSumBody(a, b, n);
}

uint64_t CommonBitsScalar(const uint8_t *a, const uint8_t *b, size_t n, uint8_t flip) {
    return CommonBitsBody<false>(a, b, n, flip);
}
PX_TARGET_SSE41 uint64_t CommonBitsSse41(const uint8_t *a, const uint8_t *b, size_t n, uint8_t flip) {
    return CommonBitsBody<true>(a, b, n, flip);
}

}  // namespace

const KernelTable<SkewProductSumFn> kSkewProductSum = {ProductSumScalar, ProductSumSse41, ProductSumAvx2, nullptr};
const KernelTable<SkewCommonBitsFn> kSkewCommonBits = {CommonBitsScalar, CommonBitsSse41, nullptr, nullptr};
