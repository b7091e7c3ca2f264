// Eight 32-bit lanes of pixel arithmetic for the 8-bit colour kernels (GCC vector
// extensions, used only inside AVX2 functions): integer quotients through a float
// division corrected to the exact quotient, and chunks of blue-green-red pixels taken
// apart into planes and put together again.
#pragma once

#include "frame/cpu_dispatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lanes8 {

typedef int32_t V8i __attribute__((vector_size(32)));
typedef float V8f __attribute__((vector_size(32)));

PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Splat(int32_t v) {
    const V8i zero = {};
    return zero + v;
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Load(const int32_t *p) {
    V8i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE void Store(int32_t *p, V8i v) { std::memcpy(p, &v, sizeof v); }

// floor(a / b) per lane for 0 <= a < 2^24, 0 < b < 2^24: the float quotient is within one
// of it, and the remainder puts it right.
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Quotient(V8i a, V8i b) {
    V8i q = __builtin_convertvector(__builtin_convertvector(a, V8f) / __builtin_convertvector(b, V8f), V8i);
    const V8i r = a - q * b;
    q += r < 0;  // a true comparison is -1
    q -= r >= b;
    return q;
}

// trunc(a / b) for |a| < 2^24, 0 < b < 2^24, as integer division rounds.
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i SignedQuotient(V8i a, V8i b) {
    const V8i negative = a < 0;
    const V8i q = Quotient(negative ? -a : a, b);
    return negative ? -q : q;
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Max(V8i a, V8i b) { return a > b ? a : b; }
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Min(V8i a, V8i b) { return a < b ? a : b; }

// Pixels taken apart at a time, a multiple of 8.
constexpr size_t kChunk = 64;

struct Planes {
    alignas(32) int32_t b[kChunk], g[kChunk], r[kChunk];
};

// count <= kChunk pixels into the planes; the lanes past them are black.
PX_ALWAYS_INLINE void Split(const uint8_t *bgr, size_t count, Planes &p) {
    for (size_t j = 0; j < count; ++j) p.b[j] = bgr[3 * j], p.g[j] = bgr[3 * j + 1], p.r[j] = bgr[3 * j + 2];
    for (size_t j = count; j < kChunk; ++j) p.b[j] = p.g[j] = p.r[j] = 0;
}

// The first count pixels of the planes back into blue-green-red bytes.
PX_ALWAYS_INLINE void Join(const Planes &p, size_t count, uint8_t *bgr) {
    for (size_t j = 0; j < count; ++j)
        bgr[3 * j] = static_cast<uint8_t>(p.b[j]), bgr[3 * j + 1] = static_cast<uint8_t>(p.g[j]),
        bgr[3 * j + 2] = static_cast<uint8_t>(p.r[j]);
}

// n blue-green-red pixels to 32-bit words, eight at a time: `word` is a functor whose
// PX_TARGET_AVX2 operator()(r, g, b) answers the words of eight pixels (lambdas do not
// take the target). Lanes past the end are black.
template <typename Word>
PX_TARGET_AVX2 PX_ALWAYS_INLINE void PixelWords(const uint8_t *bgr, uint8_t *words, size_t n, Word word) {
    Planes c;
    alignas(32) int32_t packed[kChunk];
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        Split(bgr + 3 * at, count, c);
        for (size_t j = 0; j < count; j += 8) Store(packed + j, word(Load(c.r + j), Load(c.g + j), Load(c.b + j)));
        std::memcpy(words + 4 * at, packed, 4 * count);
    }
}

// What the HSV hues of a pixel are made of: the largest and least sample, their
// difference, and the part of the hue's sector (the middle sample above the least) over
// the whole of it, for the sector the least sample names (blue first, then red).
struct HueParts {
    V8i mx, mn, d, part, whole, blueLeast, redLeast;
};

PX_TARGET_AVX2 PX_ALWAYS_INLINE HueParts HuePartsOf(V8i r, V8i g, V8i b) {
    HueParts h;
    h.mx = Max(b, Max(r, g));
    h.mn = Min(b, Min(r, g));
    h.d = h.mx - h.mn;
    const V8i dr = r - h.mn, dg = g - h.mn, db = b - h.mn;
    h.blueLeast = b == h.mn;
    h.redLeast = ~h.blueLeast & (r == h.mn);
    h.part = h.blueLeast ? dg : h.redLeast ? db : dr;
    h.whole = h.blueLeast ? dr + dg : h.redLeast ? dg + db : db + dr;
    return h;
}

// HSV back to red, green and blue for a hue angle 0..360 (sixty per sector), the least
// sample m and the value; grey lanes (saturation 0) take the value three times.
PX_TARGET_AVX2 PX_ALWAYS_INLINE void SectorsBack(V8i angle, V8i grey, V8i val, V8i m, V8i &r, V8i &g, V8i &b) {
    const V8i e = val - m;
    const V8i sector = -((angle > 60) + (angle > 120) + (angle > 180) + (angle > 240) + (angle > 300));
    const V8i factor = sector == 0 ? angle : sector == 1 ? 120 - angle : sector == 2 ? angle - 120
                     : sector == 3 ? 240 - angle : sector == 4 ? angle - 240 : 360 - angle;
    const V8i den = sector == 0 ? 120 - angle : sector == 1 ? angle : sector == 2 ? 240 - angle
                  : sector == 3 ? angle - 120 : sector == 4 ? 360 - angle : angle - 240;
    const V8i t = Quotient(e * factor, den) + m;
    // Sectors 0..5: red, green, blue are (val, t, m), (t, val, m), (m, val, t),
    // (m, t, val), (t, m, val), (val, m, t).
    r = (grey | (sector == 0) | (sector == 5)) ? val : ((sector == 1) | (sector == 4)) ? t : m;
    g = (grey | (sector == 1) | (sector == 2)) ? val : ((sector == 0) | (sector == 3)) ? t : m;
    b = (grey | (sector == 3) | (sector == 4)) ? val : ((sector == 2) | (sector == 5)) ? t : m;
}

}  // namespace lanes8
