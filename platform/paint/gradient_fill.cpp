// The effects companion's gradient fill, drawn with solid bands through the device
// context (so clipping and palettes apply as for any other drawing).
//   1000 colour at the left edge to the second colour at the right
//   1001 colour at the right to the second at the left
//   1002 colour at the top to the second at the bottom
//   1003 colour at the bottom to the second at the top
//   1009 colour along the middle column to the second at the left and right edges
//   1011 colour along the middle row to the second at the top and bottom edges
//   4001 colour in the middle to the second at the outline, in nested rectangles
#include "pxproc/gdi.h"
#include "pxproc/windows.h"

#include <algorithm>
#include <cstdlib>

namespace {

ColorValue blend(ColorValue a, ColorValue b, int32_t band, int32_t bands) {
    if (bands <= 1) return a & 0xFFFFFFu;
    ColorValue out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF), cb = static_cast<int32_t>((b >> shift) & 0xFF);
        out |= static_cast<ColorValue>(ca + (cb - ca) * band / (bands - 1)) << shift;
    }
    return out;
}

bool fill(HDC dc, const RECT &r, ColorValue colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return false;
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    return true;
}

// Band of position k of n along the gradient; mirrored styles count from the middle.
int32_t bandAt(int64_t k, int64_t n, bool mirrored, int32_t bands) {
    if (mirrored) {
        // Distance of the pixel centre from the middle, 0 .. n - 1 in half pixels.
        const int64_t d = std::llabs(2 * k + 1 - n);
        return static_cast<int32_t>(d * bands / (n + 1));
    }
    return static_cast<int32_t>(k * bands / n);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t PXAPI PX_PaintGradientFillRect(HDC dc, const RECT *rectangle,
                                                                                     int32_t style, ColorValue colour,
                                                                                     ColorValue secondColour,
                                                                                     int32_t steps) {
    if (!dc || !rectangle) return RES_NULL_POINTER;
    const bool horizontal = style == 1000 || style == 1001 || style == 1009;
    const bool reversed = style == 1001 || style == 1003;
    const bool mirrored = style == 1009 || style == 1011;
    if (!(horizontal || style == 1002 || style == 1003 || style == 1011 || style == 4001)) return RES_INVALID_PARAMETER;
    const RECT r = *rectangle;
    if (r.right <= r.left || r.bottom <= r.top) return RES_SUCCESS;
    const int32_t limit = steps < 1 ? 1 : (steps > 255 ? 255 : steps);

    if (style == 4001) {
        // Nested rectangles from the outline inwards.
        const int64_t depth = (std::min<int64_t>(static_cast<int64_t>(r.right) - r.left, static_cast<int64_t>(r.bottom) - r.top) + 1) / 2;
        const int32_t bands = static_cast<int32_t>(std::min<int64_t>(limit, depth));
        // Depth k takes band k x bands / depth: one rectangle where each band starts, the next
        // at the least depth whose band is higher.
        for (int64_t k = 0; k < depth; k = ((k * bands / depth + 1) * depth + bands - 1) / bands) {
            const int32_t band = static_cast<int32_t>(k * bands / depth);
            const RECT inner{static_cast<int32_t>(r.left + k), static_cast<int32_t>(r.top + k),
                             static_cast<int32_t>(r.right - k), static_cast<int32_t>(r.bottom - k)};
            if (!fill(dc, inner, blend(secondColour, colour, band, bands))) return RES_NO_MEMORY;
        }
        return RES_SUCCESS;
    }

    const int64_t n = horizontal ? static_cast<int64_t>(r.right) - r.left : static_cast<int64_t>(r.bottom) - r.top;
    const int32_t bands = static_cast<int32_t>(std::min<int64_t>(limit, mirrored ? (n + 1) / 2 : n));
    // The band falls (mirrored: up to the middle) and then rises along the gradient, so the
    // positions of one band are a run found by halving, not by walking it.
    const int64_t turn = mirrored ? (n + 1) / 2 : n;
    auto runEnd = [&](int64_t from, int64_t stop, int32_t band) {
        while (from < stop) {
            const int64_t mid = from + (stop - from) / 2;
            if (bandAt(mid, n, mirrored, bands) == band) from = mid + 1;
            else stop = mid;
        }
        return from;
    };
    for (int64_t k = 0; k < n;) {
        const int32_t band = bandAt(k, n, mirrored, bands);
        int64_t end = runEnd(k + 1, k < turn ? turn : n, band);
        if (end == turn && turn < n) end = runEnd(end, n, band); // one band, one fill
        const int64_t a = reversed ? n - end : k, e = reversed ? n - k : end;
        RECT part = r;
        if (horizontal) part.left = static_cast<int32_t>(r.left + a), part.right = static_cast<int32_t>(r.left + e);
        else part.top = static_cast<int32_t>(r.top + a), part.bottom = static_cast<int32_t>(r.top + e);
        if (!fill(dc, part, blend(colour, secondColour, band, bands))) return RES_NO_MEMORY;
        k = end;
    }
    return RES_SUCCESS;
}

[[maybe_unused]] static constexpr PaintGradientFillRectProc kPaintSignature = &PX_PaintGradientFillRect;
