// Fuzz entries of the analysis family (include/pxproc/analysis.h).
#include "fuzz/fuzz.h"
#include "support/fixtures.h"

namespace {

using namespace pxfuzz;

// Only the region changes.
PXF_CALL(PX_HolesRemovalBitmapRgn, WRITES_INSIDE_REGION, Any());


// Measures only: no pixel changes.
PXF_CALL(PX_GetObjectInfo, WRITES_INSIDE_REGION, Any(), Any(), Any(), Any(), Any(), R(0, 1));

// The grey work bitmap, when asked for, is a result of the call: freed here.
int32_t PXAPI KaufmannWithWork(BitmapDescriptor *bitmap, uint32_t withWork, int32_t radius, int32_t low, int32_t high,
                               int32_t tolerance, int32_t x, int32_t y, int32_t fillHoles, uint32_t *pixelCount,
                               int32_t mode) {
    BitmapDescriptor work{};
    work.size = withWork == 2 ? 0 : PX_DESCRIPTOR_SIZE;
    const int32_t answer = PX_SetKaufmannRgnBitmap(bitmap, withWork ? &work : nullptr, radius, low, high, tolerance,
                                                   x, y, fillHoles, pixelCount, mode);
    if (work.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&work);
    return answer;
}
const int kaufmannRegistered = Register(
    {"PX_SetKaufmannRgnBitmap",
     Adapter<decltype(&KaufmannWithWork)>::Make(&KaufmannWithWork, {Any(), R(0, 2), B(-1, 4), R(-1, 300),
                                                                    R(0, 65536), R(-1, 300), R(-1, 12), R(-1, 12),
                                                                    R(0, 1), N(1), R(0, 7)}),
     WRITES_INSIDE_REGION});


// Thresholds around the a* range, lightness percentages either side of 0..100.
PXF_CALL(PX_RemoveRedeyeBitmap, WRITES_INSIDE_REGION, Any(), Any(), R(0, 256), R(-20, 200));


// Palette bitmaps have their palette changed: their stored indices stay.
PXF_CALL(PX_SampleTargetBitmap, WRITES_INSIDE_REGION, Any(), Any(), Any(), R(0x10, 0x34));

// Only the region changes (the layers may reach past the bitmap); 0 answers a bitmap
// without a region.
PXF_CALL(PX_ResizeBitmapRgn, WRITES_INSIDE_REGION | MAY_ANSWER_ZERO, Any(), B(0, 12), R(0, 4), R(0, 2));
PXF_CALL(PX_GetRgnPerimeterLength, WRITES_INSIDE_REGION, Any(), Any(), Any());
PXF_CALL(PX_GetFeretsDiameter, 0, CountOf(1), B(0, 64), Any(), Any(), Any());

// The point block is the caller's to free.
int32_t ContourCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    RegionTransform *transform = nullptr;
    if (c.rng.Percent(30)) {
        transform = static_cast<RegionTransform *>(c.Block(sizeof(RegionTransform)));
        transform->xOffset = static_cast<int32_t>(c.rng.Between(-40, 40));
        transform->yOffset = static_cast<int32_t>(c.rng.Between(-40, 40));
    }
    const bool outs = c.sane || c.rng.Percent(95);
    c.args = {"bitmap 0", transform ? "a transform" : "null", outs ? "out" : "null", "out"};
    if (c.making) c.making(false);
    POINT *points = nullptr;
    uint32_t count = 0;
    const int32_t answer = PX_GetRgnContourPoints(bitmap, transform, outs ? &points : nullptr, &count);
    if (points) {
        HGLOBAL block = GlobalHandle(points);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return answer;
}

const int contour = Register({"PX_GetRgnContourPoints", ContourCall, WRITES_INSIDE_REGION});

PXF_CALL(PX_SegmentBitmap, WRITES_INSIDE_REGION, Any(), B(0, 300), R(0, 0x120));

PXF_CALL(PX_SkeletonBitmap, WRITES_INSIDE_REGION, Any(), R(0, 65535));

// Marks: sizes about the small fuzz bitmaps; the search and the centres only read the
// bitmap (the centres remove its region).
PXF_CALL(PX_IsRegMarkBitmap, WRITES_INSIDE_REGION | MAY_ANSWER_ZERO, Any(), R(0, 1), R(0, 200), R(0, 200), R(0, 40), R(0, 40));
PXF_CALL(PX_SearchRegMarksBitmap, WRITES_INSIDE_REGION, Any(), CountOf(2), R(0, 100));
PXF_CALL(PX_GetMarksCenterMassBitmap, WRITES_INSIDE_REGION, Any(), CountOf(3), CountOf(3), R(0, 4));

// Transformations: scales kept to pictures at most 25 times the bitmap's sides.
PXF_CALL(PX_GetTransformationParameters, WRITES_INSIDE_REGION | MAY_ANSWER_ZERO, Any(), N(3), N(3), N(1), N(1), N(1), N(1), N(1));
PXF_CALL(PX_ApplyTransformationParameters, 0, Any(), R(-3000, 3000), R(-3000, 3000), R(-36000, 36000), B(4, 400),
         B(4, 400), R(0, 0x33));

}  // namespace

namespace {

using namespace pxfuzz;

// A region reaching two thousand million pixels past both sides of a 3 x 13 bitmap.
pxtest::Bitmap FarRegionBitmap() {
    pxtest::Bitmap b = pxtest::MakeBitmap(3, 13, 8, {}, BITMAP_ORDER_GRAY);
    const RECT far{-1073741823, 1, 1073741823, 2};
    SetBitmapRegionRect(b.get(), nullptr, &far, REGION_MODE_SET);
    return b;
}

PXF_LIMIT_CASE("PX_GetRgnPerimeterLength of a region 2^31 wide on 3 x 13") {
    pxtest::Bitmap b = FarRegionBitmap();
    uint32_t length = 0;
    return PX_GetRgnPerimeterLength(b.get(), nullptr, &length);
}

PXF_LIMIT_CASE("PX_GetRgnContourPoints of a region 2^31 wide on 3 x 13") {
    pxtest::Bitmap b = FarRegionBitmap();
    POINT *points = nullptr;
    uint32_t count = 0;
    const int32_t result = PX_GetRgnContourPoints(b.get(), nullptr, &points, &count);
    if (points) {
        GlobalUnlock(GlobalHandle(points));
        GlobalFree(GlobalHandle(points));
    }
    return result;
}

PXF_LIMIT_CASE("PX_ResizeBitmapRgn grow UINT32_MAX of a region 2^31 wide on 3 x 13") {
    pxtest::Bitmap b = FarRegionBitmap();
    return PX_ResizeBitmapRgn(b.get(), UINT32_MAX, 1, 1);
}

PXF_LIMIT_CASE("PX_ResizeBitmapRgn shrink UINT32_MAX of a region 2^31 wide on 3 x 13") {
    pxtest::Bitmap b = FarRegionBitmap();
    return PX_ResizeBitmapRgn(b.get(), UINT32_MAX, 0, 1);
}

}  // namespace
