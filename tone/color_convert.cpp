// Row conversion between blue-green-red working rows and the colour spaces, and the
// single-colour conversion. Each space has its own arithmetic at 8 and at 16 bits; the
// exact integer steps and rounding terms are part of the contract (callers compare
// results bit for bit), so they are kept literally even where they look odd.
#include "tone/color_space.h"
#include "tone/color_space_internal.h"
#include "tone/color_space_kernels.h"

#include <cmath>
#include <cstdint>

using namespace colorspace;

namespace {

// Bytes per pixel by code (0..10) for 8- and 16-bit samples; the table-driven L*a*b*
// uses the layout of code 6.
constexpr int32_t kLayout8[11] = {3, 4, 4, 3, 3, 4, 3, 3, 4, 3, 6};
// Codes 1, 2, 5 and 10 take 8 bytes because one of their three parts is stored in 32 bits and the
// other two in 16. Code 8 also takes 8 bytes, as four 16-bit samples.
constexpr int32_t kLayout16[11] = {6, 8, 8, 6, 6, 8, 6, 6, 8, 6, 8};

constexpr double kPi = 3.1415926535;   // the angle scale of spherical RGB
constexpr double kInvPi = 1.0 / kPi;
constexpr double kHundredthDegree = 5.555555555555556e-5;  // 1 / 18000

// trunc of a double limited to lo..hi first (the same integer as truncating and then
// clamping, without converting an out-of-range double).
inline int64_t TruncClamp(double v, double lo, double hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return static_cast<int64_t>(v);
}

inline bool IsForward(uint32_t code) { return code <= 10; }
// A backward code is its forward code plus 16. Codes 11 to 15 belong to neither direction and must
// be refused before a layout table is indexed.
inline bool IsDefined(uint32_t code) { return code <= 10 || (code >= 16 && code <= 26); }

// ---- RGB, CMY, CMYK -------------------------------------------------------------------

template <typename S>
inline void RgbForward(const S *bgr, S *out) {
    out[0] = bgr[2];
    out[1] = bgr[1];
    out[2] = bgr[0];
}
template <typename S>
inline void RgbBack(const S *in, S *bgr) {
    bgr[0] = in[2];
    bgr[1] = in[1];
    bgr[2] = in[0];
}

// A plain complement with the channel order reversed, so CmyBack restores the samples exactly.
template <typename S, int32_t kMax>
inline void CmyForward(const S *bgr, S *out) {
    out[0] = static_cast<S>(kMax - bgr[2]);
    out[1] = static_cast<S>(kMax - bgr[1]);
    out[2] = static_cast<S>(kMax - bgr[0]);
}
template <typename S, int32_t kMax>
inline void CmyBack(const S *in, S *bgr) {
    bgr[2] = static_cast<S>(kMax - in[0]);
    bgr[1] = static_cast<S>(kMax - in[1]);
    bgr[0] = static_cast<S>(kMax - in[2]);
}

// The part shared by all three inks moves into black, so at least one of the first three outputs
// is 0. At 8 bits, red 200, green 100, blue 50 gives inks 55, 155, 205, stored as 0, 100, 150 with
// black 55; CmykBack returns the same colour.
template <typename S, int32_t kMax>
inline void CmykForward(const S *bgr, S *out) {
    const int32_t c = kMax - bgr[2], m = kMax - bgr[1], y = kMax - bgr[0];
    int32_t k = c < m ? c : m;
    if (y < k) k = y;
    out[0] = static_cast<S>(c - k);
    out[1] = static_cast<S>(m - k);
    out[2] = static_cast<S>(y - k);
    out[3] = static_cast<S>(k);
}
// Pixels the forward conversion cannot make are clamped to the sample range.
template <typename S, int32_t kMax>
inline void CmykBack(const S *in, S *bgr) {
    const int32_t k = in[3];
    bgr[2] = static_cast<S>(Clamp<int32_t>(kMax - in[0] - k, 0, kMax));
    bgr[1] = static_cast<S>(Clamp<int32_t>(kMax - in[1] - k, 0, kMax));
    bgr[0] = static_cast<S>(Clamp<int32_t>(kMax - in[2] - k, 0, kMax));
}

// ---- CIE XYZ ----------------------------------------------------------------------------

inline void XyzForward8(const uint8_t *bgr, uint8_t *out) {
    // Coefficients are in millionths, and 500000 adds the half that makes the later truncation
    // round to nearest. The sums are exact integers until the final scaling.
    const int64_t r = bgr[2], g = bgr[1], b = bgr[0];
    const double x = static_cast<double>(412453 * r + 357580 * g + 180423 * b + 500000) * 0.000001;
    const double y = static_cast<double>(212671 * r + 715160 * g + 72169 * b + 500000) * 0.000001;
    // Bright colours can pass the byte range here: white gives 278, which the clamp stores as 255.
    const double z = static_cast<double>(19334 * r + 119193 * g + 950227 * b + 500000) * 0.000001;
    out[0] = static_cast<uint8_t>(TruncClamp(x, 0, 255));
    out[1] = static_cast<uint8_t>(TruncClamp(y, 0, 255));
    out[2] = static_cast<uint8_t>(TruncClamp(z, 0, 255));
}
inline void XyzBack8(const uint8_t *in, uint8_t *bgr) {
    // Not an exact inverse, because the forward step rounds and clips. White is stored as 242,
    // 255, 255 and comes back as red 255, green 254, blue 231.
    const int64_t x = in[0], y = in[1], z = in[2];
    const double r = static_cast<double>(3240479 * x - 1537150 * y - 498535 * z + 500000) * 0.000001;
    const double g = static_cast<double>(-969256 * x + 1875992 * y + 41556 * z + 500000) * 0.000001;
    const double b = static_cast<double>(55648 * x - 204043 * y + 1057311 * z + 500000) * 0.000001;
    bgr[2] = static_cast<uint8_t>(TruncClamp(r, 0, 255));
    bgr[1] = static_cast<uint8_t>(TruncClamp(g, 0, 255));
    bgr[0] = static_cast<uint8_t>(TruncClamp(b, 0, 255));
}
// In double without rounding terms: the 16-bit rows and the single colour.
template <typename S, int32_t kMax>
inline void XyzForwardReal(const S *bgr, S *out) {
    // Truncates where XyzForward8 rounds, so the two must not be swapped: a grey of 3 has an X of
    // 2.85, stored as 2 here and as 3 there.
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    out[0] = static_cast<S>(TruncClamp(0.412453 * r + 0.35758 * g + 0.180423 * b, 0, kMax));
    out[1] = static_cast<S>(TruncClamp(0.212671 * r + 0.71516 * g + 0.072169 * b, 0, kMax));
    out[2] = static_cast<S>(TruncClamp(0.019334 * r + 0.119193 * g + 0.950227 * b, 0, kMax));
}
template <typename S, int32_t kMax>
inline void XyzBackReal(const S *in, S *bgr) {
    // Coefficients of both signs can push a result below zero or above the maximum, so each one is
    // clamped before it is narrowed.
    const double x = in[0], y = in[1], z = in[2];
    bgr[2] = static_cast<S>(TruncClamp(3.240479 * x - 1.53715 * y - 0.498535 * z, 0, kMax));
    bgr[1] = static_cast<S>(TruncClamp(-0.969256 * x + 1.875992 * y + 0.041556 * z, 0, kMax));
    bgr[0] = static_cast<S>(TruncClamp(0.055648 * x - 0.204043 * y + 1.057311 * z, 0, kMax));
}

// ---- YCbCr (stored Y, Cr, Cb) ------------------------------------------------------------

inline void YcbcrForwardSingle(const uint8_t *bgr, uint8_t *out) {
    // The two colour differences are stored as signed bytes with no offset of 128. Full yellow has
    // a Cb of -127.5, which truncates to -127 and is kept as the byte 129.
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    out[0] = static_cast<uint8_t>(TruncClamp(0.587 * g + 0.299 * r + 0.114 * b, 0, 255));
    out[1] = static_cast<uint8_t>(static_cast<int8_t>(
        TruncClamp(0.5 * r - 0.41869 * g - 0.08131 * b, -128, 127)));
    out[2] = static_cast<uint8_t>(static_cast<int8_t>(
        TruncClamp(-0.16874 * r - 0.33126 * g + 0.5 * b, -128, 127)));
}
inline void YcbcrBackSingle(const uint8_t *in, uint8_t *bgr) {
    // The casts to int8_t restore the sign; read as plain bytes, 129 would be taken for 129
    // instead of -127.
    const double y = in[0], cr = static_cast<int8_t>(in[1]), cb = static_cast<int8_t>(in[2]);
    bgr[2] = static_cast<uint8_t>(TruncClamp(y + 1.402 * cr, 0, 255));
    bgr[1] = static_cast<uint8_t>(TruncClamp(y - 0.3441363 * cb - 0.71413636 * cr, 0, 255));
    bgr[0] = static_cast<uint8_t>(TruncClamp(y + 1.772 * cb, 0, 255));
}
inline void YcbcrForward16(const uint16_t *bgr, uint16_t *out) {
    // Same weights as the 8-bit single colour, with the differences kept as signed 16-bit values
    // without an offset.
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    out[0] = static_cast<uint16_t>(TruncClamp(0.587 * g + 0.299 * r + 0.114 * b, 0, 65535));
    out[1] = static_cast<uint16_t>(static_cast<int16_t>(
        TruncClamp(0.5 * r - 0.41869 * g - 0.08131 * b, -32768, 32767)));
    out[2] = static_cast<uint16_t>(static_cast<int16_t>(
        TruncClamp(-0.16874 * r - 0.33126 * g + 0.5 * b, -32768, 32767)));
}
inline void YcbcrBack16(const uint16_t *in, uint16_t *bgr) {
    // The signed casts must mirror the ones in YcbcrForward16, or negative differences would turn
    // into large positive ones.
    const double y = in[0], cr = static_cast<int16_t>(in[1]), cb = static_cast<int16_t>(in[2]);
    bgr[2] = static_cast<uint16_t>(TruncClamp(y + 1.402 * cr, 0, 65535));
    bgr[1] = static_cast<uint16_t>(TruncClamp(y - 0.3441363 * cb - 0.71413636 * cr, 0, 65535));
    bgr[0] = static_cast<uint16_t>(TruncClamp(y + 1.772 * cb, 0, 65535));
}

// ---- YUV, Q15 ------------------------------------------------------------------------------

inline void YuvForward16(const uint16_t *bgr, uint8_t *out) {
    // Fixed point with 15 fraction bits. The pixel is written as a 16-bit Y, a 16-bit U and a
    // 32-bit V.
    const int64_t r = bgr[2], g = bgr[1], b = bgr[0];
    // White exceeds 2^31: the sum is formed and shifted unsigned.
    const uint32_t sum = static_cast<uint32_t>(9798 * r + 19235 * g + 3736 * b);
    // The three weights add up to 32769, one more than the scale of 32768, so white shifts down to
    // 65536 and needs the clamp to reach 65535.
    const int64_t y = Clamp<int64_t>(sum >> 15, 0, 65535);
    // The right shift rounds down, not toward zero: a difference of -1 gives -16122 >> 15 = -1.
    const int64_t u = Clamp<int64_t>(((b - y) * 16122) >> 15, -28567, 28566);
    const int64_t v = Clamp<int64_t>(((r - y) * 25203) >> 15, -35337, 35336);
    Store16(out, static_cast<uint32_t>(y));
    Store16(out + 2, static_cast<uint32_t>(static_cast<int32_t>(u)));
    // V can reach -35337 or 35336, beyond a signed 16-bit value, hence the 32-bit slot. U stays
    // within 28567 of zero and fits in 16 bits.
    Store32(out + 4, static_cast<uint32_t>(static_cast<int32_t>(v)));
}
inline void YuvBack16(const uint8_t *in, uint16_t *bgr) {
    // U and V are sign-extended at the widths they were stored with, U from 16 bits and V from 32.
    const int64_t y = Load16(in), u = static_cast<int16_t>(Load16(in + 2));
    const int64_t v = static_cast<int32_t>(Load32(in + 4));
    // The products are formed in 64 bits and the small cross terms are kept, since they can change
    // the last bit of a result.
    bgr[0] = static_cast<uint16_t>(Clamp<int64_t>(y + ((66883 * u - 33 * v) >> 15), 0, 65535));
    bgr[1] = static_cast<uint16_t>(Clamp<int64_t>(y + ((-12943 * u - 18940 * v) >> 15), 0, 65535));
    bgr[2] = static_cast<uint16_t>(Clamp<int64_t>(y + ((37221 * v - 29 * u) >> 15), 0, 65535));
}

// ---- HSV (hue placed by the smallest channel) -----------------------------------------------

inline void HsvForward16(const uint16_t *bgr, uint8_t *out) {
    // The template arguments set the scales of the hue and of the fractions; HsvBack16 must use
    // the same pair. The layout is a 32-bit hue followed by 16-bit saturation and value.
    int64_t h, s, v;
    HsvFromRgb<36000, 10000>(bgr[2], bgr[1], bgr[0], h, s, v);
    Store32(out, static_cast<uint32_t>(h));
    Store16(out + 4, static_cast<uint32_t>(s));
    Store16(out + 6, static_cast<uint32_t>(v));
}
inline void HsvBack16(const uint8_t *in, uint16_t *bgr) {
    int64_t r, g, b;
    // The arguments follow the stored order of hue, saturation and value. The results come back as
    // red, green, blue and are written in reverse for the row.
    RgbFromHsv<36000, 10000>(Load32(in), Load16(in + 4), Load16(in + 6), r, g, b);
    bgr[0] = static_cast<uint16_t>(b);
    bgr[1] = static_cast<uint16_t>(g);
    bgr[2] = static_cast<uint16_t>(r);
}

// ---- HLS ----------------------------------------------------------------------------------------

inline int64_t HlsRamp8(int64_t m1, int64_t m2, int64_t x) {
    // Level of one channel at hue angle x in degrees: up from m1 to m2 over the first 60, level to
    // 180, down to m1 at 240 and flat after that. With m1 50, m2 200 and x 30 the result is 50 +
    // 150 * 180 / 360 = 125.
    if (x <= 60) return m1 + (m2 - m1) * x * 6 / 360;
    if (x <= 180) return m2;
    if (x <= 240) return m1 + (m2 - m1) * (240 - x) * 6 / 360;
    return m1;
}

// kSingle: the single-colour form, whose m2 for light colours takes two quotients.
template <bool kSingle>
inline void HlsBack8(const uint8_t *in, uint8_t *bgr) {
    // The hue takes two bytes, in degrees, followed by one byte of lightness and one of saturation
    // in percent.
    const int64_t h = Load16(in), l = in[2], s = in[3];
    // Without saturation the hue has no effect, and the lightness becomes all three samples.
    if (s == 0) {
        bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(l);
        return;
    }
    // The two forms for light colours truncate at different points and can differ by one. For
    // lightness 201 and saturation 33 the single form gives 84 - 66 + 201 = 219, the row form 17 +
    // 201 = 218.
    int64_t m2;
    if (l <= 128)
        m2 = (s + 100) * l / 100;
    else if (kSingle)
        m2 = s * 255 / 100 - s * l / 100 + l;
    else
        m2 = (255 - l) * s / 100 + l;
    // Places the lower level as far below the lightness as m2 is above it.
    const int64_t m1 = 2 * l - m2;
    // Each channel reads the same ramp, blue 120 degrees behind the hue and red 120 ahead, wrapped
    // back into range. Hue 0 gives angles of 240, 0 and 120 for blue, green and red, so red alone
    // gets m2. An angle of exactly 360 is left as it is, since the ramp gives m1 there just as at
    // 0.
    int64_t xb = h - 120;
    if (xb < 0)
        xb = h + 240;
    else if (xb > 360)
        xb = h - 480;
    int64_t xg = h;
    if (xg > 360) xg = h - 360;
    int64_t xr = h + 120;
    if (xr > 360) xr = h - 240;
    bgr[0] = static_cast<uint8_t>(HlsRamp8(m1, m2, xb));
    bgr[1] = static_cast<uint8_t>(HlsRamp8(m1, m2, xg));
    bgr[2] = static_cast<uint8_t>(HlsRamp8(m1, m2, xr));
}

inline void HlsForward16(const uint16_t *bgr, uint8_t *out) {
    // Results are scaled to hundredths of a degree for hue and ten-thousandths for saturation;
    // lightness keeps the 16-bit sample range.
    const int64_t r = bgr[2], g = bgr[1], b = bgr[0];
    int64_t mx = r > g ? r : g, mn = r < g ? r : g;
    if (b > mx) mx = b;
    if (b < mn) mn = b;
    const int64_t l = (mx + mn) >> 1;
    int64_t s = 0, h = 0;
    if (mx != mn) {
        const int64_t d = mx - mn;
        // Dark colours are measured against the sum of the extremes, light ones against its
        // distance from 131070, twice the largest sample. The divisor is not zero here, because
        // the extremes differ.
        s = l <= 32767 ? d * 10000 / (mx + mn) : d * 10000 / (131070 - mx - mn);
        // Saturation can truncate to 0 even when the channels differ: extremes 10001 and 10000
        // give 10000 / 20001 = 0. The hue then stays 0 too, so the pixel is stored as grey.
        if (s != 0) {
            // On a tie red is preferred to green and green to blue. The hue is negative when red
            // leads and blue exceeds green: red 60000, green 0, blue 30000 gives -3000, wrapped to
            // 33000.
            if (r == mx)
                h = (g - b) * 36000 / (6 * d);
            else if (g == mx)
                h = 12000 + (b - r) * 36000 / (6 * d);
            else
                h = 24000 + (r - g) * 36000 / (6 * d);
            if (h < 0) h += 36000;
        }
    }
    Store32(out, static_cast<uint32_t>(h));
    Store16(out + 4, static_cast<uint32_t>(l));
    Store16(out + 6, static_cast<uint32_t>(s));
}

inline int64_t HlsRamp16(int64_t m1, int64_t m2, int64_t x) {
    // Callers pass the hue shifted by a third of a turn either way, so one step of 36000 is enough
    // to bring a hue of 0 to 36000 back into range.
    if (x > 36000)
        x -= 36000;
    else if (x < 0)
        x += 36000;
    int64_t v;
    // The same shape as HlsRamp8 in hundredths of a degree. The falling part multiplies unsigned
    // because 6 * 65535 * 6000 is about 2.36 thousand million, which passes the signed 32-bit
    // limit but not the unsigned one.
    if (x < 6000)
        v = m1 + (m2 - m1) * x * 6 / 36000;
    else if (x < 18000)
        v = m2;
    else if (x < 24000)
        v = m1 + static_cast<uint32_t>(static_cast<uint32_t>(6 * m2 - 6 * m1) *
                                       static_cast<uint32_t>(24000 - x) / 36000u);
    else
        v = m1;
    return v > 65535 ? 65535 : v;
}

inline void HlsBack16(const uint8_t *in, uint16_t *bgr) {
    // The hue is widened to a signed 64-bit value, so taking 12000 from a small hue below gives a
    // negative number that HlsRamp16 can wrap.
    const int64_t h = Load32(in), l = Load16(in + 4), s = Load16(in + 6);
    if (s == 0) {
        bgr[0] = bgr[1] = bgr[2] = static_cast<uint16_t>(l);
        return;
    }
    // Light colours take two separate quotients, as in the single-colour form of HlsBack8, and
    // each truncates by itself.
    int64_t m2 = l <= 32767 ? (s + 10000) * l / 10000 : s * 65535 / 10000 - l * s / 10000 + l;
    // Must come before m1 is derived from m2, so that the two levels stay centred on the
    // lightness.
    if (m2 > 65535) m2 = 65535;
    const int64_t m1 = 2 * l - m2;
    bgr[0] = static_cast<uint16_t>(HlsRamp16(m1, m2, h - 12000));
    bgr[1] = static_cast<uint16_t>(HlsRamp16(m1, m2, h));
    bgr[2] = static_cast<uint16_t>(HlsRamp16(m1, m2, h + 12000));
}

// ---- CIE L*a*b* (samples taken as linear, D65 white) ---------------------------------------------

inline double LabF(double t) { return t > 0.008856 ? std::pow(t, 0.333333) : 7.787 * t + 0.137931; }
// Undoes LabF: 0.206893 is about the cube root of its threshold 0.008856, and the last factor is 1
// / 7.787.
inline double LabG(double t) {
    return t > 0.206893 ? t * t * t : (t - 0.137931) * 0.1284191601386927;
}

inline void LabForward8(const uint8_t *bgr, uint8_t *out) {
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    // The three factors divide by the white point in 8-bit samples: 255 for Y, 242.36628 for X and
    // 277.63227 for Z. White therefore gives ratios of 1 and is stored as 100, 0, 0.
    const double y = (0.212671 * r + 0.71516 * g + 0.072169 * b) * 0.00392156862745098;
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) * 0.004125986502742873;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) * 0.0036018867691425065;
    const double fy = LabF(y);
    // Lightness is rounded with a half, while a and b below are truncated toward zero.
    const int64_t l = y > 0.008856 ? static_cast<int64_t>(116 * fy - 16 + 0.5)
                                   : static_cast<int64_t>(903.3 * y + 0.5);
    const int64_t a = static_cast<int64_t>(500 * (LabF(x) - fy));
    const int64_t bb = static_cast<int64_t>(200 * (fy - LabF(z)));
    out[0] = static_cast<uint8_t>(l);
    // The low byte of a signed value: -5 is kept as 251, and LabBack8 reads it through int8_t.
    out[1] = static_cast<uint8_t>(a);
    out[2] = static_cast<uint8_t>(bb);
}

inline void LabBack8(const uint8_t *in, uint8_t *bgr) {
    const double l = in[0], a = static_cast<int8_t>(in[1]), b = static_cast<int8_t>(in[2]);
    double y = std::pow((l + 16) * 0.008620689655172414, 3.0);
    // Below the threshold the cubic form does not hold, so y is taken from the linear one, l /
    // 903.3.
    if (y < 0.008856) y = l * 0.0011070519207350825;
    // Computed again from y instead of reusing (l + 16) / 116, so that both branches go through
    // the same curve as the forward step.
    const double fy = LabF(y);
    // 0.002 and 0.005 are 1 / 500 and 1 / 200, undoing the forward scales; the last factor turns
    // the ratio back into 8-bit sample units.
    const double xp = LabG(fy + 0.002 * a) * 242.36628;
    const double yp = y * 255;
    const double zp = LabG(fy - 0.005 * b) * 277.63227;
    bgr[2] = static_cast<uint8_t>(TruncClamp(3.240479 * xp - 1.53715 * yp - 0.498535 * zp + 0.5, 0, 255));
    bgr[1] = static_cast<uint8_t>(TruncClamp(-0.969256 * xp + 1.875992 * yp + 0.041556 * zp + 0.5, 0, 255));
    bgr[0] = static_cast<uint8_t>(TruncClamp(0.055648 * xp - 0.204043 * yp + 1.057311 * zp + 0.5, 0, 255));
}

inline void LabForward16(const uint16_t *bgr, uint8_t *out) {
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    // The white point is that of the 8-bit form scaled to 65535, so white again gives ratios of 1.
    const double y = (0.212671 * r + 0.71516 * g + 0.072169 * b) * 1.5259021896696422e-5;
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) * 1.6054422189660987e-5;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) * 1.4015123615340492e-5;
    const double fy = LabF(y);
    // Lightness is in hundredths, up to 10000, and unlike the 8-bit form gets no rounding half.
    const int64_t l = y > 0.008856 ? static_cast<int64_t>(11600 * fy - 1600)
                                   : static_cast<int64_t>(90330 * y);
    // 128500 is 500 * 257 and the factor below is 200 * 257, so both values are the 8-bit ones
    // scaled by 257 and stored in two's complement.
    const int64_t a = static_cast<int64_t>(128500 * (LabF(x) - fy));
    const int64_t bb = static_cast<int64_t>(51400 * (fy - LabF(z)));
    Store16(out, static_cast<uint32_t>(l));
    Store16(out + 2, static_cast<uint32_t>(a));
    Store16(out + 4, static_cast<uint32_t>(bb));
}

inline void LabBack16(const uint8_t *in, uint16_t *bgr) {
    // Lightness is read unsigned, the other two signed, matching LabForward16.
    const double l = Load16(in);
    const double a = static_cast<int16_t>(Load16(in + 2));
    const double b = static_cast<int16_t>(Load16(in + 4));
    // Divides by 11600, the lightness scale in hundredths; the linear branch below likewise
    // divides by 90330.
    double y = std::pow((l + 1600) * 8.620689655172413e-5, 3.0);
    if (y < 0.008856) y = l / 90330.0;
    const double fy = LabF(y);
    // The small factors here and for zp are 1 / 128500 and 1 / 51400, the inverses of the forward
    // scales.
    const double xp = LabG(fy + a * 7.782101167315174e-6) * 62288.13396;
    const double yp = y * 65535;
    const double zp = LabG(fy - b * 1.945525291828794e-5) * 71351.49339;
    bgr[2] = static_cast<uint16_t>(TruncClamp(3.240479 * xp - 1.53715 * yp - 0.498535 * zp + 0.5, 0, 65535));
    bgr[1] = static_cast<uint16_t>(TruncClamp(-0.969256 * xp + 1.875992 * yp + 0.041556 * zp + 0.5, 0, 65535));
    bgr[0] = static_cast<uint16_t>(TruncClamp(0.055648 * xp - 0.204043 * yp + 1.057311 * zp + 0.5, 0, 65535));
}

// ---- spherical RGB ------------------------------------------------------------------------------

// An argument that rounding lifted above 1 gives an angle of 0.
inline double SafeAcos(double v) { return v >= 1.0 ? 0.0 : std::acos(v < -1.0 ? -1.0 : v); }

// Radius and angles of one colour; ri is the rounded radius.
inline void SphericalFromRgb(int64_t r, int64_t g, int64_t b, bool radiusTestLow16, int64_t &ri,
                             int64_t &polar, int64_t &azimuth) {
    // The squares are summed in 64 bits, since three 16-bit squares can reach about 1.3e10.
    const double rad = std::sqrt(static_cast<double>(r * r + g * g + b * b));
    ri = static_cast<int64_t>(rad + 0.5);
    // Black has no direction, and this test avoids a division by its zero radius. The low 16 bits
    // are enough at 8 bits, where the radius is at most 442; at 16 bits a radius of 65536 would
    // wrongly count as zero, so that caller passes false.
    const bool zero = radiusTestLow16 ? (ri & 0xFFFF) == 0 : ri == 0;
    const double t = zero ? 0.0 : SafeAcos(static_cast<double>(b) / rad);
    // The sine is 0 for pure blue as well as for black; the azimuth is then set to 0 instead of
    // dividing by zero.
    const double st = std::sin(t);
    const double p = st == 0.0 ? 0.0 : SafeAcos(static_cast<double>(r) / (st * rad));
    // Hundredths of a degree within a quarter turn, as samples are not negative. Pure red gives
    // polar 9000 and azimuth 0, pure green 9000 and 9000, pure blue 0 and 0.
    polar = static_cast<int64_t>(TruncClamp(t * kInvPi * 18000.0, 0, 9000));
    azimuth = static_cast<int64_t>(TruncClamp(p * kInvPi * 18000.0, 0, 9000));
}

inline void RgbFromSpherical(int64_t radius, int16_t polar, int16_t azimuth, int64_t &r, int64_t &g,
                             int64_t &b) {
    const double rad = static_cast<double>(radius);
    const double t = polar * kPi * kHundredthDegree;
    const double p = azimuth * kPi * kHundredthDegree;
    // The half is added before the absolute value is taken; reversing the two would change the
    // result for a negative cosine.
    b = static_cast<int64_t>(std::fabs(rad * std::cos(t) + 0.5));
    r = static_cast<int64_t>(std::fabs(std::cos(p) * std::sin(t) * rad + 0.5));
    // Green is what remains of the squared radius, so it takes up the rounding of the other two.
    // That rounding can push the remainder below zero, which is read as no green.
    const int64_t rest = radius * radius - r * r - b * b;
    g = rest < 0 ? 0 : static_cast<int64_t>(std::sqrt(static_cast<double>(rest)));
}

inline void SphericalForward8(const uint8_t *bgr, uint8_t *out) {
    int64_t ri, polar, azimuth;
    SphericalFromRgb(bgr[2], bgr[1], bgr[0], true, ri, polar, azimuth);
    // The largest 8-bit radius is 255 times the square root of 3, about 441.7, which rounds to 442
    // and stays under this limit.
    Store16(out, static_cast<uint32_t>(ri < 443 ? ri : 443));
    Store16(out + 2, static_cast<uint32_t>(polar));
    Store16(out + 4, static_cast<uint32_t>(azimuth));
}
inline void SphericalBack8(const uint8_t *in, uint8_t *bgr) {
    int64_t r, g, b;
    RgbFromSpherical(Load16(in), static_cast<int16_t>(Load16(in + 2)),
                     static_cast<int16_t>(Load16(in + 4)), r, g, b);
    // An upper limit is enough, since RgbFromSpherical returns no negative values.
    bgr[0] = static_cast<uint8_t>(b < 255 ? b : 255);
    bgr[1] = static_cast<uint8_t>(g < 255 ? g : 255);
    bgr[2] = static_cast<uint8_t>(r < 255 ? r : 255);
}
inline void SphericalForward16(const uint16_t *bgr, uint8_t *out) {
    int64_t ri, polar, azimuth;
    SphericalFromRgb(bgr[2], bgr[1], bgr[0], false, ri, polar, azimuth);
    // A 16-bit radius does not fit in 16 bits, hence the 32-bit slot. White has a radius of about
    // 113509.95, which rounds to 113510 and is lowered to 113509 here.
    Store32(out, static_cast<uint32_t>(ri < 113509 ? ri : 113509));
    Store16(out + 4, static_cast<uint32_t>(polar));
    Store16(out + 6, static_cast<uint32_t>(azimuth));
}
inline void SphericalBack16(const uint8_t *in, uint16_t *bgr) {
    int64_t r, g, b;
    // The offsets follow the 32-bit radius; the angles are read as signed 16-bit values.
    RgbFromSpherical(Load32(in), static_cast<int16_t>(Load16(in + 4)),
                     static_cast<int16_t>(Load16(in + 6)), r, g, b);
    bgr[0] = static_cast<uint16_t>(Clamp<int64_t>(b, 0, 65535));
    bgr[1] = static_cast<uint16_t>(Clamp<int64_t>(g, 0, 65535));
    bgr[2] = static_cast<uint16_t>(Clamp<int64_t>(r, 0, 65535));
}

// ---- row loops ------------------------------------------------------------------------------------

// F(const S *bgr, uint8_t *spacePixel) or F(const uint8_t *spacePixel, S *bgr), a
// compile-time argument so that the pixel routine is inlined into the row loop.
template <typename S, auto F>
inline void Forward(const void *bgrRow, void *spaceRow, int32_t size, int32_t first, int32_t end) {
    // Both row pointers refer to pixel 0, and first and end are pixel indexes. The working row
    // advances by three samples and the space row by size bytes, so that row is addressed in bytes
    // at both depths.
    const S *bgr = static_cast<const S *>(bgrRow);
    uint8_t *space = static_cast<uint8_t *>(spaceRow);
    for (int64_t i = first; i < end; ++i) F(bgr + 3 * i, space + size * i);
}
template <typename S, auto F>
inline void Back(void *bgrRow, const void *spaceRow, int32_t size, int32_t first, int32_t end) {
    // The direction is reversed but the parameter order is not: the working row still comes first,
    // now as the destination.
    S *bgr = static_cast<S *>(bgrRow);
    const uint8_t *space = static_cast<const uint8_t *>(spaceRow);
    for (int64_t i = first; i < end; ++i) F(space + size * i, bgr + 3 * i);
}

// Adapters for the conversions written on sample arrays of the space's own width.
template <typename S, int N, void (*F)(const S *, S *)>
inline void ForwardSamplesN(const S *bgr, uint8_t *out) {
    // Room for the widest case, four samples. Going through a local array and memcpy means that
    // the space row needs no particular alignment at 16 bits.
    S px[4];
    F(bgr, px);
    std::memcpy(out, px, N * sizeof(S));
}
template <typename S, int N, void (*F)(const S *, S *)>
inline void BackSamplesN(const uint8_t *in, S *bgr) {
    S px[4];
    // Copies the N samples the space uses; the routine F must not read beyond them.
    std::memcpy(px, in, N * sizeof(S));
    F(px, bgr);
}

// The code must already have passed IsDefined, because it indexes the layout table after at most a
// subtraction of 16. Some spaces run per-pixel routines through Forward and Back, others run row
// kernels chosen by PickKernel, and codes 9 and 25 use the table functions.
int32_t Convert8(uint32_t code, void *bgrRow, void *spaceRow, const LabTables *tables,
                 int32_t first, int32_t end) {
    const int32_t size = kLayout8[IsForward(code) ? code : code - 16];
    uint8_t *bgr = static_cast<uint8_t *>(bgrRow);
    uint8_t *space = static_cast<uint8_t *>(spaceRow);
    using S = uint8_t;
    switch (code) {
    case 0: Forward<S, ForwardSamplesN<S, 3, RgbForward<S>>>(bgr, space, size, first, end); break;
    case 16: Back<S, BackSamplesN<S, 3, RgbBack<S>>>(bgr, space, size, first, end); break;
    case 1:
        // The kernels take an unsigned count, so an empty or reversed range must be stopped here;
        // a negative difference would turn into a huge length.
        if (end > first)
            PickKernel(kHsvForwardRow8)(bgr + 3 * static_cast<int64_t>(first), space + 4 * static_cast<int64_t>(first),
                                        static_cast<size_t>(end - first));
        break;
    case 17:
        if (end > first)
            PickKernel(kHsvBackRow8)(space + 4 * static_cast<int64_t>(first), bgr + 3 * static_cast<int64_t>(first),
                                     static_cast<size_t>(end - first));
        break;
    case 2:
        if (end > first)
            PickKernel(kHlsForwardRow8)(bgr + 3 * static_cast<int64_t>(first), space + 4 * static_cast<int64_t>(first),
                                        static_cast<size_t>(end - first));
        break;
    // Rows use the one-quotient form; the two-quotient form is kept for ConvertPixelColorSpace.
    case 18: Back<S, HlsBack8<false>>(bgr, space, size, first, end); break;
    case 3: Forward<S, XyzForward8>(bgr, space, size, first, end); break;
    case 19: Back<S, XyzBack8>(bgr, space, size, first, end); break;
    case 4: case 5: case 20: case 21:
        if (end > first) {
            // Four kernels share one signature of source, destination and count, so the direction
            // decides which of the two rows is passed first.
            const bool forward = code < 16;
            const KernelTable<SpaceRow8Fn> &table = code == 4 ? kYcbcrForwardRow8 : code == 5 ? kYuvForwardRow8
                                                  : code == 20 ? kYcbcrBackRow8 : kYuvBackRow8;
            uint8_t *b = bgr + 3 * static_cast<int64_t>(first);
            uint8_t *p = space + static_cast<int64_t>(size) * first;
            PickKernel(table)(forward ? b : p, forward ? p : b, static_cast<size_t>(end - first));
        }
        break;
    case 6: Forward<S, LabForward8>(bgr, space, size, first, end); break;
    case 22: Back<S, LabBack8>(bgr, space, size, first, end); break;
    case 7: Forward<S, ForwardSamplesN<S, 3, CmyForward<S, 255>>>(bgr, space, size, first, end); break;
    case 23: Back<S, BackSamplesN<S, 3, CmyBack<S, 255>>>(bgr, space, size, first, end); break;
    case 8: Forward<S, ForwardSamplesN<S, 4, CmykForward<S, 255>>>(bgr, space, size, first, end); break;
    case 24: Back<S, BackSamplesN<S, 4, CmykBack<S, 255>>>(bgr, space, size, first, end); break;
    // These functions get the tables and the whole range but no pixel size, and rely on the caller
    // having checked that tables is not null.
    case 9: LabTableRowsForward8(tables, bgr, space, first, end); break;
    case 25: LabTableRowsBack8(tables, space, bgr, first, end); break;
    case 10: Forward<S, SphericalForward8>(bgr, space, size, first, end); break;
    case 26: Back<S, SphericalBack8>(bgr, space, size, first, end); break;
    default: break;
    }
    return RES_SUCCESS;
}

// The 16-bit counterpart of Convert8, with the same requirement on the code. It picks no row
// kernels, and an empty range falls through the Forward and Back loops without work.
int32_t Convert16(uint32_t code, void *bgrRow, void *spaceRow, const LabTables *tables,
                  int32_t first, int32_t end) {
    const int32_t size = kLayout16[IsForward(code) ? code : code - 16];
    uint16_t *bgr = static_cast<uint16_t *>(bgrRow);
    uint8_t *space = static_cast<uint8_t *>(spaceRow);
    using S = uint16_t;
    switch (code) {
    case 0: Forward<S, ForwardSamplesN<S, 3, RgbForward<S>>>(bgr, space, size, first, end); break;
    case 16: Back<S, BackSamplesN<S, 3, RgbBack<S>>>(bgr, space, size, first, end); break;
    case 1: Forward<S, HsvForward16>(bgr, space, size, first, end); break;
    case 17: Back<S, HsvBack16>(bgr, space, size, first, end); break;
    case 2: Forward<S, HlsForward16>(bgr, space, size, first, end); break;
    case 18: Back<S, HlsBack16>(bgr, space, size, first, end); break;
    // XYZ at this depth uses the form without rounding terms, unlike the 8-bit rows.
    case 3: Forward<S, ForwardSamplesN<S, 3, XyzForwardReal<S, 65535>>>(bgr, space, size, first, end); break;
    case 19: Back<S, BackSamplesN<S, 3, XyzBackReal<S, 65535>>>(bgr, space, size, first, end); break;
    case 4: Forward<S, ForwardSamplesN<S, 3, YcbcrForward16>>(bgr, space, size, first, end); break;
    case 20: Back<S, BackSamplesN<S, 3, YcbcrBack16>>(bgr, space, size, first, end); break;
    case 5: Forward<S, YuvForward16>(bgr, space, size, first, end); break;
    case 21: Back<S, YuvBack16>(bgr, space, size, first, end); break;
    case 6: Forward<S, LabForward16>(bgr, space, size, first, end); break;
    case 22: Back<S, LabBack16>(bgr, space, size, first, end); break;
    case 7: Forward<S, ForwardSamplesN<S, 3, CmyForward<S, 65535>>>(bgr, space, size, first, end); break;
    case 23: Back<S, BackSamplesN<S, 3, CmyBack<S, 65535>>>(bgr, space, size, first, end); break;
    case 8: Forward<S, ForwardSamplesN<S, 4, CmykForward<S, 65535>>>(bgr, space, size, first, end); break;
    case 24: Back<S, BackSamplesN<S, 4, CmykBack<S, 65535>>>(bgr, space, size, first, end); break;
    case 9: LabTableRowsForward16(tables, bgr, space, first, end); break;
    case 25: LabTableRowsBack16(tables, space, bgr, first, end); break;
    case 10: Forward<S, SphericalForward16>(bgr, space, size, first, end); break;
    case 26: Back<S, SphericalBack16>(bgr, space, size, first, end); break;
    default: break;
    }
    return RES_SUCCESS;
}

// Shared by both row entry points, so the converters behind them can index the layouts and use the
// pointers without testing again.
int32_t CheckRows(uint32_t code, const void *bgrRow, const void *spaceRow, const LabTables *tables) {
    if (spaceRow == nullptr) return RES_INVALID_PARAMETER;
    if (bgrRow == nullptr) return RES_INVALID_PARAMETER;
    if (!IsDefined(code)) return RES_INVALID_PARAMETER;
    // The table-driven L*a*b* cannot run without its tables.
    if ((code == 9 || code == 25) && tables == nullptr) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

}  // namespace

// Bytes per pixel in the space row. The result is 0 for an undefined code, for the table-driven
// codes 9 and 25, and for sample sizes other than 8 or 16, so callers must test it before using it
// as a stride.
int32_t ColorSpacePixelSize(ColorSpaceCode code, int32_t bitsPerSample) {
    const uint32_t c = static_cast<uint32_t>(code);
    if (!IsDefined(c) || c == 9 || c == 25) return 0;
    // Both directions share one layout: codes 2 and 18 both give 4 bytes at 8 bits and 8 bytes at
    // 16.
    const uint32_t index = IsForward(c) ? c : c - 16;
    if (bitsPerSample == 8) return kLayout8[index];
    if (bitsPerSample == 16) return kLayout16[index];
    return 0;
}

// Converts pixels first to end - 1. The direction comes from the code: forward codes write the
// space row, backward codes write the working row.
int32_t ConvertRowsColorSpace8(ColorSpaceCode code, void *bgrRow, void *spaceRow,
                               const LabTables *tables, int32_t first, int32_t end) {
    const uint32_t c = static_cast<uint32_t>(code);
    const int32_t check = CheckRows(c, bgrRow, spaceRow, tables);
    if (check != RES_SUCCESS) return check;
    // Tested after the arguments, so a null row or a bad code is reported even when there is
    // nothing to convert.
    if (first >= end) return RES_SUCCESS;
    return Convert8(c, bgrRow, spaceRow, tables, first, end);
}

// The rows are untyped, so the caller must make sure that bgrRow holds 16-bit samples; first and
// end still count pixels, not bytes.
int32_t ConvertRowsColorSpace16(ColorSpaceCode code, void *bgrRow, void *spaceRow,
                                const LabTables *tables, int32_t first, int32_t end) {
    const uint32_t c = static_cast<uint32_t>(code);
    const int32_t check = CheckRows(c, bgrRow, spaceRow, tables);
    if (check != RES_SUCCESS) return check;
    if (first >= end) return RES_SUCCESS;
    return Convert16(c, bgrRow, spaceRow, tables, first, end);
}

// Converts one 8-bit colour: forward codes read the three colour values and fill pixel, backward
// codes read pixel and set the three values. Some results differ from those of a one-pixel row,
// because XYZ, YCbCr and backward HLS have their own arithmetic here.
int32_t ConvertPixelColorSpace(ColorSpaceCode code, uint8_t *red, uint8_t *green, uint8_t *blue,
                               void *pixel) {
    const uint32_t c = static_cast<uint32_t>(code);
    // Codes 9 and 25 are refused because this call has no tables to offer, which is why Convert8
    // can be given a null pointer below.
    if (pixel == nullptr || !IsDefined(c) || c == 9 || c == 25) return RES_INVALID_PARAMETER;
    uint8_t *px = static_cast<uint8_t *>(pixel);
    uint8_t bgr[3];
    if (IsForward(c)) {
        // Gathered in working-row order, so that the row routines can treat the colour as a row of
        // one pixel.
        bgr[0] = *blue;
        bgr[1] = *green;
        bgr[2] = *red;
        // A single colour computes XYZ and YCbCr in double, without rounding terms.
        if (c == COLOR_SPACE_XYZ)
            ForwardSamplesN<uint8_t, 3, XyzForwardReal<uint8_t, 255>>(bgr, px);
        else if (c == COLOR_SPACE_YCBCR)
            YcbcrForwardSingle(bgr, px);
        else
            Convert8(c, bgr, px, nullptr, 0, 1);
    } else {
        // Backward HLS has a single-colour form too, while forward HLS goes through the row path.
        // For lightness 201 and saturation 33 the upper level is 219 here and 218 in a row.
        if (c == COLOR_SPACE_XYZ + COLOR_SPACE_TO_BGR)
            BackSamplesN<uint8_t, 3, XyzBackReal<uint8_t, 255>>(px, bgr);
        else if (c == COLOR_SPACE_YCBCR + COLOR_SPACE_TO_BGR)
            YcbcrBackSingle(px, bgr);
        else if (c == COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR)
            HlsBack8<true>(px, bgr);
        else
            Convert8(c, bgr, px, nullptr, 0, 1);
        *blue = bgr[0];
        *green = bgr[1];
        *red = bgr[2];
    }
    return RES_SUCCESS;
}
