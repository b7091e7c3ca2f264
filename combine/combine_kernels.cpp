// The combine engine's 8-bit operations as plain loops (the definition); the vector
// variants compile the same loops for wider registers. Outputs may be the destination
// row, so the loops carry no restrict: the compiler checks the overlap once a row.
#include "combine/combine_kernels.h"

#include <algorithm>

namespace {

// Applies f to every pair of bytes, widened to 32 bits so that sums and products cannot wrap. The
// result is cut back to its low 8 bits, so f must return at most 255. With o equal to d the work
// is still right, because d[i] is read before o[i] is written.
template <typename F>
PX_ALWAYS_INLINE void Each(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(f(uint32_t{d[i]}, uint32_t{s[i]}));
}

// The same on the bytes themselves: written without a wider intermediate, the
// saturating and absolute differences stay one byte a lane in vector code.
template <typename F>
PX_ALWAYS_INLINE void EachByte(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) o[i] = f(d[i], s[i]);
}

// Never larger than either operand, so taking it away from one of them cannot fall below zero; the
// saturating operations below rest on this.
PX_ALWAYS_INLINE uint8_t Least(uint8_t a, uint8_t b) { return a < b ? a : b; }

// The operation is chosen once, outside the loops, so no sample pays for the switch. Being inlined
// into each wrapper below, the loops are compiled for that wrapper's instruction set. The code
// must match exactly: 0x301, with a stray low bit, is refused.
PX_ALWAYS_INLINE bool CombineBody(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    switch (operation) {
    case kCombineAnd: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a & b; }); return true;
    case kCombineOr: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a | b; }); return true;
    case kCombineXor: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a ^ b; }); return true;
    case kCombineAdd:
        // ~b is 255 - b, the room left above b, so capping a there stops the sum at 255. For 200
        // and 100 the cap is 155 and the result 255; for 10 and 20 it is 10 + 20 = 30.
        EachByte(d, s, o, n, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(Least(a, static_cast<uint8_t>(~b)) + b); });
        return true;
    case kCombineDstMinusSrc:
        // For 80 and 50 this is 80 - 50 = 30; for 50 and 80 it is 50 - 50 = 0.
        EachByte(d, s, o, n, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a - Least(a, b)); });
        return true;
    case kCombineSrcMinusDst:
        EachByte(d, s, o, n, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(b - Least(a, b)); });
        return true;
    case kCombineMultiply: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a * b / 255; }); return true;
    case kCombineAverage: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return (a + b) / 2; }); return true;
    case kCombineMin: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return std::min(a, b); }); return true;
    case kCombineMax: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return std::max(a, b); }); return true;
    case kCombineAbsDiff:
        // The larger less the smaller: 30 and 200 give 200 - 30 = 170 in either order.
        EachByte(d, s, o, n, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a < b ? b : a) - Least(a, b)); });
        return true;
    // Both divisions end here too, since this body has no case for them; o is left untouched.
    default: return false;
    }
}

template <typename F>
PX_ALWAYS_INLINE void Each16(const uint16_t *d, const uint16_t *s, uint16_t *o, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint16_t>(f(uint32_t{d[i]}, uint32_t{s[i]}));
}

constexpr uint32_t kMax16 = 65535;

// Unlike the 8-bit body, this one also handles the two divisions, and it saturates through 32-bit
// intermediates.
PX_ALWAYS_INLINE bool Combine16Body(const uint16_t *d, const uint16_t *s, uint16_t *o, size_t n, uint32_t operation) {
    switch (operation) {
    case kCombineAnd: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a & b; }); return true;
    case kCombineOr: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a | b; }); return true;
    case kCombineXor: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a ^ b; }); return true;
    // The sum is capped before it is narrowed: 40000 + 30000 = 70000 gives 65535, where narrowing
    // alone would give 4464.
    case kCombineAdd: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return std::min(a + b, kMax16); }); return true;
    // Compared first because the subtraction is unsigned: 10 - 20 would wrap and be stored as
    // 65526.
    case kCombineDstMinusSrc: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0; }); return true;
    case kCombineSrcMinusDst: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return b > a ? b - a : 0; }); return true;
    // 65535 x 65535 still fits in 32 unsigned bits.
    case kCombineMultiply: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a * b / kMax16; }); return true;
    case kCombineDstDivSrc:
        // The zero test must come before the division, and makes 0 / 0 give 65535 as well. 1000
        // over 4000 gives 65535000 / 4000 = 16383, and a dividend at or above the divisor gives
        // 65535.
        Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return b == 0 ? kMax16 : std::min(a * kMax16 / b, kMax16); });
        return true;
    case kCombineSrcDivDst:
        Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a == 0 ? kMax16 : std::min(b * kMax16 / a, kMax16); });
        return true;
    case kCombineAverage: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return (a + b) / 2; }); return true;
    case kCombineMin: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return std::min(a, b); }); return true;
    case kCombineMax: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return std::max(a, b); }); return true;
    case kCombineAbsDiff: Each16(d, s, o, n, [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }); return true;
    default: return false;
    }
}

bool Combine16Scalar(const uint16_t *d, const uint16_t *s, uint16_t *o, size_t n, uint32_t operation) {
    return Combine16Body(d, s, o, n, operation);
}
PX_TARGET_AVX2 bool Combine16Avx2(const uint16_t *d, const uint16_t *s, uint16_t *o, size_t n, uint32_t operation) {
    return Combine16Body(d, s, o, n, operation);
}

bool CombineScalar(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    return CombineBody(d, s, o, n, operation);
}
PX_TARGET_SSE41 bool CombineSse41(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    return CombineBody(d, s, o, n, operation);
}
PX_TARGET_AVX2 bool CombineAvx2(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    return CombineBody(d, s, o, n, operation);
}
PX_TARGET_AVX512 bool CombineAvx512(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    return CombineBody(d, s, o, n, operation);
}

}  // namespace

// Entries go by position: scalar, SSE4.1, AVX2, AVX-512. All share one signature, so a swapped
// pair would still compile.
const KernelTable<CombineRow8Fn> kCombineRow8{CombineScalar, CombineSse41, CombineAvx2, CombineAvx512};
// There is no SSE4.1 variant for 16-bit samples; the nullptr keeps the AVX2 one in its own
// position.
const KernelTable<CombineRow16Fn> kCombineRow16{Combine16Scalar, nullptr, Combine16Avx2};
