// The 8-bit hue forms of the hue and saturation edits, pixel by pixel: an HSV whose hue
// circle has 256 steps, and an HLS with 255 hue steps for the saturation. They are the
// definition the row kernels (tone/hue_saturation_kernels.cpp) reproduce.
#pragma once

#include <cstdint>

namespace hueforms {

template <typename T>
inline T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

inline void MinMax(int64_t r, int64_t g, int64_t b, int64_t &mx, int64_t &mn) {
    mx = r > g ? r : g;
    mn = r < g ? r : g;
    if (b > mx) mx = b;
    if (b < mn) mn = b;
}

// ---- HSV helpers ----------------------------------------------------------------------------

// hue | saturation << 8 | value << 16
inline uint32_t RGBToHSV8(int32_t red, int32_t green, int32_t blue) {
    int64_t mx, mn;
    MinMax(red, green, blue, mx, mn);
    if (mx == mn) return static_cast<uint32_t>(mx) << 16;
    const int64_t d = mx - mn, dr = red - mn, dg = green - mn, db = blue - mn;
    const int64_t sat = d * 255 / mx;
    int64_t hue;
    if (blue == mn)
        hue = (dg * 30720 / (dr + dg) + 180) / 360;
    else if (red == mn)
        hue = (db * 30720 / (dg + db) + 30900) / 360;
    else
        hue = (dr * 30720 / (dr + db) + 61620) / 360;
    hue &= 255;  // a near-red hue of 256 is 0
    return static_cast<uint32_t>(hue | sat << 8 | mx << 16);
}

// red | green << 8 | blue << 16
inline uint32_t HSVToRGB8(uint32_t hue, uint32_t saturation, uint32_t value) {
    const int64_t a = (static_cast<int64_t>(hue) * 360) >> 8;
    const int64_t v = value;
    int64_t r, g, b;
    if (saturation == 0) {
        r = g = b = v;
    } else {
        const int64_t m = (255 - static_cast<int64_t>(saturation)) * v / 255;
        const int64_t e = v - m;
        if (a <= 120) {
            b = m;
            if (a > 60) {
                g = v;
                r = e * (120 - a) / a + m;
            } else {
                r = v;
                g = e * a / (120 - a) + m;
            }
        } else if (a <= 240) {
            r = m;
            if (a > 180) {
                b = v;
                g = e * (240 - a) / (a - 120) + m;
            } else {
                g = v;
                b = e * (a - 120) / (240 - a) + m;
            }
        } else {
            g = m;
            if (a <= 300) {
                b = v;
                r = e * (a - 240) / (360 - a) + m;
            } else {
                r = v;
                b = e * (360 - a) / (a - 240) + m;
            }
        }
    }
    return static_cast<uint32_t>((r & 255) | (g & 255) << 8 | (b & 255) << 16);
}

// ---- saturation in HLS, on a scale of kFull (255 or 65535) -----------------------------------

// Saturation of a pixel with largest and least samples mx != mn.
template <int64_t kFull>
inline int64_t HlsSaturation(int64_t mx, int64_t mn) {
    const int64_t d = mx - mn, sum = mx + mn;
    return sum <= kFull ? d * kFull / sum : d * kFull / (2 * kFull - sum);
}

// The saturation scaled by factor / 256, within the scale.
template <int64_t kFull>
inline int64_t ScaledSaturation(int64_t s, int64_t factor) {
    return Clamp<int64_t>(s + ((s * factor) >> 8), 0, kFull);
}

// One channel of the way back: the ramp of hue position x (kFull steps a turn) between m1
// and m2.
template <int64_t kFull>
inline int64_t HlsRamp(int64_t m1, int64_t m2, int64_t x) {
    if (x > kFull)
        x -= kFull;
    else if (x < 0)
        x += kFull;
    int64_t v;
    if (x < kFull / 6)
        v = m1 + (m2 - m1) * x * 6 / kFull;
    else if (x < kFull / 2)
        v = m2;
    else if (x < 2 * kFull / 3)
        v = m1 + (m2 - m1) * 6 * (2 * kFull / 3 - x) / kFull;
    else
        v = m1;
    return Clamp<int64_t>(v, 0, kFull);
}

// Hue, lightness and saturation back to red, green and blue.
template <int64_t kFull, typename S>
inline void HlsBack(int64_t hue, int64_t l, int64_t s, S &red, S &green, S &blue) {
    if (s == 0) {
        red = green = blue = static_cast<S>(l);
        return;
    }
    int64_t m2 = l <= kFull / 2 ? (s + kFull) * l / kFull : s - s * l / kFull + l;
    if (m2 > kFull) m2 = kFull;
    const int64_t m1 = 2 * l - m2;
    blue = static_cast<S>(HlsRamp<kFull>(m1, m2, hue - kFull / 3));
    green = static_cast<S>(HlsRamp<kFull>(m1, m2, hue));
    red = static_cast<S>(HlsRamp<kFull>(m1, m2, hue + kFull / 3));
}

inline void Saturate8(int64_t factor, uint8_t &red, uint8_t &green, uint8_t &blue) {
    const int64_t r = red, g = green, b = blue;
    int64_t mx, mn;
    MinMax(r, g, b, mx, mn);
    int64_t s = 0, hue = 0;
    if (mx != mn) {
        const int64_t d = mx - mn;
        s = HlsSaturation<255>(mx, mn);
        if (s != 0) {
            if (r == mx)
                hue = (g - b) * 255 / (6 * d);
            else if (g == mx)
                hue = 85 + (b - r) * 255 / (6 * d);
            else
                hue = 170 + (r - g) * 255 / (6 * d);
            if (hue < 0) hue += 255;
        }
    }
    HlsBack<255>(hue, (mx + mn) >> 1, ScaledSaturation<255>(s, factor), red, green, blue);
}

}  // namespace hueforms
