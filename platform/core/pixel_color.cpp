// The colour of one stored pixel.
#include "platform/core/geometry_internal.h"

using namespace pxgeo;

// The pixel's stored bits are brought into a small zeroed buffer, by a route that depends on the
// depth, and DecodeUnit turns that buffer into the colour. Unusable bitmaps and positions outside
// them give the failure value.
extern "C" ColorValue GetPixelColor(const BitmapDescriptor *bitmap, int32_t row, int32_t column) {
    if (CheckPixels(bitmap) != RES_SUCCESS) return PX_PIXEL_COLOR_FAILURE;
    if (row < 0 || column < 0 || row >= bitmap->height || column >= bitmap->width) return PX_PIXEL_COLOR_FAILURE;
    const uint8_t *stored = bitmap->data + (size_t)row * bitmap->bytesPerLine;
    int32_t bpp = bitmap->bitsPerPixel;
    uint8_t unit[8] = {0};
    if (bpp == 12) {
        // Unpack the pair holding the pixel.
        uint8_t pair[4];
        // Column 5 belongs to the pair starting at 4, stored from byte 6. The last column of an
        // odd width has no partner, so only one sample is unpacked.
        int32_t first = column & ~1;
        UnpackRow(stored + (size_t)(first >> 1) * 3, 12, first + 1 < bitmap->width ? 2 : 1, pair);
        std::memcpy(unit, pair + (column & 1) * 2, 2);
    } else if (bpp < 8) {
        uint64_t bit = (uint64_t)column * (uint64_t)bpp;
        uint32_t offset = (uint32_t)(bit & 7);
        uint32_t window = (uint32_t)stored[bit >> 3] << 8;
        // The next byte is read only when the index straddles, as with 3 bits at offset 6;
        // otherwise it could lie past the row.
        if (offset + (uint32_t)bpp > 8) window |= stored[(bit >> 3) + 1];
        unit[0] = (uint8_t)((window >> (16 - (uint32_t)bpp - offset)) & ((1u << bpp) - 1u));
    } else {
        std::memcpy(unit, stored + (size_t)column * (size_t)(bpp / 8), (size_t)(bpp / 8));
    }
    return DecodeUnit(bitmap, unit);
}
