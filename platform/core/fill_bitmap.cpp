// Filling a bitmap with one colour, inside its region only.
#include "platform/core/geometry_internal.h"

using namespace pxgeo;

// Builds one unpacked row of the colour with EncodeColor and stores it through PackRow. Without a
// region each line receives the same packed bytes; with one, a row is unpacked, overwritten inside
// its spans and packed back, so pixels outside the spans keep their values.
extern "C" int32_t FillBitmap(BitmapDescriptor *bitmap, ColorValue color) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    int32_t bpp = bitmap->bitsPerPixel, width = bitmap->width, unit = UnitBytes(bpp);
    uint8_t value[8] = {0};
    EncodeColor(bitmap, color, value);

    bool hasRegion = bitmap->regionData && BitmapHasRegion(bitmap);
    uint32_t entries = 2;
    // Room for two entries is the minimum, since one span takes a start and an end.
    if (hasRegion && (GetBitmapRegionSize(bitmap, &entries) != RES_SUCCESS || entries < 2)) entries = 2;
    // One unpacked row of the colour, its packed form, and a work row for region rows.
    Block buffers = AllocBlock((uint64_t)width * (uint64_t)unit * 2u + (uint64_t)bitmap->bytesPerLine + (uint64_t)entries * 4u);
    if (!buffers) return RES_NO_MEMORY;
    // Spans first: they need the block's alignment.
    auto *spans = reinterpret_cast<int32_t *>(buffers.get());
    uint8_t *filled = buffers.get() + (size_t)entries * 4u;
    uint8_t *work = filled + (size_t)width * unit;
    uint8_t *packed = work + (size_t)width * unit;
    for (int32_t x = 0; x < width; ++x) std::memcpy(filled + (size_t)x * unit, value, (size_t)unit);

    if (!hasRegion) {
        // The packed pixels may end before the line does, so the padding is zeroed before whole
        // lines are copied.
        std::memset(packed, 0, (size_t)bitmap->bytesPerLine);
        PackRow(filled, bpp, width, packed);
        for (int32_t r = 0; r < bitmap->height; ++r)
            std::memcpy(bitmap->data + (size_t)r * bitmap->bytesPerLine, packed, (size_t)bitmap->bytesPerLine);
        return RES_SUCCESS;
    }
    for (int32_t r = 0; r < bitmap->height; ++r) {
        uint32_t count = entries;
        if (GetBitmapRegionRowSpans(bitmap, r, spans, &count) != RES_SUCCESS || count == 0) continue;
        if (count > entries) count = entries;
        uint8_t *stored = bitmap->data + (size_t)r * bitmap->bytesPerLine;
        UnpackRow(stored, bpp, width, work);
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            // Spans are half-open and clamped to the row: -3..5 in a width of 4 becomes 0..4. All
            // units of the colour row are equal, so copying from its start suits a span at any
            // position.
            int32_t a = spans[k] < 0 ? 0 : spans[k], b = spans[k + 1] > width ? width : spans[k + 1];
            if (a < b) std::memcpy(work + (size_t)a * unit, filled, (size_t)(b - a) * unit);
        }
        PackRow(work, bpp, width, stored);
    }
    return RES_SUCCESS;
}
