// Roman mosaic: small stones in grout. Each stone is a quadrilateral pulled in from its
// cell by random amounts and filled in one colour of the image, drawn on a work bitmap of
// grout; the work bitmap is pasted over the image (inside its region) and optionally shaded
// with the shadow effect. Layouts: a grid, rings about the centre, or a grid with a ringed
// medallion in the middle.
#include "effects/tiles/tiles.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegree = 0.0174532925, kTwoPi = 6.2831853;
constexpr uint32_t kStyleMask = 0x0F, kShadowBits = 0x30;
constexpr uint32_t kGrid = 0, kRings = 1, kMedallion = 2;

struct RomanParams {
    uint32_t tileSize, tileHeight, jointWidth, shadowDirection, shadowLevel;
    ColorValue grout;
    uint32_t flags;
};

// Stone pitch of one side: the stone plus the joint, or less the joint once the stone is
// within 15 of half the side (halved and compared unsigned, so sides below 30 always add).
int64_t RomanPitch(uint32_t tile, uint32_t joint, uint32_t side) {
    const uint32_t near = side / 2 - 15;
    return tile >= near ? static_cast<int64_t>(tile) - joint : static_cast<int64_t>(tile) + joint;
}

int32_t ValidateRomanMosaicParams(const BitmapDescriptor *bitmap, const RomanParams &p) {
    RECT bounds{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &bounds);
    const auto W = static_cast<uint32_t>(std::max<int32_t>(bounds.right - bounds.left, 0));
    const auto H = static_cast<uint32_t>(std::max<int32_t>(bounds.bottom - bounds.top, 0));
    const uint32_t hw = W / 2, hh = H / 2;
    const uint32_t R =
        static_cast<uint32_t>(std::sqrt(static_cast<double>(hw) * hw + static_cast<double>(hh) * hh) + 1.0) / 2;
    const uint32_t style = p.flags & kStyleMask;
    auto outside = [](uint32_t v, uint32_t high) { return v < 2 || v > high; };
    if (p.flags > 0x22) return RES_INVALID_PARAMETER;
    if (style == kGrid && (outside(p.tileSize, hw) || outside(p.tileHeight, hh))) return RES_INVALID_PARAMETER;
    if ((style == kRings || style == kMedallion) && outside(p.tileSize, R)) return RES_INVALID_PARAMETER;
    if (style == kMedallion && outside(p.tileHeight, hh)) return RES_INVALID_PARAMETER;
    if (p.jointWidth < 1 || p.jointWidth > 15) return RES_INVALID_PARAMETER;
    if ((p.flags & kShadowBits) && (p.shadowDirection > 7 || p.shadowLevel > 255)) return RES_INVALID_PARAMETER;
    // A grid whose stones take no room at all has no column or row count.
    if ((style == kGrid || style == kMedallion) &&
        (RomanPitch(p.tileSize, p.jointWidth, W) <= 0 || RomanPitch(p.tileHeight, p.jointWidth, H) <= 0))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// The work bitmap of one drawing: W x H of grout, a context drawing into it, and the
// stones' progress on the caller's context. Freed on every path; the image is reported
// changed on every exit.
struct StoneDrawing {
    BitmapDescriptor *image;
    RowAccessContext *progress;
    RECT area{};  // the image's region bounds (the whole image without a region)
    BitmapCopy work;
    HDC dc = nullptr;

    StoneDrawing(BitmapDescriptor *b, RowAccessContext *c) : image(b), progress(c) {
        GetBitmapRegionBoundsAlt(b, nullptr, &area);
        const RECT whole{0, 0, b->width, b->height};
        IntersectRect(&area, &area, &whole);
    }
    ~StoneDrawing() {
        if (dc) DeleteBitmapDC(dc);
        MarkBitmapModified(image);
    }
    StoneDrawing(const StoneDrawing &) = delete;
    StoneDrawing &operator=(const StoneDrawing &) = delete;
    int32_t W() const { return area.right - area.left; }
    int32_t H() const { return area.bottom - area.top; }

    int32_t Begin(ColorValue grout, uint32_t channels, int32_t start, int32_t end, int64_t stones) {
        work.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
        if (!work) return RES_NO_MEMORY;
        int32_t result = InitBitmap(work.get(), PX_DESCRIPTOR_SIZE, W(), H(), 24);
        if (result != RES_SUCCESS) return result;
        if (channels == 1) {
            // A grey image takes the grout's luma in all three components.
            const uint32_t red = grout & 0xFF, green = (grout >> 8) & 0xFF, blue = (grout >> 16) & 0xFF;
            const uint32_t g = (5 * green + 2 * red + blue + 4) / 8;
            grout = MAKE_COLOR_VALUE(g, g, g);
        }
        {
            SilentStatusCallback quiet;
            if ((result = AllocBitmap(work.get(), 1)) != RES_SUCCESS) return result;
            if ((result = FillBitmap(work.get(), grout & 0xFFFFFF)) != RES_SUCCESS) return result;
        }
        const RECT steps{0, 0, 1, static_cast<int32_t>(std::min<int64_t>(stones, INT32_MAX))};
        if ((result = InitRectRowProgress(progress, start, end, &steps, image)) != RES_SUCCESS) return result;
        dc = CreateBitmapDC(work.get());
        return dc ? RES_SUCCESS : RES_NO_MEMORY;
    }

    // One stone of four corners in work coordinates, in the image's colour at corner `at`
    // (clipped into the image, so a corner beyond its edge takes the edge pixel's colour).
    int32_t Stone(const POINT (&corners)[4], int at) {
        const int32_t column = std::clamp(corners[at].x + area.left, 0, image->width - 1);
        const int32_t row = std::clamp(corners[at].y + area.top, 0, image->height - 1);
        ColorValue colour = GetPixelColor(image, row, column);
        if (colour & COLOR_VALUE_GRAY16) {
            // A 16-bit grey level: its high byte in all three components of the 24-bit stones.
            const uint32_t g = (colour >> 8) & 0xFF;
            colour = MAKE_COLOR_VALUE(g, g, g);
        }
        colour &= 0xFFFFFF;
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HBRUSH brush = CreateSolidBrush(colour);
        if (pen && brush) {
            HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
            Polygon(dc, corners, 4);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
        }
        if (pen) DeleteObject(pen);
        if (brush) DeleteObject(brush);
        if (!pen || !brush) return RES_NO_MEMORY;
        return StepRowProgressBy(progress, 1);
    }

    // Pastes the stones over the region's bounds (only region pixels change) and shades.
    int32_t Finish(const RomanParams &p) {
        DeleteBitmapDC(dc);
        dc = nullptr;
        SilentStatusCallback quiet;
        int32_t result = PX_CombineBitmapExt(image, area.left, area.top, W(), H(), work.get(), 0, 0, 0x320);
        if (result == RES_SUCCESS && (p.flags & kShadowBits))
            result = PX_AddShadowBitmap(image, p.shadowDirection, p.shadowLevel, ((p.flags & kShadowBits) >> 4) - 1);
        return result;
    }
};

int32_t DrawRomanTilesGrid(BitmapDescriptor *bitmap, RowAccessContext *context, const RomanParams &p, int32_t start,
                           int32_t end, uint32_t channels) {
    StoneDrawing drawing(bitmap, context);
    const int64_t W = drawing.W(), H = drawing.H();
    int64_t tw = RomanPitch(p.tileSize, p.jointWidth, static_cast<uint32_t>(W));
    int64_t th = RomanPitch(p.tileHeight, p.jointWidth, static_cast<uint32_t>(H));
    if (tw <= 0 || th <= 0) return RES_INVALID_PARAMETER;
    int64_t columns = W / tw, rows = H / th;
    int64_t remW = W - columns * tw, remH = H - rows * th;
    // Leftovers larger than the count spread over the stones.
    if (rows != 0 && remH > rows) {
        th += remH / rows;
        remH %= rows;
    }
    if (columns != 0 && remW > columns) {
        tw += remW / columns;
        remW %= columns;
    }
    const int64_t offX = remW / 2, offY = remH / 2;
    const int32_t j = std::max<int32_t>(static_cast<int32_t>(p.jointWidth / 2), 1);
    int32_t result = drawing.Begin(p.grout, channels, start, end, rows * columns);
    if (result != RES_SUCCESS) return result;
    auto pull = [j] { return RuntimeRand() % j + 1; };
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < columns; ++c) {
            const auto x0 = static_cast<int32_t>(offX + c * tw), x1 = static_cast<int32_t>(x0 + tw);
            const auto y0 = static_cast<int32_t>(offY + r * th), y1 = static_cast<int32_t>(y0 + th);
            POINT corners[4];
            const int32_t a = pull(), b = pull(), cc = pull(), d = pull(), e = pull(), f = pull(), g = pull(),
                          h = pull();
            corners[0] = POINT{x0 + a, y0 + b};
            corners[1] = POINT{x1 - cc, y0 + d};
            corners[2] = POINT{x1 - e, y1 - f};
            corners[3] = POINT{x0 + g, y1 - h};
            if ((result = drawing.Stone(corners, 0)) != RES_SUCCESS) return result;
        }
    return drawing.Finish(p);
}

// Rings of stones about the centre of the region's bounds, within the diagonal (radius
// mode 0) or the smaller side (1); *out receives the square around the outermost ring.
int32_t DrawRomanTilesRings(BitmapDescriptor *bitmap, RowAccessContext *context, int32_t radiusMode, RECT *out,
                            const RomanParams &p, int32_t start, int32_t end, uint32_t channels) {
    StoneDrawing drawing(bitmap, context);
    const int32_t W = drawing.W(), H = drawing.H();
    const int32_t g = std::max<int32_t>(static_cast<int32_t>(p.jointWidth), 2);
    const int64_t size = p.tileSize, P = size + 2 * g;
    const int32_t jg = g / 2;
    const double cx = W / 2, cy = H / 2;
    const int64_t D = radiusMode == 0
                          ? static_cast<int64_t>(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H))
                          : std::min(W, H);
    const int64_t rings = (D / 2) / P;
    int64_t stones = 0;
    for (int64_t m = 0; m < rings; ++m) stones += static_cast<int64_t>(((m + 1) * P - g) * kTwoPi) / P;
    *out = RECT{};
    int32_t result = drawing.Begin(p.grout, channels, start, end, stones);
    if (result != RES_SUCCESS) return result;
    for (int64_t m = 0; m < rings; ++m) {
        const double rIn = static_cast<double>((m + 1) * P - g), rOut = rIn + size + g;
        const int64_t L = static_cast<int64_t>(rIn * kTwoPi), count = L / P, rem = L % P;
        const double s = (RuntimeRand() % 360) * kDegree;
        if (count > 0) {
            const double A = (size + static_cast<double>(rem) / count) / rIn, G = g / rIn;
            auto corner = [&](double angle, double radius) {
                return POINT{static_cast<int32_t>(std::floor(std::cos(angle) * radius + cx)),
                             static_cast<int32_t>(std::floor(std::sin(angle) * radius + cy))};
            };
            for (int64_t t = 0; t < count; ++t) {
                const double a0 = s + t * A + (2 * t + 1) * G, a1 = a0 + A;
                int32_t d[4], e[4];
                for (int k = 0; k < 4; ++k) {
                    d[k] = RuntimeRand() % jg;
                    e[k] = std::min(RuntimeRand() % g + 2, g);
                }
                const POINT corners[4] = {corner(a0 - d[0] / rIn, rIn - e[0]),
                                          corner(a0 - (d[0] + d[1]) / rIn, rOut - e[1]),
                                          corner(a1 + d[2] / rIn, rOut - e[2]),
                                          corner(a1 + (d[2] + d[3]) / rIn, rIn - e[3])};
                if ((result = drawing.Stone(corners, 3)) != RES_SUCCESS) return result;
            }
        }
        const auto reach = static_cast<int32_t>(g + rOut);
        *out = RECT{static_cast<int32_t>(cx) - reach, static_cast<int32_t>(cy) - reach,
                    static_cast<int32_t>(cx) + reach, static_cast<int32_t>(cy) + reach};
    }
    return drawing.Finish(p);
}

// Rings within the smaller side drawn on a copy of the region's bounds, a grid on the image,
// and the copy's ringed centre pasted into the gridded image.
int32_t DrawRomanMedallion(BitmapDescriptor *bitmap, RowAccessContext *context, const RomanParams &p,
                           uint32_t channels) {
    RECT area{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &area);
    const RECT whole{0, 0, bitmap->width, bitmap->height};
    IntersectRect(&area, &area, &whole);
    BitmapCopy copy(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!copy) return RES_NO_MEMORY;
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = CopyBitmapRect(copy.get(), bitmap, PX_DESCRIPTOR_SIZE, area.left, area.top, area.right - area.left,
                                area.bottom - area.top);
        if (result != RES_SUCCESS) return result;
    }
    RECT rings{};
    if ((result = DrawRomanTilesRings(copy.get(), context, 1, &rings, p, 0, 49, channels)) != RES_SUCCESS)
        return result;
    if ((result = DrawRomanTilesGrid(bitmap, context, p, 50, 100, channels)) != RES_SUCCESS) return result;
    if (IsRectEmpty(&rings)) return RES_SUCCESS;
    if ((result = SetBitmapRegionRectShape(copy.get(), nullptr, &rings, 1)) != RES_SUCCESS) return result;
    // The copy starts at the region's corner: the square moves by it into the image, and the
    // paste covers the square's own width and height there.
    SilentStatusCallback quiet;
    result = PX_CombineBitmapExt(bitmap, rings.left + area.left, rings.top + area.top, rings.right - rings.left,
                                 rings.bottom - rings.top, copy.get(), rings.left, rings.top, 0x30);
    FreeBitmapRegion(copy.get());
    return result;
}

int32_t RomanMosaicImpl(BitmapDescriptor *bitmap, const RomanParams &p) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    RECT unused{};
    switch (p.flags & kStyleMask) {
    case kGrid: return DrawRomanTilesGrid(bitmap, context.get(), p, 0, 100, channels);
    case kRings: return DrawRomanTilesRings(bitmap, context.get(), 0, &unused, p, 0, 100, channels);
    case kMedallion: return DrawRomanMedallion(bitmap, context.get(), p, channels);
    default: return RES_SUCCESS;
    }
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_RomanMosaicBitmap(BitmapDescriptor *bitmap, uint32_t tileSize, uint32_t tileHeight,
                                             uint32_t jointWidth, uint32_t shadowDirection, uint32_t shadowLevel,
                                             ColorValue groutColour, uint32_t flags) {
    if (!bitmap) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    const RomanParams p{tileSize, tileHeight, jointWidth, shadowDirection, shadowLevel, groutColour, flags};
    // Stones are laid on the upright picture, and the caller's orientation comes back.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        const int32_t result = ValidateRomanMosaicParams(b, p);
        return result != RES_SUCCESS ? result : RomanMosaicImpl(b, p);
    });
}
