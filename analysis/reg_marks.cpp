// Registration marks: whether a bitmap's object is a mark, the marks inside search
// rectangles, and the marks' centres of mass.
#include "analysis/analysis.h"
#include "frame/scoped.h"

namespace {

constexpr ColorValue kObjectTolerance = 0x323232;

// The first checks of the mark operations: a null or unallocated bitmap, the descriptor
// size, signed samples.
int32_t CheckMarkEntry(const BitmapDescriptor *bitmap) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    return CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
}

// The bitmap's region bounds (the whole bitmap without one) on a 24-bit black picture with
// a margin of one pixel: the object alone at (1, 1).
int32_t PasteWithMargin(BitmapDescriptor *work, BitmapDescriptor *bitmap) {
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const int64_t width = std::max<int64_t>(int64_t{bounds.right} - bounds.left, 0) + 2;
    const int64_t height = std::max<int64_t>(int64_t{bounds.bottom} - bounds.top, 0) + 2;
    if (width > INT32_MAX || height > INT32_MAX)
        return RES_INVALID_PARAMETER;
    SilentStatusCallback quiet;
    int32_t result = InitBitmap(work, PX_DESCRIPTOR_SIZE, static_cast<int32_t>(width), static_cast<int32_t>(height), 24);
    if (result == RES_SUCCESS)
        result = AllocBitmap(work, 1);
    if (result == RES_SUCCESS)
        result = FillBitmap(work, 0);
    if (result == RES_SUCCESS)
        result = PX_CombineBitmapExt(work, 1 - bounds.left, 1 - bounds.top, bitmap->width, bitmap->height, bitmap, 0,
                                     0, COMBINE_OR);
    return result;
}

// The per-record checks of the search, before the search itself.
int32_t CheckSearchRecord(const BitmapDescriptor *bitmap, const RegMarkSearchOptions &record) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    // A mark without width or height has no proportions to compare.
    if (!record.points || record.maximumMarks == 0 || record.minimumScale > record.maximumScale ||
        record.type != 0 || record.width == 0 || record.height == 0)
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// The upright view of *b (the turn does not report as the caller's progress).
int32_t SwitchUprightQuietly(UprightView *upright, BitmapDescriptor **b) {
    SilentStatusCallback quiet;
    return upright->Switch(*b);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_IsRegMarkBitmap(BitmapDescriptor *bitmap, uint32_t type, uint32_t minimumScale,
                                           uint32_t maximumScale, uint32_t width, uint32_t height) {
    int32_t result = CheckMarkEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // A mark without width or height has no proportions to compare.
    if (minimumScale > maximumScale || width == 0 || height == 0)
        return RES_INVALID_PARAMETER;
    UprightView upright;
    BitmapDescriptor *b = bitmap;
    result = SwitchUprightQuietly(&upright, &b);
    if (result != RES_SUCCESS)
        return result;
    BitmapCopy work(NewWorkDescriptor());
    if (!work)
        return RES_NO_MEMORY;
    result = PasteWithMargin(work.get(), b);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t lo = RegMarkLowerLimit(width, height, minimumScale);
    const uint32_t hi = RegMarkUpperLimit(width, height, maximumScale);
    const int32_t larger = std::max(work->width, work->height) - 2, smaller = std::min(work->width, work->height) - 2;
    if (larger < static_cast<int32_t>(lo) || smaller > static_cast<int32_t>(hi))
        return 0;
    if (type != 0)
        return RES_INVALID_PARAMETER;
    return IsRegMarkImpl(work.get(), lo, hi, width, height);
}

PX_EXPORT int32_t PXAPI PX_SearchRegMarksBitmap(BitmapDescriptor *bitmap, RegMarkSearchOptions *records,
                                                uint32_t count) {
    int32_t result = CheckMarkEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (!records || count == 0)
        return RES_INVALID_PARAMETER;
    if (records[0].structSize != REG_MARK_SEARCH_OPTIONS_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    const int32_t share = static_cast<int32_t>(99 / count);
    if (share == 0)
        return RES_INVALID_PARAMETER;
    // The rectangles are in the upright view; the caller's bitmap is only read.
    UprightView upright;
    BitmapDescriptor *b = bitmap;
    result = SwitchUprightQuietly(&upright, &b);
    if (result != RES_SUCCESS)
        return result;
    BitmapCopy work(NewWorkDescriptor());
    if (!work)
        return RES_NO_MEMORY;
    ScopedProgress progress;
    result = InitProgressFull(progress.get(), bitmap);
    int32_t base = 0;
    for (uint32_t i = 0; i < count && result == RES_SUCCESS; ++i, base += share) {
        RegMarkSearchOptions &record = records[i];
        const int64_t width = int64_t{record.right} - record.left, height = int64_t{record.bottom} - record.top;
        int32_t copied;
        {
            SilentStatusCallback quiet;
            *work = BitmapDescriptor{};
            copied = CopyBitmapRect(work.get(), b, PX_DESCRIPTOR_SIZE, record.left, record.top,
                                    static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX)),
                                    static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX)));
        }
        // A rectangle without pixels in the bitmap leaves the copy empty, refused below; a
        // copy that ran out of memory is the answer.
        if (copied == RES_NO_MEMORY)
            return copied;
        result = CheckSearchRecord(work.get(), record);
        if (result == RES_SUCCESS) {
            result = SearchRegMarksImpl(work.get(), RegMarkLowerLimit(record.width, record.height, record.minimumScale),
                                        RegMarkUpperLimit(record.width, record.height, record.maximumScale),
                                        record.width, record.height, record.maximumMarks, &record.found,
                                        record.points, progress.get(), share, base);
            // Into bitmap coordinates: the copy starts at the rectangle's corner inside the bitmap.
            const int32_t left = std::max(record.left, 0), top = std::max(record.top, 0);
            for (uint32_t k = 0; k < record.found; ++k) {
                record.points[k].x += left;
                record.points[k].y += top;
            }
        }
        if (work->flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(work.get());
        *work = BitmapDescriptor{};
    }
    if (result != RES_SUCCESS)
        return result;
    return StepProgress(progress.get(), 100);
}

PX_EXPORT int32_t PXAPI PX_GetMarksCenterMassBitmap(BitmapDescriptor *bitmap, const POINT *marks, POINT *centers,
                                                    uint32_t count) {
    int32_t result = CheckMarkEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (!marks || !centers)
        return RES_INVALID_PARAMETER;
    SilentStatusCallback quiet;
    UprightView upright;
    BitmapDescriptor *b = bitmap;
    result = upright.Switch(b);
    for (uint32_t i = 0; i < count && result == RES_SUCCESS; ++i) {
        result = SetBitmapRegionPointColor(b, marks[i].x, marks[i].y, kObjectTolerance, kObjectTolerance, 1);
        int32_t x = 0, y = 0;
        if (result == RES_SUCCESS)
            result = PX_GetObjectInfo(b, &x, &y, nullptr, nullptr, 0);
        if (result == RES_SUCCESS)
            centers[i] = POINT{x, y};
    }
    // The measuring regions go, and with them any region the bitmap had.
    FreeBitmapRegion(b);
    FreeBitmapRegion(bitmap);
    return result;
}
