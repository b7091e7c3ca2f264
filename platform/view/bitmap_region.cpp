// A bitmap's region: the queries every operation makes (clipped to the bitmap at query
// time, so a region moved out of the bitmap and back keeps its shape), the combine modes,
// region handles, rectangles and offsets.
#include "platform/view/bitmap_region.h"
#include "platform/view/region_spans.h"

#include <algorithm>

using namespace pxview;

namespace pxview {

// Answers questions about a bitmap's region and replaces, combines, moves or frees it. The region
// hangs on the descriptor's regionData, where null means the whole bitmap is covered, not that
// nothing is. Queries clip to the bitmap's rectangle and leave the stored record as it is. The
// setters build a fresh record from a handle, rectangle, ellipse or polygon, shift it by the
// optional transform, and hand it to CombineIntoBitmap, which merges it with the current record
// and swaps in the result.
int32_t CheckBitmap(const BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return RES_SUCCESS;
}

// Negative sizes become 0, so the right and bottom edges can be multiplied as an area.
RECT BitmapRect(const BitmapDescriptor *bitmap) {
    return RECT{0, 0, std::max(bitmap->width, 0), std::max(bitmap->height, 0)};
}

// Takes ownership of the given record on every path. A null record is reported as out of memory,
// which lets callers pass a builder's result straight in.
int32_t CombineIntoBitmap(BitmapDescriptor *bitmap, RegionData *given, int32_t mode) {
    RecordPtr owned(given);
    if (!owned) return RES_NO_MEMORY;
    RegionData *current = bitmap->regionData;
    // Without a region the bitmap counts as wholly covered.
    RecordPtr whole;
    if (!current && mode != REGION_MODE_SET && mode != REGION_MODE_NOT) {
        whole.reset(RectRecord(BitmapRect(bitmap)));
        if (!whole) return RES_NO_MEMORY;
        current = whole.get();
    }
    RegionData *result = nullptr;
    switch (mode) {
    case REGION_MODE_AND: result = CombineRecords(current, given, SPAN_AND); break;
    // The given record itself becomes the region; release() keeps the owner from freeing it on
    // return.
    case REGION_MODE_SET: result = owned.release(); break;
    // The operand order decides the result: here the current region is cut out of the given one,
    // and in the next case the reverse.
    case REGION_MODE_GIVEN_MINUS: result = CombineRecords(given, current, SPAN_A_MINUS_B); break;
    case REGION_MODE_MINUS_GIVEN: result = CombineRecords(current, given, SPAN_A_MINUS_B); break;
    case REGION_MODE_OR: result = CombineRecords(current, given, SPAN_OR); break;
    case REGION_MODE_XOR: result = CombineRecords(current, given, SPAN_XOR); break;
    // This is NOT: the bitmap's rectangle minus the given region, whatever region was there
    // before.
    default: {
        RecordPtr box(RectRecord(BitmapRect(bitmap)));
        if (box) result = CombineRecords(box.get(), given, SPAN_A_MINUS_B);
        break;
    }
    }
    // The old region is freed only once a result exists, so a failed combine leaves the bitmap
    // unchanged.
    if (!result) return RES_NO_MEMORY;
    FreeRegionData(bitmap->regionData);
    bitmap->regionData = result;
    return RES_SUCCESS;
}

// A missing transform means no movement and counts as success. Only the two offsets are applied.
int32_t ApplyTransform(RegionData *record, const RegionTransform *transform) {
    if (!transform || !record) return RES_SUCCESS;
    return OffsetRecord(record, transform->xOffset, transform->yOffset) ? RES_SUCCESS
                                                                        : RES_INVALID_PARAMETER;
}

}  // namespace pxview

namespace {

// Relies on the mode constants being contiguous from AND to NOT. Callers need this check because
// CombineIntoBitmap would treat an unknown mode as NOT.
inline bool ValidMode(int32_t mode) { return mode >= REGION_MODE_AND && mode <= REGION_MODE_NOT; }

// Moves a rectangle by the transform's offsets, saturating at the coordinate limits.
RECT Moved(RECT r, const RegionTransform *transform) {
    // A rectangle without width is returned where it was, not shifted.
    if (!transform || r.right <= r.left) return r;
    auto shift = [](int32_t v, int32_t d) {
        // The sum is made in 64 bits and then clamped: 2147483000 + 1000 becomes 2147483647
        // instead of wrapping negative.
        return (int32_t)std::clamp<int64_t>((int64_t)v + d, INT32_MIN, INT32_MAX);
    };
    return RECT{shift(r.left, transform->xOffset), shift(r.top, transform->yOffset),
                shift(r.right, transform->xOffset), shift(r.bottom, transform->yOffset)};
}

int32_t RegionBounds(const BitmapDescriptor *bitmap, const RegionTransform *transform, RECT *bounds) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!bounds) return RES_NULL_POINTER;
    RECT clip = BitmapRect(bitmap);
    // Clipping comes before the move, so the returned bounds may lie outside the bitmap once the
    // transform is applied.
    RECT box = bitmap->regionData ? RecordBox(bitmap->regionData, &clip) : clip;
    *bounds = Moved(box, transform);
    return RES_SUCCESS;
}

}  // namespace

// ---- queries --------------------------------------------------------------------------

int32_t BitmapHasRegion(const BitmapDescriptor *bitmap) {
    // An invalid descriptor gives 0, the same answer as a bitmap without a region.
    return CheckBitmap(bitmap) == RES_SUCCESS && bitmap->regionData ? 1 : 0;
}

int32_t GetBitmapRegionBounds(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              RECT *bounds) {
    return RegionBounds(bitmap, transform, bounds);
}

int32_t GetBitmapRegionBoundsAlt(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                                 RECT *bounds) {
    return RegionBounds(bitmap, transform, bounds);
}

int32_t GetBitmapRegionSize(const BitmapDescriptor *bitmap, uint32_t *count) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!count) return RES_NULL_POINTER;
    // Two values is the least reported, enough for the single pair GetBitmapRegionRowSpans writes
    // when there is no region.
    uint32_t widest = 2;
    if (bitmap->regionData) {
        RECT clip = BitmapRect(bitmap);
        widest = std::max<uint32_t>(widest, RecordWidestRow(bitmap->regionData, &clip));
    }
    *count = widest;
    return RES_SUCCESS;
}

// The caller provides the room in spans; GetBitmapRegionSize tells how many values the widest row
// can need.
int32_t GetBitmapRegionRowSpans(const BitmapDescriptor *bitmap, int32_t row, int32_t *spans,
                                uint32_t *count) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!spans || !count) return RES_NULL_POINTER;
    // A row outside the bitmap is not an error: it succeeds with no spans.
    if (row < 0 || row >= bitmap->height || bitmap->width <= 0) {
        *count = 0;
        return RES_SUCCESS;
    }
    if (!bitmap->regionData) {
        spans[0] = 0;
        spans[1] = bitmap->width;
        *count = 2;
        return RES_SUCCESS;
    }
    const int32_t *stored;
    // RecordRow points stored at the record's values for this row; the clipped copy goes to the
    // caller's array, so the region keeps its full width.
    uint32_t values = RecordRow(bitmap->regionData, row, &stored);
    *count = ClipRowSpans(stored, values, 0, bitmap->width, spans);
    return RES_SUCCESS;
}

int32_t GetBitmapRegionArea(const BitmapDescriptor *bitmap, uint32_t *area) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!area) return RES_NULL_POINTER;
    RECT clip = BitmapRect(bitmap);
    // The clip starts at 0, 0, so right times bottom is the area. A bitmap of 70000 by 70000 gives
    // 4900000000, which the 32-bit result below reports as UINT32_MAX.
    uint64_t n = bitmap->regionData ? RecordArea(bitmap->regionData, &clip)
                                    : (uint64_t)clip.right * (uint64_t)clip.bottom;
    *area = (uint32_t)std::min<uint64_t>(n, UINT32_MAX);
    return RES_SUCCESS;
}

// Returns 1 or 0, never a status code, so an invalid descriptor reads as outside.
int32_t IsPointInBitmapRegion(const BitmapDescriptor *bitmap, int32_t row, int32_t column) {
    if (CheckBitmap(bitmap) != RES_SUCCESS) return 0;
    if (row < 0 || row >= bitmap->height || column < 0 || column >= bitmap->width) return 0;
    if (!bitmap->regionData) return 1;
    // The argument order changes here: column first, then row.
    return RecordContains(bitmap->regionData, column, row) ? 1 : 0;
}

// ---- handles ----------------------------------------------------------------------------

int32_t GetBitmapRegionHandle(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN *region) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!region) return RES_NULL_POINTER;
    // The copy is not clipped, so the handle also carries parts of the region outside the bitmap.
    // A bitmap without a region yields its full rectangle.
    RecordPtr copy(bitmap->regionData ? CopyRegionRecord(bitmap->regionData)
                                      : RectRecord(BitmapRect(bitmap)));
    if (!copy) return RES_NO_MEMORY;
    result = ApplyTransform(copy.get(), transform);
    if (result != RES_SUCCESS) return result;
    // From here the record is no longer freed by this function.
    HRGN handle = CreateRegionObject(copy.release());
    if (!handle) return RES_NO_MEMORY;
    *region = handle;
    return RES_SUCCESS;
}

int32_t SetBitmapRegionHandle(BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN region, int32_t mode) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!IsRegionObject(region) || !ValidMode(mode)) return RES_INVALID_PARAMETER;
    const RegionData *source = RegionObjectRecord(region);
    // Works on a copy, so the transform does not shift the caller's region object. An object
    // without a record counts as an empty region.
    RecordPtr given(source ? CopyRegionRecord(source) : EmptyRecord());
    if (!given) return RES_NO_MEMORY;
    result = ApplyTransform(given.get(), transform);
    if (result != RES_SUCCESS) return result;
    return CombineIntoBitmap(bitmap, given.release(), mode);
}

int32_t FreeBitmapRegion(BitmapDescriptor *bitmap) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    FreeRegionData(bitmap->regionData);
    // Null makes the bitmap wholly covered again, and keeps a second call from freeing the same
    // record twice.
    bitmap->regionData = nullptr;
    return RES_SUCCESS;
}

// ---- rectangles and offsets -------------------------------------------------------------

int32_t SetBitmapRegionRect(BitmapDescriptor *bitmap, const RegionTransform *transform,
                            const RECT *rectangle, int32_t mode) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!rectangle) return RES_NULL_POINTER;
    if (!ValidMode(mode)) return RES_INVALID_PARAMETER;
    // Offsets saturate here, whereas the handle, ellipse and polygon setters return an error when
    // the record cannot be offset.
    RECT r = Moved(*rectangle, transform);
    // Where only the part inside the bitmap can survive, build only that part.
    if (mode == REGION_MODE_NOT || (mode == REGION_MODE_AND && !bitmap->regionData)) {
        RECT box = BitmapRect(bitmap);
        r = RECT{std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
                 std::min(r.bottom, box.bottom)};
    }
    return CombineIntoBitmap(bitmap, RectRecord(r), mode);
}

int32_t SetBitmapRegionRectShape(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                 const RECT *rectangle, int32_t mode) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!rectangle) return RES_NULL_POINTER;
    if (!ValidMode(mode)) return RES_INVALID_PARAMETER;
    // The shape is built at the untransformed rectangle, and its finished record is then shifted.
    RecordPtr shape(EllipseRecord(*rectangle));
    if (!shape) return RES_NO_MEMORY;
    result = ApplyTransform(shape.get(), transform);
    if (result != RES_SUCCESS) return result;
    return CombineIntoBitmap(bitmap, shape.release(), mode);
}

int32_t SetBitmapRegionPolygon(BitmapDescriptor *bitmap, const RegionTransform *transform,
                               const POINT *points, uint32_t count, int32_t fillMode,
                               int32_t mode) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!points) return RES_NULL_POINTER;
    // A fill mode of 0 is accepted and acts as ALTERNATE, since only WINDING sets the flag passed
    // to PolygonRecord.
    if (!ValidMode(mode) || (fillMode != 0 && fillMode != ALTERNATE && fillMode != WINDING))
        return RES_INVALID_PARAMETER;
    RecordPtr shape(PolygonRecord(points, count, fillMode == WINDING));
    if (!shape) return RES_NO_MEMORY;
    result = ApplyTransform(shape.get(), transform);
    if (result != RES_SUCCESS) return result;
    return CombineIntoBitmap(bitmap, shape.release(), mode);
}

int32_t OffsetBitmapRegion(BitmapDescriptor *bitmap, int32_t rows, int32_t columns) {
    int32_t result = CheckBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    // Full coverage is not a stored shape, so there is nothing to move.
    if (!bitmap->regionData) return RES_SUCCESS;
    // Rows are the vertical offset, so the arguments swap places for the x, y order of
    // OffsetRecord.
    return OffsetRecord(bitmap->regionData, columns, rows) ? RES_SUCCESS : RES_INVALID_PARAMETER;
}
