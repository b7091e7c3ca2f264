// 8-bit HSV rows. The reference is the per-pixel integer arithmetic of the colour-space
// module. The AVX2 variants take chunks of pixels apart into planes, compute eight pixels
// at once without branches (each quotient through a float division corrected to the exact
// integer quotient) and pack the results again. HSV chunks holding a hue above 360 or a
// saturation above 100 go to the reference: its steps there are not quotients of
// non-negative numbers.
#include "tone/color_space_kernels.h"
#include "tone/color_space_internal.h"

#include <algorithm>
#include <cstring>

using namespace colorspace;

namespace {

void HsvForwardScalar(const uint8_t *bgr, uint8_t *hsv, size_t n) {
    for (size_t i = 0; i < n; ++i, bgr += 3, hsv += 4) {
        int64_t h, s, v;
        HsvFromRgb<360, 100>(bgr[2], bgr[1], bgr[0], h, s, v);
        Store16(hsv, static_cast<uint32_t>(h));
        hsv[2] = static_cast<uint8_t>(s);
        hsv[3] = static_cast<uint8_t>(v);
    }
}

void HsvBackScalar(const uint8_t *hsv, uint8_t *bgr, size_t n) {
    for (size_t i = 0; i < n; ++i, bgr += 3, hsv += 4) {
        int64_t r, g, b;
        RgbFromHsv<360, 100>(Load16(hsv), hsv[2], hsv[3], r, g, b);
        bgr[0] = static_cast<uint8_t>(b);
        bgr[1] = static_cast<uint8_t>(g);
        bgr[2] = static_cast<uint8_t>(r);
    }
}

// Eight 32-bit lanes (GCC vector extensions, used only inside AVX2 functions).
typedef int32_t V8i __attribute__((vector_size(32)));
typedef float V8f __attribute__((vector_size(32)));

// floor(a / b) per lane for 0 <= a < 2^24, 0 < b < 2^24: the float quotient is within one
// of it, and the remainder puts it right.
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Quotient(V8i a, V8i b) {
    V8i q = __builtin_convertvector(__builtin_convertvector(a, V8f) / __builtin_convertvector(b, V8f), V8i);
    const V8i r = a - q * b;
    q += r < 0;   // a true comparison is -1
    q -= r >= b;
    return q;
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Splat(int32_t v) {
    const V8i zero = {};
    return zero + v;
}

constexpr size_t kChunk = 64;  // pixels taken apart at a time, a multiple of 8

PX_TARGET_AVX2 void HsvForwardAvx2(const uint8_t *bgr, uint8_t *hsv, size_t n) {
    alignas(32) int32_t B[kChunk], G[kChunk], R[kChunk];
    alignas(32) uint32_t packed[kChunk];
    const V8i zero = {}, one = Splat(1);
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        const uint8_t *p = bgr + 3 * at;
        for (size_t j = 0; j < count; ++j) B[j] = p[3 * j], G[j] = p[3 * j + 1], R[j] = p[3 * j + 2];
        // Lanes past the end are black: flat, dividing by 1.
        for (size_t j = count; j < kChunk; ++j) B[j] = G[j] = R[j] = 0;
        for (size_t j = 0; j < count; j += 8) {
            V8i b, g, r;
            std::memcpy(&b, B + j, sizeof b);
            std::memcpy(&g, G + j, sizeof g);
            std::memcpy(&r, R + j, sizeof r);
            V8i mx = r > g ? r : g, mn = r < g ? r : g;
            mx = b > mx ? b : mx;
            mn = b < mn ? b : mn;
            const V8i d = mx - mn, dr = r - mn, dg = g - mn, db = b - mn;
            const V8i blueLeast = b == mn, redLeast = ~blueLeast & (r == mn);
            const V8i part = blueLeast ? dg : redLeast ? db : dr;
            const V8i whole = blueLeast ? dr + dg : redLeast ? dg + db : db + dr;
            const V8i base = blueLeast ? zero : redLeast ? Splat(120) : Splat(240);
            const V8i flat = d == 0;
            const V8i hue = flat ? zero : base + Quotient(part * 120, flat ? one : whole);
            const V8i sat = flat ? zero : Quotient(d * 100, flat ? one : mx);
            const V8i word = hue | (sat << 16) | (mx << 24);
            std::memcpy(packed + j, &word, sizeof word);
        }
        std::memcpy(hsv + 4 * at, packed, 4 * count);
    }
}

// trunc(a / b) for |a| < 2^24, 0 < b < 2^24, as integer division rounds.
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i SignedQuotient(V8i a, V8i b) {
    const V8i negative = a < 0;
    const V8i q = Quotient(negative ? -a : a, b);
    return negative ? -q : q;
}

PX_TARGET_AVX2 void HlsForwardAvx2(const uint8_t *bgr, uint8_t *hls, size_t n) {
    alignas(32) int32_t B[kChunk], G[kChunk], R[kChunk];
    alignas(32) uint32_t packed[kChunk];
    const V8i zero = {}, one = Splat(1);
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        const uint8_t *p = bgr + 3 * at;
        for (size_t j = 0; j < count; ++j) B[j] = p[3 * j], G[j] = p[3 * j + 1], R[j] = p[3 * j + 2];
        for (size_t j = count; j < kChunk; ++j) B[j] = G[j] = R[j] = 0;
        for (size_t j = 0; j < count; j += 8) {
            V8i b, g, r;
            std::memcpy(&b, B + j, sizeof b);
            std::memcpy(&g, G + j, sizeof g);
            std::memcpy(&r, R + j, sizeof r);
            V8i mx = r > g ? r : g, mn = r < g ? r : g;
            mx = b > mx ? b : mx;
            mn = b < mn ? b : mn;
            const V8i l = (mx + mn) >> 1, d = mx - mn;
            const V8i flat = d == 0;
            const V8i satDen = l <= 128 ? mx + mn : 510 - mx - mn;
            const V8i sat = flat ? zero : Quotient(d * 100, flat ? one : satDen);
            const V8i redMost = r == mx, greenMost = ~redMost & (g == mx);
            const V8i part = redMost ? g - b : greenMost ? b - r : r - g;
            const V8i base = redMost ? zero : greenMost ? Splat(120) : Splat(240);
            V8i hue = base + SignedQuotient(part * 60, flat ? one : d);
            hue = hue < 0 ? hue + 360 : hue;
            hue = flat | (sat == 0) ? zero : hue;
            const V8i word = hue | (l << 16) | (sat << 24);
            std::memcpy(packed + j, &word, sizeof word);
        }
        std::memcpy(hls + 4 * at, packed, 4 * count);
    }
}

void HlsForwardScalar(const uint8_t *bgr, uint8_t *hls, size_t n) {
    for (size_t i = 0; i < n; ++i) HlsForward8(bgr + 3 * i, hls + 4 * i);
}

PX_TARGET_AVX2 void HsvBackAvx2(const uint8_t *hsv, uint8_t *bgr, size_t n) {
    alignas(32) int32_t B[kChunk], G[kChunk], R[kChunk];
    alignas(32) uint32_t packed[kChunk];
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        std::memcpy(packed, hsv + 4 * at, 4 * count);
        bool usual = true;
        for (size_t j = 0; j < count; ++j)
            usual &= (packed[j] & 0xFFFFu) <= 360u && ((packed[j] >> 16) & 0xFFu) <= 100u;
        if (!usual) {
            HsvBackScalar(hsv + 4 * at, bgr + 3 * at, count);
            continue;
        }
        for (size_t j = count; j < kChunk; ++j) packed[j] = 0;
        for (size_t j = 0; j < count; j += 8) {
            V8i word;
            std::memcpy(&word, packed + j, sizeof word);
            const V8i hue = word & 0xFFFF, sat = (word >> 16) & 0xFF, val = (word >> 24) & 0xFF;
            const V8i m = Quotient((100 - sat) * val, Splat(100));
            const V8i e = val - m;
            const V8i sector = -((hue > 60) + (hue > 120) + (hue > 180) + (hue > 240) + (hue > 300));
            const V8i factor = sector == 0 ? hue : sector == 1 ? 120 - hue : sector == 2 ? hue - 120
                             : sector == 3 ? 240 - hue : sector == 4 ? hue - 240 : 360 - hue;
            const V8i den = sector == 0 ? 120 - hue : sector == 1 ? hue : sector == 2 ? 240 - hue
                          : sector == 3 ? hue - 120 : sector == 4 ? 360 - hue : hue - 240;
            const V8i t = Quotient(e * factor, den) + m;
            // Sectors 0..5: red, green, blue are (val, t, m), (t, val, m), (m, val, t),
            // (m, t, val), (t, m, val), (val, m, t); grey (saturation 0) is val three times.
            const V8i grey = sat == 0;
            const V8i r = grey | (sector == 0) | (sector == 5) ? val : (sector == 1) | (sector == 4) ? t : m;
            const V8i g = grey | (sector == 1) | (sector == 2) ? val : (sector == 0) | (sector == 3) ? t : m;
            const V8i b = grey | (sector == 3) | (sector == 4) ? val : (sector == 2) | (sector == 5) ? t : m;
            std::memcpy(R + j, &r, sizeof r);
            std::memcpy(G + j, &g, sizeof g);
            std::memcpy(B + j, &b, sizeof b);
        }
        uint8_t *p = bgr + 3 * at;
        for (size_t j = 0; j < count; ++j)
            p[3 * j] = static_cast<uint8_t>(B[j]), p[3 * j + 1] = static_cast<uint8_t>(G[j]),
            p[3 * j + 2] = static_cast<uint8_t>(R[j]);
    }
}

// Pixel-wise conversions of fixed sizes: the plain loop, compiled again for AVX2.
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
PX_ALWAYS_INLINE void EachPixel(const uint8_t *from, uint8_t *to, size_t n) {
    for (size_t i = 0; i < n; ++i) F(from + kIn * i, to + kOut * i);
}
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
void EachPixelScalar(const uint8_t *from, uint8_t *to, size_t n) { EachPixel<kIn, kOut, F>(from, to, n); }
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
PX_TARGET_AVX2 void EachPixelAvx2(const uint8_t *from, uint8_t *to, size_t n) { EachPixel<kIn, kOut, F>(from, to, n); }

template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
constexpr KernelTable<SpaceRow8Fn> PixelTable() {
    return KernelTable<SpaceRow8Fn>{EachPixelScalar<kIn, kOut, F>, nullptr, EachPixelAvx2<kIn, kOut, F>};
}

}  // namespace

const KernelTable<SpaceRow8Fn> kYcbcrForwardRow8 = PixelTable<3, 3, YcbcrForward8>();
const KernelTable<SpaceRow8Fn> kYcbcrBackRow8 = PixelTable<3, 3, YcbcrBack8>();
const KernelTable<SpaceRow8Fn> kYuvForwardRow8 = PixelTable<3, 4, YuvForward8>();
const KernelTable<SpaceRow8Fn> kYuvBackRow8 = PixelTable<4, 3, YuvBack8>();

const KernelTable<HsvForwardRow8Fn> kHlsForwardRow8{HlsForwardScalar, nullptr, HlsForwardAvx2};
const KernelTable<HsvForwardRow8Fn> kHsvForwardRow8{HsvForwardScalar, nullptr, HsvForwardAvx2};
const KernelTable<HsvBackRow8Fn> kHsvBackRow8{HsvBackScalar, nullptr, HsvBackAvx2};
