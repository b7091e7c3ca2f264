// Colorize grey: a new 24-bit bitmap in which the grey levels inside the source's region
// are replaced by colours from a table, and the pixels outside keep their grey.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

static_assert(sizeof(ColorizeGrayEntry) == COLORIZE_GRAY_ENTRY_SIZE, "colorize entry");

namespace {

// Colours of every grey value (blue, green, red), so that each pixel is one lookup.
// The caller's records are walked once: a value takes the first record whose level is
// at least the value, the last record when it lies above every level.
KernelBuffer<uint8_t> ExpandCallerTable(const ColorizeGrayEntry *entries, uint32_t count,
                                        uint32_t values) {
    auto table = AllocKernelArray<uint8_t>(3 * size_t{values});
    if (!table) return table;
    uint32_t record = 0;
    for (uint32_t v = 0; v < values; ++v) {
        while (record + 1 < count && entries[record].level < v) ++record;
        uint8_t *c = table.get() + 3ull * v;
        c[0] = entries[record].blue;
        c[1] = entries[record].green;
        c[2] = entries[record].red;
    }
    return table;
}

// The built-in colour cube: value v has the counters a = v / (s+1)^2, b = (v / (s+1))
// mod (s+1), c = v mod (s+1), each scaled to 0..255.
KernelBuffer<uint8_t> BuildBuiltInTable(uint32_t values, int32_t steps) {
    auto table = AllocKernelArray<uint8_t>(3 * size_t{values});
    if (!table) return table;
    const uint32_t side = static_cast<uint32_t>(steps) + 1;
    auto scale = [steps](uint32_t counter) {
        return static_cast<uint8_t>(static_cast<double>(counter) / steps * 255.0);
    };
    for (uint32_t v = 0; v < values; ++v) {
        uint8_t *c = table.get() + 3ull * v;
        c[0] = scale(v % side);
        c[1] = scale((v / side) % side);
        c[2] = scale(v / (side * side));
    }
    return table;
}

// Columns first .. end - 1 keep their grey on all three channels.
template <typename Sample>
void CopyGrey(const Sample *grey, uint8_t *bgr, int32_t first, int32_t end) {
    constexpr int kShift = sizeof(Sample) == 2 ? 8 : 0;
    for (int64_t x = first; x < end; ++x) {
        const uint8_t g = static_cast<uint8_t>(grey[x] >> kShift);
        uint8_t *p = bgr + 3 * x;
        p[0] = p[1] = p[2] = g;
    }
}

template <typename Sample>
void LookUp(const Sample *grey, uint8_t *bgr, const uint8_t *table, int shift, int32_t first,
            int32_t end) {
    for (int64_t x = first; x < end; ++x) {
        const uint8_t *c = table + 3u * static_cast<uint32_t>(grey[x] >> shift);
        uint8_t *p = bgr + 3 * x;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
    }
}

// One destination row from one source row: outside and inside runs alternate from
// column 0, the span entries and then the width bounding them.
template <typename Sample>
void ColorizeRow(const Sample *grey, uint8_t *bgr, const uint8_t *table, int shift, int32_t width,
                 bool inBounds, const int32_t *spans, uint32_t spanCount) {
    if (!inBounds) {
        CopyGrey(grey, bgr, 0, width);
        return;
    }
    int32_t column = 0;
    bool inside = false;
    for (uint32_t i = 0; i <= spanCount; ++i) {
        const int32_t boundary = i < spanCount ? std::clamp(spans[i], column, width) : width;
        if (inside)
            LookUp(grey, bgr, table, shift, column, boundary);
        else
            CopyGrey(grey, bgr, column, boundary);
        column = boundary;
        inside = !inside;
    }
}

// What a failure after the destination's creation leaves: no bitmap in the destination.
struct DestinationGuard {
    BitmapDescriptor *destination = nullptr;
    ~DestinationGuard() {
        if (destination) FreeBitmap(destination);
    }
};

struct RegionGuard {
    HRGN handle = nullptr;
    ~RegionGuard() {
        if (handle) DeleteObject(handle);
    }
};

}  // namespace

// The source context is open and checked (a grey working row of 8, 12 or 16 bits per
// pixel); it is closed here on every path.
int32_t ColorizeGrayImpl(BitmapDescriptor *destination, BitmapDescriptor *source,
                         RowAccessContext *sourceOpened, const ColorizeGrayEntry *entries,
                         uint32_t count) {
    RowAccessPtr sourceContext(sourceOpened);
    const int32_t bpp = source->bitsPerPixel;
    const uint32_t values = 1u << bpp;
    KernelBuffer<uint8_t> table = entries ? ExpandCallerTable(entries, count, values)
                          : BuildBuiltInTable(values, bpp == 8 ? 7 : (bpp == 12 ? 16 : 41));
    if (!table) return RES_NO_MEMORY;

    int32_t result = CreateBitmap(destination, PX_DESCRIPTOR_SIZE, 0x201, source->width,
                                  source->height, 24, BITMAP_ORDER_BGR, nullptr,
                                  source->orientation, nullptr, 0);
    if (result != RES_SUCCESS) return result;
    DestinationGuard created{destination};
    if (BitmapHasRegion(source)) {
        RegionGuard region;
        result = GetBitmapRegionHandle(source, nullptr, &region.handle);
        if (result != RES_SUCCESS) return result;
        result = SetBitmapRegionHandle(destination, nullptr, region.handle, REGION_MODE_SET);
        if (result != RES_SUCCESS) return result;
    }

    RowAccessPtr destinationContext;
    result = OpenScopedRowAccess(destination, ROW_ACCESS_WHOLE, &destinationContext);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *opened = destinationContext.get();
    KernelBuffer<uint8_t> sourceRow(static_cast<uint8_t *>(AllocRowBuffer(sourceOpened)));
    KernelBuffer<uint8_t> destinationRow(static_cast<uint8_t *>(AllocRowBuffer(opened)));
    uint32_t spanEntries = 0;
    GetBitmapRegionSize(source, &spanEntries);
    auto spanBlock = AllocKernelArray<int32_t>(std::max<uint32_t>(spanEntries, 2));
    if (!sourceRow || !destinationRow || !spanBlock) return RES_NO_MEMORY;
    int32_t *spans = spanBlock.get();

    RECT bounds;
    GetBitmapRegionBounds(source, nullptr, &bounds);
    result = InitRowProgress(opened, 0, 100, destination);
    if (result != RES_SUCCESS) return result;

    const int32_t width = source->width;
    const bool deep = GetRowWorkBitsPerChannel(sourceOpened) == 16;
    // 12-bit working samples hold the level times 16.
    const int shift = bpp == 12 ? 4 : 0;
    const int32_t wholeRow[2] = {0, width};
    for (int32_t y = 0; y < source->height; ++y) {
        result = ReadRow(sourceOpened, sourceRow.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        const bool inBounds = y >= bounds.top && y < bounds.bottom;
        uint32_t spanCount = 0;
        if (inBounds) GetBitmapRegionRowSpans(source, y, spans, &spanCount);
        if (deep)
            ColorizeRow(reinterpret_cast<const uint16_t *>(sourceRow.get()), destinationRow.get(),
                        table.get(), shift, width, inBounds, spans, spanCount);
        else
            ColorizeRow(sourceRow.get(), destinationRow.get(), table.get(), 0, width, inBounds,
                        spans, spanCount);
        result = WriteRow(opened, destinationRow.get(), y, wholeRow, 2);
        if (result != RES_SUCCESS) return result;
    }
    sourceContext.reset();
    destinationContext.reset();
    created.destination = nullptr;
    MarkBitmapModified(source);
    MarkBitmapModified(destination);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_ColorizeGrayBitmap(BitmapDescriptor *destination,
                                              const BitmapDescriptor *source,
                                              const ColorizeGrayEntry *entries, uint32_t count) {
    if (!source) return RES_NULL_POINTER;
    if (source->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (destination) destination->size = PX_DESCRIPTOR_SIZE;
    if (source->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (entries && entries->size != COLORIZE_GRAY_ENTRY_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!destination) return RES_FAILURE;
    if (entries && count == 0) return RES_INVALID_PARAMETER;
    destination->flags &= ~BITMAP_FLAG_ALLOCATED;

    // The source is only read; the context may normalise its bit range and is marked.
    BitmapDescriptor *readable = const_cast<BitmapDescriptor *>(source);
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(readable, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) {
        if (opened) CloseRowAccess(opened);
        return open;
    }
    const int32_t bpp = source->bitsPerPixel;
    if (GetRowWorkChannels(opened) == 3 || (bpp != 8 && bpp != 12 && bpp != 16)) {
        CloseRowAccess(opened);
        return RES_NEEDS_COLOR;
    }
    return ColorizeGrayImpl(destination, readable, opened, entries, count);
}
