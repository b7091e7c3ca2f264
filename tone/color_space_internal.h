// Internals of the colour-space module shared between its source files.
#pragma once

#include "tone/color_space.h"

#include <cstdint>
#include <cstring>

namespace colorspace {

// Unaligned little-endian field access inside packed space pixels.
inline uint16_t Load16(const uint8_t *p) {
    // Copying through memcpy makes the read valid at any address, which packed pixels need. The
    // bytes are taken in the machine's own order.
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store16(uint8_t *p, uint32_t v) {
    // Keeps the low 16 bits, so a negative value passed as unsigned is stored in two's complement
    // and Load16 with a signed cast restores it.
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}
inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

template <typename T>
inline T Clamp(T v, T lo, T hi) {
    // Both bounds are inclusive, and lo must not exceed hi.
    return v < lo ? lo : (v > hi ? hi : v);
}

// 8-bit YCbCr (chroma as signed bytes) and YUV (v as a signed 16-bit word).
inline void YcbcrForward8(const uint8_t *bgr, uint8_t *out) {
    const int32_t r = bgr[2], g = bgr[1], b = bgr[0];
    // The luma weights add up to 100000, so white stays at 255, and adding 50000 rounds to
    // nearest. Each chroma row of weights adds up to zero, so greys give 0. Pure blue gives cb =
    // 12800000 / 100000 = 128, which the clamp below lowers to 127 to fit a signed byte.
    const int32_t y = (29900 * r + 58700 * g + 11400 * b + 50000) / 100000;
    const int32_t cb = (50000 * b - 16874 * r - 33126 * g + 50000) / 100000;
    const int32_t cr = (50000 * r - 41869 * g - 8131 * b + 50000) / 100000;
    out[0] = static_cast<uint8_t>(Clamp(y, 0, 255));
    // Cr is stored before Cb; the way back and the plane dealing both depend on this order.
    out[1] = static_cast<uint8_t>(static_cast<int8_t>(Clamp(cr, -128, 127)));
    out[2] = static_cast<uint8_t>(static_cast<int8_t>(Clamp(cb, -128, 127)));
}
inline void YcbcrBack8(const uint8_t *in, uint8_t *bgr) {
    const int32_t y = in[0], cr = static_cast<int8_t>(in[1]), cb = static_cast<int8_t>(in[2]);
    // The divisions truncate, and the forward step has already rounded, so a round trip is only
    // close. Pure red becomes y 76, cr 127, cb -42, and comes back as red 254, green 0, blue 1.
    bgr[2] = static_cast<uint8_t>(Clamp((100000 * y + 140200 * cr) / 100000, 0, 255));
    bgr[1] = static_cast<uint8_t>(Clamp((100000 * y - 34414 * cb - 71414 * cr) / 100000, 0, 255));
    bgr[0] = static_cast<uint8_t>(Clamp((100000 * y + 177200 * cb) / 100000, 0, 255));
}
inline void YuvForward8(const uint8_t *bgr, uint8_t *out) {
    const int32_t r = bgr[2], g = bgr[1], b = bgr[0];
    // The weights are in 1/32768 units. u and v are taken from the already clamped y: pure blue
    // gives y = 29, then u = 226 * 16122 >> 15 = 111.
    const int32_t y = Clamp((9798 * r + 19235 * g + 3736 * b) >> 15, 0, 255);
    const int32_t u = Clamp(((b - y) * 16122) >> 15, -112, 111);
    const int32_t v = Clamp(((r - y) * 25203) >> 15, -138, 137);
    out[0] = static_cast<uint8_t>(y);
    out[1] = static_cast<uint8_t>(static_cast<int8_t>(u));
    // v can reach -138..137, more than a signed byte holds, so it takes a word and the pixel is 4
    // bytes.
    Store16(out + 2, static_cast<uint16_t>(static_cast<int16_t>(v)));
}
inline void YuvBack8(const uint8_t *in, uint8_t *bgr) {
    const int32_t y = in[0], u = static_cast<int8_t>(in[1]);
    const int32_t v = static_cast<int16_t>(Load16(in + 2));
    bgr[0] = static_cast<uint8_t>(Clamp(y + ((66883 * u - 33 * v) >> 15), 0, 255));
    bgr[1] = static_cast<uint8_t>(Clamp(y + ((-12943 * u - 18940 * v) >> 15), 0, 255));
    bgr[2] = static_cast<uint8_t>(Clamp(y + ((37221 * v - 29 * u) >> 15), 0, 255));
}
// 8-bit HLS: hue 16 bits, lightness, saturation.
inline void HlsForward8(const uint8_t *bgr, uint8_t *out) {
    const int32_t r = bgr[2], g = bgr[1], b = bgr[0];
    int32_t mx = r > g ? r : g, mn = r < g ? r : g;
    if (b > mx) mx = b;
    if (b < mn) mn = b;
    const int32_t l = (mx + mn) >> 1;
    int32_t s = 0, h = 0;
    if (mx != mn) {
        const int32_t d = mx - mn;
        // Neither divisor can be zero here: the channels differ, so mx is above 0 and mn is below
        // 255.
        s = l <= 128 ? d * 100 / (mx + mn) : d * 100 / (510 - mx - mn);
        // A faint tint whose saturation truncates to 0 keeps hue 0. Red 200 with green and blue
        // 199 gives 100 / 111 = 0.
        if (s != 0) {
            // Ties for the largest channel go to red, then green. For red 200, green 50, blue 100
            // the hue is -50 * 60 / 150 = -20, which the wrap below turns into 340.
            if (r == mx)
                h = (g - b) * 60 / d;
            else if (g == mx)
                h = 120 + (b - r) * 60 / d;
            else
                h = 240 + (r - g) * 60 / d;
            if (h < 0) h += 360;
        }
    }
    Store16(out, static_cast<uint32_t>(h));
    out[2] = static_cast<uint8_t>(l);
    out[3] = static_cast<uint8_t>(s);
}

// HSV with the hue placed by the smallest channel.
// kTurn is the hue of a full turn (360 or 36000), kFull the saturation scale (100, 10000).
template <int64_t kTurn, int64_t kFull>
inline void HsvFromRgb(int64_t r, int64_t g, int64_t b, int64_t &hue, int64_t &sat, int64_t &val) {
    int64_t mx = r > g ? r : g, mn = r < g ? r : g;
    if (b > mx) mx = b;
    if (b < mn) mn = b;
    val = mx;
    // Takes greys and black out early, so mx and the sums of differences used as divisors below
    // are positive.
    if (mx == mn) {
        hue = 0;
        sat = 0;
        return;
    }
    const int64_t d = mx - mn, dr = r - mn, dg = g - mn, db = b - mn;
    constexpr int64_t third = kTurn / 3;
    sat = d * kFull / mx;
    // The hue lies in the third of the circle opposite the smallest channel, split by the other
    // two differences. Red 200, green 50, blue 100 gives 240 + 150 * 120 / 200 = 330 with
    // saturation 75. Ties go to blue first, which keeps the result below kTurn.
    if (b == mn)
        hue = dg * third / (dr + dg);
    else if (r == mn)
        hue = third + db * third / (dg + db);
    else
        hue = 2 * third + dr * third / (db + dr);
}

template <int64_t kTurn, int64_t kFull>
inline void RgbFromHsv(int64_t hue, int64_t sat, int64_t val, int64_t &r, int64_t &g, int64_t &b) {
    if (sat == 0) {
        r = g = b = val;
        return;
    }
    constexpr int64_t s60 = kTurn / 6, s120 = kTurn / 3, s180 = kTurn / 2, s240 = 2 * kTurn / 3,
                      s300 = 5 * kTurn / 6;
    // m is the smallest channel and e its distance from the largest. Saturation 75 and value 200
    // give m = 50 and e = 150.
    const int64_t m = (kFull - sat) * val / kFull;
    const int64_t e = val - m;
    // Splitting each third at its middle keeps the divisors at a sixth of a turn or more. Hue 330
    // takes the last branch: blue = 150 * 30 / 90 + 50 = 100, undoing the forward example.
    if (hue <= s120) {
        b = m;
        if (hue > s60) {
            g = val;
            r = e * (s120 - hue) / hue + m;
        } else {
            r = val;
            g = e * hue / (s120 - hue) + m;
        }
    } else if (hue <= s240) {
        r = m;
        if (hue > s180) {
            b = val;
            g = e * (s240 - hue) / (hue - s120) + m;
        } else {
            g = val;
            b = e * (hue - s120) / (s240 - hue) + m;
        }
    } else {
        g = m;
        if (hue <= s300) {
            b = val;
            r = e * (hue - s240) / (kTurn - hue) + m;
        } else {
            r = val;
            b = e * (kTurn - hue) / (hue - s240) + m;
        }
    }
}

// Table-driven L*a*b* over pixels first..end-1 (tables filled by FillLabTables).
void LabTableRowsForward8(const LabTables *tables, const uint8_t *bgr, uint8_t *lab,
                          int32_t first, int32_t end);
void LabTableRowsBack8(const LabTables *tables, const uint8_t *lab, uint8_t *bgr, int32_t first,
                       int32_t end);
void LabTableRowsForward16(const LabTables *tables, const uint16_t *bgr, uint8_t *lab,
                           int32_t first, int32_t end);
void LabTableRowsBack16(const LabTables *tables, const uint8_t *lab, uint16_t *bgr,
                        int32_t first, int32_t end);

}  // namespace colorspace
