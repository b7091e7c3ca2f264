// Mosaic tiles: wobbly joints drawn as Bezier curves into a work bitmap of the region's
// bounds (a grid of horizontal and vertical joints, or rings and rays about a centre), the
// drawing added to the image sample by sample times a strength, and an optional shadow.
#include "effects/tiles/tiles.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>

namespace {

// Checks an option block against the region's bounds, draws the joints with GDI into a separate
// work bitmap, then merges that bitmap into the image rows. The exported entry has the picture
// turned upright and runs the validator before the implementation, which relies on it for non-zero
// tile sizes when it divides. Grid and radial drawing refill one shared point buffer for each
// curve and advance the image's progress by the same fixed amount. The merge starts once the
// drawing context is gone, and a requested shadow comes last, on the finished rows.
constexpr double kDegree = 0.0174532925;
// The shadow bits hold one more than the value handed to the shadow call, so 0 there means no
// shadow.
constexpr uint32_t kStyleMask = 0x0F, kRadial = 0x1, kShadowBits = 0x30;
constexpr int32_t kJitter = 5;
constexpr int32_t kDrawingRows = 25;  // progress rows after each set of joints

int32_t ValidateMosaicTilesOptions(const BitmapDescriptor *bitmap, const MosaicTilesOptions *o) {
    RECT bounds{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &bounds);
    // Clamped at 0 before the cast: a negative extent would become a huge unsigned one and let
    // nearly every centre pass.
    const auto W = static_cast<uint32_t>(std::max<int32_t>(bounds.right - bounds.left, 0));
    const auto H = static_cast<uint32_t>(std::max<int32_t>(bounds.bottom - bounds.top, 0));
    if (o->flags > 0x21 || o->strength > 100 || o->jointWidth < 1 || o->jointWidth > 15) return RES_INVALID_PARAMETER;
    if (o->flags & kRadial) {
        // For 300 x 400 the limit is 501, one above the whole diagonal of 500; a spacing of 501
        // gives 500 / 501 = 0 rings.
        const auto diagonal =
            static_cast<uint32_t>(std::sqrt(static_cast<double>(H) * H + static_cast<double>(W) * W) + 1.0);
        if (o->centerX > W || o->centerY > H || o->tileHeight < 1 || o->tileHeight > diagonal || o->tileWidth < 1 ||
            o->tileWidth > 360)
            return RES_INVALID_PARAMETER;
    }
    // A grid of tiles 0 wide or high has no joint count.
    if ((o->flags & kStyleMask) == 0 && (o->tileWidth == 0 || o->tileHeight == 0)) return RES_INVALID_PARAMETER;
    if ((o->flags & kShadowBits) && (o->shadowDirection > 7 || o->shadowLevel > 255)) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Control points of one joint of length L: every third position along it at a random
// offset across from `base`, then three end points at L + 1 sharing one offset.
void MakeJitteredLinePoints(int32_t L, int32_t jitter, int32_t base, POINT *points, bool vertical) {
    // L = 100 gives count 33: points at 0, 3, ... 96, then three at 101, so 36 are filled. The
    // curve takes CurvePointCount(100) = 34 of them and ends on the first end point.
    const int32_t count = (L + 2) / 3 - 1;
    auto place = [&](POINT &p, int32_t along, int32_t across) {
        p.x = vertical ? across : along;
        p.y = vertical ? along : across;
    };
    for (int32_t i = 0; i < count; ++i) place(points[i], 3 * i, base + 1 + RuntimeRand() % jitter);
    const int32_t across = base + 1 + RuntimeRand() % jitter;
    for (int32_t i = 0; i < 3; ++i) place(points[count + i], L + 1, across);
}

// ceil(n / 3) raised to the next count a curve takes (3k + 1).
int32_t CurvePointCount(int32_t n) {
    // Raising adds at most two points, which the three equal end points cover, so the curve does
    // not read an unfilled point. For 103, 35 becomes 37, exactly the number filled.
    int32_t count = (n + 2) / 3;
    while (count % 3 != 1) ++count;
    return count;
}

// A pen of the joint width and colour selected into a context on the work bitmap.
struct JointPen {
    HDC dc = nullptr;
    HPEN pen = nullptr;
    HGDIOBJ previous = nullptr;
    JointPen(BitmapDescriptor *work, const MosaicTilesOptions &o) {
        dc = CreateBitmapDC(work);
        pen = CreatePen(PS_SOLID, static_cast<int32_t>(o.jointWidth), o.jointColor);
        if (dc && pen) previous = SelectObject(dc, pen);
    }
    // The old object goes back first because GDI must not delete a pen that is still selected; the
    // context goes last.
    ~JointPen() {
        if (dc && previous) SelectObject(dc, previous);
        if (pen) DeleteObject(pen);
        if (dc) DeleteBitmapDC(dc);
    }
    bool ok() const { return dc && pen; }
};

int32_t DrawTileCurvesGrid(RowAccessContext *image, BitmapDescriptor *work, const MosaicTilesOptions &o, int32_t W,
                           int32_t H, POINT *points) {
    const int32_t nx = CurvePointCount(W), ny = CurvePointCount(H);
    JointPen pen(work, o);
    if (!pen.ok()) return RES_NO_MEMORY;
    const auto tileWidth = static_cast<int32_t>(o.tileWidth), tileHeight = static_cast<int32_t>(o.tileHeight);
    // The bound is inclusive: H = 100 with tiles 30 high gives joints based at 0, 30, 60 and 90. A
    // tile higher than the area still gets the joint at 0.
    for (int32_t j = 0; j <= H / tileHeight; ++j) {
        MakeJitteredLinePoints(W, kJitter, tileHeight * j, points, false);
        PolyBezier(pen.dc, points, nx);
    }
    int32_t result = StepRowProgressBy(image, kDrawingRows);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = 0; i <= W / tileWidth; ++i) {
        MakeJitteredLinePoints(H, kJitter, tileWidth * i, points, true);
        PolyBezier(pen.dc, points, ny);
    }
    return StepRowProgressBy(image, kDrawingRows);
}

int32_t DrawTileCurvesRadial(RowAccessContext *image, BitmapDescriptor *work, const MosaicTilesOptions &o, int32_t N,
                             POINT *points) {
    // N - 2 is the whole diagonal. Ray points lie 3 pixels apart, so a third of it, raised to 3k +
    // 1, brings a ray close to that length.
    int32_t n = (N - 2) / 3;
    while (n % 3 != 1) ++n;
    JointPen pen(work, o);
    if (!pen.ok()) return RES_NO_MEMORY;
    const double cx = o.centerX, cy = o.centerY;
    const auto spacing = static_cast<int32_t>(o.tileHeight), step = static_cast<int32_t>(o.tileWidth);
    for (int32_t k = 1; k <= (N - 2) / spacing; ++k) {
        const int32_t r = spacing * k;
        // A point every 5 degrees, each with its own radius of r + 1 to r + 5, makes the ring
        // uneven.
        for (int32_t a = 0; a < 72; ++a) {
            const double angle = 5 * a * kDegree, radius = r + 1 + RuntimeRand() % 5;
            points[a] = POINT{static_cast<int32_t>(std::cos(angle) * radius + cx),
                              static_cast<int32_t>(std::sin(angle) * radius + cy)};
        }
        // Repeating the first point closes the ring and makes 73 = 3 x 24 + 1 points, a count
        // PolyBezier accepts.
        points[72] = points[0];
        PolyBezier(pen.dc, points, 73);
    }
    int32_t result = StepRowProgressBy(image, kDrawingRows);
    if (result != RES_SUCCESS) return result;
    // Whole steps only: 100 degrees gives rays near 100, 200 and 300, leaving a wider last sector.
    for (int32_t k = 1; k <= 360 / step; ++k) {
        for (int32_t i = 0; i < n; ++i) {
            // The angle is drawn anew for each point, so the wobble widens with distance, while i
            // = 0 puts every ray's start on the centre.
            const double angle = (step * k + 1 + RuntimeRand() % 3) * kDegree;
            points[i] = POINT{static_cast<int32_t>(std::cos(angle) * 3 * i + cx),
                              static_cast<int32_t>(std::sin(angle) * 3 * i + cy)};
        }
        PolyBezier(pen.dc, points, n);
    }
    return StepRowProgressBy(image, kDrawingRows);
}

// Image samples of the rectangle become (joint drawing + image) x f, clamped.
template <typename T>
int32_t ShadeWithTileCurves(RowAccessContext *image, RowAccessContext *work, double f, uint32_t channels,
                            const RECT &rect) {
    // The drawing has 8 bits per channel even for a 16-bit image; 255 x 257 = 65535 stretches it
    // to the full range.
    constexpr uint32_t scale = sizeof(T) == 1 ? 1 : 257;
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    KernelBuffer<uint8_t> imageRow(static_cast<uint8_t *>(AllocRowBuffer(image)));
    KernelBuffer<uint8_t> workRow(static_cast<uint8_t *>(AllocRowBuffer(work)));
    if (!imageRow || !workRow) return RES_NO_MEMORY;
    const size_t begin = static_cast<size_t>(rect.left) * channels, end = static_cast<size_t>(rect.right) * channels;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        int32_t result = ReadRow(image, imageRow.get(), y, nullptr, nullptr);
        if (result == RES_SUCCESS) result = ReadRow(work, workRow.get(), y - rect.top, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        T *samples = reinterpret_cast<T *>(imageRow.get());
        // Shifted back so that one index s serves both rows: the work bitmap's column 0 is the
        // image's column rect.left.
        const uint8_t *drawing = workRow.get() - begin;
        // At strength 50, drawing 200 and image 100 give 300 x 0.5 = 150; at strength 100 the 300
        // is clamped to 255.
        for (size_t s = begin; s < end; ++s)
            samples[s] = static_cast<T>(std::min((drawing[s] * scale + samples[s]) * f, top));
        if ((result = WriteRow(image, imageRow.get(), y, nullptr, 0)) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t MosaicTilesImpl(BitmapDescriptor *bitmap, const MosaicTilesOptions &o) {
    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    const RECT whole{0, 0, bitmap->width, bitmap->height};
    IntersectRect(&rect, &rect, &whole);
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    BitmapCopy work(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!work) return RES_NO_MEMORY;
    const int32_t N = static_cast<int32_t>(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H)) + 2;
    // At least 73 points, since a ring needs that many however small the area is.
    KernelBuffer<POINT> points = AllocKernelArray<POINT>(static_cast<size_t>(std::max(N, 73)));
    if (!points) return RES_NO_MEMORY;
    // Marks the bitmap on every return from here on, even after an error part way through the
    // rows. Being declared before the row accesses, it runs after they are closed.
    struct Modified {
        BitmapDescriptor *b;
        ~Modified() { MarkBitmapModified(b); }
    } modified{bitmap};
    const double f = o.strength * 0.01;

    RowAccessPtr image, drawing;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &image);
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = GetRowWorkChannels(image.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(image.get());
    if (W <= 0 || H <= 0) return RES_SUCCESS;  // no area to lay tiles on
    {
        SilentStatusCallback quiet;
        if ((result = InitBitmap(work.get(), PX_DESCRIPTOR_SIZE, W, H, 24)) != RES_SUCCESS) return result;
        if ((result = AllocBitmap(work.get(), 1)) != RES_SUCCESS) return result;
        if ((result = FillBitmap(work.get(), o.backgroundColor)) != RES_SUCCESS) return result;
        // A one-channel image needs a one-channel drawing, because the merge indexes both rows
        // with the same channel count.
        if (channels == 1 && (result = ConvertToGrayBitmap(work.get(), 8)) != RES_SUCCESS) return result;
    }
    // The range is the H image rows plus the two advances made while drawing joints.
    const RECT steps{0, 0, 1, H + 2 * kDrawingRows};
    if ((result = InitRectRowProgress(image.get(), 0, 100, &steps, bitmap)) != RES_SUCCESS) return result;

    const uint32_t style = o.flags & kStyleMask;
    if (style == 0) result = DrawTileCurvesGrid(image.get(), work.get(), o, W, H, points.get());
    else if (style == 1) result = DrawTileCurvesRadial(image.get(), work.get(), o, N, points.get());
    if (result != RES_SUCCESS) return result;

    // The joints were drawn in displayed coordinates; the rows are read in that order too.
    if ((result = OpenScopedRowAccess(work.get(), ROW_ACCESS_WHOLE, &drawing)) != RES_SUCCESS) return result;
    result = bits == 16 ? ShadeWithTileCurves<uint16_t>(image.get(), drawing.get(), f, channels, rect)
                        : ShadeWithTileCurves<uint8_t>(image.get(), drawing.get(), f, channels, rect);
    if (result != RES_SUCCESS) return result;
    // Both row accesses end before the shadow call, which works on the same bitmap.
    image.reset();
    drawing.reset();
    if (o.flags & kShadowBits) {
        SilentStatusCallback quiet;
        return PX_AddShadowBitmap(bitmap, o.shadowDirection, o.shadowLevel, ((o.flags & kShadowBits) >> 4) - 1);
    }
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_MosaicTilesBitmap(BitmapDescriptor *bitmap, const MosaicTilesOptions *options) {
    if (!bitmap) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!options) return RES_INVALID_PARAMETER;
    if (options->size != MOSAIC_TILES_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    const MosaicTilesOptions o = *options;
    // Joints and shading run on the upright picture.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        // Validation runs on the turned bitmap, as a quarter turn swaps the width and height that
        // limit the centre.
        const int32_t result = ValidateMosaicTilesOptions(b, &o);
        return result != RES_SUCCESS ? result : MosaicTilesImpl(b, o);
    });
}
