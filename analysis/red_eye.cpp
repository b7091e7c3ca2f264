// Red-eye removal: pixels whose a* (green to red) reaches the threshold take the a* and
// b* of a chosen colour and have their lightness scaled. Lab here is three bytes a pixel
// (b*, a*, L*) with samples taken as linear sRGB under a D65 white; 8- and 16-bit pixels
// share the same Lab bytes.
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEpsilon = 0.008856;
constexpr double kSlope = 7.787;
constexpr double kOffset = 0.13793103448275862;  // 16 / 116
constexpr double kWhiteX = 0.950456, kWhiteZ = 1.088754;

inline double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : kSlope * t + kOffset; }
inline double LabFInverse(double t) { return t > 0.206893 ? t * t * t : (t - kOffset) / kSlope; }

// Truncation toward zero after limiting to lo..hi.
inline int32_t LimitTruncate(double v, double lo, double hi) {
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}

template <typename Sample, int32_t kMax>
inline void PixelToLab(const Sample *bgr, uint8_t *lab) {
    constexpr double rx = 1.0 / (kMax * kWhiteX), ry = 1.0 / kMax, rz = 1.0 / (kMax * kWhiteZ);
    const double r = bgr[2], g = bgr[1], b = bgr[0];
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) * rx;
    const double y = (0.212671 * r + 0.71516 * g + 0.072169 * b) * ry;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) * rz;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    const double l = (y > kEpsilon ? 116 * fy - 16 : 903.3 * y) + 0.5;
    lab[0] = static_cast<uint8_t>(static_cast<int8_t>(LimitTruncate(200 * (fy - fz) + 0.5, -128, 127)));
    lab[1] = static_cast<uint8_t>(static_cast<int8_t>(LimitTruncate(500 * (fx - fy) + 0.5, -128, 127)));
    lab[2] = static_cast<uint8_t>(LimitTruncate(l, 0, 100));
}

template <typename Sample, int32_t kMax>
inline void LabToPixel(const uint8_t *lab, Sample *bgr) {
    const double bs = static_cast<int8_t>(lab[0]), as = static_cast<int8_t>(lab[1]), l = lab[2];
    const double f = (l + 16) / 116;
    double y = f * f * f;
    if (y < kEpsilon) y = l / 903.3;
    const double fy = LabF(y);
    const double X = LabFInverse(as * 0.002 + fy) * (kMax * kWhiteX);
    const double Y = y * kMax;
    const double Z = LabFInverse(fy - bs * 0.005) * (kMax * kWhiteZ);
    // Truncation toward zero of a value limited to 0..max is the same as limiting after.
    bgr[2] = static_cast<Sample>(LimitTruncate(3.240479 * X - 1.53715 * Y - 0.498535 * Z + 0.5, 0, kMax));
    bgr[1] = static_cast<Sample>(LimitTruncate(-0.969256 * X + 1.875992 * Y + 0.041556 * Z + 0.5, 0, kMax));
    bgr[0] = static_cast<Sample>(LimitTruncate(0.055648 * X - 0.204043 * Y + 1.057311 * Z + 0.5, 0, kMax));
}

template <typename Sample, int32_t kMax>
uint32_t RowToLab(const Sample *pixels, uint8_t *lab, uint32_t count) {
    const uint32_t n = count / 3;
    for (uint32_t i = 0; i < n; ++i) PixelToLab<Sample, kMax>(pixels + 3 * i, lab + 3 * i);
    return n;
}

template <typename Sample, int32_t kMax>
uint32_t RowFromLab(Sample *pixels, const uint8_t *lab, uint32_t count) {
    const uint32_t n = count / 3;
    for (uint32_t i = 0; i < n; ++i) LabToPixel<Sample, kMax>(lab + 3 * i, pixels + 3 * i);
    return n;
}

// The pixels of a row inside the region's spans: each pixel meeting the threshold is
// recoloured and the runs of them go into `changed` (first, after-last pairs); the others
// are never written back, so they keep their exact samples (all bits of deep samples, the
// fourth sample, their palette index). Answers the number of values in `changed`.
template <typename Sample, int32_t kMax>
uint32_t RecolourRow(Sample *row, const int32_t *spans, uint32_t spanCount, int32_t least, const uint8_t *colour,
                     int32_t percent, int32_t *changed) {
    uint8_t lab[3];
    uint32_t n = 0;
    for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
        for (int32_t c = spans[k]; c < spans[k + 1]; ++c) {
            Sample *p = row + 3 * static_cast<int64_t>(c);
            PixelToLab<Sample, kMax>(p, lab);
            if (static_cast<int8_t>(lab[1]) < least) continue;
            lab[0] = colour[0];
            lab[1] = colour[1];
            const double l = std::trunc(lab[2] * static_cast<double>(percent) * 0.01);
            lab[2] = static_cast<uint8_t>(std::clamp(l, 0.0, 100.0));
            LabToPixel<Sample, kMax>(lab, p);
            if (n > 0 && changed[n - 1] == c) {
                changed[n - 1] = c + 1;
            } else {
                changed[n++] = c;
                changed[n++] = c + 1;
            }
        }
    }
    return n;
}

int32_t RemoveRedeyeImpl(BitmapDescriptor *bitmap, ColorValue colour, uint32_t threshold, int32_t percent) {
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) return open;
    RowAccessPtr context(opened);
    if (GetRowWorkChannels(opened) != 3) return RES_NEEDS_COLOR;
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    KernelBuffer<void> row(AllocRowBuffer(opened));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(opened));
    // Runs of changed pixels: at most one per two pixels, and one more.
    KernelBuffer<int32_t> changed = AllocKernelArray<int32_t>(static_cast<size_t>(bitmap->width) + 2);
    if (!row || !spans || !changed) return RES_NO_MEMORY;
    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap)
                                             : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;

    uint8_t target[3];
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    if (bits == 16) {
        const uint16_t pixel[3] = {static_cast<uint16_t>(blue * 257), static_cast<uint16_t>(green * 257),
                                   static_cast<uint16_t>(red * 257)};
        PixelToLab<uint16_t, 65535>(pixel, target);
    } else {
        const uint8_t pixel[3] = {static_cast<uint8_t>(blue), static_cast<uint8_t>(green),
                                  static_cast<uint8_t>(red)};
        PixelToLab<uint8_t, 255>(pixel, target);
    }
    // a* >= threshold - 128, the difference as a signed 32-bit value; above 127 no pixel
    // can reach it, and the rows are only visited for the progress.
    const int32_t least = static_cast<int32_t>(threshold - 128u);

    RECT rect;
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(opened, row.get(), y, spans.get(), &spanCount);
        if (result != RES_SUCCESS) return result;
        uint32_t n = 0;
        if (least <= 127 && bits == 16)
            n = RecolourRow<uint16_t, 65535>(static_cast<uint16_t *>(row.get()), spans.get(), spanCount, least,
                                             target, percent, changed.get());
        else if (least <= 127)
            n = RecolourRow<uint8_t, 255>(static_cast<uint8_t *>(row.get()), spans.get(), spanCount, least, target,
                                          percent, changed.get());
        result = WriteRow(opened, row.get(), y, changed.get(), n);
        if (result != RES_SUCCESS) return result;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

uint32_t ConvertRowBGRToLab8(const uint8_t *pixels, uint8_t *lab, uint32_t count) {
    return RowToLab<uint8_t, 255>(pixels, lab, count);
}
uint32_t ConvertRowBGR16ToLab8(const uint16_t *pixels, uint8_t *lab, uint32_t count) {
    return RowToLab<uint16_t, 65535>(pixels, lab, count);
}
uint32_t ConvertRowLabToBGR8(uint8_t *pixels, const uint8_t *lab, uint32_t count) {
    return RowFromLab<uint8_t, 255>(pixels, lab, count);
}
uint32_t ConvertRowLabToBGR16(uint16_t *pixels, const uint8_t *lab, uint32_t count) {
    return RowFromLab<uint16_t, 65535>(pixels, lab, count);
}

PX_EXPORT int32_t PXAPI PX_RemoveRedeyeBitmap(BitmapDescriptor *bitmap, ColorValue colour, uint32_t threshold,
                                              int32_t percent) {
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    // Each pixel is recoloured on its own, so the stored row order gives the same result
    // as the upright one: the bitmap is not turned.
    return RemoveRedeyeImpl(bitmap, colour, threshold, percent);
}
