// 8-bit rows of the hue forms. The reference is the pixel arithmetic of tone/hue_forms.h;
// the AVX2 variants take chunks of pixels apart into planes and compute eight pixels at
// once without branches, each quotient exact (tone/pixel_lanes.h), so the bytes are those
// of the reference.
#include "tone/hue_saturation_kernels.h"
#include "tone/hue_forms.h"
#include "tone/pixel_lanes.h"

#include <algorithm>
#include <cstring>

using namespace lanes8;

namespace {

// The reference route, one pixel at a time. Bytes are stored blue first, hence the reversed
// indices.
void HueWordsScalar(const uint8_t *bgr, uint32_t *words, size_t n) {
    for (size_t i = 0; i < n; ++i, bgr += 3) words[i] = hueforms::RGBToHSV8(bgr[2], bgr[1], bgr[0]);
}

void HueWordsBackScalar(const uint32_t *words, uint8_t *bgr, size_t n) {
    for (size_t i = 0; i < n; ++i, bgr += 3) {
        const uint32_t w = words[i];
        // The value is masked too, so a word with bits above the value gives the same pixel here
        // as in the AVX2 variant.
        const uint32_t rgb = hueforms::HSVToRGB8(w & 255, (w >> 8) & 255, (w >> 16) & 255);
        bgr[0] = static_cast<uint8_t>(rgb >> 16);
        bgr[1] = static_cast<uint8_t>(rgb >> 8);
        bgr[2] = static_cast<uint8_t>(rgb);
    }
}

void SaturateScalar(uint8_t *bgr, size_t n, int32_t factor) {
    for (size_t i = 0; i < n; ++i, bgr += 3) hueforms::Saturate8(factor, bgr[2], bgr[1], bgr[0]);
}

// Eight pixels at a time, every lane computing all cases and the masks choosing the result, so
// each divisor must be valid even where its quotient is thrown away.
struct HueWord {
    PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i operator()(V8i r, V8i g, V8i b) const {
        const V8i zero = {}, one = Splat(1);
        const HueParts h = HuePartsOf(r, g, b);
        // Lanes with equal samples would divide by zero. They divide by 1 instead, and their hue
        // and saturation are then set to 0, which leaves only the value, as in RGBToHSV8.
        const V8i flat = h.d == 0;
        // Blue is asked before red, the order of the scalar branches, so ties for the least sample
        // fall in the same third.
        const V8i base = h.blueLeast ? Splat(180) : h.redLeast ? Splat(30900) : Splat(61620);
        const V8i turn = Quotient(h.part * 30720, flat ? one : h.whole) + base;
        // A near-red hue of 256 is 0.
        const V8i hue = flat ? zero : Quotient(turn, Splat(360)) & 255;
        const V8i sat = flat ? zero : Quotient(h.d * 255, flat ? one : h.mx);
        return hue | (sat << 8) | (h.mx << 16);
    }
};

PX_TARGET_AVX2 void HueWordsAvx2(const uint8_t *bgr, uint32_t *words, size_t n) {
    PixelWords(bgr, reinterpret_cast<uint8_t *>(words), n, HueWord{});
}

// Takes the words in chunks through planes of red, green and blue, which Join weaves into pixels.
PX_TARGET_AVX2 void HueWordsBackAvx2(const uint32_t *words, uint8_t *bgr, size_t n) {
    Planes c;
    alignas(32) int32_t packed[kChunk];
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        std::memcpy(packed, words + at, 4 * count);
        // Loads take eight words at once, so the rest of a short chunk is zeroed to keep old or
        // unset words out of the lanes. With 3 words left, one group runs with 5 zero lanes.
        for (size_t j = count; j < kChunk; ++j) packed[j] = 0;
        for (size_t j = 0; j < count; j += 8) {
            const V8i word = Load(packed + j);
            const V8i hue = word & 255, sat = (word >> 8) & 255, val = (word >> 16) & 255;
            V8i r, g, b;
            SectorsBack((hue * 360) >> 8, sat == 0, val, Quotient((255 - sat) * val, Splat(255)), r, g, b);
            Store(c.r + j, r);
            Store(c.g + j, g);
            Store(c.b + j, b);
        }
        Join(c, count, bgr + 3 * at);
    }
}

// One channel of the HLS way back: the ramp of hue position x between m1 and m2.
PX_TARGET_AVX2 PX_ALWAYS_INLINE V8i Ramp(V8i m1, V8i m2, V8i x) {
    // One turn is enough, since x is a hue on the 255-step circle moved by at most 85. Position
    // 255 itself stays, as in HlsRamp.
    x = x >= 256 ? x - 255 : x < 0 ? x + 255 : x;
    // The bounds 42, 127 and 170 are 255 / 6, 255 / 2 and 2 * 255 / 3 in whole numbers.
    const V8i rising = x < 42, falling = (x >= 127) & (x < 170);
    // Both numerators are taken only where their ramp applies; elsewhere 0.
    const V8i steps = rising ? x : falling ? 170 - x : Splat(0);
    const V8i ramp = m1 + Quotient((m2 - m1) * steps * 6, Splat(255));
    const V8i v = (rising | falling) ? ramp : x < 127 ? m2 : m1;
    // The falling ramp can overshoot: at x = 127 with m1 = 0 and m2 = 255 it gives 255 * 43 * 6 /
    // 255 = 258, which is limited to 255.
    return Min(Max(v, Splat(0)), Splat(255));
}

PX_TARGET_AVX2 void SaturateAvx2(uint8_t *bgr, size_t n, int32_t factor) {
    Planes c;
    const V8i zero = {}, one = Splat(1);
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t count = std::min(kChunk, n - at);
        Split(bgr + 3 * at, count, c);
        for (size_t j = 0; j < count; j += 8) {
            const V8i b = Load(c.b + j), g = Load(c.g + j), r = Load(c.r + j);
            const V8i mx = Max(b, Max(r, g)), mn = Min(b, Min(r, g));
            const V8i l = (mx + mn) >> 1, d = mx - mn, sum = mx + mn;
            const V8i flat = d == 0;
            // Black and white lanes would have a divisor of 0 (sum 0, or 510 - 510), so flat lanes
            // use 1.
            const V8i s = flat ? zero : Quotient(d * 255, flat ? one : sum < 256 ? sum : 510 - sum);
            // Red wins ties over green and green over blue, matching the order of tests in
            // Saturate8.
            const V8i redMost = r == mx, greenMost = ~redMost & (g == mx);
            const V8i part = redMost ? g - b : greenMost ? b - r : r - g;
            const V8i base = redMost ? zero : greenMost ? Splat(85) : Splat(170);
            // The difference can be negative, hence the signed quotient. With green least and blue
            // equal to red it is -42, and the next step makes it 213.
            V8i hue = base + SignedQuotient(part * 255, flat ? one : 6 * d);
            hue = hue < 0 ? hue + 255 : hue;
            hue = (flat | (s == 0)) ? zero : hue;
            // The shift rounds down, so s = 3 with factor -1 loses 1 and becomes 2; large factors
            // are limited at 255.
            const V8i s2 = Min(Max(s + ((s * factor) >> 8), zero), Splat(255));
            V8i m2 = l <= 127 ? Quotient((s2 + 255) * l, Splat(255)) : s2 - Quotient(s2 * l, Splat(255)) + l;
            m2 = Min(m2, Splat(255));
            const V8i m1 = 2 * l - m2;
            const V8i grey = s2 == 0;
            // Blue and red sit a third of a turn, 85 steps, either side of green. Lanes whose new
            // saturation is 0 take the lightness in all three channels.
            Store(c.b + j, grey ? l : Ramp(m1, m2, hue - 85));
            Store(c.g + j, grey ? l : Ramp(m1, m2, hue));
            Store(c.r + j, grey ? l : Ramp(m1, m2, hue + 85));
        }
        Join(c, count, bgr + 3 * at);
    }
}

}  // namespace

// A const object at namespace scope is private to its file unless declared extern first, so these
// definitions rely on the included header. All variants in a table must give the same bytes,
// because the choice among them must not show in the image.
const KernelTable<HueWordsRow8Fn> kHueWordsRow8{HueWordsScalar, nullptr, HueWordsAvx2};
const KernelTable<HueWordsBackRow8Fn> kHueWordsBackRow8{HueWordsBackScalar, nullptr, HueWordsBackAvx2};
const KernelTable<SaturateRow8Fn> kSaturateRow8{SaturateScalar, nullptr, SaturateAvx2};
