// 8-bit HSV rows. The reference is the per-pixel integer arithmetic of the colour-space
// module. The AVX2 variants take chunks of pixels apart into planes, compute eight pixels
// at once without branches (each quotient through a float division corrected to the exact
// integer quotient) and pack the results again. HSV chunks holding a hue above 360 or a
// saturation above 100 go to the reference: its steps there are not quotients of
// non-negative numbers.
#include "tone/color_space_kernels.h"
#include "tone/color_space_internal.h"
#include "tone/pixel_lanes.h"

#include <algorithm>
#include <cstring>

using namespace colorspace;
using namespace lanes8;

namespace {

// Writes 4 bytes a pixel: the hue as a word, then saturation and value. This sets the results the
// vector variant has to match.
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
        // Any 16-bit hue and any saturation byte is accepted here, and the results are cut to
        // bytes. HsvBackAvx2 relies on this for its unusual chunks.
        RgbFromHsv<360, 100>(Load16(hsv), hsv[2], hsv[3], r, g, b);
        bgr[0] = static_cast<uint8_t>(b);
        bgr[1] = static_cast<uint8_t>(g);
        bgr[2] = static_cast<uint8_t>(r);
    }
}

// The words of the colour-space HSV (hue 0..360, saturation 0..100) and HLS.
struct HsvWord {
    PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i operator()(V8i r, V8i g, V8i b) const {
        const V8i zero = {}, one = Splat(1);
        const HueParts h = HuePartsOf(r, g, b);
        // The test order repeats HsvFromRgb, blue before red, so ties land in the same third.
        const V8i base = h.blueLeast ? zero : h.redLeast ? Splat(120) : Splat(240);
        const V8i flat = h.d == 0;
        // Both sides of a selection are computed for all eight pixels, so grey lanes divide by one
        // instead of zero and their quotient is then replaced by zero.
        const V8i hue = flat ? zero : base + Quotient(h.part * 120, flat ? one : h.whole);
        const V8i sat = flat ? zero : Quotient(h.d * 100, flat ? one : h.mx);
        // Stored low byte first, this word gives the same bytes as the scalar row: hue in 0 and 1,
        // saturation in 2, value in 3.
        return hue | (sat << 16) | (h.mx << 24);
    }
};

struct HlsWord {
    PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i operator()(V8i r, V8i g, V8i b) const {
        const V8i zero = {}, one = Splat(1);
        const V8i mx = Max(b, Max(r, g)), mn = Min(b, Min(r, g));
        const V8i l = (mx + mn) >> 1, d = mx - mn;
        const V8i flat = d == 0;
        const V8i satDen = l <= 128 ? mx + mn : 510 - mx - mn;
        const V8i sat = flat ? zero : Quotient(d * 100, flat ? one : satDen);
        // Green counts as the largest only where red does not, matching the order of tests in
        // HlsForward8.
        const V8i redMost = r == mx, greenMost = ~redMost & (g == mx);
        const V8i part = redMost ? g - b : greenMost ? b - r : r - g;
        const V8i base = redMost ? zero : greenMost ? Splat(120) : Splat(240);
        // The channel difference may be negative, and the quotient must truncate toward zero like
        // the scalar division. Only the red case can then fall below zero, since the other bases
        // are 120 and 240 and the quotient stays within -60..60.
        V8i hue = base + SignedQuotient(part * 60, flat ? one : d);
        hue = hue < 0 ? hue + 360 : hue;
        // Lanes whose saturation truncated to zero also lose their hue, as in the scalar code.
        hue = (flat | (sat == 0)) ? zero : hue;
        // Lightness comes before saturation, so the upper two bytes are not laid out as in HSV.
        return hue | (l << 16) | (sat << 24);
    }
};

PX_TARGET_AVX2 void HsvForwardAvx2(const uint8_t *bgr, uint8_t *hsv, size_t n) { PixelWords(bgr, hsv, n, HsvWord{}); }

PX_TARGET_AVX2 void HlsForwardAvx2(const uint8_t *bgr, uint8_t *hls, size_t n) { PixelWords(bgr, hls, n, HlsWord{}); }

void HlsForwardScalar(const uint8_t *bgr, uint8_t *hls, size_t n) {
    for (size_t i = 0; i < n; ++i) HlsForward8(bgr + 3 * i, hls + 4 * i);
}

PX_TARGET_AVX2 void HsvBackAvx2(const uint8_t *hsv, uint8_t *bgr, size_t n) {
    Planes c;
    alignas(32) uint32_t packed[kChunk];
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        std::memcpy(packed, hsv + 4 * at, 4 * count);
        bool usual = true;
        // One pixel outside the limits sends its whole chunk to the scalar code; the other chunks
        // are unaffected.
        for (size_t j = 0; j < count; ++j)
            usual &= (packed[j] & 0xFFFFu) <= 360u && ((packed[j] >> 16) & 0xFFu) <= 100u;
        if (!usual) {
            HsvBackScalar(hsv + 4 * at, bgr + 3 * at, count);
            continue;
        }
        // The loop below reads groups of eight. With 5 pixels left it also loads entries 5 to 7,
        // which would otherwise be leftovers of an earlier chunk or unset.
        for (size_t j = count; j < kChunk; ++j) packed[j] = 0;
        for (size_t j = 0; j < count; j += 8) {
            V8i word;
            std::memcpy(&word, packed + j, sizeof word);
            // The mask after the shift by 24 removes the copies of the sign bit that appear for
            // values above 127.
            const V8i hue = word & 0xFFFF, sat = (word >> 16) & 0xFF, val = (word >> 24) & 0xFF;
            V8i r, g, b;
            // The quotient is the smallest channel, as m in RgbFromHsv: saturation 75 and value
            // 200 give 25 * 200 / 100 = 50. It is not negative because the chunk check held
            // saturation to 100.
            SectorsBack(hue, sat == 0, val, Quotient((100 - sat) * val, Splat(100)), r, g, b);
            Store(c.r + j, r);
            Store(c.g + j, g);
            Store(c.b + j, b);
        }
        Join(c, count, bgr + 3 * at);
    }
}

// Pixel-wise conversions of fixed sizes: the plain loop, compiled again for AVX2.
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
PX_ALWAYS_INLINE void EachPixel(const uint8_t *from, uint8_t *to, size_t n) {
    // F is a template argument and this loop is forced inline, so each wrapper gets its own copy
    // of the loop, built for that wrapper's instruction set.
    for (size_t i = 0; i < n; ++i) F(from + kIn * i, to + kOut * i);
}
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
void EachPixelScalar(const uint8_t *from, uint8_t *to, size_t n) { EachPixel<kIn, kOut, F>(from, to, n); }
template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
PX_TARGET_AVX2 void EachPixelAvx2(const uint8_t *from, uint8_t *to, size_t n) { EachPixel<kIn, kOut, F>(from, to, n); }

template <int kIn, int kOut, void (*F)(const uint8_t *, uint8_t *)>
constexpr KernelTable<SpaceRow8Fn> PixelTable() {
    // The scalar version comes first and the AVX2 one last; the middle slot has no implementation
    // here and stays null.
    return KernelTable<SpaceRow8Fn>{EachPixelScalar<kIn, kOut, F>, nullptr, EachPixelAvx2<kIn, kOut, F>};
}

}  // namespace

const KernelTable<SpaceRow8Fn> kYcbcrForwardRow8 = PixelTable<3, 3, YcbcrForward8>();
const KernelTable<SpaceRow8Fn> kYcbcrBackRow8 = PixelTable<3, 3, YcbcrBack8>();
// The YUV pixel takes 4 bytes because of its 16-bit v. The sizes given here must match what the
// pixel function reads and writes, and are swapped for the way back.
const KernelTable<SpaceRow8Fn> kYuvForwardRow8 = PixelTable<3, 4, YuvForward8>();
const KernelTable<SpaceRow8Fn> kYuvBackRow8 = PixelTable<4, 3, YuvBack8>();

// HLS shares the HSV function type, since both turn 3 bytes into 4.
const KernelTable<HsvForwardRow8Fn> kHlsForwardRow8{HlsForwardScalar, nullptr, HlsForwardAvx2};
const KernelTable<HsvForwardRow8Fn> kHsvForwardRow8{HsvForwardScalar, nullptr, HsvForwardAvx2};
const KernelTable<HsvBackRow8Fn> kHsvBackRow8{HsvBackScalar, nullptr, HsvBackAvx2};
