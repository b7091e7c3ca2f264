// Display of a Fourier-transform array as an 8-bit grey picture: magnitude (linear or
// logarithmic) or phase, scaled by the extremes over the whole array, zero frequency in
// the middle.
#include "frequency/frequency.h"

#include <cmath>

namespace pxfreq {
namespace {

struct DisplayValues {
    KernelBuffer<double> values; // W x H, in the array's layout
    double minimum = 0.0, maximum = 0.0;
};

// The value of each coefficient and the extremes: magnitudes with a minimum of 0 (only the
// largest is sought, from 0), phases atan2(im, re) with both sought from 0.
void ComputeFTDisplayValues(const FTRows &rows, uint32_t flags, DisplayValues *d) {
    const size_t w = rows.width, h = rows.height;
    double *out = d->values.get();
    double lo = 0.0, hi = 0.0;
    for (size_t y = 0; y < h; ++y, out += w) {
        const FTComplex *row = rows.Row(y);
        if (flags == FT_DISPLAY_PHASE) {
            for (size_t x = 0; x < w; ++x) {
                const double v = std::atan2(row[x].im, row[x].re);
                out[x] = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } else {
            const bool logarithm = flags == (FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG);
            for (size_t x = 0; x < w; ++x) {
                const double re = row[x].re, im = row[x].im;
                const double magnitude = std::sqrt(re * re + im * im);
                const double v = logarithm ? std::log(magnitude) : magnitude;
                out[x] = v;
                hi = std::max(hi, v);
            }
        }
    }
    d->minimum = lo;
    d->maximum = hi;
}

// Display samples into the upright plane: coefficient (x, y) at column (x + ceil(W / 2))
// mod W, row (y + ceil(H / 2)) mod H. Values outside 0..255 (a logarithm below 0) are
// clamped; a factor whose divisor is 0 writes 0.
void RenderDisplay(const DisplayValues &d, uint32_t flags, size_t w, size_t h, uint8_t *plane) {
    const bool phase = flags == FT_DISPLAY_PHASE;
    const double positive = d.maximum > 0.0 ? (phase ? 127.0 : 255.0) / d.maximum : 0.0;
    const double negative = d.minimum < 0.0 ? 128.0 / -d.minimum : 0.0;
    const size_t shiftX = (w + 1) / 2, shiftY = (h + 1) / 2;
    for (size_t y = 0; y < h; ++y) {
        const double *v = d.values.get() + y * w;
        uint8_t *out = plane + ((y + shiftY) % h) * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t c = x + shiftX < w ? x + shiftX : x + shiftX - w;
            const double value = v[x];
            if (!phase)
                out[c] = positive == 0.0 ? 0 : ClampToSample(value * positive);
            else if (value >= 0.0)
                out[c] = positive == 0.0 ? 0 : ClampToSample(128.0 + positive * value);
            else
                out[c] = ClampToSample(128.0 + negative * value);
        }
    }
}

int32_t FTDisplayImpl(BitmapDescriptor *bitmap, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(bitmap, FT_CHANNEL_GRAY);
    if (result != RES_SUCCESS) return result;
    DisplayValues d;
    d.values = AllocKernelArray<double>(size_t{rows.width} * rows.height);
    if (!d.values) return RES_NO_MEMORY;
    if ((result = InitRowProgressFull(access.context.get(), bitmap)) != RES_SUCCESS) return result;
    ComputeFTDisplayValues(rows, flags, &d);
    RenderDisplay(d, flags, rows.width, rows.height, access.plane.get());
    for (int32_t i = 0; i < access.map.height; ++i)
        if ((result = access.StoreRow(i, 1)) != RES_SUCCESS) return result;
    return RES_SUCCESS;
}

}  // namespace
}  // namespace pxfreq

using namespace pxfreq;

PX_EXPORT int32_t PXAPI PX_FTDisplayBitmap(BitmapDescriptor *bitmap, FTArray *array, uint32_t flags) {
    FTRows rows;
    const int32_t result = BindBitmapFTArray(bitmap, array, &rows);
    if (result != RES_SUCCESS) return result;
    const uint32_t part = flags & 0xFF0Fu, scale = flags & 0xFFF0u;
    if (part != FT_DISPLAY_MAGNITUDE && part != FT_DISPLAY_PHASE) return RES_INVALID_PARAMETER;
    if (part == FT_DISPLAY_MAGNITUDE && scale != FT_DISPLAY_LINEAR && scale != FT_DISPLAY_LOG)
        return RES_INVALID_PARAMETER;
    return FTDisplayImpl(bitmap, rows, part == FT_DISPLAY_PHASE ? FT_DISPLAY_PHASE : (flags & 0xFFFFu));
}
