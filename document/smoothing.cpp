// Smoothing of character edges on 1-bit pages: short nicks in an edge are filled and short
// bumps on it removed, row by row along the top and bottom edges of the shapes (bit 1),
// then along their left and right edges on a quarter-turned copy.
#include "document/document.h"

#include "frame/scoped.h"
#include "platform/view/region_record.h"

#include <algorithm>
#include <cstring>

namespace {

enum SegmentKind : uint8_t { SEGMENT_CLEAR = 0, SEGMENT_SET = 1, SEGMENT_CANCELLED = 2 };

// One candidate change of the current row. Entry 0 of the array is the head of the list
// linked in the order the changes are applied. The length is kept whole, so that long
// maximum lengths order and report their segments correctly.
struct SmoothSegment {
    uint8_t kind;
    int32_t first;
    int32_t end;     // column after the last
    int32_t length;  // end - first
    uint32_t next;   // 0 ends the list
};

struct SegmentList {
    SmoothSegment *entries;  // capacity: the row's width + 1
    uint32_t *order;         // as many; the link order is made once per row
    uint32_t count;          // entries after the head
    bool longFirst;

    void Clear() {
        count = 0;
        entries[0] = SmoothSegment{SEGMENT_CANCELLED, 0, 0, 0, 0};
    }
    void Add(uint8_t kind, int32_t first, int32_t end) {
        entries[++count] = SmoothSegment{kind, first, end, end - first, 0};
    }
    // Links the entries as if each had been inserted in turn before the first listed entry
    // whose length is at least (shorter first) or at most (longer first) its own: ordered by
    // length, equal lengths the later first. A sort keeps rows of many segments fast.
    void Link() {
        for (uint32_t i = 0; i < count; ++i) order[i] = i + 1;
        const SmoothSegment *e = entries;
        const bool longer = longFirst;
        std::sort(order, order + count, [e, longer](uint32_t a, uint32_t b) {
            if (e[a].length != e[b].length) return longer ? e[a].length > e[b].length : e[a].length < e[b].length;
            return a > b;
        });
        uint32_t previous = 0;
        for (uint32_t i = 0; i < count; ++i) previous = entries[previous].next = order[i];
        entries[previous].next = 0;
    }
};

// Where a pass works: the bitmap (or its turned copy), and how its pixels map back to the
// caller's bitmap.
struct PassTarget {
    BitmapDescriptor *bitmap;
    bool turned;
    int32_t direction;      // of the quarter turn that made the copy
    int32_t callerWidth;    // of the caller's bitmap
    int32_t callerHeight;
};

// The caller's (row, column) of pixel (row, column) of the pass's bitmap.
void ToCaller(const PassTarget &t, int32_t row, int32_t column, int32_t *callerRow, int32_t *callerColumn) {
    if (!t.turned) {
        *callerRow = row, *callerColumn = column;
    } else if (t.direction == 0) {  // (r, c) went to (W - 1 - c, r)
        *callerRow = column, *callerColumn = t.callerWidth - 1 - row;
    } else {  // the inverse turn: (r, c) went to (c, H - 1 - r)
        *callerRow = t.callerHeight - 1 - column, *callerColumn = row;
    }
}

struct PassSettings {
    uint32_t flags;
    BitmapDescriptor *work;  // marks every applied change, or null
    int32_t maxLength;
    SmoothCallback callback;
    void *userData;
    BinaryPolarity polarity;
};

// Applies the row's segments in list order: 1 when the row is done, else the stopping
// answer of the callback.
int32_t ApplySmoothSegments(const PassTarget &t, const PassSettings &s, uint8_t *row, int32_t rowNumber,
                            SegmentList &list) {
    SmoothSegment *e = list.entries;
    for (uint32_t at = e[0].next; at != 0; at = e[at].next) {
        SmoothSegment &seg = e[at];
        if (seg.kind == SEGMENT_CANCELLED) continue;
        if (s.callback) {
            // The callback sees ink: under black at index 0, setting bits removes ink.
            const int32_t inkKind = s.polarity == BINARY_POLARITY_WHITE_ZERO ? seg.kind : 1 - seg.kind;
            // The segment's top-left pixel in the caller's bitmap, whichever way it was turned.
            int32_t r = 0, c = 0, r2 = 0, c2 = 0;
            ToCaller(t, rowNumber, seg.first, &r, &c);
            ToCaller(t, rowNumber, seg.end - 1, &r2, &c2);
            r = std::min(r, r2), c = std::min(c, c2);
            const int32_t answer = s.callback(inkKind, r, c, seg.length, t.turned ? 1 : 0, s.userData);
            if (answer == 2) continue;
            if (answer != 1) return answer;
        }
        if (!(s.flags & CLEANUP_IMAGE_UNCHANGED)) {
            // The column after the last already has the value given to the run.
            if (seg.kind == SEGMENT_SET)
                SetRowBitSpan(row, seg.first, seg.end);
            else
                ClearRowBitSpan(row, seg.first, seg.end);
            // A neighbour touching this change no longer has the edge it was found on.
            if (at > 1 && e[at - 1].end == seg.first) e[at - 1].kind = SEGMENT_CANCELLED;
            if (at < list.count && e[at + 1].first == seg.end) e[at + 1].kind = SEGMENT_CANCELLED;
        }
        if (s.work) {
            for (int32_t x = seg.first; x < seg.end; ++x) {
                int32_t r = 0, c = 0;
                ToCaller(t, rowNumber, x, &r, &c);
                SetPixelBit(s.work, nullptr, r, c);
            }
        }
    }
    return RES_SUCCESS;
}

// Column kinds along an edge: a = the row outside the shape, c = the row inside it.
enum ColumnKind { NOT_EDGE = 0, GAP = 1, FILL = 2 };

inline int32_t Bit(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Finds the nicks and bumps of row b between columns from..to - 1 (one walk area: inside
// the work area and the region) and lists those not longer than maxLength.
void FindSegments(const uint8_t *a, const uint8_t *b, const uint8_t *c, int32_t from, int32_t to,
                  int32_t maxLength, SegmentList &list) {
    int32_t runStart = from, runKind = NOT_EDGE, previousKind = NOT_EDGE;
    int32_t x = from;
    while (x < to) {
        // Whole bytes without edge columns, between walks, are passed at once.
        if (runKind == NOT_EDGE && (x & 7) == 0 && x + 8 <= to) {
            const int i = x >> 3;
            if ((~a[i] & c[i] & 0xFF) == 0) {
                x += 8;
                continue;
            }
        }
        const int32_t kind = !Bit(a, x) && Bit(c, x) ? (Bit(b, x) ? FILL : GAP) : NOT_EDGE;
        if (kind != runKind) {
            // A run with the other kind on both sides along one edge is a nick or a bump.
            if (runKind != NOT_EDGE && kind != NOT_EDGE && previousKind != NOT_EDGE && x - runStart <= maxLength)
                list.Add(runKind == GAP ? SEGMENT_SET : SEGMENT_CLEAR, runStart, x);
            previousKind = kind == NOT_EDGE ? NOT_EDGE : runKind;
            runKind = kind;
            runStart = x;
        }
        ++x;
    }
}

// One pass over the rows of the target, top-down or bottom-up: 1 or a stop value.
int32_t SmoothPass(const PassTarget &t, const PassSettings &s, bool bottomUp, int32_t startPercent,
                   int32_t endPercent) {
    BitmapDescriptor *bitmap = t.bitmap;
    const size_t lineBytes = static_cast<size_t>(bitmap->bytesPerLine);
    uint32_t spanValues = 2;
    GetBitmapRegionSize(bitmap, &spanValues);
    auto rows = AllocKernelArray<uint8_t>(3 * (lineBytes + 1));
    auto segments = AllocKernelArray<SmoothSegment>(static_cast<size_t>(std::max(bitmap->width, 1)) + 1);
    auto order = AllocKernelArray<uint32_t>(static_cast<size_t>(std::max(bitmap->width, 1)) + 1);
    auto spans = AllocKernelArray<int32_t>(std::max<uint32_t>(spanValues, 2));
    if (!rows || !segments || !order || !spans) return RES_NO_MEMORY;
    std::memset(rows.get(), 0, 3 * (lineBytes + 1));
    ScopedBitmapAccess access(bitmap);

    const bool region = BitmapHasRegion(bitmap) != 0;
    RECT area{0, 0, bitmap->width, bitmap->height};
    if (region) GetBitmapRegionBounds(bitmap, nullptr, &area);
    if (area.bottom - area.top < 3 || area.right <= area.left) return RES_SUCCESS;

    ProgressRange progress{};
    int32_t result = StartRowsProgress(&progress, startPercent, endPercent, area.bottom - area.top - 2);
    if (result != RES_SUCCESS) return result;

    uint8_t *a = rows.get(), *b = a + lineBytes + 1, *c = b + lineBytes + 1;
    const uint32_t bytes = static_cast<uint32_t>(lineBytes);
    const int32_t step = bottomUp ? -1 : 1;
    const int32_t firstRow = bottomUp ? area.bottom - 1 : area.top;
    const int32_t lastMiddle = bottomUp ? area.top + 1 : area.bottom - 2;
    if ((result = GetBitmapRow(bitmap, a, firstRow, bytes)) != RES_SUCCESS) return result;
    if ((result = GetBitmapRow(bitmap, b, firstRow + step, bytes)) != RES_SUCCESS) return result;
    SegmentList list{segments.get(), order.get(), 0, (s.flags & SMOOTH_LONG_FIRST) != 0};
    for (int32_t y = firstRow + step;; y += step) {
        if ((result = GetBitmapRow(bitmap, c, y + step, bytes)) != RES_SUCCESS) return result;
        uint32_t count = 2;
        if (region) {
            GetBitmapRegionRowSpans(bitmap, y, spans.get(), &count);
        } else {
            spans.get()[0] = 0;
            spans.get()[1] = bitmap->width;
        }
        list.Clear();
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            const int32_t from = std::max(spans.get()[i], area.left);
            const int32_t to = std::min(spans.get()[i + 1], area.right);
            if (from < to) FindSegments(a, b, c, from, to, s.maxLength, list);
        }
        list.Link();
        const int32_t applied = ApplySmoothSegments(t, s, b, y, list);
        if (list.count && !(s.flags & CLEANUP_IMAGE_UNCHANGED)) {
            result = PutBitmapRowSpans(bitmap, b, y, 0, spans.get(), count, 1);
            if (result != RES_SUCCESS) return result;
        }
        if (applied != RES_SUCCESS) return applied;
        if ((result = StepRowsProgress(&progress)) != RES_SUCCESS) return result;
        if (y == lastMiddle) break;
        // The changed row is the outside row of the next.
        uint8_t *oldA = a;
        a = b, b = c, c = oldA;
    }
    return RES_SUCCESS;
}

// The changed pixels (the work bitmap's set bits) as the caller asked for them.
int32_t DeliverSmoothRegion(BitmapDescriptor *bitmap, BitmapDescriptor *work, const SmoothOptions &o,
                            SmoothOptions *options) {
    int32_t result = SetBitmapRegionColor(work, MAKE_COLOR_VALUE(0, 0, 0), REGION_MODE_SET);
    if (result != RES_SUCCESS) return result;
    if (!BitmapHasRegion(work)) {
        // Nothing changed: an empty region, never the whole page.
        RegionDataBuilder builder;
        const RECT none{0, 0, 0, 0};
        if ((result = BeginRegionData(&builder, &none)) != RES_SUCCESS) return result;
        FreeRegionData(work->regionData);
        work->regionData = FinishRegionData(&builder);
    }
    if (o.flags & CLEANUP_REGION_TO_BITMAP) {
        o.regionBitmap->size = PX_DESCRIPTOR_SIZE;
        result = CopyBitmapDescriptor(o.regionBitmap, bitmap, o.regionBitmapSize);
        if (result != RES_SUCCESS) return result;
        o.regionBitmap->regionData = work->regionData;
        work->regionData = nullptr;
        return RES_SUCCESS;
    }
    HRGN handle = nullptr;
    if (work->regionData && work->regionData->bounds.right <= work->regionData->bounds.left) {
        handle = CreateRectRgn(0, 0, 0, 0);
        if (!handle) return RES_NO_MEMORY;
    } else {
        result = GetBitmapRegionHandle(work, nullptr, &handle);
        if (result != RES_SUCCESS) return result;
    }
    options->region = handle;
    return RES_SUCCESS;
}

// The left and right edges: the passes run on a quarter-turned copy whose pixels, turned
// back, replace the bitmap's rows, so the caller's bitmap is never left turned.
int32_t SmoothTurned(BitmapDescriptor *bitmap, const PassSettings &s) {
    BitmapCopy copy(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!copy) return RES_NO_MEMORY;
    int32_t result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) {
        copy->flags = 0;
        return result;
    }
    if (copy->orientation == 0) copy->orientation = 1;  // stored 0 reads as 1
    result = RotateByOrientation(copy.get(), 0, 40, 49);
    if (result != RES_SUCCESS) return result;
    const int32_t o = copy->orientation;
    const int32_t direction = (o == 2 || o == 4 || o == 5 || o == 7) ? 1 : 0;
    const PassTarget turned{copy.get(), true, direction, bitmap->width, bitmap->height};
    int32_t passes = SmoothPass(turned, s, false, 50, 69);
    if (passes == RES_SUCCESS) passes = SmoothPass(turned, s, true, 70, 89);
    // Turned back after a stop as well: what was changed before it stays changed.
    result = RotateByOrientation(copy.get(), 1, 90, 100);
    if (result != RES_SUCCESS) return result;
    if (!(s.flags & CLEANUP_IMAGE_UNCHANGED)) {
        const uint32_t bytes = static_cast<uint32_t>(bitmap->bytesPerLine);
        for (int32_t y = 0; y < bitmap->height; ++y) {
            const uint8_t *row = copy->data + static_cast<size_t>(y) * static_cast<size_t>(copy->bytesPerLine);
            if ((result = PutBitmapRow(bitmap, row, y, bytes)) != RES_SUCCESS) return result;
        }
    }
    return passes;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_SmoothBitmap(BitmapDescriptor *bitmap, SmoothOptions *options, SmoothCallback callback,
                                        void *userData) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != SMOOTH_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    BitmapCopy work(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!work) return RES_NO_MEMORY;
    const BinaryPolarity polarity = GetBinaryPolarity(bitmap);
    if (polarity == BINARY_POLARITY_NONE) return RES_NEEDS_1BIT;
    if (bitmap->width <= 2 || bitmap->height <= 2) return RES_SUCCESS;
    const SmoothOptions o = *options;
    if (o.structSize != SMOOTH_OPTIONS_SIZE || (o.flags & ~0x116u) ||
        ((o.flags & CLEANUP_REGION_TO_BITMAP) && !(o.flags & CLEANUP_SINGLE_REGION)) ||
        ((o.flags & CLEANUP_REGION_TO_BITMAP) && !o.regionBitmap) || o.maxLength < 1 || bitmap->bitsPerPixel != 1)
        return RES_INVALID_PARAMETER;

    PassSettings s{o.flags, nullptr, o.maxLength, callback, userData, polarity};
    if (o.flags & CLEANUP_SINGLE_REGION) {
        const int32_t created = CreateWhiteOneBitPage(work.get(), bitmap->width, bitmap->height, 1);
        if (created != RES_SUCCESS) return created;
        s.work = work.get();
        if (!(o.flags & CLEANUP_REGION_TO_BITMAP)) options->region = nullptr;
    }
    const PassTarget plain{bitmap, false, 0, bitmap->width, bitmap->height};
    int32_t result = SmoothPass(plain, s, false, 0, 19);
    if (result == RES_SUCCESS) result = SmoothPass(plain, s, true, 20, 39);
    if (result == RES_SUCCESS) result = SmoothTurned(bitmap, s);
    if (s.work) {
        // Also after a stop: the region holds the changes made until then.
        const int32_t delivered = DeliverSmoothRegion(bitmap, s.work, o, options);
        if (delivered != RES_SUCCESS && result == RES_SUCCESS) result = delivered;
    }
    return result;
}
