// Display of a Fourier-transform array as an 8-bit grey picture: magnitude (linear or
// logarithmic) or phase, scaled by the extremes over the whole array, zero frequency in
// the middle.
#include "frequency/frequency.h"
#include "frequency/fft_kernels.h"

#include <algorithm>
#include <cmath>

namespace pxfreq {
namespace {

// Coefficient (x, y) is shown at column (x + ceil(W / 2)) mod W, row (y + ceil(H / 2)) mod
// H. Values outside 0..255 (a logarithm below 0) are clamped; a factor whose divisor is 0
// writes 0.

// Magnitudes, linear or logarithmic: the largest value, from 0, is that of the largest
// squared magnitude (the square root and the logarithm never fall), so one cheap pass finds
// it; each row is then shown in one pass through the levels of squared magnitudes, which
// give every sample the bytes of the expression (MagnitudeLevels).
void RenderMagnitudes(const FTRows &rows, bool logarithm, uint8_t *levels, uint8_t *plane) {
    const size_t w = rows.width, h = rows.height;
    const LargestSquareFn largestOf = PickKernel(kLargestSquare);
    double largest = 0.0;
    for (size_t y = 0; y < h; ++y) largest = largestOf(rows.Row(y), w, largest);
    const double top = std::sqrt(largest);
    const double maximum = std::max(0.0, logarithm ? std::log(top) : top);
    const double positive = maximum > 0.0 ? 255.0 / maximum : 0.0;
    if (positive == 0.0) {
        std::fill(plane, plane + w * h, uint8_t{0});
        return;
    }
    MagnitudeLevels table;
    table.Build(logarithm, positive);
    const size_t shiftX = (w + 1) / 2, shiftY = (h + 1) / 2;
    const MagnitudeLevelsRowFn levelsOf = PickKernel(kMagnitudeLevelsRow);
    for (size_t y = 0; y < h; ++y) {
        uint8_t *out = plane + ((y + shiftY) % h) * w;
        levelsOf(rows.Row(y), w, table, levels);
        // Coefficient x to column x + shiftX, wrapped.
        std::copy(levels, levels + (w - shiftX), out + shiftX);
        std::copy(levels + (w - shiftX), levels + w, out);
    }
}

// Phases atan2(im, re) into `values` (W x H), their extremes sought from 0, then shown
// about 128.
void RenderPhases(const FTRows &rows, double *values, uint8_t *plane) {
    const size_t w = rows.width, h = rows.height;
    double lo = 0.0, hi = 0.0;
    double *v = values;
    for (size_t y = 0; y < h; ++y) {
        const FTComplex *row = rows.Row(y);
        for (size_t x = 0; x < w; ++x, ++v) {
            *v = std::atan2(row[x].im, row[x].re);
            lo = std::min(lo, *v);
            hi = std::max(hi, *v);
        }
    }
    const double positive = hi > 0.0 ? 127.0 / hi : 0.0;
    const double negative = lo < 0.0 ? 128.0 / -lo : 0.0;
    const size_t shiftX = (w + 1) / 2, shiftY = (h + 1) / 2;
    v = values;
    for (size_t y = 0; y < h; ++y, v += w) {
        uint8_t *out = plane + ((y + shiftY) % h) * w;
        for (size_t x = 0; x < w; ++x) {
            const size_t c = x + shiftX < w ? x + shiftX : x + shiftX - w;
            const double value = v[x];
            if (value >= 0.0)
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
    const bool phase = flags == FT_DISPLAY_PHASE;
    // The phases' values are held while their extremes are sought; magnitudes' levels a row at
    // a time.
    KernelBuffer<double> values;
    KernelBuffer<uint8_t> levels;
    if (phase)
        values = AllocKernelArray<double>(size_t{rows.width} * rows.height);
    else
        levels = AllocKernelArray<uint8_t>(rows.width);
    if (!values && !levels) return RES_NO_MEMORY;
    if ((result = InitRowProgressFull(access.context.get(), bitmap)) != RES_SUCCESS) return result;
    if (phase) {
        RenderPhases(rows, values.get(), access.plane.get());
    } else {
        RenderMagnitudes(rows, flags == (FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG), levels.get(), access.plane.get());
    }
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
