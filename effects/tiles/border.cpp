// Border effect: a border of four widths over the picture's edge or around it, filled with a
// colour, a gradient of the effects companion or a tiled pattern, shaded by rings of
// intensity change and darkened by an edge ramp. Borders of upright pictures are written
// in one pass, border and picture row by row into the new canvas, the picture stored as the
// paste-back would store it and the gradient drawn over it afterwards; pixels that pass
// cannot store alike, and turned pictures, work on an upright copy of the whole canvas with
// temporary rectangular regions, the picture pasted back. Rings are clipped to the canvas,
// so no step costs more than the canvas holds, whatever the widths.
#include "effects/tiles/tiles.h"

#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kCopyFlags = 0x30;  // destination modifier maximum, AND: a plain copy

// Signed quotient truncated toward zero; 0 for a zero divisor.
int64_t Quotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

RECT Rect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return RECT{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
}

// The part of a rectangle on the bitmap (an empty or reversed one stays empty).
RECT OnBitmap(const RECT &r, const BitmapDescriptor *bitmap) {
    return RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, bitmap->width),
                std::min(r.bottom, bitmap->height)};
}

// The pixels of `outer` xor `inner` on the bitmap become its region: the ring of the two
// rectangles clipped to the bitmap is the part of the whole ring there.
int32_t SetRing(BitmapDescriptor *bitmap, const RECT &outer, const RECT &inner) {
    const RECT o = OnBitmap(outer, bitmap), i = OnBitmap(inner, bitmap);
    int32_t result = SetBitmapRegionRect(bitmap, nullptr, &o, REGION_MODE_SET);
    if (result != RES_SUCCESS) return result;
    return SetBitmapRegionRect(bitmap, nullptr, &i, REGION_MODE_XOR);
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
    if (box.right <= box.left || box.bottom <= box.top) return RES_SUCCESS;
    // Only the part of the box on the canvas can show: the memory surface holds that part,
    // the gradient drawn over the whole box moved by the part's corner.
    const RECT part{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, g.width),
                    std::min(box.bottom, g.height)};
    if (part.right <= part.left || part.bottom <= part.top) return RES_SUCCESS;
    const int32_t w = part.right - part.left, h = part.bottom - part.top;
    const int32_t saved = SaveDC(dc);
    if (!saved) return RES_NO_MEMORY;
    int32_t result = RES_NO_MEMORY;
    if (BeginPath(dc) && Polygon(dc, triangle, 3) && EndPath(dc) && SelectClipPath(dc, RGN_COPY)) {
        if (HDC memory = CreateCompatibleDC(dc)) {
            if (HBITMAP surface = CreateCompatibleBitmap(dc, w, h)) {
                HGDIOBJ old = SelectObject(memory, surface);
                const RECT whole{box.left - part.left, box.top - part.top, box.right - part.left,
                                 box.bottom - part.top};
                const int32_t drawn = paint.fill(memory, &whole, code, g.color, g.secondColor, 255);
                if (drawn != RES_NO_MEMORY && BitBlt(dc, part.left, part.top, w, h, memory, 0, 0, SRCCOPY))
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
// Pixels of a stored row: whole bytes, indices packed from the high bit of each byte, or
// 12-bit pairs in three bytes (the first sample in the low 12 bits, the second above it).
inline uint32_t GetPacked(const uint8_t *row, uint32_t bpp, int64_t k) {
    if (bpp == 12) {
        const uint8_t *p = row + (k >> 1) * 3;
        return (k & 1) ? uint32_t{p[1]} >> 4 | uint32_t{p[2]} << 4 : uint32_t{p[0]} | (uint32_t{p[1]} & 0x0F) << 8;
    }
    const uint64_t bit = static_cast<uint64_t>(k) * bpp;
    const uint32_t offset = static_cast<uint32_t>(bit & 7), mask = (1u << bpp) - 1u;
    uint32_t window = static_cast<uint32_t>(row[bit >> 3]) << 8;
    if (offset + bpp > 8) window |= row[(bit >> 3) + 1];
    return (window >> (16 - bpp - offset)) & mask;
}
inline void PutPacked(uint8_t *row, uint32_t bpp, int64_t k, uint32_t index) {
    if (bpp == 12) {
        uint8_t *p = row + (k >> 1) * 3;
        if (k & 1) {
            p[1] = static_cast<uint8_t>((p[1] & 0x0F) | (index & 0x0F) << 4);
            p[2] = static_cast<uint8_t>(index >> 4);
        } else {
            p[0] = static_cast<uint8_t>(index);
            p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (index >> 8 & 0x0F));
        }
        return;
    }
    const uint64_t bit = static_cast<uint64_t>(k) * bpp;
    const size_t byte = static_cast<size_t>(bit >> 3);
    const uint32_t offset = static_cast<uint32_t>(bit & 7), mask = (1u << bpp) - 1u, shift = 16 - bpp - offset;
    const bool straddles = offset + bpp > 8;
    uint32_t window = (static_cast<uint32_t>(row[byte]) << 8) | (straddles ? row[byte + 1] : 0u);
    window = (window & ~(mask << shift)) | ((index & mask) << shift);
    row[byte] = static_cast<uint8_t>(window >> 8);
    if (straddles) row[byte + 1] = static_cast<uint8_t>(window);
}

// Pixels first .. width - 1 of `to` from pixels of `from` (another row, or the same row
// `period` pixels back): out[x] = in[x - shift] for shift = first when rows differ.
void RepeatRowPixels(uint8_t *row, int32_t bpp, int64_t period, int64_t width) {
    if (bpp % 8 == 0) {
        const size_t unit = static_cast<size_t>(bpp / 8), bytes = static_cast<size_t>(width) * unit;
        for (size_t done = static_cast<size_t>(period) * unit; done < bytes;) {
            const size_t n = std::min(done, bytes - done);  // a whole number of periods so far
            std::memcpy(row + done, row, n);
            done += n;
        }
        return;
    }
    for (int64_t x = period; x < width; ++x)
        PutPacked(row, static_cast<uint32_t>(bpp), x, GetPacked(row, static_cast<uint32_t>(bpp), x - period));
}
void CopyRowPixels(uint8_t *to, const uint8_t *from, int32_t bpp, int64_t width) {
    const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint32_t>(bpp);
    std::memcpy(to, from, static_cast<size_t>(bits / 8));
    for (int64_t x = static_cast<int64_t>(bits / 8 * 8 / static_cast<uint32_t>(bpp)); x < width; ++x)
        PutPacked(to, static_cast<uint32_t>(bpp), x, GetPacked(from, static_cast<uint32_t>(bpp), x));
}

inline uint8_t *StoredRow(BitmapDescriptor *b, int64_t y) {
    return b->data + static_cast<size_t>(y) * static_cast<size_t>(b->bytesPerLine);
}

// Once the tile's pixels stand at the top-left corner of an upright bitmap, the tiling of
// the whole bitmap is what pastes of the tile at every multiple of its size would give.
void RepeatTile(BitmapDescriptor *bitmap, int32_t tw, int32_t th) {
    const int32_t bpp = bitmap->bitsPerPixel, W = bitmap->width, H = bitmap->height, band = std::min(th, H);
    for (int32_t y = 0; y < band; ++y) RepeatRowPixels(StoredRow(bitmap, y), bpp, tw, W);
    for (int32_t y = band; y < H; ++y) CopyRowPixels(StoredRow(bitmap, y), StoredRow(bitmap, y % th), bpp, W);
}

// Tiles the canvas from its top-left corner: one paste, then the pixels repeated. 12-bit
// pixels, whose packing is the kernel's own, take copies of what is tiled so far beside
// itself, doubling across and then down, so the calls grow with the logarithm of the
// canvas, not with its tiles.
int32_t FillPattern(BitmapDescriptor *bitmap, BitmapDescriptor *tile) {
    const int32_t tw = tile->width, th = tile->height, W = bitmap->width, H = bitmap->height;
    int32_t result = PX_CombineBitmapExt(bitmap, 0, 0, tw, th, tile, 0, 0, kCopyFlags);
    if (result != RES_SUCCESS || tw <= 0 || th <= 0) return result;
    if (bitmap->bitsPerPixel != 12) {
        RepeatTile(bitmap, tw, th);
        return RES_SUCCESS;
    }
    auto copyBeside = [&](int64_t x, int64_t y, int64_t w, int64_t h) -> int32_t {
        BitmapCopy part(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
        if (!part) return RES_NO_MEMORY;
        int32_t r = CopyBitmapRect(part.get(), bitmap, PX_DESCRIPTOR_SIZE, 0, 0, static_cast<int32_t>(w),
                                   static_cast<int32_t>(h));
        if (r == RES_SUCCESS)
            r = PX_CombineBitmapExt(bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                    static_cast<int32_t>(h), part.get(), 0, 0, kCopyFlags);
        return r;
    };
    const int64_t band = std::min(th, H);
    for (int64_t span = tw; span < W; span *= 2)
        if ((result = copyBeside(span, 0, std::min<int64_t>(span, W - span), band)) != RES_SUCCESS) return result;
    for (int64_t span = th; span < H; span *= 2)
        if ((result = copyBeside(0, span, W, std::min<int64_t>(span, H - span))) != RES_SUCCESS) return result;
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
        // A canvas wider or higher than a bitmap can be is memory the kernel cannot give.
        if (w > INT32_MAX || h > INT32_MAX) return RES_NO_MEMORY;
        if (w <= 0 || h <= 0) return RES_INVALID_PARAMETER;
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

// ---- one pass ------------------------------------------------------------------------------
struct OwnedBitmap {
    BitmapDescriptor b{};
    ~OwnedBitmap() {
        if (b.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&b);
    }
};

// A bitmap with the caller's descriptor (format, palette, grey table, attributes) at another
// size and no region, its pixels zeroed unless `zeroed` is false (a canvas whose every
// stored byte the caller writes: a block reused from the heap is then not cleared first).
// RES_NO_MEMORY when no bitmap of that size can be had.
int32_t AllocCanvasLike(const BitmapDescriptor *bitmap, int64_t width, int64_t height, BitmapDescriptor *canvas,
                        bool zeroed = true) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return RES_NO_MEMORY;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint32_t>(bitmap->bitsPerPixel) + 31) / 32 * 4;
    if (rowBytes > INT32_MAX) return RES_NO_MEMORY;
    const uint64_t total = rowBytes * static_cast<uint64_t>(height);
    if (total > SIZE_MAX) return RES_NO_MEMORY;
    BitmapDescriptor c = *bitmap;
    c.data = static_cast<uint8_t *>(AllocMemoryFlagsAlt(static_cast<size_t>(total), zeroed ? 1u : 0u));
    c.palette = nullptr, c.grayLUT = nullptr, c.regionData = nullptr;
    bool ok = c.data != nullptr;
    if (ok && bitmap->palette && bitmap->paletteEntries > 0) {
        const size_t bytes = static_cast<size_t>(bitmap->paletteEntries) * sizeof(PaletteEntry);
        c.palette = static_cast<PaletteEntry *>(AllocMemoryAlt(bytes));
        if ((ok = c.palette != nullptr)) std::memcpy(c.palette, bitmap->palette, bytes);
    }
    if (ok && bitmap->grayLUT && bitmap->grayLUTEntries > 0) {
        const size_t bytes = static_cast<size_t>(bitmap->grayLUTEntries) * sizeof(PaletteEntry);
        c.grayLUT = static_cast<PaletteEntry *>(AllocMemoryAlt(bytes));
        if ((ok = c.grayLUT != nullptr)) std::memcpy(c.grayLUT, bitmap->grayLUT, bytes);
    }
    if (!ok) {
        FreeMemoryAlt(c.data);
        FreeMemoryAlt(c.palette);
        FreeMemoryAlt(c.grayLUT);
        return RES_NO_MEMORY;
    }
    c.width = static_cast<int32_t>(width), c.height = static_cast<int32_t>(height);
    c.bytesPerLine = static_cast<int32_t>(rowBytes);
    c.reserved32 = 0;
    c.flags |= BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_ADDRESSABLE;
    *canvas = c;
    return RES_SUCCESS;
}

// Where the picture lands on the canvas: columns il..ir - 1 of rows it..ib - 1, taken from
// the picture at the canvas position less (dx, dy).
struct PictureSpan {
    int64_t il, it, ir, ib, dx, dy;
    bool Empty() const { return il >= ir || it >= ib; }
};

// What the canvas holds before the picture is pasted back, row by row: the rows of a fill
// band (solid and pattern fills; the picture itself for the other fills over its edge), or
// the picture enlarged by nearest pixel as ResizeBitmapData enlarges it (the other fills
// around it): canvas pixel (x, y) is picture pixel (columns[x], (2y + 1) ph / 2H).
struct CanvasSource {
    const BitmapDescriptor *band = nullptr;
    const BitmapDescriptor *picture = nullptr;
    const int32_t *columns = nullptr;
    int64_t height = 0;  // the canvas's

    // Pixels x0 .. x1 - 1 of canvas row y into `out`, the canvas row.
    void Row(int64_t y, int64_t x0, int64_t x1, uint8_t *out, int32_t bpp) const {
        if (x0 >= x1) return;
        const size_t unit = bpp % 8 ? 0 : static_cast<size_t>(bpp / 8);
        if (band) {
            const uint8_t *from =
                band->data + static_cast<size_t>(y % band->height) * static_cast<size_t>(band->bytesPerLine);
            if (unit)
                std::memcpy(out + static_cast<size_t>(x0) * unit, from + static_cast<size_t>(x0) * unit,
                            static_cast<size_t>(x1 - x0) * unit);
            else
                for (int64_t x = x0; x < x1; ++x)
                    PutPacked(out, static_cast<uint32_t>(bpp), x, GetPacked(from, static_cast<uint32_t>(bpp), x));
            return;
        }
        const int64_t sy = (2 * y + 1) * picture->height / (2 * height);
        const uint8_t *from = picture->data + static_cast<size_t>(sy) * static_cast<size_t>(picture->bytesPerLine);
        switch (unit) {
        case 0:
            for (int64_t x = x0; x < x1; ++x)
                PutPacked(out, static_cast<uint32_t>(bpp), x, GetPacked(from, static_cast<uint32_t>(bpp), columns[x]));
            break;
        case 1: Pick<1>(from, x0, x1, out); break;
        case 2: Pick<2>(from, x0, x1, out); break;
        case 3: Pick<3>(from, x0, x1, out); break;
        case 4: Pick<4>(from, x0, x1, out); break;
        case 6: Pick<6>(from, x0, x1, out); break;
        default: Pick<8>(from, x0, x1, out); break;
        }
    }
    template <size_t Unit>
    void Pick(const uint8_t *from, int64_t x0, int64_t x1, uint8_t *out) const {
        for (int64_t x = x0; x < x1; ++x)
            std::memcpy(out + static_cast<size_t>(x) * Unit, from + static_cast<size_t>(columns[x]) * Unit, Unit);
    }
};

// How the paste-back stores the picture's pixels (it stores no others): where the trip
// through the working layout keeps every stored bit, as they are (32- and 64-bit pixels
// with a fourth sample of 0); else through `values`, what the paste stores for each pixel
// value, with the bits of `keep` left as the canvas held them (the bits of 16-bit grey
// outside its field).
struct PasteMap {
    KernelBuffer<uint16_t> values;
    uint32_t keep = 0;
    bool fourth = false;
    bool range = false;  // the paste leaves the canvas this bit range
    int32_t lowBit = 0, highBit = 0;

    // Pixels x0 .. x1 - 1 of `from` as the paste stores them over the same pixels of `out`
    // (which may be `from`).
    void Store(const uint8_t *from, int64_t x0, int64_t x1, uint8_t *out, int32_t bpp) const {
        if (x0 >= x1) return;
        const uint16_t *map = values.get();
        const size_t a = static_cast<size_t>(x0), b = static_cast<size_t>(x1);
        switch (bpp) {
        case 8:
            for (size_t x = a; x < b; ++x) out[x] = static_cast<uint8_t>(map[from[x]] | (out[x] & keep));
            return;
        case 16:
            for (size_t x = a; x < b; ++x) {
                const uint32_t was = out[2 * x] | out[2 * x + 1] << 8;
                const uint32_t v = map[from[2 * x] | from[2 * x + 1] << 8] | (was & keep);
                out[2 * x] = static_cast<uint8_t>(v), out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
            return;
        case 32: case 64: {
            const size_t unit = static_cast<size_t>(bpp / 8), colour = unit / 4 * 3;
            if (out != from) std::memcpy(out + a * unit, from + a * unit, (b - a) * unit);
            for (size_t x = a * unit + colour; x < b * unit; x += unit) std::memset(out + x, 0, unit - colour);
            return;
        }
        default:
            for (int64_t x = x0; x < x1; ++x)
                PutPacked(out, static_cast<uint32_t>(bpp), x,
                          map[GetPacked(from, static_cast<uint32_t>(bpp), x)] |
                              (GetPacked(out, static_cast<uint32_t>(bpp), x) & keep));
            return;
        }
    }
};

// Every row of the canvas: the source everywhere, and the picture over its span, as the
// paste stores it, when `picture` is given; the bytes past the last pixel of a row are
// zeroed.
void WriteCanvasRows(BitmapDescriptor *canvas, const CanvasSource &source, const BitmapDescriptor *picture,
                     const PasteMap &paste, const PictureSpan &p) {
    const int32_t bpp = canvas->bitsPerPixel;
    const size_t unit = bpp % 8 ? 0 : static_cast<size_t>(bpp / 8);
    const size_t bytes = static_cast<size_t>((static_cast<uint64_t>(canvas->width) * static_cast<uint32_t>(bpp)) / 8);
    const size_t pad = static_cast<size_t>(canvas->bytesPerLine) - bytes;
    const int64_t W = canvas->width;
    for (int64_t y = 0; y < canvas->height; ++y) {
        uint8_t *out = canvas->data + static_cast<size_t>(y) * static_cast<size_t>(canvas->bytesPerLine);
        if (pad) std::memset(out + bytes, 0, pad);
        if (!picture || p.Empty() || y < p.it || y >= p.ib) {
            source.Row(y, 0, W, out, bpp);
            continue;
        }
        source.Row(y, 0, p.il, out, bpp);
        if (paste.keep) source.Row(y, p.il, p.ir, out, bpp);  // the bits the paste keeps
        const uint8_t *in = picture->data + static_cast<size_t>(y - p.dy) * static_cast<size_t>(picture->bytesPerLine);
        if (unit && !paste.values) {
            std::memcpy(out + static_cast<size_t>(p.il) * unit, in + static_cast<size_t>(p.il - p.dx) * unit,
                        static_cast<size_t>(p.ir - p.il) * unit);
            if (paste.fourth) paste.Store(out, p.il, p.ir, out, bpp);
        } else if (unit) {
            paste.Store(in + static_cast<size_t>(p.il - p.dx) * unit, 0, p.ir - p.il,
                        out + static_cast<size_t>(p.il) * unit, bpp);
        } else {
            const uint16_t *map = paste.values.get();
            for (int64_t x = p.il; x < p.ir; ++x) {
                const uint32_t v = GetPacked(in, static_cast<uint32_t>(bpp), x - p.dx);
                PutPacked(out, static_cast<uint32_t>(bpp), x,
                          map ? map[v] | (GetPacked(out, static_cast<uint32_t>(bpp), x) & paste.keep) : v);
            }
        }
        source.Row(y, p.ir, W, out, bpp);
    }
}

// The source over the picture's span again: the canvas as it was before the paste-back.
void FillPictureSpan(BitmapDescriptor *canvas, const CanvasSource &source, const PictureSpan &p) {
    if (p.Empty()) return;
    for (int64_t y = p.it; y < p.ib; ++y)
        source.Row(y, p.il, p.ir, canvas->data + static_cast<size_t>(y) * static_cast<size_t>(canvas->bytesPerLine),
                   canvas->bitsPerPixel);
}

// What the border is filled with, as whole stored rows of the canvas's width: one row of the
// colour, or the tile's rows tiled across (row y of the canvas takes row y mod rows). The
// tile is pasted over what the canvas held there before the fill (`before`), whose bits a
// paste may keep.
int32_t MakeFillBand(const BitmapDescriptor *bitmap, int64_t width, int64_t height, const BorderOptions &o,
                     BitmapDescriptor *tile, const CanvasSource &before, BitmapDescriptor *band) {
    if (o.fillStyle == BORDER_FILL_SOLID) {
        const int32_t result = AllocCanvasLike(bitmap, width, 1, band);
        return result == RES_SUCCESS ? FillBitmap(band, o.color) : result;
    }
    const int32_t tw = tile->width, th = tile->height;
    int32_t result = AllocCanvasLike(bitmap, width, std::min<int64_t>(th, height), band);
    if (result != RES_SUCCESS) return result;
    for (int64_t y = 0; y < band->height; ++y)
        before.Row(y, 0, std::min<int64_t>(tw, width), StoredRow(band, y), band->bitsPerPixel);
    if ((result = PX_CombineBitmapExt(band, 0, 0, tw, th, tile, 0, 0, kCopyFlags)) != RES_SUCCESS) return result;
    RepeatTile(band, tw, th);
    return RES_SUCCESS;
}

// DrawGradientThroughCopy for the one pass: only the border's pixels of the 24-bit copy
// reach the canvas, so only they are copied and converted, area by area (the bands above
// and below the picture, and beside it), into a copy that is cleared elsewhere. A border
// whose inside is empty is the whole canvas and takes the copy of it all.
int32_t DrawGradientThroughBorderCopy(BitmapDescriptor *canvas, const GradientBorder &g, ProgressRange *progress) {
    const int64_t W = g.width, H = g.height, l = g.left, t = g.top, r = g.right, b = g.bottom;
    if (!(l < W - r && t < H - b)) return DrawGradientThroughCopy(canvas, g, progress);
    const RECT areas[4] = {Rect(0, 0, W, t), Rect(0, H - b, W, H), Rect(0, t, l, H - b), Rect(W - r, t, W, H - b)};
    OwnedBitmap strip;
    for (const RECT &area : areas) {
        if (area.right <= area.left || area.bottom <= area.top) continue;
        OwnedBitmap part;
        int32_t result = AllocCanvasLike(canvas, area.right - area.left, area.bottom - area.top, &part.b);
        if (result == RES_SUCCESS)
            for (int32_t y = 0; y < part.b.height; ++y) {
                const uint8_t *from = StoredRow(canvas, area.top + y);
                uint8_t *to = StoredRow(&part.b, y);
                const auto bpp = static_cast<uint32_t>(canvas->bitsPerPixel);
                if (bpp % 8 == 0)
                    std::memcpy(to, from + static_cast<size_t>(area.left) * (bpp / 8),
                                static_cast<size_t>(part.b.width) * (bpp / 8));
                else
                    for (int32_t x = 0; x < part.b.width; ++x) PutPacked(to, bpp, x, GetPacked(from, bpp, area.left + x));
            }
        if (result == RES_SUCCESS) {
            SilentStatusCallback silent;
            result = ConvertBitmapBits(&part.b, &part.b, PX_DESCRIPTOR_SIZE, 24, 4, 0, nullptr, nullptr, nullptr,
                                       nullptr);
        }
        if (result != RES_SUCCESS) return result;
        if (!(strip.b.flags & BITMAP_FLAG_ALLOCATED) &&
            (result = AllocCanvasLike(&part.b, W, H, &strip.b)) != RES_SUCCESS)
            return result;
        const size_t bytes = static_cast<size_t>(part.b.width) * 3;
        for (int32_t y = 0; y < part.b.height; ++y)
            std::memcpy(StoredRow(&strip.b, area.top + y) + static_cast<size_t>(area.left) * 3, StoredRow(&part.b, y),
                        bytes);
    }
    int32_t result = DrawGradientInPlace(&strip.b, g, progress);
    if (result != RES_SUCCESS) return result;
    const RECT whole{0, 0, g.width, g.height};
    const RECT inside = Rect(l, t, W - r, H - b);
    result = SetRing(canvas, whole, inside);
    if (result == RES_SUCCESS) result = PX_CombineBitmapExt(canvas, 0, 0, g.width, g.height, &strip.b, 0, 0, kCopyFlags);
    FreeBitmapRegion(canvas);
    return result;
}

// The paste-back goes through the working layout; the one pass copies stored samples,
// which is the same where that trip keeps every stored bit: colour of 24 bits and more,
// 16-bit grey over its whole field, and 8-bit pixels whose 256 palette colours all differ.
bool StoredSamplesPasteAlike(const BitmapDescriptor *bitmap) {
    switch (bitmap->bitsPerPixel) {
    case 24: case 32: case 48: case 64: return true;
    case 16: return bitmap->colorOrder == BITMAP_ORDER_GRAY && bitmap->lowBit == 0 && bitmap->highBit == 15;
    case 8: {
        if (!bitmap->palette || bitmap->paletteEntries != 256) return false;
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry &e = bitmap->palette[i];
            colours[i] = uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
        }
        std::sort(colours, colours + 256);
        return std::adjacent_find(colours, colours + 256) == colours + 256;
    }
    default: return false;
    }
}

// The paste map of the bitmap's pixels: RES_SUCCESS, RES_NO_MEMORY, or RES_FAILURE where
// the one pass cannot store what the paste stores (pastes that do not store each value
// alike). Pixels whose trip keeps every stored bit need no table; for the others every
// value is pasted once, in order onto a cleared canvas and in reverse onto one of all bits
// set: the two must differ only in the same bits for every value (those the paste keeps
// from the canvas) and leave the canvases one format and bit range (which the canvas then
// takes at the paste).
int32_t MakePasteMap(const BitmapDescriptor *bitmap, PasteMap *paste) {
    const int32_t bpp = bitmap->bitsPerPixel;
    paste->fourth = bpp == 32 || bpp == 64;
    if (StoredSamplesPasteAlike(bitmap)) return RES_SUCCESS;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 12 && bpp != 16) return RES_FAILURE;
    const int64_t n = int64_t{1} << bpp;
    OwnedBitmap values[2], canvases[2];
    for (int k = 0; k < 2; ++k) {
        int32_t result = AllocCanvasLike(bitmap, n, 1, &values[k].b);
        if (result == RES_SUCCESS) result = AllocCanvasLike(bitmap, n, 1, &canvases[k].b);
        if (result != RES_SUCCESS) return result;
    }
    std::memset(canvases[1].b.data, 0xFF, static_cast<size_t>(canvases[1].b.bytesPerLine));
    auto put = [bpp](BitmapDescriptor &b, int64_t x, uint32_t v) {
        if (bpp == 16) b.data[2 * x] = static_cast<uint8_t>(v), b.data[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        else PutPacked(b.data, static_cast<uint32_t>(bpp), x, v);
    };
    auto get = [bpp](const BitmapDescriptor &b, int64_t x) -> uint32_t {
        return bpp == 16 ? uint32_t{b.data[2 * x]} | uint32_t{b.data[2 * x + 1]} << 8
                         : GetPacked(b.data, static_cast<uint32_t>(bpp), x);
    };
    for (int64_t v = 0; v < n; ++v) {
        put(values[0].b, v, static_cast<uint32_t>(v));
        put(values[1].b, n - 1 - v, static_cast<uint32_t>(v));
    }
    {
        SilentStatusCallback silent;
        for (int k = 0; k < 2; ++k) {
            const int32_t result =
                PX_CombineBitmapExt(&canvases[k].b, 0, 0, static_cast<int32_t>(n), 1, &values[k].b, 0, 0, kCopyFlags);
            if (result == RES_NO_MEMORY) return result;
            if (result != RES_SUCCESS) return RES_FAILURE;
        }
    }
    for (const OwnedBitmap &c : canvases)
        if (c.b.bitsPerPixel != bpp || c.b.colorOrder != bitmap->colorOrder ||
            c.b.paletteEntries != bitmap->paletteEntries || c.b.lowBit != canvases[0].b.lowBit ||
            c.b.highBit != canvases[0].b.highBit)
            return RES_FAILURE;
    paste->range = canvases[0].b.lowBit != bitmap->lowBit || canvases[0].b.highBit != bitmap->highBit;
    paste->lowBit = canvases[0].b.lowBit, paste->highBit = canvases[0].b.highBit;
    if (!(paste->values = AllocKernelArray<uint16_t>(static_cast<size_t>(n)))) return RES_NO_MEMORY;
    paste->keep = get(canvases[0].b, 0) ^ get(canvases[1].b, n - 1);
    for (int64_t v = 0; v < n; ++v) {
        const uint32_t stored = get(canvases[0].b, v);
        if ((get(canvases[1].b, n - 1 - v) ^ stored) != paste->keep || (stored & paste->keep) != 0) return RES_FAILURE;
        paste->values.get()[v] = static_cast<uint16_t>(stored);
    }
    return RES_SUCCESS;
}

// Such pixels on an upright bitmap, with no width below 0: then the picture's span is a
// plain rectangle of the canvas, and neither the bevel rings (within m of the canvas edge)
// nor the gradient's strips and corners (outside the picture's rectangle) reach it, so
// drawing them after the picture is written gives the pixels drawing them before the
// paste-back gives. A pattern needs a tile of pixels.
bool FitsOnePass(const BitmapDescriptor *bitmap, const BorderOptions &o, const BitmapDescriptor *tile) {
    if (bitmap->orientation != 0 && bitmap->orientation != 1) return false;
    if (o.left < 0 || o.top < 0 || o.right < 0 || o.bottom < 0) return false;
    return o.fillStyle != BORDER_FILL_PATTERN || (tile && tile->width > 0 && tile->height > 0);
}

// The canvas replaces the bitmap's contents with the bitmap's region, moved onto the
// picture after an enlargement that succeeded; `result` is answered, 100 reported first
// on success.
int32_t TakeCanvas(BitmapDescriptor *bitmap, BitmapDescriptor *canvas, const BorderOptions &o, int32_t result,
                   ProgressRange *progress) {
    canvas->regionData = bitmap->regionData;
    bitmap->regionData = nullptr;
    if (result == RES_SUCCESS && canvas->regionData && o.location == BORDER_LOCATION_AROUND) {
        const int32_t moved = OffsetBitmapRegion(canvas, o.top, o.left);
        if (moved != RES_SUCCESS) {
            bitmap->regionData = canvas->regionData;
            canvas->regionData = nullptr;
            return moved;
        }
    }
    TakeBitmapContents(bitmap, canvas);
    MarkBitmapModified(bitmap);
    return result != RES_SUCCESS ? result : StepProgress(progress, 100);
}

// A stop before the fill: the picture over its edge as it was, or enlarged by nearest pixel.
int32_t StopBeforeFill(BitmapDescriptor *bitmap, const BorderOptions &o, int64_t width, int64_t height, int32_t stop,
                       ProgressRange *progress) {
    if (o.location != BORDER_LOCATION_AROUND) {
        MarkBitmapModified(bitmap);
        return stop;
    }
    OwnedBitmap resized;
    int32_t result = CopyBitmap(&resized.b, bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    FreeBitmapRegion(&resized.b);
    result = ResizeBitmapData(&resized.b, static_cast<int32_t>(width), static_cast<int32_t>(height), 0);
    if (result == RES_NO_MEMORY) return result;
    return TakeCanvas(bitmap, &resized.b, o, stop, progress);
}

// The steps as the copy path takes them, with the canvas written once: the progress
// positions, and what a stop leaves, are those of the copy path. A fill band the kernel
// will not make (a tile it cannot paste) leaves the work, untouched, to the copy path,
// which answers as its paste does (`handed` set).
int32_t AddBorderOnePass(BitmapDescriptor *bitmap, const BorderOptions &o, BitmapDescriptor *tile, bool *handed) {
    const bool around = o.location == BORDER_LOCATION_AROUND;
    const bool solid = o.fillStyle == BORDER_FILL_SOLID, pattern = o.fillStyle == BORDER_FILL_PATTERN;
    const int64_t pw = bitmap->width, ph = bitmap->height;
    const int64_t W = around ? pw + o.left + o.right : pw, H = around ? ph + o.top + o.bottom : ph;
    OwnedBitmap canvas, band;
    PasteMap paste;
    int32_t result = MakePasteMap(bitmap, &paste);
    if (result == RES_FAILURE) *handed = true;
    if (result != RES_SUCCESS) return result;
    if ((result = AllocCanvasLike(bitmap, W, H, &canvas.b, false)) != RES_SUCCESS) return result;
    // The canvas before the fill: the picture, or the picture enlarged.
    CanvasSource before;
    before.height = H;
    KernelBuffer<int32_t> columns;
    if (!around) {
        before.band = bitmap;
    } else if (!solid) {
        if (!(columns = AllocKernelArray<int32_t>(static_cast<size_t>(W)))) return RES_NO_MEMORY;
        for (int64_t x = 0; x < W; ++x) columns.get()[x] = static_cast<int32_t>((2 * x + 1) * pw / (2 * W));
        before.picture = bitmap;
        before.columns = columns.get();
    }
    CanvasSource source = before;
    if (solid || pattern) {
        {
            SilentStatusCallback silent;
            result = MakeFillBand(bitmap, W, H, o, tile, before, &band.b);
        }
        if (result == RES_NO_MEMORY) return result;
        if (result != RES_SUCCESS) {
            *handed = true;
            return result;
        }
        source.band = &band.b;
        source.picture = nullptr;
    }
    ScopedProgress progress;
    if ((result = InitProgressFull(progress.get(), bitmap)) != RES_SUCCESS) return result;

    const PictureSpan span = around ? PictureSpan{o.left, o.top, o.left + pw, o.top + ph, o.left, o.top}
                                    : PictureSpan{o.left, o.top, pw - o.right, ph - o.bottom, 0, 0};
    // A stop once the canvas is written leaves it as the copy path leaves it: the picture
    // not yet pasted back.
    auto stopWritten = [&](int32_t stop) {
        FillPictureSpan(&canvas.b, source, span);
        return TakeCanvas(bitmap, &canvas.b, o, stop, progress.get());
    };
    // The canvas as the enlargement leaves it, then filled by a solid colour before 2.
    if ((result = StepProgress(progress.get(), 1)) != RES_SUCCESS)
        return StopBeforeFill(bitmap, o, W, H, result, progress.get());
    if ((result = StepProgress(progress.get(), 2)) != RES_SUCCESS) {
        if (!solid) return StopBeforeFill(bitmap, o, W, H, result, progress.get());
        WriteCanvasRows(&canvas.b, source, nullptr, paste, span);
        return TakeCanvas(bitmap, &canvas.b, o, result, progress.get());
    }
    WriteCanvasRows(&canvas.b, source, bitmap, paste, span);
    if (o.fillStyle == BORDER_FILL_GRADIENT) {
        const GradientBorder g{canvas.b.width, canvas.b.height, o.left, o.top, o.right, o.bottom,
                               o.gradientStyle, o.color, o.secondColor};
        result = GradientDrawsInPlace(&canvas.b) ? DrawGradientInPlace(&canvas.b, g, progress.get())
                                                 : DrawGradientThroughBorderCopy(&canvas.b, g, progress.get());
        if (result == RES_NO_MEMORY) return result;
        if (result != RES_SUCCESS) return stopWritten(result);
    }
    // The pattern is tiled before 47, its paste leaving the canvas the bit range it leaves
    // the band.
    if ((result = StepProgress(progress.get(), 40)) != RES_SUCCESS)
        return pattern ? StopBeforeFill(bitmap, o, W, H, result, progress.get()) : stopWritten(result);
    if (pattern) canvas.b.lowBit = band.b.lowBit, canvas.b.highBit = band.b.highBit;
    if ((result = StepProgress(progress.get(), 47)) != RES_SUCCESS) return stopWritten(result);

    result = DrawBevel(&canvas.b, o, std::min({o.left, o.top, o.right, o.bottom}), progress.get());
    if (result == RES_SUCCESS) result = StepProgress(progress.get(), 77);
    if (result == RES_NO_MEMORY) return result;
    if (result != RES_SUCCESS) return stopWritten(result);
    if (paste.range) canvas.b.lowBit = paste.lowBit, canvas.b.highBit = paste.highBit;
    result = StepProgress(progress.get(), 79);
    if (result == RES_SUCCESS && o.ramp) {
        const RECT inside = Rect(span.il, span.it, span.ir, span.ib);
        result = DrawRamp(&canvas.b, o, inside, progress.get());
        if (result == RES_NO_MEMORY) return result;
    }
    return TakeCanvas(bitmap, &canvas.b, o, result, progress.get());
}

// ---- on a copy -------------------------------------------------------------------------------
// The border is drawn on an upright copy of the bitmap, which then replaces the bitmap's
// contents in its own orientation, with its region (moved onto the picture after an
// enlargement). A failure keeps what was drawn, as far as it came, with the region unmoved;
// only when memory runs out is the bitmap left exactly as it was.
int32_t AddBorderOnCopy(BitmapDescriptor *bitmap, const BorderOptions &o, BitmapDescriptor *tile) {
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

int32_t AddBorderImpl(BitmapDescriptor *bitmap, const BorderOptions &o, BitmapDescriptor *tile) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (FitsOnePass(bitmap, o, tile)) {
        bool handed = false;
        const int32_t result = AddBorderOnePass(bitmap, o, tile, &handed);
        if (!handed) return result;
    }
    return AddBorderOnCopy(bitmap, o, tile);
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
