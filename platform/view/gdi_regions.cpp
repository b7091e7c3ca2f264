// GDI region handles: a GDI object header followed by a span record, so handles and
// bitmap regions share every operation of the span engine.
#include "platform/view/region_spans.h"
#include "platform/win/gdi_object.h"

#include "pxproc/kernel.h"

#include <algorithm>

using namespace pxview;

namespace {

// Implements region handles as heap objects that each own one span record. The exported calls
// resolve a handle with AsRegion, let the record functions build or query spans, and store a new
// record only once it exists, so a failed build leaves the region as it was. Records handed to
// CreateRegionObject or ReplaceRegionObjectRecord change owner even when the call fails. A null
// record inside an object means empty, whereas null from a builder means failure, so the exports
// test for it before storing.
struct RegionObject {
    // Must stay the first member: DestroyRegionObject gets a pointer to the header and AsRegion
    // casts it back to the whole object.
    GdiObjectHeader header;
    RegionData *record;  // null: empty
};

RegionObject *AsRegion(HRGN handle) {
    RegionObject *object = static_cast<RegionObject *>(handle);
    if (!object || object->header.magic != GDI_OBJECT_MAGIC || object->header.kind != GDI_KIND_REGION)
        return nullptr;
    return object;
}

// Lets callers give the corners in any order: (10, 20, 2, 5) becomes (2, 5, 10, 20).
RECT Normalised(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                std::max(top, bottom)};
}

}  // namespace

// ---- internal services ----------------------------------------------------------------

bool IsRegionObject(HRGN region) { return AsRegion(region) != nullptr; }

// Null stands for both an empty region and a handle of another kind; IsRegionObject tells them
// apart. The object keeps ownership, so the pointer ends with the next replacement or destruction.
const RegionData *RegionObjectRecord(HRGN region) {
    RegionObject *object = AsRegion(region);
    return object ? object->record : nullptr;
}

// The result tells only whether the arguments were usable; the number of spans is in count alone.
int32_t RegionObjectRowSpans(HRGN region, int32_t row, const int32_t **spans, uint32_t *count) {
    RegionObject *object = AsRegion(region);
    if (!object || !spans || !count) return 0;
    *count = RecordRow(object->record, row, spans);
    return 1;
}

int32_t RegionObjectBounds(HRGN region, RECT *box) {
    RegionObject *object = AsRegion(region);
    if (!object || !box) return ERROR;
    *box = RecordBox(object->record, nullptr);
    return RecordKind(object->record);
}

HRGN CreateRegionObject(RegionData *record) {
    RegionObject *object = (RegionObject *)AllocMemoryFlags(sizeof(RegionObject), 1);
    if (!object) {
        FreeRegionData(record);
        return nullptr;
    }
    object->header.magic = GDI_OBJECT_MAGIC;
    object->header.kind = GDI_KIND_REGION;
    object->record = record;
    return object;
}

// The old record is freed before the new one is stored, so record must not be the one the object
// already holds.
bool ReplaceRegionObjectRecord(HRGN region, RegionData *record) {
    RegionObject *object = AsRegion(region);
    if (!object) {
        FreeRegionData(record);
        return false;
    }
    FreeRegionData(object->record);
    object->record = record;
    return true;
}

void DestroyRegionObject(GdiObjectHeader *header) {
    RegionObject *object = AsRegion(header);
    if (!object) return;
    FreeRegionData(object->record);
    object->header.magic = 0;
    FreeMemory(object);
}

// ---- exports ----------------------------------------------------------------------------

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RegionData *record = RectRecord(Normalised(left, top, right, bottom));
    return record ? CreateRegionObject(record) : nullptr;
}

HRGN CreateRectRgnIndirect(const RECT *rectangle) {
    if (!rectangle) return nullptr;
    return CreateRectRgn(rectangle->left, rectangle->top, rectangle->right, rectangle->bottom);
}

HRGN CreateEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    RegionData *record = EllipseRecord(Normalised(left, top, right, bottom));
    return record ? CreateRegionObject(record) : nullptr;
}

HRGN CreatePolygonRgn(const POINT *points, int32_t count, int32_t fillMode) {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    RegionData *record = PolygonRecord(points, (uint32_t)count, fillMode == WINDING);
    return record ? CreateRegionObject(record) : nullptr;
}

BOOL SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!AsRegion(region)) return FALSE;
    RegionData *record = RectRecord(Normalised(left, top, right, bottom));
    if (!record) return FALSE;
    return ReplaceRegionObjectRecord(region, record) ? TRUE : FALSE;
}

// The destination may also be a or b, since the result is complete before the target's record is
// freed. For RGN_COPY b is not looked at and may be null.
int32_t CombineRgn(HRGN destination, HRGN a, HRGN b, int32_t mode) {
    RegionObject *target = AsRegion(destination), *first = AsRegion(a);
    if (!target || !first || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    RegionObject *second = nullptr;
    if (mode != RGN_COPY) {
        second = AsRegion(b);
        if (!second) return ERROR;
    }
    RegionData *result = nullptr;
    switch (mode) {
    case RGN_AND: result = CombineRecords(first->record, second->record, SPAN_AND); break;
    case RGN_OR: result = CombineRecords(first->record, second->record, SPAN_OR); break;
    case RGN_XOR: result = CombineRecords(first->record, second->record, SPAN_XOR); break;
    case RGN_DIFF: result = CombineRecords(first->record, second->record, SPAN_A_MINUS_B); break;
    // Only RGN_COPY gets here after the range check. An empty source yields EmptyRecord, because a
    // null result would be taken for a failure.
    default: result = first->record ? CopyRegionRecord(first->record) : EmptyRecord(); break;
    }
    if (!result) return ERROR;
    FreeRegionData(target->record);
    target->record = result;
    return RecordKind(result);
}

// Moves the record in place, unlike the calls that build a new one; ERROR covers both a bad handle
// and a failed move.
int32_t OffsetRgn(HRGN region, int32_t dx, int32_t dy) {
    RegionObject *object = AsRegion(region);
    if (!object || !OffsetRecord(object->record, dx, dy)) return ERROR;
    return RecordKind(object->record);
}

int32_t GetRgnBox(HRGN region, RECT *box) { return RegionObjectBounds(region, box); }

// A handle that is not a region gives FALSE, the same as a point outside.
BOOL PtInRegion(HRGN region, int32_t x, int32_t y) {
    RegionObject *object = AsRegion(region);
    return object && RecordContains(object->record, x, y) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObject *first = AsRegion(a), *second = AsRegion(b);
    if (!first || !second) return ERROR;
    return RecordsEqual(first->record, second->record) ? TRUE : FALSE;
}
