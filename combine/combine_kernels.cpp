// The combine engine's 8-bit operations as plain loops (the definition); the vector
// variants compile the same loops for wider registers. Outputs may be the destination
// row, so the loops carry no restrict: the compiler checks the overlap once a row.
#include "combine/combine_kernels.h"

#include <algorithm>

namespace {

template <typename F>
PX_ALWAYS_INLINE void Each(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, F f) {
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(f(uint32_t{d[i]}, uint32_t{s[i]}));
}

PX_ALWAYS_INLINE bool CombineBody(const uint8_t *d, const uint8_t *s, uint8_t *o, size_t n, uint32_t operation) {
    switch (operation) {
    case kCombineAnd: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a & b; }); return true;
    case kCombineOr: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a | b; }); return true;
    case kCombineXor: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a ^ b; }); return true;
    case kCombineAdd: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return std::min(a + b, 255u); }); return true;
    case kCombineDstMinusSrc: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0; }); return true;
    case kCombineSrcMinusDst: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return b > a ? b - a : 0; }); return true;
    case kCombineMultiply: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a * b / 255; }); return true;
    case kCombineAverage: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return (a + b) / 2; }); return true;
    case kCombineMin: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return std::min(a, b); }); return true;
    case kCombineMax: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return std::max(a, b); }); return true;
    case kCombineAbsDiff: Each(d, s, o, n, [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }); return true;
    default: return false;
    }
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

const KernelTable<CombineRow8Fn> kCombineRow8{CombineScalar, CombineSse41, CombineAvx2, CombineAvx512};
