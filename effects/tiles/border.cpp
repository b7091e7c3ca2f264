// Border effect: a border of four widths over the picture's edge or around it, filled with a
// colour, a gradient of the effects companion or a tiled pattern, shaded by rings of
// intensity change and darkened by an edge ramp. The work is done on the whole canvas with
// temporary rectangular regions; the picture is kept in a copy and pasted back.
#include "effects/tiles/tiles.h"

#include "frame/scoped.h"

#include <algorithm>

namespace {

constexpr uint32_t kCopyFlags = 0x30;  // destination modifier maximum, AND: a plain copy

// Signed quotient truncated toward zero; 0 for a zero divisor.
int64_t Quotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

RECT Rect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return RECT{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
}

// The pixels of `outer` xor `inner` become the bitmap's region.
int32_t SetRing(BitmapDescriptor *bitmap, const RECT &outer, const RECT &inner) {
    int32_t result = SetBitmapRegionRect(bitmap, nullptr, &outer, REGION_MODE_SET);
    if (result != RES_SUCCESS) return result;
    return SetBitmapRegionRect(bitmap, nullptr, &inner, REGION_MODE_XOR);
}

// Changes the intensity inside the ring and drops the ring again.
int32_t ShadeRing(BitmapDescriptor *bitmap, const RECT &outer, const RECT &inner, int64_t change) {
    int32_t result = SetRing(bitmap, outer, inner);
    if (result == RES_SUCCESS) result = PX_ChangeBitmapIntensity(bitmap, Clamp32(change));
    FreeBitmapRegion(bitmap);
    return result;
}

// ---- gradients through the effects companion ----------------------------------------------
// The companion, loaded once for a whole border and freed on every path.
struct PaintModule {
    HMODULE module = nullptr;
    PaintGradientFillRectProc fill = nullptr;
    ~PaintModule() {
        if (module) FreeLibrary(module);
    }
    // RES_NOT_AVAILABLE when the companion or its gradient function is missing.
    int32_t Load() {
        module = LoadLibraryW(u"PXPAINT.DLL");
        if (module) fill = reinterpret_cast<PaintGradientFillRectProc>(GetProcAddress(module, "PX_PaintGradientFillRect"));
        return fill ? RES_SUCCESS : RES_NOT_AVAILABLE;
    }
};

struct GradientBorder {
    int32_t width, height;             // canvas
    int32_t left, top, right, bottom;  // border widths
    int32_t style;                     // gradient style 1, 2 or other
    ColorValue color, secondColor;
};

// Style codes of the top, left, bottom and right strips.
int32_t StripCode(int32_t style, int side) {
    static const int32_t kCodes[3][4] = {{1011, 1009, 1011, 1009}, {1009, 1011, 1009, 1011}, {1003, 1001, 1002, 1000}};
    return kCodes[style == 1 ? 0 : style == 2 ? 1 : 2][side];
}

// One half of one corner box, cut along the diagonal from the canvas corner to the
// picture's corner: the gradient is drawn into a memory context of the box's size and
// copied through the triangle as the clip path. The gradient's own answer does not count;
// a context, surface or clip that cannot be had is RES_NO_MEMORY (a half drawn without
// its clip would cover the whole box).
int32_t FillBorderCornerGradient(HDC dc, const PaintModule &paint, const RECT &box, const POINT (&triangle)[3],
                                 int32_t code, const GradientBorder &g) {
    const int64_t wide = int64_t{box.right} - box.left, high = int64_t{box.bottom} - box.top;
    if (wide <= 0 || high <= 0) return RES_SUCCESS;
    const int32_t w = Clamp32(wide), h = Clamp32(high);
    const int32_t saved = SaveDC(dc);
    if (!saved) return RES_NO_MEMORY;
    int32_t result = RES_NO_MEMORY;
    if (BeginPath(dc) && Polygon(dc, triangle, 3) && EndPath(dc) && SelectClipPath(dc, RGN_COPY)) {
        if (HDC memory = CreateCompatibleDC(dc)) {
            if (HBITMAP surface = CreateCompatibleBitmap(dc, w, h)) {
                HGDIOBJ old = SelectObject(memory, surface);
                const RECT inside{0, 0, w, h};
                const int32_t drawn = paint.fill(memory, &inside, code, g.color, g.secondColor, 255);
                if (drawn != RES_NO_MEMORY && BitBlt(dc, box.left, box.top, w, h, memory, 0, 0, SRCCOPY))
                    result = RES_SUCCESS;
                SelectObject(memory, old);
                DeleteObject(surface);
            }
            DeleteDC(memory);
        }
    }
    RestoreDC(dc, saved);
    return result;
}

// The four side strips, each followed by a progress step, then the eight corner halves.
int32_t FillBorderGradient(HDC dc, const GradientBorder &g, ProgressRange *progress) {
    PaintModule paint;
    int32_t result = paint.Load();
    if (result != RES_SUCCESS) return result;
    // Widths are not range-checked: the edges are taken in 64 bits and clamped.
    const int64_t W = g.width, H = g.height, l = g.left, t = g.top, r = g.right, b = g.bottom;
    const RECT strips[4] = {Rect(l, 0, W - r, t), Rect(0, t, l, H - b), Rect(l, H - b, W - r, H),
                            Rect(W - r, t, W, H - b)};
    static const int32_t kSteps[4] = {10, 18, 26, 34};
    for (int side = 0; side < 4; ++side) {
        result = paint.fill(dc, &strips[side], StripCode(g.style, side), g.color, g.secondColor, 255);
        if (result != RES_SUCCESS) return result;
        if ((result = StepProgress(progress, kSteps[side])) != RES_SUCCESS) return result;
    }
    struct Corner {
        RECT box;
        POINT triangle[3];
        int side;  // the strip whose code it takes: 0 top, 1 left, 2 bottom, 3 right
    };
    const int32_t x0 = 0, y0 = 0, x1 = Clamp32(l), y1 = Clamp32(t), x2 = Clamp32(W - r), y2 = Clamp32(H - b),
                  x3 = Clamp32(W), y3 = Clamp32(H);
    const Corner corners[8] = {
        {{x0, y0, x1, y1}, {{x0, y0}, {x1, y0}, {x1, y1}}, 0},
        {{x2, y0, x3, y1}, {{x3, y0}, {x2, y0}, {x2, y1}}, 0},
        {{x0, y2, x1, y3}, {{x0, y3}, {x1, y3}, {x1, y2}}, 2},
        {{x2, y2, x3, y3}, {{x3, y3}, {x2, y3}, {x2, y2}}, 2},
        {{x0, y0, x1, y1}, {{x0, y0}, {x0, y1}, {x1, y1}}, 1},
        {{x0, y2, x1, y3}, {{x0, y3}, {x0, y2}, {x1, y2}}, 1},
        {{x2, y0, x3, y1}, {{x3, y0}, {x3, y1}, {x2, y1}}, 3},
        {{x2, y2, x3, y3}, {{x3, y3}, {x3, y2}, {x2, y2}}, 3},
    };
    for (const Corner &c : corners) {
        result = FillBorderCornerGradient(dc, paint, c.box, c.triangle, g.style == 2 ? 4001 : StripCode(g.style, c.side), g);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// Draws the gradient into the bitmap's own device context (with its palette).
int32_t DrawGradientInPlace(BitmapDescriptor *bitmap, const GradientBorder &g, ProgressRange *progress) {
    HDC dc = CreateBitmapDC(bitmap);
    if (!dc) return RES_NO_MEMORY;
    HPALETTE palette = CreateBitmapPaletteForDC(dc, bitmap);
    HPALETTE previous = nullptr;
    if (palette) {
        previous = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
    }
    const int32_t result = FillBorderGradient(dc, g, progress);
    if (palette) {
        SelectPalette(dc, previous, FALSE);
        DeleteObject(palette);
    }
    DeleteBitmapDC(dc);
    return result;
}

// Depths the gradient cannot draw into (grey, 12-bit, 32 bits and deeper) get it through a
// 24-bit copy of the canvas, combined back into the border only: the picture keeps its
// depth and its own samples.
int32_t DrawGradientThroughCopy(BitmapDescriptor *bitmap, const GradientBorder &g, ProgressRange *progress) {
    BitmapCopy strip(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!strip) return RES_NO_MEMORY;
    int32_t result = CopyBitmap(strip.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    {
        SilentStatusCallback silent;
        result = ConvertBitmapBits(strip.get(), strip.get(), PX_DESCRIPTOR_SIZE, 24, 4, 0, nullptr, nullptr, nullptr,
                                   nullptr);
    }
    if (result != RES_SUCCESS) return result;
    if ((result = DrawGradientInPlace(strip.get(), g, progress)) != RES_SUCCESS) return result;
    const RECT canvas{0, 0, g.width, g.height};
    const RECT inside = Rect(g.left, g.top, int64_t{g.width} - g.right, int64_t{g.height} - g.bottom);
    result = SetRing(bitmap, canvas, inside);
    if (result == RES_SUCCESS)
        result = PX_CombineBitmapExt(bitmap, 0, 0, g.width, g.height, strip.get(), 0, 0, kCopyFlags);
    FreeBitmapRegion(bitmap);
    return result;
}

bool GradientDrawsInPlace(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    return !IsGrayScaleBitmap(bitmap) && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24);
}

// ---- the worker ---------------------------------------------------------------------------
// Tiles the canvas from its top-left corner: the tiles of one row go into a band of the
// canvas's format, and the band is pasted down the canvas, which gives every pixel what a
// paste of each tile in turn would.
int32_t FillPattern(BitmapDescriptor *bitmap, BitmapDescriptor *tile) {
    const int32_t tw = tile->width, th = tile->height, W = bitmap->width, H = bitmap->height;
    if (tw <= 0 || th <= 0) return PX_CombineBitmapExt(bitmap, 0, 0, tw, th, tile, 0, 0, kCopyFlags);
    BitmapCopy band(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!band) return RES_NO_MEMORY;
    int32_t result = CopyBitmapRect(band.get(), bitmap, PX_DESCRIPTOR_SIZE, 0, 0, W, std::min(th, H));
    if (result != RES_SUCCESS) return result;
    for (int32_t i = 0; i <= W / tw; ++i)
        if ((result = PX_CombineBitmapExt(band.get(), tw * i, 0, tw, th, tile, 0, 0, kCopyFlags)) != RES_SUCCESS)
            return result;
    for (int32_t j = 0; j <= H / th; ++j)
        if ((result = PX_CombineBitmapExt(bitmap, 0, th * j, W, th, band.get(), 0, 0, kCopyFlags)) != RES_SUCCESS)
            return result;
    return RES_SUCCESS;
}

// Nested rings of intensity change over the whole canvas, m the smallest border width.
int32_t DrawBevel(BitmapDescriptor *bitmap, const BorderOptions &o, int64_t m, ProgressRange *progress) {
    const int64_t W = bitmap->width, H = bitmap->height, I = o.bevelIntensity;
    int32_t result = RES_SUCCESS;
    // Rings that lie wholly off the canvas change nothing: they are skipped, their last
    // progress position reported at once.
    const int64_t side = std::min(W, H);
    if (o.bevelStyle == 1 || o.bevelStyle == 2) {
        const int64_t intensity = o.bevelStyle == 2 ? -I : I;
        // The ring of inset n lies on the canvas while 2n < side + 4.
        int64_t first = std::max<int64_t>(0, m - (side + 3) / 2);
        first += first & 1;
        if (first >= 2 && first <= m &&
            (result = StepProgress(progress, Clamp32(47 + Quotient(60 * ((first - 2) / 2), m)))) != RES_SUCCESS)
            return result;
        for (int64_t i = first; i <= m; i += 2) {
            const int64_t k = i / 2, inset = m - i;
            // The 2-pixel band just outside the rectangle.
            const RECT inner = Rect(inset, inset, W - inset, H - inset);
            const RECT outer = Rect(inset - 2, inset - 2, W - inset + 2, H - inset + 2);
            if ((result = ShadeRing(bitmap, outer, inner, intensity - Quotient(4 * intensity * k, m))) != RES_SUCCESS)
                return result;
            if ((result = StepProgress(progress, Clamp32(47 + Quotient(60 * k, m)))) != RES_SUCCESS) return result;
        }
    } else if (o.bevelStyle == 3) {
        // The band of step k starts k pixels in: off the canvas once 2k >= side.
        const int64_t last = std::min(m / 2, (side - 1) / 2);
        for (int64_t k = 0; k <= last; ++k) {
            const int64_t d = m - 2 * k;
            const RECT outer = Rect(k, k, W - k, H - k);
            const RECT inner = Rect(k + d, k + d, W - k - d, H - k - d);
            const int64_t share = Quotient(2 * I * k, m);
            if ((result = ShadeRing(bitmap, outer, inner, o.bevelVariant == 1 ? I - share : share)) != RES_SUCCESS)
                return result;
            if ((result = StepProgress(progress, Clamp32(47 + Quotient(60 * k, m)))) != RES_SUCCESS) return result;
        }
        if (last < m / 2 && (result = StepProgress(progress, Clamp32(47 + Quotient(60 * (m / 2), m)))) != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// Bands s pixels wide walking from the picture's edge, inward over the picture (location 0)
// or outward over the border (location 1), darkest at the edge.
int32_t DrawRamp(BitmapDescriptor *bitmap, const BorderOptions &o, const RECT &picture, ProgressRange *progress) {
    const int64_t W = o.rampWidth, s = std::max<int64_t>(W / 50, 1), half = o.rampProfile ? 0 : W / 2;
    const int64_t L = picture.left, T = picture.top, R = picture.right, B = picture.bottom;
    const bool around = o.location == BORDER_LOCATION_AROUND;
    for (int64_t i = 0; i <= W; i += s) {
        RECT first = picture, second = picture;
        const int64_t j = i + s;
        if (!around) {
            switch (o.rampGeometry) {
            case 0: first = Rect(L + i, T + i, R, B), second = Rect(L + j, T + j, R, B); break;
            case 1: first = Rect(L, T, R - i, B - i), second = Rect(L, T, R - j, B - j); break;
            case 2: first = Rect(L + i, T + i, R - i, B - i), second = Rect(L + j, T + j, R - j, B - j); break;
            default: break;
            }
        } else {
            switch (o.rampGeometry) {
            case 0: first = Rect(L - i, T - i, R - half, B - half), second = Rect(L - j, T - j, R - half, B - half); break;
            case 1: first = Rect(L + half, T + half, R + i, B + i), second = Rect(L + half, T + half, R + j, B + j); break;
            case 2: first = Rect(L - i, T - i, R + i, B + i), second = Rect(L - j, T - j, R + j, B + j); break;
            default: break;
            }
        }
        const int64_t change = o.rampProfile ? -550 + Quotient(1100 * i, W) : -550 + static_cast<int64_t>(W == 0 ? 0 : static_cast<__int128>(550) * i * i / (static_cast<__int128>(W) * W));
        int32_t result = ShadeRing(bitmap, first, second, change);
        if (result != RES_SUCCESS) return result;
        if ((result = StepProgress(progress, Clamp32(79 + Quotient(21 * i, W)))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// The steps on the upright, region-less canvas. `picture` is the caller's bitmap, read for
// the paste-back; pw x ph its upright size.
int32_t DrawBorder(BitmapDescriptor *canvas, BitmapDescriptor *picture, int32_t pw, int32_t ph, const BorderOptions &o,
                   BitmapDescriptor *tile, ProgressRange *progress) {
    int32_t result = RES_SUCCESS;
    if (o.location == BORDER_LOCATION_AROUND) {
        const int64_t w = int64_t{pw} + o.left + o.right, h = int64_t{ph} + o.top + o.bottom;
        if (w < INT32_MIN || h < INT32_MIN || w > INT32_MAX || h > INT32_MAX) return RES_INVALID_PARAMETER;
        if ((result = ResizeBitmapData(canvas, static_cast<int32_t>(w), static_cast<int32_t>(h), 0)) != RES_SUCCESS)
            return result;
    }
    if ((result = StepProgress(progress, 1)) != RES_SUCCESS) return result;
    if (o.fillStyle == BORDER_FILL_SOLID && (result = FillBitmap(canvas, o.color)) != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 2)) != RES_SUCCESS) return result;

    if (o.fillStyle == BORDER_FILL_GRADIENT) {
        const GradientBorder g{canvas->width, canvas->height, o.left, o.top, o.right, o.bottom,
                               o.gradientStyle, o.color, o.secondColor};
        result = GradientDrawsInPlace(canvas) ? DrawGradientInPlace(canvas, g, progress)
                                              : DrawGradientThroughCopy(canvas, g, progress);
        if (result != RES_SUCCESS) return result;
    }
    if ((result = StepProgress(progress, 40)) != RES_SUCCESS) return result;
    if (o.fillStyle == BORDER_FILL_PATTERN && (result = FillPattern(canvas, tile)) != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 47)) != RES_SUCCESS) return result;

    const int64_t m = std::min({o.left, o.top, o.right, o.bottom});
    if ((result = DrawBevel(canvas, o, m, progress)) != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 77)) != RES_SUCCESS) return result;

    // The picture back from the caller's bitmap, its own region set aside for the paste.
    RECT inside{};
    {
        RegionSetAside aside(picture);
        aside.Take();
        if (o.location == BORDER_LOCATION_AROUND) {
            result = PX_CombineBitmapExt(canvas, o.left, o.top, pw, ph, picture, 0, 0, kCopyFlags);
            inside = Rect(o.left, o.top, int64_t{o.left} + pw, int64_t{o.top} + ph);
        } else {
            result = PX_CombineBitmapExt(canvas, o.left, o.top, Clamp32(int64_t{pw} - o.left - o.right),
                                         Clamp32(int64_t{ph} - o.top - o.bottom), picture, o.left, o.top, kCopyFlags);
            inside = Rect(o.left, o.top, int64_t{pw} - o.right, int64_t{ph} - o.bottom);
        }
    }
    if (result != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 79)) != RES_SUCCESS) return result;
    if (o.ramp && (result = DrawRamp(canvas, o, inside, progress)) != RES_SUCCESS) return result;
    return RES_SUCCESS;
}

// The border is drawn on an upright copy of the bitmap, which then replaces the bitmap's
// contents in its own orientation, with its region (moved onto the picture after an
// enlargement). A failure keeps what was drawn, as far as it came, with the region unmoved;
// only when memory runs out is the bitmap left exactly as it was.
int32_t AddBorderImpl(BitmapDescriptor *bitmap, const BorderOptions &o, BitmapDescriptor *tile) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    BitmapCopy canvas(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!canvas) return RES_NO_MEMORY;
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;

    const int32_t orientation = bitmap->orientation == 0 ? 1 : bitmap->orientation;
    result = orientation == 1 ? CopyBitmap(canvas.get(), bitmap, PX_DESCRIPTOR_SIZE)
                              : ChangeBitmapOrientation(canvas.get(), bitmap, PX_DESCRIPTOR_SIZE, 1, 7);
    if (result != RES_SUCCESS) return result;
    struct RegionFree {
        RegionData *record;
        ~RegionFree() { FreeRegionData(record); }
    } region{canvas->regionData};
    canvas->regionData = nullptr;
    const int32_t pw = canvas->width, ph = canvas->height;

    result = DrawBorder(canvas.get(), bitmap, pw, ph, o, tile, progress.get());
    if (result == RES_NO_MEMORY) return result;
    FreeBitmapRegion(canvas.get());
    canvas->regionData = region.record;
    region.record = nullptr;
    if (result == RES_SUCCESS && canvas->regionData && o.location == BORDER_LOCATION_AROUND) {
        const int32_t moved = OffsetBitmapRegion(canvas.get(), o.top, o.left);
        if (moved != RES_SUCCESS) return moved;
    }
    if (orientation != 1) {
        const int32_t back = ChangeBitmapOrientation(nullptr, canvas.get(), PX_DESCRIPTOR_SIZE, orientation, 0);
        if (back != RES_SUCCESS) return back;
    }
    TakeBitmapContents(bitmap, canvas.get());
    MarkBitmapModified(bitmap);
    if (result != RES_SUCCESS) return result;
    return StepProgress(progress.get(), 100);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_AddBorder(BitmapDescriptor *bitmap, BorderOptions *options) {
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != BORDER_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    const BorderOptions o = *options;
    // The ramp's bands and the paste-back are only defined for the two locations.
    if (o.location != BORDER_LOCATION_OVER && o.location != BORDER_LOCATION_AROUND) return RES_INVALID_PARAMETER;
    if (o.fillStyle == BORDER_FILL_PATTERN && !o.pattern) return RES_NULL_POINTER;

    // A pattern with a region tiles its region's bounds.
    BitmapDescriptor *tile = o.fillStyle == BORDER_FILL_PATTERN ? o.pattern : nullptr;
    BitmapCopy cut;
    if (tile && BitmapHasRegion(tile)) {
        cut.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
        if (!cut) return RES_NO_MEMORY;
        RECT bounds{};
        GetBitmapRegionBounds(tile, nullptr, &bounds);
        result = CopyBitmapRect(cut.get(), tile, PX_DESCRIPTOR_SIZE, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top);
        if (result != RES_SUCCESS) return result;
        FreeBitmapRegion(cut.get());
        tile = cut.get();
    }
    return AddBorderImpl(bitmap, o, tile);
}
